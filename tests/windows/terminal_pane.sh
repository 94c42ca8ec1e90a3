# A tmux pane of 80 by 25 for the terminal tests of the cross build under Wine, sourced by them:
# a scratch folder and a server of its own, both gone at exit, and the few things the tests do
# with the pane. Set `pane` (the session's name) before sourcing it; `tmux_flags` (e.g. -u) is
# passed to every tmux call.
#   pane_start COMMAND   a new session named $pane that runs COMMAND in $work
#   screen               what the pane shows now
#   keys KEY...          keys typed into the pane
#   wait_for CONDITION SECONDS   evaluates CONDITION every 0.1 s until it holds or time is up
work=$(mktemp -d)
socket=$work/tmux
tmux_flags=${tmux_flags:-}
stop() {
  tmux $tmux_flags -S "$socket" kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop EXIT
pane_start() { tmux $tmux_flags -S "$socket" -f /dev/null new-session -d -s "$pane" -x 80 -y 25 "$1"; }
screen() { tmux $tmux_flags -S "$socket" capture-pane -p -t "$pane"; }
keys() { tmux $tmux_flags -S "$socket" send-keys -t "$pane" "$@"; }
wait_for() {
  local tries=$(($2 * 10))
  while ((tries-- > 0)); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}
