# shellcheck shell=bash
# For the tests of the command line: the program's commands on the sandbox clock, without a
# display or a session bus. Sourced after harness.sh and e2e_setup.

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS

# What the program is started under (for example setpriv, to take rights away); empty: nothing.
CLI_WRAP=()

# Runs the program with arguments on the sandbox clock and waits for it (bounded by ctest);
# stdout in $E2E_TMP/out, stderr in $E2E_TMP/err, the status in CLI_STATUS.
cli() {
    CLI_STATUS=0
    ${CLI_WRAP[@]+"${CLI_WRAP[@]}"} "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$JIKUVANE" "$@" \
        >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null || CLI_STATUS=$?
}

# Starts the program with arguments in the background; its id lands in E2E_PID.
cli_start() {
    : >"$E2E_TMP/out"
    : >"$E2E_TMP/err"
    "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$JIKUVANE" "$@" \
        >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
}

cli_expect() {
    [ "$CLI_STATUS" = "$1" ] ||
        e2e_fail "$2: status $CLI_STATUS, expected $1; stdout: $(cat "$E2E_TMP/out"); stderr: $(cat "$E2E_TMP/err")"
}

# Standard error is one line that begins with the program's name.
cli_expect_error_line() {
    [ "$(wc -l <"$E2E_TMP/err")" = 1 ] && grep -q '^jikuvane: ' "$E2E_TMP/err" ||
        e2e_fail "$1: stderr is not one 'jikuvane: ' line: $(cat "$E2E_TMP/err")"
}

cli_expect_no_journey() {
    [ "$(e2e_section_size Journey)" = 0 ] || e2e_fail "$1: a journey record is left: $(cat "$E2E_INI")"
}

# Waits up to 5 s for file $1 to hold something.
cli_wait_file() {
    local deadline=$(($(e2e_now_ms) + 5000))
    until [ -s "$1" ]; do
        [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "$1 stayed empty for 5 s"
        e2e_alive "$E2E_PID" || e2e_fail "the program ended early: $(cat "$E2E_TMP/err")"
        sleep 0.01
    done
}

# Starts a travel to 2001-10-13 09:05 whose COMMAND sleeps, and waits until COMMAND runs and the
# clock is away; COMMAND's id lands in child.
cli_start_away() {
    rm -f "$E2E_TMP/child"
    cli_start travel 2001-10-13T09:05 sh -c "echo \$\$ >'$E2E_TMP/child'; exec sleep 30"
    cli_wait_file "$E2E_TMP/child"
    child="$(cat "$E2E_TMP/child")"
    E2E_PIDS+=("$child")
    e2e_wait_clock away >/dev/null
}

# Leaves the clock away with a record, as a travel killed outright does; the offset of the
# clock lands in CLI_AWAY.
cli_leave_away() {
    cli_start_away
    kill -KILL "$E2E_PID"
    e2e_wait_exit "$E2E_PID"
    # COMMAND may be gone with the supervisor that followed it, and reaped at once where the
    # reaper of orphans is quick (a container's first process).
    kill -KILL "$child" 2>/dev/null || true
    [ "$(e2e_section_size Journey)" != 0 ] || e2e_fail "the killed travel left no record"
    CLI_AWAY="$(e2e_offset_usec)"
}

# The clock stands where cli_leave_away left it.
cli_expect_still_away() {
    local drift=$(($(e2e_offset_usec) - CLI_AWAY))
    [ "$(e2e_abs "$drift")" -le 1000 ] || e2e_fail "$1: the clock moved by $drift us"
}
