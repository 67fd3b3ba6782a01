#!/usr/bin/env bash
# A close asked for while a press waits on timedated (an authentication that takes a while) is
# carried out once the press is over: by the close box and by SIGTERM, after a change that lands
# (the clock comes home first) and after one that is refused (its message is answered, or with a
# signal goes to stderr). The program sets the clock through the stand-in timedated, which
# answers SetTime after 2 s.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

e2e_setup
e2e_start_x
. "$(dirname "${BASH_SOURCE[0]}")/timedated-rig.sh"

# Waits up to $2 s for the program to end with status 0 on its own: no message of it may show
# meanwhile (after a signal nobody may be there to answer it).
expect_exit_unanswered() {
    local deadline=$(($(e2e_now_ms) + $2 * 1000))
    while e2e_alive "$E2E_PID"; do
        [ "$(e2e_windows | grep -cvx "$1")" = 0 ] ||
            e2e_fail "a message showed after the signal: $(tail -n 3 "$E2E_TMP/stderr")"
        [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "the program did not end within $2 s"
        sleep 0.02
    done
    e2e_expect_exit "$E2E_PID" 0
}

row=0
for how in close TERM; do
    for outcome in applied refused; do
        row=$((row + 1))
        e2e_say "$how while the change waits on timedated, the change $outcome: the close runs after it"
        if [ "$outcome" = applied ]; then
            rig_start_timedated '{"AuthDelay": {"SetTime#1": 2}}'
        else
            rig_start_timedated '{"AuthDelay": {"SetTime#1": 2},
                "Fail": {"SetTime#1": "org.freedesktop.DBus.Error.AccessDenied"}}'
        fi
        e2e_write_settings </dev/null
        offset_before="$(e2e_offset_usec)"
        rig_start
        window="$(e2e_main_window)"
        e2e_move "$window" $((row * 40)) $((row * 30))
        e2e_pick "$window" 2001 10 13 9 5
        e2e_click "$window" Command1
        rig_wait_call SetTime 1
        sleep 0.3
        asked="$(e2e_now_ms)"
        if [ "$how" = close ]; then
            "$E2E_X11_CLOSE" "$window" || e2e_fail "x11-close could not ask window $window to close"
        else
            kill -TERM "$E2E_PID"
        fi
        if [ "$how" = close ] && [ "$outcome" = refused ]; then
            # The refusal's message, shown to whoever is at the screen; the close follows it.
            dialog="$(e2e_dialog "$window")"
            e2e_screenshot "closewait-refused.png"
            e2e_dismiss "$dialog"
            e2e_expect_exit "$E2E_PID" 0 5
        elif [ "$how" = close ]; then
            e2e_expect_exit "$E2E_PID" 0 10
        else
            expect_exit_unanswered "$window" 10
        fi
        e2e_say "  ended with status 0, $(($(e2e_now_ms) - asked)) ms after the close was asked for"
        calls="$(rig_calls | tr '\n' ';')"
        if [ "$outcome" = applied ]; then
            # The change landed; the close brought the clock home with a second SetTime.
            [[ "$calls" == *"SetTime 1 1 -;"*"SetTime 2 1 -;"* ]] ||
                e2e_fail "no change and restore through timedated: $calls"
            e2e_expect_home 50000
        else
            [[ "$calls" == *"SetTime 1 0 org.freedesktop.DBus.Error.AccessDenied;"* ]] ||
                e2e_fail "the change was not refused by timedated: $calls"
            [[ "$calls" != *"SetTime 2 "* ]] || e2e_fail "a second SetTime after the refusal: $calls"
            [ "$(e2e_offset_usec)" = "$offset_before" ] || e2e_fail "the sandbox clock moved"
            if [ "$how" = TERM ]; then
                grep -q '許可が得られませんでした' "$E2E_TMP/stderr" ||
                    e2e_fail "the refusal was not written to stderr: $(cat "$E2E_TMP/stderr")"
            fi
        fi
        e2e_expect_saved_place $((row * 40 * 15)) $((row * 30 * 15))
        [ "$(rig_journey_size)" = 0 ] || e2e_fail "a journey record is left: $(cat "$E2E_INI")"
        rig_expect_ntp true
    done
done
e2e_say "PASS"
