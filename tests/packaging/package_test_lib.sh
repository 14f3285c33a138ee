# What the package tests share; sourced. Both call the caller's `fail` on failure.

# require_private_display: the tests look for the program's window by its title, so the
# display must be one of their own, where no other window can carry it: ctest starts
# them through scripts/lib/with-display.sh, which says so in VELQO_PRIVATE_DISPLAY.
require_private_display() {
  [ -n "${DISPLAY:-}" ] && [ "$DISPLAY" = "${VELQO_PRIVATE_DISPLAY:-}" ] ||
    fail "no private display: run this through scripts/lib/with-display.sh"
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
