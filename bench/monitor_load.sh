#!/bin/sh
# The monitor's processor share and resident memory while it listens to a quiet private sound
# server: headless (offscreen) and headless with the announcement recorder on, in turns for
# PAGORA_LOAD_ROUNDS rounds (default 3; one run's figure wanders by a few tenths of a point, the
# mean of alternating runs much less), then once headless with both outputs on (MQTT to a local
# mosquitto, a webhook to a local HTTP listener), once with the station display and five pages
# on it, and once on a virtual display (Xvfb).
# Goal: under 1 % of one core with the recorder on and within 0.1 points of the figure without
# it; under 80 MB, flat over the run; the outputs and the display within 2 % of one core; the
# station display with five pages connected under 1 % of one core (the ratio against headless).
# The monitor listens with its watches on (the input's level, a test alarm expected daily). With
# PAGORA_REFERENCE_BUILD set to another build directory (say, of the last release), that build's
# monitor listens right after ours in the same installation and the ratio of the two is printed:
# the watches must stay within 0.1 points of one core.
#   [PAGORA_REFERENCE_BUILD=DIR] bench/monitor_load.sh [BUILD_DIR] [SECONDS]  (defaults: build, 60)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-60}
settle=8  # start-up: the posted toggle and the nine capture restarts of the scroll steps

cmake --build "$build" --target pagora pagora-admin >/dev/null
scratch=$(mktemp -d)
pulse="$scratch/pulse"
pid=""
broker=""
listener=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$broker" ] && kill "$broker" 2>/dev/null || true
    [ -n "$listener" ] && kill "$listener" 2>/dev/null || true
    sh "$root/tests/support/pulse-fixture.sh" stop "$pulse" || true
    rm -rf "$scratch"
}
trap cleanup EXIT
sh "$root/tests/support/pulse-fixture.sh" start "$pulse"

monitor="$scratch/monitor"
mkdir -p "$monitor" "$scratch/runtime"
chmod 700 "$scratch/runtime"
cp "$build/bin/pagora" "$build/bin/pagora-admin" "$monitor/"
cp "$root/scripts/demo-files/demo.toml" "$scratch/monitor.toml"
printf '\n[[system.expected_alarm]]\nloop = "Nord"\nweekdays = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"]\ntime = 12:00:00\n' \
    >>"$scratch/monitor.toml"
"$monitor/pagora-admin" write-config "$scratch/monitor.toml" --dir "$monitor" >/dev/null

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
    echo "$1 $((end_ticks - start_ticks)) $max_rss" >>"$scratch/figures"
    awk -v mode="$1" -v t="$((end_ticks - start_ticks))" -v hz="$ticks_per_second" \
        -v s="$seconds" -v a="$first_rss" -v m="$max_rss" -v z="$last_rss" 'BEGIN {
        printf "%-10s cpu %5.2f %% of one core   rss first %6.1f MB  max %6.1f MB  last %6.1f MB  (%d s)\n",
            mode, 100 * t / hz / s, a / 1024, m / 1024, z / 1024, s }'
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
}

# ratio MODE BASE: the processor ratio of two measured modes (means over their runs) and its
# difference in points.
ratio() {
    awk -v a="$1" -v b="$2" -v hz="$ticks_per_second" -v s="$seconds" '
        { ticks[$1] += $2; runs[$1]++ }
        END {
            ta = ticks[a] / runs[a]; tb = ticks[b] / runs[b]
            printf "%s/%s: cpu ratio %.2f (%+.2f points of one core), %s %.2f %% and %s %.2f %% over %d and %d runs\n",
                a, b, tb ? ta / tb : 0, 100 * (ta - tb) / hz / s,
                a, 100 * ta / hz / s, b, 100 * tb / hz / s, runs[a], runs[b] }' \
        "$scratch/figures"
}

run_env() {
    # Called in the background: exec keeps the pid of the background job the monitor's.
    exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $(cat "$pulse/client.env") \
        XDG_RUNTIME_DIR="$scratch/runtime" "$@"
}

# Headless with the announcement recorder on: every captured block is copied into its ring, and
# nothing is encoded while the channel stays without alarms.
recording="$scratch/recording"
mkdir -p "$recording"
cp "$build/bin/pagora" "$build/bin/pagora-admin" "$recording/"
cp "$scratch/monitor.toml" "$scratch/recording.toml"
printf '\n[system.recording]\nenabled = true\n' >>"$scratch/recording.toml"
"$recording/pagora-admin" write-config "$scratch/recording.toml" --dir "$recording" >/dev/null

# listen MODE DIR: one run of the monitor installed in DIR (headless: it picks the offscreen
# platform itself).
listen() {
    cd "$2"
    run_env ./pagora 2>"$scratch/$1.err" &
    pid=$!
    measure "$1"
    cd "$monitor"
}

# In turns, each mode first every other round, so a drift of the machine's load meets both.
round=1
while [ "$round" -le "${PAGORA_LOAD_ROUNDS:-3}" ]; do
    if [ $((round % 2)) -eq 1 ]; then
        listen offscreen "$monitor"
        listen recording "$recording"
    else
        listen recording "$recording"
        listen offscreen "$monitor"
    fi
    round=$((round + 1))
done
ratio recording offscreen
cd "$monitor"

if [ -n "${PAGORA_REFERENCE_BUILD:-}" ]; then
    # The same installation; a monitor that does not know the watches' settings ignores them.
    reference="$scratch/reference"
    mkdir -p "$reference"
    cp "$PAGORA_REFERENCE_BUILD/bin/pagora" "$reference/"
    cp "$monitor/SMSConfig1.dat" "$monitor/SMSConfig2.dat" "$monitor/PagoraSystem.toml" "$reference/"
    listen reference "$reference"
    ratio offscreen reference
fi

# Headless with the outputs: a broker and an HTTP listener of their own on free ports.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
mqtt_port=$(free_port)
hook_port=$(free_port)
{
    echo "listener $mqtt_port 127.0.0.1"
    echo "allow_anonymous true"
    [ "$(id -u)" = 0 ] && echo "user root"  # as root mosquitto would switch to its own user
} >"$scratch/mosquitto.conf"
/usr/sbin/mosquitto -c "$scratch/mosquitto.conf" >"$scratch/mosquitto.log" 2>&1 &
broker=$!
python3 -c '
import http.server, sys
class Hook(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(204)
        self.end_headers()
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Hook).serve_forever()
' "$hook_port" &
listener=$!
outputs="$scratch/outputs"
mkdir -p "$outputs"
cp "$build/bin/pagora" "$build/bin/pagora-admin" "$outputs/"
cp "$root/scripts/demo-files/demo.toml" "$scratch/outputs.toml"
printf '\n[system.mqtt]\nhost = "127.0.0.1"\nport = %s\ntopic_prefix = "last"\n' "$mqtt_port" \
    >>"$scratch/outputs.toml"
printf '\n[[system.webhook]]\nurl = "http://127.0.0.1:%s/alarm"\n' "$hook_port" >>"$scratch/outputs.toml"
"$outputs/pagora-admin" write-config "$scratch/outputs.toml" --dir "$outputs" >/dev/null
listen outputs "$outputs"
grep -q "MQTT: Verbunden" "$scratch/outputs.err" ||
    { echo "outputs: the monitor did not reach the broker" >&2; cat "$scratch/outputs.err" >&2; exit 1; }
ratio outputs offscreen
awk '{ if ($3 > rss[$1]) rss[$1] = $3 }
    END { printf "outputs/offscreen: max rss ratio %.2f (%+.1f MB)\n",
            rss["outputs"] / rss["offscreen"], (rss["outputs"] - rss["offscreen"]) / 1024 }' \
    "$scratch/figures"

# Headless with the station display on and five pages connected to its event stream (each a
# client that holds the stream open as the page does).
display_port=$(free_port)
display="$scratch/display"
mkdir -p "$display"
cp "$build/bin/pagora" "$build/bin/pagora-admin" "$display/"
cp "$scratch/monitor.toml" "$scratch/display.toml"
printf '\n[system.display]\nlisten = "127.0.0.1:%s"\n' "$display_port" >>"$scratch/display.toml"
"$display/pagora-admin" write-config "$scratch/display.toml" --dir "$display" >/dev/null
cd "$display"
run_env ./pagora 2>"$scratch/display.err" &
pid=$!
tries=0
until curl -sf "http://127.0.0.1:$display_port/zustand" >/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "display: no page served" >&2; cat "$scratch/display.err" >&2; exit 1; }
    sleep 0.1
done
pages=""
for page in 1 2 3 4 5; do
    # The page's start: its files and the state, then the stream it keeps.
    for file in / /anzeige.css /anzeige.js /zustand; do
        curl -s "http://127.0.0.1:$display_port$file" >/dev/null || true
    done
    curl -sN "http://127.0.0.1:$display_port/live" >"$scratch/page-$page.events" 2>/dev/null &
    pages="$pages $!"
done
measure display
for page in $pages; do kill "$page" 2>/dev/null || true; done
cd "$monitor"
for page in 1 2 3 4 5; do
    grep -q '^data: ' "$scratch/page-$page.events" ||
        { echo "display: page $page got no state" >&2; cat "$scratch/display.err" >&2; exit 1; }
done
ratio display offscreen

# On a virtual display; the shell's pid becomes the monitor's through exec.
run_env xvfb-run -a -s "-screen 0 1024x768x24" \
    sh -c 'echo $$ > "$0"; exec ./pagora' "$scratch/xvfb.pid" 2>"$scratch/xvfb.err" &
runner=$!
while [ ! -s "$scratch/xvfb.pid" ]; do sleep 0.1; done
pid=$(cat "$scratch/xvfb.pid")
measure xvfb
wait "$runner" 2>/dev/null || true
