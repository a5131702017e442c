#!/usr/bin/env bash
# Time from an alarm's detection to its first SMS at the phone, with the monitor's MQTT broker
# up, down (configured and connected once, then stopped: the monitor keeps trying) and not
# configured at all. The broker must not hold up the SMS: the three rows should differ by no
# more than the noise. Real parts: the monitor on a private sound server, pagosend, the fake
# phone on a pseudo-terminal, mosquitto on 127.0.0.1. Both times are taken as the lines arrive
# (the monitor's journal line "Alarm: ... erkannt" and the phone's PDU line), so the launcher's
# wait for its turn and the sender's start and dialogue with the phone are inside the figure.
#   bench/alarm_to_sms.sh [BUILD_DIR] [ROUNDS]      (defaults: build, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=$(BuildDir "${1:-build}" "$root")
rounds=${2:-5}
RequirePrograms /usr/sbin/mosquitto paplay python3

cmake --build "$build" --target pagora pagosend pagora-admin fake_phone >/dev/null
scratch=$(mktemp -d)
pulse="$scratch/pulse"
pids=()
broker_pid=""
cleanup() {
    local pid
    for pid in "${pids[@]}" $broker_pid; do kill "$pid" 2>/dev/null || true; done
    sh "$root/tests/support/pulse-fixture.sh" stop "$pulse" || true
    rm -rf "$scratch"
}
trap cleanup EXIT
sh "$root/tests/support/pulse-fixture.sh" start "$pulse"
mapfile -t pulse_env <"$pulse/client.env"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
    echo "listener $port 127.0.0.1"
    echo "allow_anonymous true"
    # As root mosquitto would switch to its own user.
    [ "$(id -u)" = 0 ] && echo "user root"
} >"$scratch/mosquitto.conf"
start_broker() {
    /usr/sbin/mosquitto -c "$scratch/mosquitto.conf" >>"$scratch/mosquitto.log" 2>&1 &
    broker_pid=$!
    local _
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "mosquitto did not start:" >&2
    cat "$scratch/mosquitto.log" >&2
    exit 1
}
stop_broker() {
    kill "$broker_pid"
    wait "$broker_pid" 2>/dev/null || true
    broker_pid=""
}



# The guide's example configuration; a short hold-off lets the rounds follow each other.
toml="$scratch/pagora.toml"
cp "$root/scripts/demo-files/demo.toml" "$toml"
ApplyOverrides "$toml" hold_off_ms=2000

# measure MODE: a monitor of its own, ROUNDS alarms of "Süd" one after another; prints the
# figures in ms, one row.
measure() {
    local mode=$1 dir="$scratch/$1"
    mkdir -p "$dir/runtime"
    chmod 700 "$dir/runtime"
    cp "$build/bin/pagora" "$build/bin/pagosend" "$build/bin/pagora-admin" "$build/bin/fake_phone" "$dir/"
    cp "$toml" "$dir/pagora.toml"
    if [ "$mode" != none ]; then
        printf '\n[system.mqtt]\nhost = "127.0.0.1"\nport = %s\ntopic_prefix = "bank"\n' \
            "$port" >>"$dir/pagora.toml"
        start_broker
    fi
    "$dir/pagora-admin" write-config "$dir/pagora.toml" --dir "$dir" >/dev/null
    [ -f "$scratch/alarm.wav" ] ||
        "$dir/pagora-admin" tones Süd --dir "$dir" -o "$scratch/alarm.wav" --repeat 2 >/dev/null

    "$dir/fake_phone" --path-file "$dir/phone.path" --pdu-file "$dir/phone.pdus" >/dev/null 2>&1 &
    pids+=("$!")
    until [ -s "$dir/phone.path" ]; do sleep 0.05; done
    touch "$dir/phone.pdus"
    # tail's own pid, so that ending it ends its stamping too.
    tail -n +1 -F "$dir/phone.pdus" 2>/dev/null > >(Stamp >"$dir/pdus.stamped") &
    pids+=("$!")
    # Read until the monitor ends.
    mkfifo "$dir/journal"
    Stamp <"$dir/journal" >"$dir/journal.stamped" &
    (cd "$dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${pulse_env[@]}" \
        XDG_RUNTIME_DIR="$dir/runtime" PAGORA_COM_DEVICE="$(cat "$dir/phone.path")" \
        ./pagora 2>"$dir/journal") &
    local monitor=$!
    pids+=("$monitor")
    sleep 8  # start-up: the capture restarts of the scroll steps
    if [ "$mode" != none ]; then
        WaitFor "$dir/journal.stamped" "MQTT: Verbunden" 1
    fi
    if [ "$mode" = down ]; then
        stop_broker
        WaitFor "$dir/journal.stamped" "MQTT: Verbindung zum Broker .* verloren" 1
    fi

    local round figures=()
    for round in $(seq "$rounds"); do
        env "${pulse_env[@]}" paplay "$scratch/alarm.wav"
        WaitFor "$dir/journal.stamped" "Sender für Schleife 'Süd' beendet" "$round"
        WaitFor "$dir/pdus.stamped" . "$(wc -l <"$dir/phone.pdus")"
        # The first SMS of this round's run: all runs before it sent the same number.
        local alarm sms per_run
        alarm=$(grep "Alarm: Schleife 'Süd' erkannt" "$dir/journal.stamped" | sed -n "${round}p" | cut -d' ' -f1)
        per_run=$(($(wc -l <"$dir/pdus.stamped") / round))
        sms=$(sed -n "$(((round - 1) * per_run + 1))p" "$dir/pdus.stamped" | cut -d' ' -f1)
        figures+=("$(awk -v a="$alarm" -v s="$sms" 'BEGIN { printf "%d", (s - a) * 1000 }')")
    done
    grep -q "beendet mit Code 0" "$dir/journal.stamped" ||
        { echo "$mode: a run did not end with code 0" >&2; cat "$dir/journal.stamped" >&2; exit 1; }
    kill "$monitor"
    wait "$monitor" 2>/dev/null || true
    [ -n "$broker_pid" ] && stop_broker
    local sorted
    sorted=$(printf '%s\n' "${figures[@]}" | sort -n | tr '\n' ' ')
    awk -v mode="$mode" -v sorted="$sorted" -v all="${figures[*]}" 'BEGIN {
        n = split(sorted, v, " ")
        printf "%-5s median %5d ms   min %5d   max %5d   in order: %s\n",
               mode, v[int((n + 1) / 2)], v[1], v[n], all }'
}

echo "Alarm detected -> first SMS at the phone ($rounds alarms each, ms):"
measure none
measure up
measure down
