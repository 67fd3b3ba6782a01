#!/usr/bin/env bash
# One journey of the clock on the machine at a time, whoever starts it and from wherever: a
# window, a travel and a restore started with other runtime and settings folders (none, one of
# the wrong mode, another user's) exclude each other as they do from the same shell, and the
# refusal names the uid whose journey is under way. The lock file is never opened through
# something planted in its place, and the sandbox keeps its journeys' lock apart from the
# machine's.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
e2e_setup
e2e_start_x

uid="$(id -ru)"
mkdir -m 755 "$E2E_TMP/open-runtime"
mkdir -p "$E2E_TMP/other/config" && mkdir -m 700 "$E2E_TMP/other/runtime"

# Runs the program from another environment ($1: none, open, other), without a display, on the
# sandbox clock; stdout and stderr in out and err, the status in CLI_STATUS.
elsewhere_env() {
    case "$1" in
    none) echo "-u XDG_RUNTIME_DIR" ;;
    open) echo "XDG_RUNTIME_DIR=$E2E_TMP/open-runtime" ;;
    other) echo "HOME=$E2E_TMP/other XDG_CONFIG_HOME=$E2E_TMP/other/config XDG_RUNTIME_DIR=$E2E_TMP/other/runtime" ;;
    esac
}
elsewhere() {
    local where="$1"
    shift
    CLI_STATUS=0
    # shellcheck disable=SC2046
    env -u DISPLAY $(elsewhere_env "$where") "$JIKUVANE_RUN_SANDBOXED" --keep-folders \
        --clock "$E2E_CLOCK" "$JIKUVANE" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null ||
        CLI_STATUS=$?
}

expect_untouched() {
    local drift=$(($(e2e_offset_usec) - $2))
    [ "$(e2e_abs "$drift")" -le 1000 ] || e2e_fail "$1 moved the clock by $drift us"
}

e2e_say "the window open, at home and away: travel and restore from elsewhere are refused (75)"
e2e_start
window="$(e2e_main_window)"
for state in home away; do
    if [ "$state" = away ]; then
        e2e_pick "$window" 2001 10 13 9 5
        e2e_travel_to "$window" "2001-10-13 09:05:00"
    fi
    for where in none open other; do
        before="$(e2e_offset_usec)"
        rm -f "$E2E_TMP/ran"
        elsewhere "$where" travel 2005-01-01T00:00 touch "$E2E_TMP/ran"
        [ ! -e "$E2E_TMP/ran" ] || e2e_fail "COMMAND ran from $where with the window $state"
        expect_untouched "a travel from $where with the window $state" "$before"
        [ "$CLI_STATUS" = 75 ] ||
            e2e_fail "travel from $where with the window $state: status $CLI_STATUS: $(cat "$E2E_TMP/err")"
        grep -q "uid $uid の Jikuvane のウィンドウ" "$E2E_TMP/err" ||
            e2e_fail "the refusal from $where does not name the window and its uid: $(cat "$E2E_TMP/err")"
        elsewhere "$where" restore
        [ "$CLI_STATUS" = 75 ] || e2e_fail "restore from $where with the window $state: status $CLI_STATUS"
        expect_untouched "a restore from $where with the window $state" "$before"
    done
    e2e_say "  window $state: $(cat "$E2E_TMP/err")"
done
e2e_click "$window" Command1
e2e_expect_home 1000000
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0

e2e_say "a travel from a shell without a runtime folder: a window and another travel are refused"
e2e_start_traveller -u XDG_RUNTIME_DIR --keep-folders
traveller=$E2E_TRAVELLER
away="$(e2e_wait_clock away)"
e2e_expect_window_refused "uid $uid の jikuvane travel"
for where in other open; do
    elsewhere "$where" travel 2005-01-01T00:00 true
    [ "$CLI_STATUS" = 75 ] || e2e_fail "a second travel from $where: status $CLI_STATUS: $(cat "$E2E_TMP/err")"
    grep -q "uid $uid の jikuvane travel" "$E2E_TMP/err" ||
        e2e_fail "the second travel's refusal: $(cat "$E2E_TMP/err")"
done
expect_untouched "the refused window and travels" "$away"
touch "$E2E_TMP/go"
e2e_expect_exit "$traveller" 0
e2e_expect_home 1000
e2e_say "  $(cat "$E2E_TMP/err")"

e2e_say "a journey killed away with other folders: no journey here takes the moved clock for real"
rm -f "$E2E_TMP/child"
# shellcheck disable=SC2046
env -u DISPLAY $(elsewhere_env other) "$JIKUVANE_RUN_SANDBOXED" --keep-folders --clock "$E2E_CLOCK" \
    "$JIKUVANE" travel 2001-10-13T09:05 sh -c "echo \$\$ >'$E2E_TMP/child'; exec sleep 30" \
    >/dev/null 2>&1 </dev/null &
killed=$!
E2E_PIDS+=("$killed")
deadline=$(($(e2e_now_ms) + 5000))
until [ -s "$E2E_TMP/child" ]; do
    [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "the travel to be killed did not start"
    sleep 0.01
done
E2E_PIDS+=("$(cat "$E2E_TMP/child")")
away="$(e2e_wait_clock away)"
kill -KILL "$killed" "$(cat "$E2E_TMP/child")"
e2e_wait_exit "$killed"
other_ini="$E2E_TMP/other/config/Jikuvane/Jikuvane.ini"
for where in none open; do
    rm -f "$E2E_TMP/ran"
    elsewhere "$where" travel 2005-01-01T00:00 touch "$E2E_TMP/ran"
    [ ! -e "$E2E_TMP/ran" ] || e2e_fail "COMMAND ran from $where on the clock the killed journey moved"
    [ "$CLI_STATUS" = 75 ] || e2e_fail "travel from $where: status $CLI_STATUS: $(cat "$E2E_TMP/err")"
    grep -qF "uid $uid の時計の旅で、時計が変更したままになっています（旅の記録は $other_ini）" "$E2E_TMP/err" ||
        e2e_fail "travel from $where does not name the journey left away: $(cat "$E2E_TMP/err")"
    elsewhere "$where" status
    [ "$CLI_STATUS" = 1 ] || e2e_fail "status from $where: $CLI_STATUS: $(cat "$E2E_TMP/out")"
    elsewhere "$where" restore
    [ "$CLI_STATUS" = 75 ] || e2e_fail "restore from $where: $CLI_STATUS: $(cat "$E2E_TMP/err")"
done
expect_untouched "the refused journeys" "$away"
e2e_say "  travel: $(cat "$E2E_TMP/err")"
# The window opens, says so, and refuses a change.
e2e_start
window="$(e2e_main_window)"
e2e_dismiss "$(e2e_dialog "$window")"
e2e_pick "$window" 2005 1 1 0 0
for press in first second; do
    e2e_click "$window" Command1
    e2e_dismiss "$(e2e_dialog "$window")"
    expect_untouched "the window's $press refused change" "$away"
done
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0
expect_untouched "the window's close" "$away"
# The journey's own folders bring it home; then the others go on.
elsewhere other restore
[ "$CLI_STATUS" = 0 ] || e2e_fail "restore with the journey's own folders: $CLI_STATUS: $(cat "$E2E_TMP/err")"
e2e_expect_home 5000
elsewhere none travel 2001-10-13T09:05 date +%Y
[ "$CLI_STATUS" = 0 ] && [ "$(cat "$E2E_TMP/out")" = 2001 ] ||
    e2e_fail "travel once the clock is home: $CLI_STATUS: $(cat "$E2E_TMP/err")"
e2e_expect_home 5000

e2e_say "the lock file is never taken through what is planted in its place"
planted="$E2E_TMP/planted"
# what is planted | the lock folder's mode
while IFS='|' read -r name plant mode; do
    rm -rf "$planted" "$E2E_TMP/target"
    mkdir -m 700 "$planted"
    eval "$plant"
    chmod "$mode" "$planted"
    rm -f "$E2E_TMP/ran"
    CLI_STATUS=0
    JIKUVANE_JOURNEY_LOCK_DIR="$planted" timeout 10 env -u DISPLAY "$JIKUVANE_RUN_SANDBOXED" \
        --clock "$E2E_CLOCK" "$JIKUVANE" travel 2001-10-13T09:05 touch "$E2E_TMP/ran" \
        >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null || CLI_STATUS=$?
    [ ! -e "$E2E_TMP/ran" ] || e2e_fail "COMMAND ran with $name"
    [ ! -e "$E2E_TMP/target" ] || e2e_fail "$name: the link's target was made"
    [ "$CLI_STATUS" = 69 ] || e2e_fail "$name: status $CLI_STATUS: $(cat "$E2E_TMP/err")"
    grep -q 'jikuvane-journey.lock' "$E2E_TMP/err" || e2e_fail "$name: $(cat "$E2E_TMP/err")"
    [ "$(e2e_abs "$(e2e_offset_usec)")" -le 1000000 ] || e2e_fail "$name: the clock moved"
    e2e_say "  $name: $(cat "$E2E_TMP/err")"
done <<'TABLE'
a symbolic link|ln -s "$E2E_TMP/target" "$planted/jikuvane-journey.lock"|700
a named pipe|mkfifo "$planted/jikuvane-journey.lock"|700
a folder that all may write to|:|777
TABLE
chmod 700 "$planted"

e2e_say "the sandbox's journeys have a lock folder of their own"
for given in "" /run/lock /var/lock; do
    got="$(env JIKUVANE_JOURNEY_LOCK_DIR="$given" "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" \
        printenv JIKUVANE_JOURNEY_LOCK_DIR)"
    [ "$got" = "$E2E_TMP/lock" ] || e2e_fail "with '$given' the sandbox's lock folder is $got"
done
got="$(env JIKUVANE_JOURNEY_LOCK_DIR="$planted" "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" \
    printenv JIKUVANE_JOURNEY_LOCK_DIR)"
[ "$got" = "$planted" ] || e2e_fail "the test's own lock folder became $got"
e2e_say "PASS"
