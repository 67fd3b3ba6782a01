# shellcheck shell=bash
# For the whole-program tests whose program sets the clock through timedated: a private bus that
# the program takes for the system bus, the stand-in timedated (E2E_TIMEDATED_TEMPLATE under
# E2E_PYTHON, python3-dbusmock) on it, applying its sets to the sandbox clock, and the program
# started without CAP_SYS_TIME, so that it chooses timedated. Sourced after harness.sh and
# e2e_setup. With RIG_REAL_TIMEDATED=1 the bus starts the distribution's systemd-timedated on
# demand instead (tests/timedated/run-timedated, preloaded with the sandbox clock, in a mount
# namespace of its own), beside the stand-in service manager (tests/timedated/servicemanager.py)
# playing the time sync unit, active and enabled.

e2e_need dbus-daemon dbus-send setpriv
for var in E2E_TIMEDATED_TEMPLATE E2E_PYTHON; do
    [ -n "${!var:-}" ] || e2e_fail "$var is not set (run the test through ctest)"
done
[ -f "$E2E_TIMEDATED_TEMPLATE" ] || e2e_fail "no stand-in timedated at $E2E_TIMEDATED_TEMPLATE"

readonly RIG_NTP_UNIT=jikuvane-ntp.service
if [ "${RIG_REAL_TIMEDATED:-0}" = 1 ]; then
    [ -x /lib/systemd/systemd-timedated ] || e2e_fail "no /lib/systemd/systemd-timedated (package systemd)"
    mkdir "$E2E_TMP/services"
    printf '[D-BUS Service]\nName=org.freedesktop.timedate1\nExec=%s\n' \
        "$(cd "$(dirname "${BASH_SOURCE[0]}")/../timedated" && pwd)/run-timedated" \
        >"$E2E_TMP/services/org.freedesktop.timedate1.service"
    # What run-timedated and timedated find in the environment the bus gives them.
    export JIKUVANE_TEST_BUS_SOCKET="$E2E_TMP/bus" JIKUVANE_SANDBOX_CLOCK="$E2E_CLOCK" \
        SYSTEMD_TIMEDATED_NTP_SERVICES="$RIG_NTP_UNIT"
    e2e_start_private_bus "$E2E_TMP/services"
    "$E2E_PYTHON" "$(dirname "${BASH_SOURCE[0]}")/../timedated/servicemanager.py" \
        "{\"Units\": {\"$RIG_NTP_UNIT\": {\"Active\": true, \"Enabled\": true}}}" \
        >"$E2E_TMP/servicemanager.log" 2>&1 &
    E2E_PIDS+=("$!")
    deadline=$(($(e2e_now_ms) + 10000))
    until grep -q '^ready' "$E2E_TMP/servicemanager.log"; do
        [ "$(e2e_now_ms)" -lt "$deadline" ] ||
            e2e_fail "the stand-in service manager did not start: $(cat "$E2E_TMP/servicemanager.log")"
        sleep 0.05
    done
else
    e2e_start_private_bus
fi

rig_expect_ntp() {
    local state
    state="$(e2e_timedated_ntp)"
    [ "$state" = "$1" ] || e2e_fail "automatic time sync reads $state, expected $1"
    e2e_say "  time sync on: $state"
}

# (Re)starts the stand-in with the JSON parameters $1, time sync on, its sets applied to the
# sandbox clock (it runs on that clock, in the sandbox); waits up to 10 s for it.
rig_start_timedated() {
    if [ -n "${rig_timedated_pid:-}" ] && e2e_alive "$rig_timedated_pid"; then
        kill -TERM "$rig_timedated_pid"
        e2e_wait_exit "$rig_timedated_pid"
    fi
    local parameters
    parameters="$("$E2E_PYTHON" -c 'import json, sys
p = json.loads(sys.argv[1]); p.update({"NTP": True, "SystemClock": True}); print(json.dumps(p))' "$1")"
    "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$E2E_PYTHON" -m dbusmock --system \
        --template "$E2E_TIMEDATED_TEMPLATE" --parameters "$parameters" >"$E2E_TMP/timedated.log" 2>&1 &
    rig_timedated_pid=$!
    E2E_PIDS+=("$rig_timedated_pid")
    local deadline=$(($(e2e_now_ms) + 10000))
    until [ "$(e2e_timedated_ntp 2>/dev/null)" = true ]; do
        e2e_alive "$rig_timedated_pid" ||
            e2e_fail "the stand-in timedated ended: $(cat "$E2E_TMP/timedated.log")"
        [ "$(e2e_now_ms)" -lt "$deadline" ] ||
            e2e_fail "the stand-in timedated did not start: $(cat "$E2E_TMP/timedated.log")"
        sleep 0.05
    done
}

# The stand-in's record of the calls, one line a call: method nth applied(0/1) error. All the
# lines go in one write: a `rig_calls | grep -q` that has its line and ends would otherwise fail
# a later line's write (a broken pipe, with Python unbuffered) and, under pipefail, the test.
rig_calls() {
    e2e_timedated org.jikuvane.Test.Timedated.Journal | "$E2E_PYTHON" -c 'import json, sys
sys.stdout.write("".join("%s %s %d %s\n" % (e["method"], e["nth"],
                 1 if e["applied"] is not None else 0, e["error"] or "-")
                 for e in json.loads(sys.stdin.read().strip())))'
}

# Waits up to 5 s for the stand-in to have received call $1 number $2.
rig_wait_call() {
    local deadline=$(($(e2e_now_ms) + 5000))
    until rig_calls | grep -q "^$1 $2 "; do
        [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "no $1 #$2 reached timedated within 5 s: $(rig_calls)"
        sleep 0.05
    done
}

# Starts the program without CAP_SYS_TIME on the sandbox clock, its standard error apart in
# $E2E_TMP/stderr.
# With RIG_LIBRARY_ONLY=1 the sandbox clock is the preload library alone, without the
# supervisor, under which what the program leaves running ends with it.
rig_start() {
    : >"$E2E_TMP/stderr"
    echo "=== start $(date +%T.%N)" >>"$E2E_TMP/program.log"
    "$JIKUVANE_RUN_SANDBOXED" ${RIG_LIBRARY_ONLY:+--library} --clock "$E2E_CLOCK" setpriv --inh-caps=-sys_time \
        --bounding-set=-sys_time -- "$JIKUVANE" >>"$E2E_TMP/program.log" 2>"$E2E_TMP/stderr" &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
}

rig_journey_size() { e2e_section_size Journey; }
