#!/usr/bin/env bash
# How long the last member waits: 40 members in the alarmed group, the guide's sender settings
# (wait_ms = 6000, timeout_ms = 5000), fake phones whose network takes 2.5 s to confirm each SMS.
# One modem, then two. The one-modem limit is what the network alone needs: 40 x 2.5 s. Real
# parts: the monitor on a private sound server hears the alarm and starts pagosend, which sends
# to fake phones on pseudo-terminals. The alarm is the moment of the monitor's journal line, an
# SMS leaves when its PDU reaches a phone and is confirmed one network delay later.
#   bench/alarm_to_last_sms.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=$(BuildDir "${1:-build}" "$root")
RequirePrograms paplay python3
members=40
delay_ms=2500

cmake --build "$build" --target pagora pagosend pagora-admin fake_phone >/dev/null
scratch=$(mktemp -d)
pulse="$scratch/pulse"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    sh "$root/tests/support/pulse-fixture.sh" stop "$pulse" || true
    rm -rf "$scratch"
}
trap cleanup EXIT
sh "$root/tests/support/pulse-fixture.sh" start "$pulse"
mapfile -t pulse_env <"$pulse/client.env"



# The demo's detector, the guide's sender settings, one loop whose group holds every member.
toml="$scratch/pagora.toml"
{
    sed -n '/^\[detector\]/,/^\[sender\]/{/^\[sender\]/q;p}' "$root/scripts/demo-files/demo.toml"
    printf '[sender]\nwait_ms = 6000\ntimeout_ms = 5000\ncom_port = 1\n\n'
    printf '[[loop]]\nname = "Süd"\ncode = "21355"\ngroups = ["Alle"]\n\n[[group]]\nname = "Alle"\n'
    for i in $(seq "$members"); do
        printf '\n[[group.person]]\nperson_id = %d\nname_part1 = "Mitglied"\n' "$i"
        printf 'name_part2 = "%d"\nnumber1 = "0170 %07d"\n' "$i" "$i"
    done
} >"$toml"

# measure MODEMS: one alarm, MODEMS fake phones; prints one row.
measure() {
    local modems=$1 dir="$scratch/$1" devices="" n
    mkdir -p "$dir/runtime"
    chmod 700 "$dir/runtime"
    cp "$build/bin/pagora" "$build/bin/pagosend" "$build/bin/pagora-admin" "$build/bin/fake_phone" "$dir/"
    "$dir/pagora-admin" write-config "$toml" --dir "$dir" >/dev/null
    [ -f "$scratch/alarm.wav" ] ||
        "$dir/pagora-admin" tones Süd --dir "$dir" -o "$scratch/alarm.wav" --repeat 2 >/dev/null
    for n in $(seq "$modems"); do
        "$dir/fake_phone" --path-file "$dir/phone$n.path" --pdu-file "$dir/phone$n.pdus" \
            --network-delay-ms "$delay_ms" >/dev/null 2>&1 &
        pids+=("$!")
        until [ -s "$dir/phone$n.path" ]; do sleep 0.05; done
        touch "$dir/phone$n.pdus"
        tail -n +1 -F "$dir/phone$n.pdus" 2>/dev/null > >(Stamp >"$dir/pdus$n.stamped") &
        pids+=("$!")
        devices+="${devices:+,}$(cat "$dir/phone$n.path")"
    done
    mkfifo "$dir/journal"
    Stamp <"$dir/journal" >"$dir/journal.stamped" &
    (cd "$dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${pulse_env[@]}" \
        XDG_RUNTIME_DIR="$dir/runtime" PAGORA_COM_DEVICE="$devices" ./pagora 2>"$dir/journal") &
    local monitor=$!
    pids+=("$monitor")
    sleep 8  # start-up: the capture restarts of the scroll steps
    env "${pulse_env[@]}" paplay "$scratch/alarm.wav"
    WaitFor "$dir/journal.stamped" "Sender für Schleife 'Süd' beendet" 1 600
    kill "$monitor"
    wait "$monitor" 2>/dev/null || true
    grep -q "beendet mit Code 0" "$dir/journal.stamped" ||
        { echo "$modems modem(s): the run did not end with code 0" >&2; cat "$dir/journal.stamped" >&2; exit 1; }
    local alarm sent distinct
    alarm=$(grep -m1 "Alarm: Schleife 'Süd' erkannt" "$dir/journal.stamped" | cut -d' ' -f1)
    sent=$(cat "$dir"/pdus*.stamped | wc -l)
    distinct=$(cut -d' ' -f2 "$dir"/pdus*.stamped | sort -u | wc -l)
    [ "$sent" = "$members" ] && [ "$distinct" = "$members" ] ||
        { echo "$modems modem(s): $sent SMS sent, $distinct different, $members due" >&2; exit 1; }
    cut -d' ' -f1 "$dir"/pdus*.stamped | sort -n | awk -v a="$alarm" -v d="$delay_ms" \
        -v m="$modems" -v n="$members" '
        NR == 1 { first = $1 } { last = $1 }
        END {
            limit = n * d / 1000
            done = last + d / 1000 - a
            printf "%d modem(s): alarm -> first SMS %5.1f s, alarm -> last confirmed %6.1f s, " \
                   "ratio to the one-modem limit (%d s) %.2f, every SMS once: yes\n",
                   m, first - a, done, limit, done / limit }'
}

echo "$members members, wait_ms 6000, timeout_ms 5000, network confirms each SMS after $delay_ms ms:"
measure 1
measure 2
