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

# The [detector] and [sender] tables of the example in the operator's guide $1: the settings
# the guide recommends.
GuideSettings() {
    local settings
    settings=$(sed -n '/^\[detector\]/,/^\[\[loop\]\]/p' "$1" | sed '$d')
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
