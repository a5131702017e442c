#!/bin/bash
# Decoding figures against multimon-ng on the same ten minutes of radio-like audio.
#
#   bench/compare_multimon.sh [BUILD_DIR] [RUNS] [key=value ...]
#
# BUILD_DIR (default build-release) must hold bin/pagora-admin and bin/make_radio_audio, e.g.
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-release --target pagora-admin make_radio_audio
# The detector settings are those of the [detector] example in docs/Betriebshandbuch.md, read
# from the guide itself; key=value pairs (e.g. magnitude_threshold=6) replace single settings, to
# try others before the guide recommends them. Each tool runs RUNS times (default 3); the CPU time (user + system of
# the process) printed is the median. multimon-ng reads 22050 Hz raw 16-bit samples: the WAV is
# converted with sox beforehand, outside the timing. pagora-admin reads the 44100 Hz WAV itself.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
build=$(BuildDir "${1:-}" "$root")
runs=${2:-3}
overrides=("${@:3}")
admin=$build/bin/pagora-admin
generator=$build/bin/make_radio_audio
RequirePrograms "$admin" "$generator" multimon-ng sox python3 /usr/bin/time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

MakeComparisonAudio "$work" "$generator" "$admin" "$root/docs/Betriebshandbuch.md" "${overrides[@]}"

for ((run = 1; run <= runs; run++)); do
    /usr/bin/time -f '%U %S' -o "$work/pagora.cpu.$run" \
        "$admin" scan "$work/audio.wav" --dir "$work" >"$work/pagora.out"
    /usr/bin/time -f '%U %S' -o "$work/multimon.cpu.$run" \
        multimon-ng -c -a ZVEI1 -t raw "$work/audio.raw" >"$work/multimon.out" 2>/dev/null
done

echo "Detector settings (docs/Betriebshandbuch.md${overrides[*]:+, changed: ${overrides[*]}}):"
DetectionSettings <"$work/settings.toml" | sed 's/^/  /'
echo

python3 - "$work" "$runs" "$root/bench" <<'EOF'
import statistics, sys

work, runs = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, sys.argv[3])
from radio_played import multimon_codes, read_played

def cpu(tool):
    times = []
    for run in range(1, runs + 1):
        user, system = open(f"{work}/{tool}.cpu.{run}").read().split()[-2:]
        times.append(float(user) + float(system))
    return statistics.median(times)

played = [dict(p, pagora=False, multimon=False) for p in read_played(f"{work}/played.txt")]
alarms = [p for p in played if p["kind"] == "alarm"]
configured = {p["code"] for p in alarms}

# pagora-admin scan: "<s.ms> ALARMIERUNG: <loop>", raised at the end of the code.
pagora_false = []
for line in open(f"{work}/pagora.out", encoding="utf-8"):
    when, _, name = line.rstrip("\n").split(" ", 2)
    when = float(when)
    hit = next((a for a in alarms if a["loop"] == name and not a["pagora"]
                and a["start"] <= when <= a["end"] + 1.0), None)
    if hit:
        hit["pagora"] = True
    else:
        pagora_false.append(line.strip())

# multimon-ng prints no sample times: its decodes are matched in order, each to the next played
# sequence with that code.
multimon_false, position = [], 0
for code in multimon_codes(f"{work}/multimon.out"):
    match = next((i for i in range(position, min(position + 4, len(played)))
                  if played[i]["code"] == code), None)
    if match is None:
        if code in configured:
            multimon_false.append(code)
        continue
    position = match
    played[match]["multimon"] = True

print(f"{'time s':>8} {'loop':<9} {'code':<6} {'peak dBFS':>9} {'noise dBFS':>10}  pagora  multimon-ng")
for a in alarms:
    print(f"{a['start']:8.1f} {a['loop']:<9} {a['code']:<6} {a['level']:>9} {a['noise']:>10}  "
          f"{'found' if a['pagora'] else 'MISSED':<7} {'decoded' if a['multimon'] else 'missed'}")
others = [p for p in played if p["kind"] == "other"]
print(f"\nSequences of loops not configured: {len(others)} played "
      f"({sum(p['multimon'] for p in others)} decoded by multimon-ng, which knows no configuration)")

pagora_cpu, multimon_cpu = cpu("pagora"), cpu("multimon")
pagora_found = sum(a["pagora"] for a in alarms)
multimon_found = sum(a["multimon"] for a in alarms)
print()
print(f"pagora-admin scan: alarms found {pagora_found} of {len(alarms)}, false {len(pagora_false)}, "
      f"CPU {pagora_cpu:.2f} s")
print(f"multimon-ng -a ZVEI1: alarms decoded {multimon_found} of {len(alarms)}, "
      f"false {len(multimon_false)}, CPU {multimon_cpu:.2f} s")
print(f"CPU ratio pagora / multimon-ng: {pagora_cpu / multimon_cpu:.2f} (median of {runs} runs each)")
for line in pagora_false:
    print(f"  pagora false alarm: {line}")
for code in multimon_false:
    print(f"  multimon-ng decode of a configured code where none was played: {code}")
missed = [a for a in alarms if a["multimon"] and not a["pagora"]]
for a in missed:
    print(f"  decoded by multimon-ng, missed by pagora: {a['loop']} at {a['start']:.1f} s, "
          f"peak {a['level']} dBFS, noise {a['noise']} dBFS")
print()
print(f"Every alarm multimon-ng decodes found by pagora: {'yes' if not missed else 'no'}")
print(f"No false alarm from pagora: {'yes' if not pagora_false else 'no'}")
print(f"Pagora CPU time at most multimon-ng's: {'yes' if pagora_cpu <= multimon_cpu else 'no'}"
      f" (half: {'yes' if 2 * pagora_cpu <= multimon_cpu else 'no'})")
EOF
