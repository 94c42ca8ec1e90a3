#!/usr/bin/env bash
# The doc test of the README and of the manual page. Every command in a README block opened with
# "```sh doctest", or in an example block (.EX to .EE) of the manual's EXAMPLES section, runs
# here, each in a fresh scratch folder that holds the sample log (as app.log and
# examples/app.log, and gzipped as app.log.1.gz) and a small binary file (image.bin), with the
# built program on PATH as `velna` and at build/velna for the quick start, and `less` standing
# for a pager that passes its input through. What the document says of each command is checked
# below, with the exit code, standard error and the inputs left unchanged; a command this file
# has no check for fails, so neither document can gain an untested example. The README's quick
# start report is compared byte for byte with its "```text doctest-report" block (its lines end
# with CR LF, and /home/you/velna stands for the folder the commands run in).
#
#   readme_test.sh README.md VELNA
#   readme_test.sh velna.1 VELNA
set -u
doc=$1
velna=$2
sample=$(dirname "$doc")/examples/app.log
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
    inside { print }' "$doc"
}

# The lines of the manual's example blocks in its EXAMPLES section, as the reader sees them:
# requests left out, the escapes the page uses for - ' " \ undone.
manual_example_lines() {
  awk '
    /^\.SH/ { section = $0; next }
    section != ".SH EXAMPLES" { next }
    /^\.EX/ { inside = 1; next }
    /^\.EE/ { inside = 0; next }
    inside && !/^\./ { print }' "$doc" |
    sed -e 's/\\-/-/g' -e $'s/\\\\(aq/\'/g' -e 's/\\(dq/"/g' -e 's/\\&//g' -e 's/\\e/\\/g'
}

case $doc in
  *.1)
    mapfile -t commands < <(manual_example_lines | grep -v -e '^[[:space:]]*$' -e '^[[:space:]]*#')
    ((${#commands[@]} > 0)) || fail "no example block under EXAMPLES in $doc"
    expected_report=
    ;;
  *)
    mapfile -t commands < <(block_lines 'sh doctest' | grep -v -e '^[[:space:]]*$' -e '^[[:space:]]*#')
    ((${#commands[@]} > 0)) || fail "no \`\`\`sh doctest block in $doc"
    expected_report=$(block_lines 'text doctest-report'; echo .)
    expected_report=${expected_report%.}
    [[ -n $expected_report ]] || fail "no \`\`\`text doctest-report block in $doc"
    ;;
esac

mkdir "$scratch/bin"
ln -s "$(cd "$(dirname "$velna")" && pwd)/$(basename "$velna")" "$scratch/bin/velna"
# A pager without a terminal passes its input through; this one needs none to be installed.
printf '#!/bin/sh\nexec cat "$@"\n' >"$scratch/bin/less"
chmod +x "$scratch/bin/less"
# Bytes of every value, so that a cut at an exact byte count cannot pass by accident.
awk 'BEGIN { for (i = 0; i < 8192; ++i) printf "%c", (i * 7 + 3) % 256 }' </dev/null \
  >"$scratch/image.bin"
have_gzip=0
if command -v gzip >/dev/null 2>&1 && command -v zcat >/dev/null 2>&1; then
  gzip -c "$sample" >"$scratch/app.log.1.gz" && have_gzip=1
fi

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

# The help text as a lone --help writes it: whole rows with CR LF, from the first rule to the
# closing one, and no prompt, since nothing waits.
is_help_text() {  # file
  local rule
  rule=$(printf '%080d' 0 | tr 0 -)
  [[ $(head -n 1 "$1") == "$rule"$'\r' && $(tail -n 1 "$1") == "$rule"$'\r' ]] || return 1
  grep -q '^VELNA.EXE  V1.13  29.01.1996' "$1" && ! grep -q 'press \[Enter\]' "$1"
}

# The documents' claims, one case per command (the text before its comment).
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
    'zcat app.log.1.gz | velna /L100 /REP /dev/null > last100.txt')
      if ((!have_gzip)); then
        printf 'SKIP: %s: no gzip or zcat on this machine\n' "$command" >&2
        return
      fi
      cmp -s last100.txt <(tail -n 100 app.log) || fail "$command: not the last 100 lines"
      ;;
    'velna --help | less')
      is_help_text stdout || fail "$command: not the help text: $(head -c 300 stdout)"
      ;;
    'velna --version')
      [[ $(cat stdout; echo .) == $'velna 1.13\n.' ]] || fail "$command: printed $(cat stdout)"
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
      fail "$(basename "$doc") command without a check in $(basename "$0"): $command"
      return
      ;;
  esac
  ((rc == want_rc)) || fail "$command: exit code $rc, $(basename "$doc") says $want_rc"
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
  ((have_gzip)) && cp "$scratch/app.log.1.gz" "$dir/app.log.1.gz"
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
        cmp -s image.bin "$scratch/image.bin" &&
        { ((!have_gzip)) || cmp -s app.log.1.gz "$scratch/app.log.1.gz"; } ||
        fail "$command: changed its input"
    fi
    printf '%s %s\n' "$failures" "$checked" >"$dir/tally"
  )
  read -r f c <"$dir/tally" || { f=1 c=0; }
  failures=$((failures + f))
  checked=$((checked + c))
done

echo "readme_test: $checked of ${#commands[@]} $(basename "$doc") commands checked, $failures failures"
((failures == 0))
