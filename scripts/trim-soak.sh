#!/usr/bin/env bash
# The trimming harness's long form (tests/trim_harness_test.sh runs each case): every form of
# the cron recipe on every file system it can have here, with rotations mixed in (one every three
# seconds or so: rename, create, copytruncate, and a copytruncate inside a trim), a writer that
# logs every millisecond, one that writes bursts of 400 lines and one that writes each line in
# two pieces, quiet and beside CPU load plus an fdatasync load on the log's file system. Prints a
# table of what the audit counted; exits non-zero when the in-place or the rename form lost,
# doubled or tore a line or left a long log alone, or when the copy fallback tore or doubled one
# (its losses are only shown). With the writer that splits its lines only the in-place form is
# held to that; the other two forms' rows are shown.
#   scripts/trim-soak.sh            each case about 30 seconds (30 cases)
#   scripts/trim-soak.sh 12         a shorter one, in seconds per case
# Environment: RECIPE (default examples/trim-log.sh), BUILD (the build folder, default build),
# TRIM_SOAK_KEEP (a folder where a failed case keeps its files), VELNA_JOBS (compilers at once). XFS and tmpfs need root; without it those rows say skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
seconds=${1:-30}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "trim-soak: SECONDS is a whole number from 1 up, not '$seconds'" >&2
  exit 2
fi
build_dir=${BUILD:-build}
velna_build "$build_dir" -- --target velna velna_log_writer velna_log_audit >/dev/null
recipe=$(realpath "${RECIPE:-examples/trim-log.sh}")
velna=$PWD/$build_dir/velna
tools=$PWD/$build_dir/tests/trim

# One trim every 0.2 s at best; a rotation every 15 trims, kinds in turn.
trims=$((seconds * 5))
kinds=(rename create copytruncate race)
rotations=none
for ((r = 0; r < trims / 15; r++)); do
  if ((r == 0)); then rotations=${kinds[0]}; else rotations+=,${kinds[r % ${#kinds[@]}]}; fi
done

table=$(mktemp "${TMPDIR:-/tmp}/velna-trim-soak.XXXXXX")
log=$(mktemp "${TMPDIR:-/tmp}/velna-trim-soak-log.XXXXXX")
trap 'rm -f "$table" "$log"' EXIT
failed=0
for load in "" --load; do
  for writer in "--burst 1 --interval-us 1000" "--burst 400 --interval-us 20000" \
    "--burst 1 --interval-us 1000 --split-us 200"; do
    for place in "inplace here" "inplace xfs" "rename here" "rename xfs" "fallback tmpfs"; do
      status=0
      # shellcheck disable=SC2086  # the words of a case
      sh tests/trim_harness_test.sh "$recipe" "$velna" "$tools" $place $writer $load \
        --trims "$trims" --rotations "$rotations" --table "$table" \
        ${TRIM_SOAK_KEEP:+--keep-failed "$TRIM_SOAK_KEEP"} >"$log" 2>&1 || status=$?
      # shellcheck disable=SC2086  # the form and the place, two words
      # A writer that splits its lines can have the carried block (rename) or the write-back
      # (copy) land inside one of them: those rows are shown, not held (docs/reliability.md).
      if ((status != 0 && status != 77)) && [[ $writer == *--split-us* && $place != inplace* ]]; then
        echo "trim-soak: $place $writer $load: shown, not held (a writer that splits its lines)" >&2
        status=0
      fi
      case $status in
        0) ;;
        77) printf '%s %s skipped: %s\n' $place "$(sed -n 's/.*skipped: //p' "$log")" >>"$table" ;;
        *)
          failed=1
          echo "trim-soak: $place $writer $load failed:" >&2
          grep -v 'out of order' "$log" | tail -n 14 >&2
          ;;
      esac
    done
  done
done

recipe_commit=$(git log -1 --format=%h -- "$recipe" 2>/dev/null || echo '?')
echo "recipe $recipe_commit, $(date -u +%Y-%m-%d), $seconds s per case, -n 300, a trim per 0.2 s"
{
  echo "form fs rotations writer load trims cuts uncut lost doubled torn"
  cat "$table"
} | column -t
exit "$failed"
