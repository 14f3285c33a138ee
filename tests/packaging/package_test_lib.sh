# What the package tests share; sourced. Both call the caller's `fail` on failure.

# start_private_display WORK: an Xvfb on a display that Xvfb chooses itself, so no
# other window there can carry the program's title. Sets xvfb_pid (for the caller's
# clean-up) and exports DISPLAY. Its log is WORK/xvfb.log.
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

# expect_exit_zero SECONDS WHAT ERR_FILE: waits up to SECONDS for the program app_pid
# to end after it was asked to close, and expects status 0 (showing ERR_FILE if not).
# Clears app_pid.
expect_exit_zero() {
  local seconds="$1" what="$2" err_file="$3" status=0
  for _ in $(seq 1 "$((seconds * 10))"); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app_pid" 2>/dev/null && fail "$what still runs $seconds s after it was asked to close"
  wait "$app_pid" || status=$?
  app_pid=
  [ "$status" -eq 0 ] || { cat "$err_file"; fail "$what exited with status $status"; }
}
