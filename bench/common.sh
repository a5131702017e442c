# shellcheck shell=bash
# Shared by the bench scripts: sourced, not run.

# Absolute path of the build directory given as $1 (default build-release), relative to the
# repository root $2.
BuildDir() {
    local build=${1:-build-release}
    [[ $build = /* ]] || build=$2/$build
    echo "$build"
}

# Fails unless every argument is an executable file or a command on PATH.
RequirePrograms() {
    local program
    for program in "$@"; do
        [[ -x $program ]] || command -v "$program" >/dev/null ||
            { echo "missing $program" >&2; exit 2; }
    done
}

# The [detector] and [sender] tables of the first example in the operator's guide $1: the
# settings the guide recommends.
GuideSettings() {
    local settings
    settings=$(sed -n '/^\[detector\]/,/^\[\[loop\]\]/{/^\[\[loop\]\]/q;p}' "$1")
    grep -q '^magnitude_threshold' <<<"$settings" ||
        { echo "cannot find the [detector] example in $1" >&2; exit 2; }
    echo "$settings"
}

# "key = value" lines of the detector settings that shape detection, comments dropped.
DetectionSettings() {
    grep -E '^(frequency_tolerance|minimum_frequency|hits_per_tone|sequence_timeout_ms|peaks_examined|magnitude_threshold|hold_off_ms)' |
        sed 's/ *#.*//'
}

# Replaces single settings in the TOML file $1 with the key=value pairs that follow.
ApplyOverrides() {
    local file=$1 pair
    shift
    for pair in "$@"; do
        [[ $pair =~ ^([a-z_]+)=([0-9]+)$ ]] || { echo "not a setting: $pair" >&2; exit 2; }
        grep -q "^${BASH_REMATCH[1]} *=" "$file" || { echo "no setting ${BASH_REMATCH[1]}" >&2; exit 2; }
        sed -i "s/^${BASH_REMATCH[1]} *=.*/${BASH_REMATCH[1]} = ${BASH_REMATCH[2]}/" "$file"
    done
}

# The comparison audio in the work directory $1, made by bench/make_radio_audio $2: audio.wav
# (44100 Hz), played.txt and loops.toml; the guide's [detector] and [sender] settings with the
# overrides that follow $4, plus those loops, written by pagora-admin $3 into SMSConfig*.dat
# there; and audio.raw, the same converted by sox to what multimon-ng reads (22050 Hz raw 16-bit).
MakeComparisonAudio() {
    local work=$1 generator=$2 admin=$3 guide=$4
    shift 4
    GuideSettings "$guide" >"$work/settings.toml"
    ApplyOverrides "$work/settings.toml" "$@"
    "$generator" "$work/audio.wav" "$work/played.txt" "$work/loops.toml"
    cat "$work/settings.toml" "$work/loops.toml" >"$work/pagora.toml"
    "$admin" write-config "$work/pagora.toml" --dir "$work"
    sox "$work/audio.wav" -t raw -r 22050 -e signed -b 16 -c 1 "$work/audio.raw"
}

# Each line of standard input with the moment it arrived (seconds, microseconds) in front.
Stamp() {
    local line
    while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}

# WaitFor FILE PATTERN COUNT [SECONDS]: until FILE holds COUNT lines matching PATTERN (default
# two minutes); shows the file and fails when they do not come.
WaitFor() {
    local _ tenths=$((${4:-120} * 10))
    for _ in $(seq "$tenths"); do
        [ "$(grep -c -- "$2" "$1" 2>/dev/null || true)" -ge "$3" ] && return 0
        sleep 0.1
    done
    echo "waited in vain for $3 x '$2' in $1:" >&2
    cat "$1" >&2
    exit 1
}
