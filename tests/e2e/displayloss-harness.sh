# shellcheck shell=bash
# For the tests of a display that dies under the program (displayloss*.sh): the kill, the
# program's end, and what comes after it. Sourced after harness.sh and e2e_setup.
#
# The program's standard error is in LOSS_STDERR (default: $E2E_TMP/stderr, where rig_start
# puts it).

# Kills the display server $1 under the running program (E2E_PID) and checks that the program
# ends within 3 s with status 1 and says on stderr that it lost its display. LOSS_AT is the
# moment of the kill (ms of the real clock).
loss_kill() {
    LOSS_AT="$(e2e_now_ms)"
    kill -KILL "$1"
    wait "$1" 2>/dev/null || true
    e2e_expect_exit "$E2E_PID" 1 3
    e2e_say "  ended with status 1, $(($(e2e_now_ms) - LOSS_AT)) ms after the display went"
    grep -q '画面（ディスプレイ）との接続が切れた' "${LOSS_STDERR:-$E2E_TMP/stderr}" ||
        e2e_fail "no word of the lost display on stderr: $(cat "${LOSS_STDERR:-$E2E_TMP/stderr}")"
}

# Waits for the sandbox clock to come home, at most until 5 s after the kill, and checks that it
# is within 50 ms of the real time.
loss_expect_home() {
    local offset
    while :; do
        offset="$(e2e_offset_usec)"
        [ "$(e2e_abs "$offset")" -ge 1000000 ] || break
        [ "$(e2e_now_ms)" -lt $((LOSS_AT + 5000)) ] ||
            e2e_fail "the sandbox clock is not home 5 s after the display went (offset $offset us);" \
                "stderr: $(grep -v '^\[' "${LOSS_STDERR:-$E2E_TMP/stderr}")"
        sleep 0.01
    done
    [ "$(e2e_abs "$offset")" -le 50000 ] ||
        e2e_fail "the sandbox clock is back but $offset us from the real time"
    e2e_say "  clock home $(($(e2e_now_ms) - LOSS_AT)) ms after the display went, $offset us from the real time"
}

# Waits up to $1 s (default 5) after the kill until nothing holds the program's lock any more:
# what saw to the journey after the program's end has ended too.
loss_wait_helper() {
    local limit="${1:-5}" lock
    lock="$(ls "$XDG_RUNTIME_DIR"/jikuvane-*.lock 2>/dev/null | head -n 1)"
    [ -n "$lock" ] || e2e_fail "no lock file in $XDG_RUNTIME_DIR"
    until flock -n "$lock" true; do
        [ "$(e2e_now_ms)" -lt $((LOSS_AT + limit * 1000)) ] ||
            e2e_fail "the lock is still held $limit s after the display went"
        sleep 0.05
    done
    e2e_say "  lock free $(($(e2e_now_ms) - LOSS_AT)) ms after the display went"
}

# At home without a record nothing is handed over: the program only ends.
loss_expect_nothing_started() {
    ! grep -q 'jikuvane restore' "${LOSS_STDERR:-$E2E_TMP/stderr}" ||
        e2e_fail "a restore was started at home: $(grep -v '^\[' "${LOSS_STDERR:-$E2E_TMP/stderr}")"
}
