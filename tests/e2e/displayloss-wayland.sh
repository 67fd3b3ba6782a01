#!/usr/bin/env bash
# The Wayland compositor (weston, headless) dies under a native Wayland window: at home the
# program ends and nothing changes; away (a journey that a killed run left, taken up at the
# start) the clock comes home within 5 s, time sync on again, the record gone. The program sets
# the clock through the stand-in timedated.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

e2e_setup
e2e_need weston flock
# The restore that the window hands over to outlives the window, as it does outside the sandbox.
RIG_LIBRARY_ONLY=1
. "$(dirname "${BASH_SOURCE[0]}")/timedated-rig.sh"
. "$(dirname "${BASH_SOURCE[0]}")/displayloss-harness.sh"

readonly socket=jikuvane-e2e-displayloss
export WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland
# libwayland's protocol log of the client, on its standard error: it tells when the window shows.
export WAYLAND_DEBUG=client
unset DISPLAY

# Starts weston with the headless backend, its socket in the private runtime folder.
start_weston() {
    weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --use-pixman \
        --width=640 --height=400 >"$E2E_TMP/weston.log" 2>&1 &
    weston_pid=$!
    E2E_PIDS+=("$weston_pid")
    local deadline=$(($(e2e_now_ms) + 10000))
    until [ -S "$XDG_RUNTIME_DIR/$socket" ]; do
        e2e_alive "$weston_pid" || e2e_fail "weston did not start: $(tail -n 5 "$E2E_TMP/weston.log")"
        [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "weston made no socket in 10 s"
        sleep 0.02
    done
}

# Waits up to 10 s for the program's toplevel, titled Jikuvane, to have a buffer committed.
wait_window() {
    local deadline=$(($(e2e_now_ms) + 10000))
    until awk '/xdg_toplevel@[0-9]+\.set_title\("Jikuvane"\)/ {titled = 1}
               titled && /wl_surface@[0-9]+\.attach\(wl_buffer/ {found = 1; exit}
               END {exit !found}' "$E2E_TMP/stderr"; do
        e2e_alive "$E2E_PID" || e2e_fail "the program ended before its Wayland window showed"
        [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "no Wayland window titled Jikuvane within 10 s"
        sleep 0.05
    done
    # Past the start-up: the program's own handling runs.
    sleep 0.3
}

kill_compositor() {
    loss_kill "$weston_pid"
    rm -f "$XDG_RUNTIME_DIR/$socket" "$XDG_RUNTIME_DIR/$socket.lock"
}

e2e_say "weston dies at home: the program ends, nothing changes"
rig_start_timedated '{}'
e2e_write_settings </dev/null
start_weston
offset_before="$(e2e_offset_usec)"
rig_start
wait_window
kill_compositor
loss_wait_helper
loss_expect_nothing_started
[ "$(e2e_offset_usec)" = "$offset_before" ] || e2e_fail "the sandbox clock moved"
[ "$(rig_journey_size)" = 0 ] || e2e_fail "a journey record appeared: $(cat "$E2E_INI")"
[ -z "$(rig_calls)" ] || e2e_fail "timedated was asked to change something: $(rig_calls)"
rig_expect_ntp true

e2e_say "weston dies while away: the clock comes home"
rig_start_timedated '{}'
e2e_timedated org.freedesktop.timedate1.SetNTP boolean:false boolean:false >/dev/null
# A journey left away by a run that was killed: the real time and the boot-time clock read
# together, the sandbox clock 20 years back.
read -r real_usec boot_usec < <("$E2E_PYTHON" -c 'import time
b = time.clock_gettime_ns(time.CLOCK_BOOTTIME); r = time.time_ns()
print(r // 1000, b // 1000)')
e2e_write_settings <<EOF
[Journey]
real_at_change_usec=$real_usec
elapsed_at_change_usec=$boot_usec
boot_id=$(cat /proc/sys/kernel/random/boot_id)
time_sync_was_on=1
change_stage=clock_set
EOF
"$JIKUVANE_CLOCK_TOOL" set-offset "$E2E_CLOCK" -631152000000000 ||
    e2e_fail "cannot move the sandbox clock"
start_weston
rig_start
wait_window
rig_expect_ntp false
kill_compositor
loss_expect_home
loss_wait_helper
rig_expect_ntp true
[ "$(rig_journey_size)" = 0 ] || e2e_fail "the record is still there: $(cat "$E2E_INI")"
grep -q '時計を元に戻しました' "$E2E_TMP/stderr" ||
    e2e_fail "no word of the clock coming home on stderr: $(grep -v '^\[' "$E2E_TMP/stderr")"
e2e_say "PASS"
