#!/bin/sh
# The monitor's processor share and resident memory while it listens to a quiet private sound
# server, once headless (offscreen) and once on a virtual display (Xvfb).
# Goal: under 2 % of one core, under 80 MB, flat over the run.
#   bench/monitor_load.sh [BUILD_DIR] [SECONDS]      (defaults: build, 60)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-60}
settle=8  # start-up: the posted toggle and the nine capture restarts of the scroll steps

cmake --build "$build" --target pagora pagora-admin >/dev/null
scratch=$(mktemp -d)
pulse="$scratch/pulse"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    sh "$root/tests/support/pulse-fixture.sh" stop "$pulse" || true
    rm -rf "$scratch"
}
trap cleanup EXIT
sh "$root/tests/support/pulse-fixture.sh" start "$pulse"

monitor="$scratch/monitor"
mkdir -p "$monitor" "$scratch/runtime"
chmod 700 "$scratch/runtime"
cp "$build/bin/pagora" "$build/bin/pagora-admin" "$monitor/"
"$monitor/pagora-admin" write-config "$root/scripts/demo-files/demo.toml" --dir "$monitor" >/dev/null

ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# measure MODE: runs the monitor (started by the caller, pid in $pid) for $seconds and prints
# one line of figures.
measure() {
    sleep "$settle"
    kill -0 "$pid" || { echo "$1: the monitor ended during start-up" >&2; cat "$scratch/$1.err" >&2; exit 1; }
    first_rss=$(rss_kb "$pid")
    max_rss=$first_rss
    start_ticks=$(cpu_ticks "$pid")
    elapsed=0
    while [ "$elapsed" -lt "$seconds" ]; do
        sleep 5
        elapsed=$((elapsed + 5))
        rss=$(rss_kb "$pid")
        [ "$rss" -gt "$max_rss" ] && max_rss=$rss
    done
    end_ticks=$(cpu_ticks "$pid")
    last_rss=$(rss_kb "$pid")
    awk -v mode="$1" -v t="$((end_ticks - start_ticks))" -v hz="$ticks_per_second" \
        -v s="$seconds" -v a="$first_rss" -v m="$max_rss" -v z="$last_rss" 'BEGIN {
        printf "%-10s cpu %5.2f %% of one core   rss first %6.1f MB  max %6.1f MB  last %6.1f MB  (%d s)\n",
            mode, 100 * t / hz / s, a / 1024, m / 1024, z / 1024, s }'
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
}

run_env() {
    # Called in the background: exec keeps the pid of the background job the monitor's.
    exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $(cat "$pulse/client.env") \
        XDG_RUNTIME_DIR="$scratch/runtime" "$@"
}

cd "$monitor"
# Headless: the monitor picks the offscreen platform itself.
run_env ./pagora 2>"$scratch/offscreen.err" &
pid=$!
measure offscreen

# On a virtual display; the shell's pid becomes the monitor's through exec.
run_env xvfb-run -a -s "-screen 0 1024x768x24" \
    sh -c 'echo $$ > "$0"; exec ./pagora' "$scratch/xvfb.pid" 2>"$scratch/xvfb.err" &
runner=$!
while [ ! -s "$scratch/xvfb.pid" ]; do sleep 0.1; done
pid=$(cat "$scratch/xvfb.pid")
measure xvfb
wait "$runner" 2>/dev/null || true
