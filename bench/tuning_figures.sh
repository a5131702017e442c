#!/bin/bash
# Tuning figures: whether the detector finds a loop's alarm at several tone levels and noise
# ratios, with the candidate magnitudes of the tones and of the noise. Writes
# docs/tuning-figures.md.
#
#   bench/tuning_figures.sh [BUILD_DIR] [key=value ...]
#
# BUILD_DIR (default build-release) must hold bin/pagora-admin and bin/tone_magnitudes:
#   cmake --build build-release --target pagora-admin tone_magnitudes
# The detector settings are those the operator's guide recommends; key=value pairs replace single
# settings (the table names them).
# Audio: `pagora-admin tones` (peak -6 dBFS), turned down with sox, mixed with sox's white noise
# band-limited to 300-3400 Hz like a receiver's audio; the noise ratio is the tone's RMS over
# the noise's RMS. Each cell sends the code ten times; the hold-off is shortened to 500 ms for
# the measurement so that every sending can count. sox runs in repeatable mode (-R), so the
# figures come out the same on every run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
build=$(BuildDir "${1:-}" "$root")
overrides=("${@:2}")
admin=$build/bin/pagora-admin
magnitudes=$build/bin/tone_magnitudes
RequirePrograms "$admin" "$magnitudes" sox soxi awk
output=$root/docs/tuning-figures.md
levels=(-6 -20 -26 -30 -40)
ratios=(none 20 10 6 3 0 -6 -12)
sendings=10
code_hz=(1060 1160 1270 1400 1530)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

GuideSettings "$root/docs/Betriebshandbuch.md" | sed 's/^hold_off_ms *=.*/hold_off_ms = 500/' \
    >"$work/probe.toml"
ApplyOverrides "$work/probe.toml" "${overrides[@]}"
printf '\n[[loop]]\nname = "Probe"\ntones = [%s]\n' "$(IFS=,; echo "${code_hz[*]}" | sed 's/,/, /g')" \
    >>"$work/probe.toml"
"$admin" write-config "$work/probe.toml" --dir "$work"
"$admin" tones Probe --repeat "$sendings" -o "$work/tones.wav" --dir "$work"
tolerance=$(awk -F'[= ]+' '/^frequency_tolerance/{print $2}' "$work/probe.toml")
duration=$(soxi -D "$work/tones.wav")
sox -R -V1 -n -r 44100 -c 1 -b 16 "$work/noise0.wav" synth "$duration" whitenoise sinc 300-3400
noise_rms=$(sox "$work/noise0.wav" -n stats 2>&1 | awk '/^RMS lev dB/{print $4}')

{
    echo "# Tuning figures"
    echo
    echo "Made by \`bench/tuning_figures.sh${overrides[*]:+ BUILD_DIR ${overrides[*]}}\` (\`pagora-admin tones\`, sox, \`pagora-admin scan\`,"
    echo "\`tone_magnitudes\` of bench/); do not edit by hand. Loop: ZVEI1 code 12345"
    echo "(${code_hz[*]} Hz), sent $sendings times, 70 ms per tone. Detector settings from the guide"
    echo "(docs/Betriebshandbuch.md)${overrides[*]:+ with ${overrides[*]}}, hold-off shortened to 500 ms:"
    echo
    echo '```'
    DetectionSettings <"$work/probe.toml"
    echo '```'
    echo
    echo "Level: the tones' peak in dBFS. Noise ratio: tone RMS over the RMS of white noise"
    echo "band-limited to 300-3400 Hz, in dB (none: digital silence). Found: alarms the scan"
    echo "raised of the $sendings sendings. Tone magnitude: the largest candidate magnitude within"
    echo "$tolerance Hz of each tone, for the weakest and the strongest of the five tones. Noise"
    echo "magnitude: mean and largest magnitude above 300 Hz in the blocks before the first tone."
    echo
    echo "| Level dBFS | Noise ratio dB | Found | Tone magnitude weakest | strongest | Noise magnitude mean | largest |"
    echo "|---:|---:|---:|---:|---:|---:|---:|"
} >"$work/figures.md"

for level in "${levels[@]}"; do
    sox -V1 -D "$work/tones.wav" "$work/level.wav" gain $((level + 6))
    for ratio in "${ratios[@]}"; do
        if [[ $ratio = none ]]; then
            cp "$work/level.wav" "$work/mix.wav"
        else
            # The tones' RMS is 3 dB below their peak.
            gain=$(awk -v l="$level" -v r="$ratio" -v n="$noise_rms" 'BEGIN{print l - 3.01 - r - n}')
            sox -V1 -D "$work/noise0.wav" "$work/noise.wav" gain "$gain"
            sox -V1 -D -m -v 1 "$work/level.wav" -v 1 "$work/noise.wav" "$work/mix.wav"
        fi
        found=$("$admin" scan "$work/mix.wav" --dir "$work" | grep -c ALARMIERUNG || true)
        read -r _ weakest strongest _ noise_mean noise_max < <(
            "$magnitudes" "$work/mix.wav" 600 "$tolerance" "${code_hz[@]}")
        echo "| $level | $ratio | $found | $weakest | $strongest | $noise_mean | $noise_max |" \
            >>"$work/figures.md"
    done
done
cp "$work/figures.md" "$output"
cat "$output"
