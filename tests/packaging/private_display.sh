# Sourced by the package tests: start_private_display WORK starts an Xvfb on a display
# that Xvfb chooses itself, so no other window there can carry the program's title.
# Sets xvfb_pid (for the caller's clean-up) and exports DISPLAY; calls the caller's
# `fail` when the server does not start. Its log is WORK/xvfb.log.
start_private_display() {
  local work="$1"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
}
