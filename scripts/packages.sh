# Debian packages that building, testing and the demo need. Sourced by scripts/test and scripts/demo.
PAGORA_BUILD_PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev qt6-qpa-plugins libasound2-dev
  libtomlplusplus-dev libcli11-dev libsndfile1-dev libsamplerate0-dev libpng-dev
  libmosquitto-dev libcurl4-openssl-dev nlohmann-json3-dev"
PAGORA_TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev pulseaudio
  pulseaudio-utils libasound2-plugins alsa-utils python3 python3-gammu multimon-ng sox xvfb xauth
  x11-utils imagemagick fonts-dejavu-core clang libclang-rt-14-dev util-linux procps systemd
  dpkg-dev mosquitto mosquitto-clients"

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
