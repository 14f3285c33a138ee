#!/usr/bin/env bash
# Runs a command on an X display of its own: a private Xvfb on a number the server picks
# itself (-displayfd: no guessing, no lock-file race), so that no other test, program or
# pointer on the machine touches what the command sees. Every test and script that needs
# a display goes through here (ctest starts each GUI test this way).
#   with-display.sh [--dpi N] [--screen WxHxD] [--] COMMAND [ARGS...]
# The server keeps its root window's properties when a client leaves (-noreset), so a
# resource set by one client is still there for the next. It ends with the command, and
# also when this script is killed outright (it gets SIGKILL when its parent dies).
# Exit status: the command's; 125 when the server did not start.
set -euo pipefail
dpi=96
screen=1280x1024x24
while [ $# -gt 0 ]; do
  case "$1" in
    --dpi) dpi=$2; shift 2 ;;
    --screen) screen=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: with-display.sh [--dpi N] [--screen WxHxD] COMMAND..." >&2; exit 2; }

log=$(mktemp)
number_file=$(mktemp)
xvfb_pid=
# The server is asked to end, given five seconds, then killed: under load one Xvfb was
# seen to run on after SIGTERM, its client long gone, and this script waited for it
# without end.
stop_server() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -f "$log" "$number_file"
}
trap stop_server EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The server writes its display number into number_file once it accepts connections.
# It is an ordinary background job: started as a process substitution, it once left
# this script hanging in bash's wait for a child, the server its only one, the command
# never run to its end, until ctest's time limit. Key auto-repeat is off (-r): a
# key that a busy machine holds down a moment too long would otherwise arrive again,
# and a repeated Return presses a focused button once more.
setpriv --pdeathsig KILL Xvfb -displayfd 3 -dpi "$dpi" -screen 0 "$screen" -r -nolisten tcp \
  -noreset </dev/null 2>"$log" 3>"$number_file" &
xvfb_pid=$!
number=
# Looked at every tenth of a second while the server runs; up to two minutes, as long
# as a loaded machine can take to start it.
for _ in $(seq 1200); do
  read -r number <"$number_file" || true
  if [ -n "$number" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if [ -z "$number" ]; then
  echo "with-display: Xvfb did not start:" >&2
  cat "$log" >&2
  exit 125
fi

export DISPLAY=":$number"
# How a script tells that the display it was given is a private one (cmake/wine-run.sh
# shows wine's windows only there).
export VELQO_PRIVATE_DISPLAY="$DISPLAY"
# GTK and wine would prefer a Wayland session over the display given here.
unset WAYLAND_DISPLAY
status=0
"$@" || status=$?
exit "$status"
