#!/usr/bin/env bash
# The replies' way through the real monitor: a member's SMS from the phone's network (a line
# added to the fake phone's inbox file, the PDU written by gammu) until the broker carries the
# changed tally on <prefix>/incident, with the monitor idle (its modem watch holds the port) and
# during a run of forty (the reply after the fifth SMS; the running sender reads the store);
# and an alarm's first SMS while the watch holds the port. Real parts: the monitor on a private
# sound server, pagosend, the fake phone on a pseudo-terminal, mosquitto on 127.0.0.1 and
# mosquitto_sub, whose lines are stamped as they arrive. The guide's detector and sender
# settings; the network confirms each SMS after NETWORK_MS.
#   bench/reply_to_incident.sh [BUILD_DIR] [ROUNDS] [NETWORK_MS]    (defaults: build, 5, 1000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=$(BuildDir "${1:-build}" "$root")
rounds=${2:-5}
network_ms=${3:-1000}
RequirePrograms /usr/sbin/mosquitto /usr/bin/mosquitto_sub paplay python3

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

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
    echo "listener $port 127.0.0.1"
    echo "allow_anonymous true"
    [ "$(id -u)" = 0 ] && echo "user root"
} >"$scratch/mosquitto.conf"
/usr/sbin/mosquitto -c "$scratch/mosquitto.conf" >"$scratch/mosquitto.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done

# "Süd" alarms ROUNDS members (+49 170 20000NN), "Nord" forty (+49 170 10000NN); every alarm an
# incident of its own, so that each Süd round sends again.
dir="$scratch/monitor"
mkdir -p "$dir/runtime"
chmod 700 "$dir/runtime"
cp "$build/bin/pagora" "$build/bin/pagosend" "$build/bin/pagora-admin" "$build/bin/fake_phone" "$dir/"
{
    GuideSettings "$root/docs/Betriebshandbuch.md"
    printf '[[loop]]\nname = "Nord"\ncode = "21304"\ngroups = ["Zug 1"]\n\n'
    printf '[[loop]]\nname = "Süd"\ncode = "21355"\ngroups = ["Zug 2"]\n\n'
    printf '[[group]]\nname = "Zug 1"\n\n'
    for id in $(seq 1 40); do
        printf '[[group.person]]\nperson_id = %d\nname_part1 = "Mitglied"\nname_part2 = "%02d"\nnumber1 = "+49 170 10000%02d"\n\n' "$id" "$id" "$id"
    done
    printf '[[group]]\nname = "Zug 2"\n\n'
    for id in $(seq 1 "$rounds"); do
        printf '[[group.person]]\nperson_id = %d\nname_part1 = "Person"\nname_part2 = "%02d"\nnumber1 = "+49 170 20000%02d"\nfunctions = ["AGT"]\n\n' \
            $((100 + id)) "$id" "$id"
    done
    printf '[system]\nincident_seconds = 0\n\n[system.replies]\nenabled = true\n\n'
    printf '[system.mqtt]\nhost = "127.0.0.1"\nport = %s\ntopic_prefix = "bank"\n' "$port"
} >"$dir/pagora.toml"
ApplyOverrides "$dir/pagora.toml" hold_off_ms=2000
"$dir/pagora-admin" write-config "$dir/pagora.toml" --dir "$dir" >/dev/null
"$dir/pagora-admin" tones Süd --dir "$dir" -o "$scratch/sued.wav" --repeat 2 >/dev/null
"$dir/pagora-admin" tones Nord --dir "$dir" -o "$scratch/nord.wav" --repeat 2 >/dev/null

# "ja" from +49 170 20000NN (NN = 1..ROUNDS) and from member 3 of Nord, one PDU line each.
pdus="$scratch/replies.pdus"
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
{
    for id in $(seq 1 "$rounds"); do
        printf '%d\tText\tgsm\t%s\t%s\t-\t2027-01-04 15:30:12\t%s\n' "$id" \
            "$(hex "+491702000$(printf %03d "$id")")" "$(hex +491710760000)" "$(hex ja)"
    done
    printf '%d\tText\tgsm\t%s\t%s\t-\t2027-01-04 15:30:12\t%s\n' $((rounds + 1)) \
        "$(hex +491701000003)" "$(hex +491710760000)" "$(hex ja)"
} | /usr/bin/python3 "$root/tests/modem/encode_deliver_pdus.py" | sort -n | cut -f2 >"$pdus"
[ "$(wc -l <"$pdus")" -eq $((rounds + 1)) ] || { echo "gammu wrote no PDUs" >&2; exit 1; }

touch "$dir/network.pdus" "$dir/phone.pdus"
"$dir/fake_phone" --path-file "$dir/phone.path" --pdu-file "$dir/phone.pdus" \
    --network-delay-ms "$network_ms" --inbox-file "$dir/network.pdus" >/dev/null 2>&1 &
pids+=("$!")
until [ -s "$dir/phone.path" ]; do sleep 0.05; done
tail -n +1 -F "$dir/phone.pdus" 2>/dev/null > >(Stamp >"$dir/pdus.stamped") &
pids+=("$!")
mosquitto_sub -h 127.0.0.1 -p "$port" -v -t 'bank/incident' > >(Stamp >"$dir/incident.stamped") &
pids+=("$!")
mkfifo "$dir/journal"
Stamp <"$dir/journal" >"$dir/journal.stamped" &
(cd "$dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${pulse_env[@]}" \
    XDG_RUNTIME_DIR="$dir/runtime" PAGORA_COM_DEVICE="$(cat "$dir/phone.path")" \
    PAGORA_MODEM_WATCH_START_SECONDS=0 ./pagora 2>"$dir/journal") &
pids+=("$!")
sleep 8 # start-up: the capture restarts of the scroll steps
WaitFor "$dir/journal.stamped" "MQTT: Verbunden" 1

# Milliseconds from the moment $1 to the first stamped line of file $2 after it matching $3.
since() {
    awk -v t0="$1" -v pattern="$3" '$1 > t0 && $0 ~ pattern { printf "%d", ($1 - t0) * 1000; found = 1; exit }
        END { if (!found) exit 1 }' "$2"
}
# Waits up to a minute for since to find its line.
wait_since() {
    local _
    for _ in $(seq 600); do
        since "$@" && return 0
        sleep 0.1
    done
    echo "waited in vain for '$3' in $2:" >&2
    tail -n 3 "$2" >&2
    tail -n 20 "$dir/journal.stamped" >&2
    exit 1
}
row() {
    local sorted
    sorted=$(printf '%s\n' "${@:2}" | sort -n | tr '\n' ' ')
    awk -v name="$1" -v sorted="$sorted" -v all="${*:2}" 'BEGIN {
        n = split(sorted, v, " ")
        printf "%-34s median %6d ms   min %6d   max %6d   in order: %s\n",
               name, v[int((n + 1) / 2)], v[1], v[n], all }'
}

# Süd's rounds: an alarm's first SMS while the watch holds the port.
first_sms=()
for round in $(seq "$rounds"); do
    sleep 3 # the watch takes the port back after the run before
    env "${pulse_env[@]}" paplay "$scratch/sued.wav"
    WaitFor "$dir/journal.stamped" "Sender für Schleife 'Süd' beendet" "$round"
    WaitFor "$dir/pdus.stamped" . $((round * rounds))
    alarm=$(grep "Alarm: Schleife 'Süd' erkannt" "$dir/journal.stamped" | sed -n "${round}p" | cut -d' ' -f1)
    sms=$(sed -n "$(((round - 1) * rounds + 1))p" "$dir/pdus.stamped" | cut -d' ' -f1)
    first_sms+=("$(awk -v a="$alarm" -v s="$sms" 'BEGIN { printf "%d", (s - a) * 1000 }')")
done
sleep 3

# The monitor idle: one member of the last Süd incident after the other answers.
idle=()
for id in $(seq "$rounds"); do
    t0=$EPOCHREALTIME
    sed -n "${id}p" "$pdus" >>"$dir/network.pdus"
    idle+=("$(wait_since "$t0" "$dir/incident.stamped" "\"coming\":$id,")")
done

# During Nord's run of forty: member 3 answers once the fifth SMS is out.
before=$(wc -l <"$dir/phone.pdus")
env "${pulse_env[@]}" paplay "$scratch/nord.wav"
WaitFor "$dir/pdus.stamped" . $((before + 5))
t0=$EPOCHREALTIME
sed -n "$((rounds + 1))p" "$pdus" >>"$dir/network.pdus"
during=$(wait_since "$t0" "$dir/incident.stamped" '"coming":1,.*"loops":\["Nord"\]')
sent=$(awk -v t0="$t0" -v ms="$during" '$1 <= t0 + ms / 1000 { n++ } END { print n - '"$before"' }' "$dir/pdus.stamped")
WaitFor "$dir/journal.stamped" "Sender für Schleife 'Nord' beendet" 1 180

echo "Network ${network_ms} ms per SMS; load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
row "alarm -> first SMS, port held:" "${first_sms[@]}"
row "reply -> …/incident, idle:" "${idle[@]}"
row "reply -> …/incident, run of 40:" "$during"
echo "  (Nord's SMS at the phone when the tally came: $sent of 40)"
