# Debian packages of Pagora, sourced by scripts/test and scripts/demo. Three lists:
#   PAGORA_BUILD_PACKAGES  what building the three programs and their manual pages needs
#   PAGORA_DEMO_PACKAGES   what scripts/demo runs besides the programs (sound server, SMS decoder)
#   PAGORA_TEST_PACKAGES   what only the tests, benchmarks and fuzzing need
# The demo installs the first two and nothing else; tests/packaging/demo_packages_check.sh
# proves that the demo's build reaches no package outside them.
# qt6-websockets-dev: Qt HttpServer's CMake files ask for Qt WebSockets (the station display).
PAGORA_BUILD_PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev qt6-qpa-plugins libasound2-dev
  libtomlplusplus-dev libcli11-dev libsndfile1-dev libsamplerate0-dev help2man
  libmosquitto-dev libcurl4-openssl-dev nlohmann-json3-dev qt6-httpserver-dev qt6-websockets-dev"
PAGORA_DEMO_PACKAGES="pulseaudio pulseaudio-utils libasound2-plugins python3 python3-gammu procps
  fonts-dejavu-core"
PAGORA_TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev libpng-dev alsa-utils
  multimon-ng sox xvfb xauth x11-utils imagemagick clang libclang-rt-14-dev
  clang-tidy util-linux systemd dpkg-dev logrotate mosquitto mosquitto-clients chromium curl"

# How the demo configures its build: the programs and the fake phone, no tests, no benchmarks.
PAGORA_DEMO_CMAKE_OPTIONS="-G Ninja -DCMAKE_BUILD_TYPE=Release -DPAGORA_TESTS=OFF -DPAGORA_BENCH=OFF
  -DPAGORA_DEMO=ON"
PAGORA_DEMO_TARGETS="pagora pagosend pagora-admin fake_phone"

# Installs whatever of the given packages is missing (apt-get update first).
pagora_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
