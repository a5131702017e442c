#!/usr/bin/env bash
# A siren's call with Feueralarm after it: from the double tone's start to the first SMS at the
# phone. The siren receivers answer 2 s +- 0.5 s after the pair began; the goal here is that
# response plus at most 0.5 s. Printed per round: the pair's start to the monitor's alarm
# ("Alarm: ... erkannt (Feueralarm)" in the journal), that alarm to the first SMS, and the
# whole. The pair's start is taken as paplay's start plus its place in the file, so the sound
# server's latency counts against us. Real parts: the monitor on a private sound server,
# pagosend, the fake phone on a pseudo-terminal.
#   bench/siren_to_sms.sh [BUILD_DIR] [ROUNDS]      (defaults: build, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=$(BuildDir "${1:-build}" "$root")
rounds=${2:-5}
RequirePrograms paplay python3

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

dir="$scratch/install"
mkdir -p "$dir/runtime"
chmod 700 "$dir/runtime"
cp "$build/bin/pagora" "$build/bin/pagosend" "$build/bin/pagora-admin" "$build/bin/fake_phone" "$dir/"
# The guide's example configuration with its loop Nord as a siren; a short hold-off lets the
# rounds follow each other.
cp "$root/scripts/demo-files/demo.toml" "$dir/pagora.toml"
ApplyOverrides "$dir/pagora.toml" hold_off_ms=2000
sed -i '/^name = "Nord"$/a double_tone = true' "$dir/pagora.toml"
"$dir/pagora-admin" write-config "$dir/pagora.toml" --dir "$dir" >/dev/null
"$dir/pagora-admin" tones Nord --dir "$dir" --double-tone Feueralarm -o "$scratch/siren.wav" >/dev/null
# In the file: 600 ms of quiet, five tones of 70 ms, 600 ms of quiet, then the pair.
pair_offset=1.550

"$dir/fake_phone" --path-file "$dir/phone.path" --pdu-file "$dir/phone.pdus" >/dev/null 2>&1 &
pids+=("$!")
until [ -s "$dir/phone.path" ]; do sleep 0.05; done
touch "$dir/phone.pdus"
tail -n +1 -F "$dir/phone.pdus" 2>/dev/null > >(Stamp >"$dir/pdus.stamped") &
pids+=("$!")
mkfifo "$dir/journal"
Stamp <"$dir/journal" >"$dir/journal.stamped" &
(cd "$dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${pulse_env[@]}" \
    XDG_RUNTIME_DIR="$dir/runtime" PAGORA_COM_DEVICE="$(cat "$dir/phone.path")" \
    ./pagora 2>"$dir/journal") &
monitor=$!
pids+=("$monitor")
sleep 8  # start-up: the capture restarts of the scroll steps

echo "Siren call with Feueralarm: pair start -> alarm -> first SMS ($rounds rounds, ms):"
totals=()
for round in $(seq "$rounds"); do
    played=$EPOCHREALTIME
    env "${pulse_env[@]}" paplay "$scratch/siren.wav"
    WaitFor "$dir/journal.stamped" "Sender für Schleife 'Nord' beendet" "$round"
    WaitFor "$dir/pdus.stamped" . "$(wc -l <"$dir/phone.pdus")"
    alarm=$(grep "Alarm: Schleife 'Nord' erkannt (Feueralarm)" "$dir/journal.stamped" |
        sed -n "${round}p" | cut -d' ' -f1)
    [ -n "$alarm" ] || { echo "round $round: no Feueralarm" >&2; cat "$dir/journal.stamped" >&2; exit 1; }
    per_run=$(($(wc -l <"$dir/pdus.stamped") / round))
    sms=$(sed -n "$(((round - 1) * per_run + 1))p" "$dir/pdus.stamped" | cut -d' ' -f1)
    awk -v p="$played" -v o="$pair_offset" -v a="$alarm" -v s="$sms" -v r="$round" 'BEGIN {
        start = p + o
        printf "round %d: pair -> alarm %5d   alarm -> SMS %5d   pair -> SMS %5d\n",
               r, (a - start) * 1000, (s - a) * 1000, (s - start) * 1000 }'
    totals+=("$(awk -v p="$played" -v o="$pair_offset" -v s="$sms" 'BEGIN { printf "%d", (s - p - o) * 1000 }')")
    sleep 2.5  # past the hold-off
done
grep -q "beendet mit Code 0" "$dir/journal.stamped" ||
    { echo "a run did not end with code 0" >&2; cat "$dir/journal.stamped" >&2; exit 1; }
sorted=$(printf '%s\n' "${totals[@]}" | sort -n | tr '\n' ' ')
awk -v sorted="$sorted" 'BEGIN {
    n = split(sorted, v, " ")
    printf "pair -> first SMS: median %d ms (goal: 2000 + at most 500)\n", v[int((n + 1) / 2)] }'
