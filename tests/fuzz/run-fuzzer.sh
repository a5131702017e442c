#!/usr/bin/env bash
# Runs one fuzz target for a bounded time: first every seed and kept crash input, then new
# inputs. New corpus entries and crash artifacts go to a temporary directory, never into the
# source tree; a crash input is printed in hex so that it can be kept under regressions/.
#   run-fuzzer.sh FUZZER SEED_DIR REGRESSION_DIR SECONDS
set -euo pipefail
fuzzer=$1 seeds=$2 regressions=$3 seconds=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/artifacts"

inputs=("$work/corpus" "$seeds")
[ -d "$regressions" ] && inputs+=("$regressions")

status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${inputs[@]}" || status=$?
for artifact in "$work"/artifacts/*; do
  [ -e "$artifact" ] || continue
  echo "finding: $(basename "$artifact")"
  od -An -tx1 -v "$artifact"
done
exit "$status"
