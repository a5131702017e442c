#!/usr/bin/env bash
# The demo installs the build packages and its own few (scripts/packages.sh), nothing else. This
# configures the demo's build as scripts/demo does, under a CMake trace, and checks that every
# file the configuration reached outside the source and build trees (CMake package and module
# files, pkg-config modules, programs it found, libraries and headers the build uses) belongs to a package the demo
# installs, to one of their dependencies, or to the essential base. A package only the tests
# need (GoogleTest, FFTW, ...) fails the check.
#   demo_packages_check.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
# shellcheck disable=SC1091
. "$src/scripts/packages.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build

# shellcheck disable=SC2086
if ! env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER \
    cmake -S "$src" -B "$build" $PAGORA_DEMO_CMAKE_OPTIONS --trace-expand \
    --trace-format=json-v1 --trace-redirect="$work/trace.json" >"$work/configure.log" 2>&1; then
    echo "the demo's configuration failed:"
    cat "$work/configure.log"
    exit 1
fi

# shellcheck disable=SC2086
apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances $PAGORA_BUILD_PACKAGES $PAGORA_DEMO_PACKAGES |
    grep -v '^ ' | sed 's/:.*//' >"$work/allowed"
dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" { print $1 }' >>"$work/allowed"

python3 - "$src" "$build" "$work/trace.json" "$work/allowed" <<'PY'
import json, os, re, subprocess, sys

src, build, trace, allowed_file = sys.argv[1:]
allowed = {line.strip() for line in open(allowed_file) if line.strip()}
inside = (src + "/", build + "/")

reached = {}  # file -> what reached it
keywords = {"REQUIRED", "QUIET", "IMPORTED_TARGET", "GLOBAL", "NO_CMAKE_PATH",
            "NO_CMAKE_ENVIRONMENT_PATH"}
modules = set()
with open(trace) as lines:
    for line in lines:
        entry = json.loads(line)
        path = entry.get("file")
        if path and not path.startswith(inside) and os.path.isfile(path):
            reached.setdefault(path, "CMake file")
        if entry.get("cmd", "").lower() in ("pkg_check_modules", "pkg_search_module"):
            for arg in entry.get("args", [])[1:]:
                if arg and arg not in keywords:
                    modules.add(re.split(r"[<>=]", arg)[0].strip())
for module in sorted(modules):
    found = subprocess.run(["pkg-config", "--path", module], capture_output=True, text=True)
    if found.returncode == 0 and found.stdout.strip():
        reached.setdefault(found.stdout.strip(), "pkg-config module " + module)
# Programs the configuration found (compilers, pkg-config, help2man, ...). Libraries and headers
# count where the build uses them: an optional library found only because a test package
# brought it along (FindOpenGL's EGL, for one) is not needed on a fresh machine.
for line in open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace"):
    match = re.match(r"^([^#/][^:]*):FILEPATH=(/.+)$", line.rstrip("\n"))
    if not match:
        continue
    path = match.group(2)
    if (not path.startswith(inside) and os.path.isfile(path) and os.access(path, os.X_OK)
            and ".so" not in os.path.basename(path)):
        reached.setdefault(path, "found as " + match.group(1))
with open(os.path.join(build, "build.ninja"), encoding="utf-8", errors="replace") as ninja:
    for path in set(re.findall(r"/[^\s:;\"'$]+", ninja.read())):
        if not path.startswith(inside) and path + "/" not in inside and os.path.exists(path):
            reached.setdefault(path, "used by the build")

def owners(path):
    candidates = [path, os.path.realpath(path)]
    for p in list(candidates):  # merged /usr: dpkg knows some files under /lib, some under /usr/lib
        candidates.append(p[4:] if p.startswith("/usr/") else "/usr" + p)
    for candidate in candidates:
        out = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        for row in out.stdout.splitlines():
            names, _, owned = row.partition(": ")
            if owned == candidate:
                return {name.strip().split(":")[0] for name in names.split(",")}
    return set()

packages = {}
failures = []
for path, why in sorted(reached.items()):
    found = owners(path)
    if not found:
        failures.append(f"{path} ({why}) belongs to no Debian package")
    for package in found:
        packages.setdefault(package, path)
    # A directory belongs to every package with a file in it: one allowed owner is enough.
    if found and not found & allowed:
        failures.append(f"{path} ({why}) belongs to {', '.join(sorted(found))}, "
                        "which the demo does not install")

# The trace must have seen the programs' own dependencies, or it saw nothing at all.
for expected in ("qt6-base-dev", "libasound2-dev", "libcli11-dev", "libtomlplusplus-dev"):
    if expected not in packages:
        failures.append(f"the trace shows nothing of {expected}: the check is blind")

print(f"demo configuration reached {len(reached)} files of {len(packages)} packages: "
      + " ".join(sorted(packages)))
for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
PY
