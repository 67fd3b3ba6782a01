#!/usr/bin/env bash
# The real program as a screen reader meets it: its own session bus with the accessibility bus
# (at-spi2-core) on it, the screen reader's switch on (org.a11y.Status ScreenReaderEnabled, as
# Orca sets it), the program under openbox on the sandbox clock, and screenreader.py reading its
# accessible tree and events through AT-SPI. Skips when at-spi2-core or the Python bindings
# (python3-pyatspi) are missing.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

e2e_setup
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || e2e_skip "no $launcher (package at-spi2-core)"
"$E2E_PYTHON" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
    e2e_skip "no AT-SPI for Python (package python3-pyatspi)"
e2e_need dbus-daemon dbus-send
e2e_start_x
e2e_start_wm

# The session bus of this test (not the user's): the program, the accessibility bus and the
# reader meet there.
dbus-daemon --session --nofork --print-address=1 >"$E2E_TMP/session-bus" 2>"$E2E_TMP/session.log" &
E2E_PIDS+=("$!")
deadline=$(($(e2e_now_ms) + 5000))
until [ -s "$E2E_TMP/session-bus" ]; do
    [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "the session bus did not start"
    sleep 0.02
done
DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$E2E_TMP/session-bus")"
export DBUS_SESSION_BUS_ADDRESS
"$launcher" --launch-immediately >"$E2E_TMP/a11y.log" 2>&1 &
E2E_PIDS+=("$!")
deadline=$(($(e2e_now_ms) + 5000))
until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:ScreenReaderEnabled \
    variant:boolean:true >/dev/null 2>&1; do
    [ "$(e2e_now_ms)" -lt "$deadline" ] ||
        e2e_fail "the accessibility bus did not start: $(tail -n 5 "$E2E_TMP/a11y.log")"
    sleep 0.05
done

e2e_say "the program as a screen reader reads it"
e2e_start
window="$(e2e_main_window)"
e2e_wait_managed "$window"
"$E2E_PYTHON" "$(dirname "${BASH_SOURCE[0]}")/screenreader.py" || e2e_fail "screenreader.py"
e2e_expect_home 100000
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0
e2e_say "PASS"
