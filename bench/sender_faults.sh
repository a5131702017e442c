#!/usr/bin/env bash
# What one run does with a modem that cannot send, a silent modem, a network that refuses and a
# late answer left on the line by the port's last owner (one the modem aborts on our first
# byte, one it cannot abort, and that one beside a free second modem): the sender's figures.
# pagora-admin alarm starts pagosend as the monitor does (the monitor's own share, alarm ->
# sender start, is bench/alarm_to_sms.sh's); the guide's sender settings (wait_ms 6000,
# timeout_ms 5000); fake phones on pseudo-terminals whose network confirms each SMS after
# 500 ms. Times count from the sender's start.
#   bench/sender_faults.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=$(BuildDir "${1:-build}" "$root")
delay_ms=500

cmake --build "$build" --target pagosend pagora-admin fake_phone >/dev/null
scratch=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

# The demo's detector, the guide's sender settings, one loop whose group holds MEMBERS members.
write_toml() {
    local members=$1 i
    sed -n '/^\[detector\]/,/^\[sender\]/{/^\[sender\]/q;p}' "$root/scripts/demo-files/demo.toml"
    printf '[sender]\nwait_ms = 6000\ntimeout_ms = 5000\ncom_port = 1\n\n'
    printf '[[loop]]\nname = "Süd"\ncode = "21355"\ngroups = ["Alle"]\n\n[[group]]\nname = "Alle"\n'
    for i in $(seq "$members"); do
        printf '\n[[group.person]]\nperson_id = %d\nname_part1 = "Mitglied"\n' "$i"
        printf 'name_part2 = "%d"\nnumber1 = "0170 %07d"\n' "$i" "$i"
    done
}

# measure NAME MEMBERS LATE_COMMAND PHONE1_OPTIONS [PHONE2_OPTIONS]: one run; prints one row.
# LATE_COMMAND (or "-") is written to the first phone before the run, as an interrupted owner
# left it.
runs=0
measure() {
    local name=$1 members=$2 late=$3 dir devices="" n=0 options spare
    runs=$((runs + 1))
    dir="$scratch/run$runs"
    shift 3
    mkdir -p "$dir"
    cp "$build/bin/pagosend" "$build/bin/pagora-admin" "$build/bin/fake_phone" "$dir/"
    write_toml "$members" >"$dir/pagora.toml"
    "$dir/pagora-admin" write-config "$dir/pagora.toml" --dir "$dir" >/dev/null
    for options in "$@"; do
        n=$((n + 1))
        # Each PDU is stamped as the phone takes it: a FIFO that one spare writer keeps open.
        mkfifo "$dir/phone$n.pdus"
        Stamp <"$dir/phone$n.pdus" >"$dir/pdus$n.stamped" &
        pids+=("$!")
        exec {spare}<>"$dir/phone$n.pdus"
        # shellcheck disable=SC2086
        "$dir/fake_phone" --path-file "$dir/phone$n.path" --pdu-file "$dir/phone$n.pdus" \
            --network-delay-ms "$delay_ms" $options >/dev/null 2>&1 &
        pids+=("$!")
        until [ -s "$dir/phone$n.path" ]; do sleep 0.05; done
        devices+="${devices:+,}$(cat "$dir/phone$n.path")"
    done
    if [ "$late" != - ]; then
        printf '%s\r' "$late" >"$(cat "$dir/phone1.path")"
        sleep 0.5  # the owner waits a moment for the answer, then gives the port up
    fi
    local start=$EPOCHREALTIME
    (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
        PAGORA_SENDER_HIDDEN=1 PAGORA_COM_DEVICE="$devices" \
        ./pagora-admin alarm Süd 2>&1 | Stamp >"$dir/journal.stamped") || true
    sleep 0.2  # the last PDU lines reach their stamps
    local result fault first
    result=$(iconv -f WINDOWS-1252 -t UTF-8 "$dir"/*.log | grep -o 'Ergebnis: .*' | tr -d '\r' |
        tail -1)
    fault=$(grep -m1 'Störung:' "$dir/journal.stamped" | cut -d' ' -f1 || true)
    first=$(cat "$dir"/pdus*.stamped | cut -d' ' -f1 | sort -n | head -1)
    awk -v name="$name" -v s="$start" -v f="$fault" -v p="$first" -v r="$result" 'BEGIN {
        printf "%-44s %s", name ":", r
        if (p != "") printf ", first SMS after %.1f s", p - s
        if (f != "") printf ", fault after %.1f s", f - s
        printf "\n" }'
}

echo "wait_ms 6000, timeout_ms 5000, the network confirms each SMS after $delay_ms ms:"
measure "two modems, the first SIM wants its PIN" 15 - "--sim-pin 4711" ""
measure "two modems, the first silent" 15 - "--reply silent" ""
measure "one modem, the network refuses the first SMS" 3 - "--refuse 1 --refuse-code 42"
measure "late answer pending, aborted by our Escape" 3 "AT+QWATCH" \
    "--late-answers 1 --late-ms 4000"
measure "late answer pending, cannot be aborted" 3 "AT+QWATCH" \
    "--late-answers 1 --late-ms 4000 --late-holds"
measure "two modems, the first cannot abort (late)" 15 "AT+QWATCH" \
    "--late-answers 1 --late-ms 4000 --late-holds" ""
measure "nothing pending (for comparison)" 3 - ""
