#!/usr/bin/env bash
# Names beyond ASCII on a real terminal, for the cross build under Wine: tmux runs velna.exe in a
# UTF-8 pane of 80 by 25, where Wine gives the program a console in the OEM code page (437).
# The report, the abort lines and the `velna: ` line must show `Ünïcödé ß.txt` as typed, not its
# UTF-8 bytes read in code page 437 (`├£n├»c├╢d├⌐ ├ƒ.txt`); the same report redirected to a file
# keeps the UTF-8 bytes. The input is checked unchanged.
#   names_under_terminal.sh <velna.exe> <wine runner>
set -euo pipefail
exe=$1
runner=$2
export LANG=C.UTF-8 LC_ALL=C.UTF-8
pane=names tmux_flags=-u
source "$(dirname "$0")/terminal_pane.sh"
fail() {
  echo "$1; the screen:"
  screen
  exit 1
}

name='Ünïcödé ß.txt'
input=$'one\r\ntwo\r\nthree\r\n'
printf '%s' "$input" >"$work/$name"
pane_start "cd '$work' && '$runner' '$exe' '$name' out.txt /L2; '$runner' '$exe' 'mïssing ß.txt' out.txt /L2;
   '$runner' '$exe' '$name' /L2 >report.txt; echo done >'$work/done'; sleep 60"
wait_for "[ -e '$work/done' ]" 60 || fail "the runs did not end"

screen | grep -qF "CmdLine   : $name  out.txt /L2" || fail "the report's command line lost the name"
screen | grep -qF "Infile    : " || fail "no report on the screen"
screen | grep -F "Infile    : " | grep -qF "\\$name" || fail "the report's input path lost the name"
screen | grep -qF 'Cannot open read ' || fail "no abort lines on the screen"
screen | grep -F 'Cannot open read ' | grep -qF '\mïssing ß.txt' ||
  fail "the abort line lost the name"
screen | grep -qF 'velna: cannot open mïssing ß.txt for reading: ' ||
  fail "the velna: line lost the name"
if screen | grep -qF '├'; then fail "a name shows as UTF-8 bytes in code page 437"; fi

grep -qF "CmdLine   : $name /L2 " "$work/report.txt" ||
  { echo "the redirected report does not hold the name's UTF-8 bytes:"; od -c "$work/report.txt" | head; exit 1; }
printf '%s' "$input" | cmp -s - "$work/$name" || { echo "the input changed"; exit 1; }
echo "names shown as typed"
