#!/usr/bin/env bash
# The README's doc test. Every command in a README block opened with "```sh doctest" runs here,
# each in a fresh scratch folder that holds the sample log (as app.log and examples/app.log) and
# a small binary file (image.bin), with the built program on PATH as `velna` and at build/velna
# for the quick start. What the README says of each command is checked below, with the exit
# code, standard error and the inputs left unchanged; a marked command this file has no check
# for fails, so the README cannot gain an untested example. The quick start's report is compared
# byte for byte with the README's "```text doctest-report" block (its lines end with CR LF, and
# /home/you/velna stands for the folder the commands run in).
#
#   readme_test.sh README.md VELNA
set -u
readme=$1
velna=$2
sample=$(dirname "$readme")/examples/app.log
scratch=$(mktemp -d "${TMPDIR:-/tmp}/readme-test.XXXXXX") || exit 1
trap 'rm -rf -- "$scratch"' EXIT
failures=0
checked=0

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# The lines of the README's blocks whose opening fence is exactly ```<info>.
block_lines() {  # info
  awk -v open="\`\`\`$1" '
    $0 == open { inside = 1; next }
    inside && /^```/ { inside = 0; next }
    inside { print }' "$readme"
}

mapfile -t commands < <(block_lines 'sh doctest' | grep -v -e '^[[:space:]]*$' -e '^[[:space:]]*#')
((${#commands[@]} > 0)) || fail "no \`\`\`sh doctest block in $readme"
expected_report=$(block_lines 'text doctest-report'; echo .)
expected_report=${expected_report%.}
[[ -n $expected_report ]] || fail "no \`\`\`text doctest-report block in $readme"

mkdir "$scratch/bin"
ln -s "$(cd "$(dirname "$velna")" && pwd)/$(basename "$velna")" "$scratch/bin/velna"
# Bytes of every value, so that a cut at an exact byte count cannot pass by accident.
awk 'BEGIN { for (i = 0; i < 8192; ++i) printf "%c", (i * 7 + 3) % 256 }' </dev/null \
  >"$scratch/image.bin"

# The output is the last lines of the input that lie wholly within its last SIZE bytes: a suffix
# that begins at a line start, no longer than SIZE, and one line more would not fit.
is_bottom_size_cut() {  # output input size
  local out=$1 in=$2 size=$3 got total before
  got=$(stat -c %s "$out")
  total=$(stat -c %s "$in")
  ((got <= size)) || return 1
  cmp -s "$out" <(tail -c "$got" "$in") || return 1
  ((got == total)) && return 0
  [[ $(tail -c "$((got + 1))" "$in" | head -c 1 | od -An -c | tr -d ' ') == '\n' ]] || return 1
  before=$(head -c "$((total - got))" "$in" | tail -n 1 | wc -c)
  ((got + before > size))
}

# The README's claims, one case per command (the text before its comment).
check() {  # command exit-code
  local command=$1 rc=$2 want_rc=0
  inputs_kept=1
  case $command in
    'build/velna examples/app.log build/app-tail.log /L100')
      local want=${expected_report//\/home\/you\/velna/$PWD}
      want=${want//$'\n'/$'\r\n'}
      [[ $(cat stdout; echo .) == "$want." ]] ||
        fail "the quick start's report differs from the README's:$(diff <(tr -d '\r' <stdout) <(printf '%s' "${want//$'\r'/}"))"
      cmp -s build/app-tail.log <(tail -n 100 examples/app.log) ||
        fail "$command: not the last 100 lines"
      ;;
    'velna app.log app.tail /L1000')
      cmp -s app.tail <(tail -n 1000 app.log) || fail "$command: not the last 1000 lines"
      ;;
    'velna app.log app.head /TOP /L10')
      cmp -s app.head <(head -n 10 app.log) || fail "$command: not the first 10 lines"
      ;;
    'velna app.log app.rest /TOP /INV /L10')
      cmp -s app.rest <(tail -n +11 app.log) || fail "$command: not all but the first 10 lines"
      ;;
    'velna app.log app.tail /S4000')
      is_bottom_size_cut app.tail app.log 4000 ||
        fail "$command: not the last lines lying wholly in the last 4000 bytes"
      ;;
    'velna image.bin part.bin /TOP /S4096 /BIN')
      cmp -s part.bin <(head -c 4096 image.bin) || fail "$command: not the first 4096 bytes"
      ;;
    'velna /L100 /REP cut.rep < app.log > last100.log')
      cmp -s last100.log <(tail -n 100 app.log) || fail "$command: not the last 100 lines"
      grep -q $'^extracted : *[0-9]* *100 from bottom\r$' cut.rep ||
        fail "$command: cut.rep is not the report"
      ;;
    'velna app.log app.tail /L1000 /REP velna.rep /APP')
      # A log of the runs: the next run adds its report after the first.
      sh -c "$command" >>stdout 2>>stderr || fail "$command: the second run failed"
      [[ $(grep -c '^CmdLine   : ' velna.rep) == 2 && $(grep -c '^extracted : ' velna.rep) == 2 ]] ||
        fail "$command: velna.rep does not hold the reports of both runs"
      cmp -s app.tail <(tail -n 1000 app.log) || fail "$command: not the last 1000 lines"
      ;;
    'velna app.log /L10 > app.log')
      # The shell has emptied the log before the program starts.
      want_rc=5
      inputs_kept=0
      [[ -f app.log && ! -s app.log ]] || fail "$command: app.log is not empty"
      ;;
    'velna app.log /L10 >> app.log')
      want_rc=5
      ;;
    'velna app.log /L10 /REP cut.rep >> app.log')
      want_rc=2
      ;;
    *)
      fail "README command without a check in $(basename "$0"): $command"
      return
      ;;
  esac
  ((rc == want_rc)) || fail "$command: exit code $rc, the README says $want_rc"
  # Exit code 0 writes nothing to standard error; every abort writes its reason there.
  if ((want_rc == 0)); then
    [[ ! -s stderr ]] || fail "$command: wrote to standard error: $(cat stderr)"
  else
    grep -q '^velna: ' stderr || fail "$command: no 'velna: ' line on standard error"
  fi
  checked=$((checked + 1))
}

number=0
for line in "${commands[@]}"; do
  number=$((number + 1))
  command=$(sed -E 's/[[:space:]]+#[[:space:]].*$//; s/[[:space:]]+$//' <<<"$line")
  dir=$scratch/run.$number
  mkdir -p "$dir/examples" "$dir/build"
  cp "$sample" "$dir/examples/app.log"
  cp "$sample" "$dir/app.log"
  cp "$scratch/image.bin" "$dir/image.bin"
  ln -s "$scratch/bin/velna" "$dir/build/velna"
  (
    cd "$dir" || exit 1
    export PATH=$scratch/bin:$PATH
    failures=0 checked=0
    sh -c "$command" >stdout 2>stderr
    rc=$?
    check "$command" "$rc"
    if ((inputs_kept)); then
      cmp -s app.log "$sample" && cmp -s examples/app.log "$sample" &&
        cmp -s image.bin "$scratch/image.bin" || fail "$command: changed its input"
    fi
    printf '%s %s\n' "$failures" "$checked" >"$dir/tally"
  )
  read -r f c <"$dir/tally" || { f=1 c=0; }
  failures=$((failures + f))
  checked=$((checked + c))
done

echo "readme_test: $checked of ${#commands[@]} README commands checked, $failures failures"
((failures == 0))
