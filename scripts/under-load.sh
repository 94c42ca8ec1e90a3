#!/usr/bin/env bash
# Runs a command with every processor busy: twice as many busy loops as there are processors
# beside it, so that a race which shows only when the program and its threads wait for a core
# (a crash at exit, a timeout) fails here rather than on a user's busy machine. Gives the
# command's exit status. The loops end with the command, however it ends: on the script's exit,
# on Ctrl-C, and by themselves should the script be killed outright (each watches it).
#   scripts/under-load.sh command [arguments...]
set -uo pipefail
loops=$((2 * $(nproc 2>/dev/null || echo 2)))
watched=$$
busy=()
stop_load() {
  ((${#busy[@]} == 0)) || kill "${busy[@]}" 2>/dev/null
  wait "${busy[@]}" 2>/dev/null
  busy=()
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for ((i = 0; i < loops; ++i)); do
  (while kill -0 "$watched" 2>/dev/null; do :; done) </dev/null >/dev/null 2>&1 &
  busy+=($!)
done
echo "under-load: $loops busy loops beside: $*" >&2
"$@"
