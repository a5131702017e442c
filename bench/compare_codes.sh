#!/bin/bash
# Which codes does the network send: pagora-admin scan --codes against multimon-ng -a ZVEI1 on
# the ten minutes of radio-like audio of bench/compare_multimon.sh.
#
#   bench/compare_codes.sh [BUILD_DIR]
#
# BUILD_DIR (default build-release) must hold bin/pagora-admin and bin/make_radio_audio. The
# loops are those of the audio, written with the guide's settings, so that each code heard names
# the configured loop it matches. multimon-ng reads the audio converted to 22050 Hz raw 16-bit by
# sox; scan --codes reads the 44100 Hz WAV, and once more the 22050 Hz copy as a WAV, to show
# that it hears the same there. Every sequence is sent twice: one row per sequence with the codes
# each tool heard in its two sendings.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
build=$(BuildDir "${1:-}" "$root")
admin=$build/bin/pagora-admin
generator=$build/bin/make_radio_audio
RequirePrograms "$admin" "$generator" multimon-ng sox python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

MakeComparisonAudio "$work" "$generator" "$admin" "$root/docs/Betriebshandbuch.md"
sox -t raw -r 22050 -e signed -b 16 -c 1 "$work/audio.raw" "$work/audio-22050.wav"
"$admin" scan --codes "$work/audio.wav" --dir "$work" >"$work/pagora.out"
"$admin" scan --codes "$work/audio-22050.wav" --dir "$work" >"$work/pagora-22050.out"
multimon-ng -c -a ZVEI1 -t raw "$work/audio.raw" >"$work/multimon.out" 2>/dev/null

python3 - "$work" "$root/bench" <<'PY'
import re, sys

work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from radio_played import multimon_codes, read_played, sends

played = read_played(f"{work}/played.txt")
sent = sends(played)
for s in sent:
    s["pagora"], s["multimon"] = None, False

# "<s> s  Code <digits>  <level> dBFS  <loop>": the start of the code on the file's clock. A
# code is the sending that starts within 0.1 s of it; any other is a code never sent.
LINE = re.compile(r"^(\d+\.\d+) s  Code (\d+)  (-?\d+\.\d) dBFS  (.*)$")
def heard(path):
    codes = []
    for line in open(path, encoding="utf-8"):
        match = LINE.match(line.rstrip("\n"))
        if not match:
            raise SystemExit(f"{path}: not a code line: {line!r}")
        codes.append(dict(time=float(match[1]), code=match[2], level=float(match[3]),
                          loop=match[4]))
    return codes

def matched(codes):
    found, invented = {}, []
    for c in codes:
        near = [i for i, s in enumerate(sent)
                if abs(s["start"] - c["time"]) <= 0.1 and s["code"] == c["code"]]
        if near and near[0] not in found:
            found[near[0]] = c
        else:
            invented.append(c)
    return found, invented

pagora, pagora_invented = matched(heard(f"{work}/pagora.out"))
for i, c in pagora.items():
    sent[i]["pagora"] = c
pagora_22050, pagora_22050_invented = matched(heard(f"{work}/pagora-22050.out"))

# multimon-ng prints no sample times: its decodes are matched in order, each to one of the next
# sendings with that code.
multimon_invented, position = [], 0
for code in multimon_codes(f"{work}/multimon.out"):
    match = next((i for i in range(position, min(position + 6, len(sent)))
                  if sent[i]["code"] == code and not sent[i]["multimon"]), None)
    if match is None:
        multimon_invented.append(code)
        continue
    sent[match]["multimon"] = True
    position = match + 1

# The loop a heard code names: the configured one for an alarm, none for the rest.
def expected_loop(s):
    return f"Schleife '{s['loop']}'" if s["kind"] == "alarm" else "keine konfigurierte Schleife"
wrong_loop = [s for s in sent if s["pagora"] and s["pagora"]["loop"] != expected_loop(s)]

# One row per sequence: what it was, and the codes each tool heard in its two sendings.
def heard_codes(mine, key):
    return " ".join(s["code"] if s[key] else "-" for s in mine)

print("Levels in dBFS: peak of the tones sent, RMS of the noise (\"band\": squelch open), RMS of")
print("the code's tones as scan --codes measured it.")
print(f"{'time s':>7} {'sent':<6} {'loop':<8} {'peak':>4} {'noise':>8}  "
      f"{'scan --codes':<12} {'RMS':>5} {'loop named':<10}  multimon-ng")
for p in played:
    mine = [s for s in sent if s["sequence"] is p]
    ours = [s["pagora"] for s in mine if s["pagora"]]
    level = f"{ours[0]['level']:5.1f}" if ours else ""
    named = ""
    if ours:
        named = ours[0]["loop"].removeprefix("Schleife ").strip("'")
        named = "-" if named == "keine konfigurierte Schleife" else named
    print(f"{p['start']:7.1f} {p['code']:<6} {p['loop']:<8} {p['level']:>4} {p['noise']:>8}  "
          f"{heard_codes(mine, 'pagora'):<12} {level:>5} {named:<10}  "
          f"{heard_codes(mine, 'multimon')}")

five = [s for s in sent if len(s["code"]) == 5]
others = [s for s in sent if len(s["code"]) != 5]
missed = [s for s in five if s["multimon"] and not s["pagora"]]
print()
print(f"Sendings: {len(sent)} ({len(played)} sequences sent twice), {len(five)} of five tones, "
      f"{len(others)} of {'/'.join(sorted({str(len(s['code'])) for s in others}))} tones")
print(f"pagora-admin scan --codes: heard {sum(bool(s['pagora']) for s in five)} of {len(five)}, "
      f"codes never sent {len(pagora_invented)}, wrong loop {len(wrong_loop)}")
same = (sorted((i, c["code"]) for i, c in pagora_22050.items())
        == sorted((i, c["code"]) for i, c in pagora.items()) and not pagora_22050_invented)
print(f"  the same on the 22050 Hz copy: {'yes' if same else 'no'} "
      f"(heard {len(pagora_22050)}, codes never sent {len(pagora_22050_invented)})")
print(f"multimon-ng -a ZVEI1: decoded {sum(s['multimon'] for s in five)} of {len(five)}, "
      f"and {sum(s['multimon'] for s in others)} of the {len(others)} shorter; "
      f"decodes never sent {len(multimon_invented)}")
for s in missed:
    print(f"  decoded by multimon-ng, missed by scan --codes: {s['code']} at {s['start']:.2f} s, "
          f"peak {s['level']} dBFS, noise {s['noise']} dBFS")
for c in pagora_invented:
    print(f"  scan --codes heard a code never sent: {c['code']} at {c['time']:.3f} s")
for code in multimon_invented:
    print(f"  multimon-ng decoded a code never sent: {code}")
for s in wrong_loop:
    print(f"  scan --codes named {s['pagora']['loop']} for {s['code']} at {s['start']:.2f} s")
for p in played:
    shorter = [s for s in others if s["sequence"] is p and s["multimon"]]
    if shorter:
        print(f"  {len(p['code'])} tones, decoded by multimon-ng only (scan --codes lists "
              f"five-tone codes): {p['code']} at "
              f"{', '.join(format(s['start'], '.2f') for s in shorter)} s")
print()
print(f"Every five-tone code multimon-ng decodes heard by scan --codes: "
      f"{'yes' if not missed else 'no'}")
print(f"No code from scan --codes that was not sent: "
      f"{'yes' if not pagora_invented and not pagora_22050_invented else 'no'}")
PY
