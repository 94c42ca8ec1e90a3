#!/usr/bin/env bash
# The help screen's wait in a real terminal, for the cross build under Wine: tmux runs velna.exe
# /? in a pane of 80 by 25, so Wine gives the program a console on that terminal. Escape, Space,
# a letter and F1 must leave the wait going; Enter ends it with exit code 0 and the screen shows
# the help. (A terminal sends Ctrl-M and Enter as the same byte, so only the test with
# synthesized key events tells them apart.)
#   help_under_terminal.sh <velna.exe> <wine runner>
set -euo pipefail
exe=$1
runner=$2
pane=help
source "$(dirname "$0")/terminal_pane.sh"

pane_start "cd '$work' && '$runner' '$exe' /?; echo \$? >'$work/code'; sleep 60"
wait_for "screen | grep -q 'press \\[Enter\\]'" 30 || {
  echo "the help's prompt did not show:"
  screen
  exit 1
}
screen | grep -q '^usage    : VELNA' || { echo "no usage row on the screen"; screen; exit 1; }
keys Escape
keys Space
keys x
keys F1
if wait_for "[ -e '$work/code' ]" 2; then
  echo "the wait ended before Enter, exit code $(cat "$work/code")"
  exit 1
fi
keys Enter
wait_for "[ -s '$work/code' ]" 20 || { echo "Enter did not end the wait"; screen; exit 1; }
code=$(cat "$work/code")
echo "exit code $code"
[ "$code" = 0 ]
