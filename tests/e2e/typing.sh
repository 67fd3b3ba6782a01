#!/usr/bin/env bash
# Typing into the pickers as a user does, under openbox with the tint2 taskbar: single digits
# with Tab between them are read as typed (a year 2 is the year 0002, refused, not completed
# into 2000), also typed over an item chosen from the list; choosing from the list still
# works; and while the refusal's message is open the window's clock display stands still.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

e2e_setup
e2e_need compare
e2e_start_x
e2e_start_wm

e2e_start
window="$(e2e_main_window)"
e2e_wait_managed "$window"
label11=(1680 1200 2295 255)

# Types keys into the focused control, one xdotool call each.
keys() { xdotool key --clearmodifiers --delay 30 "$@" || e2e_fail "xdotool could not press $*"; }

# Clicks Command1 and expects the refusal: a message, the sandbox clock left alone.
expect_refused() {
    local offset_before dialog
    offset_before="$(e2e_offset_usec)"
    e2e_click "$window" Command1
    dialog="$(e2e_dialog "$window")"
    [ "$(e2e_offset_usec)" = "$offset_before" ] ||
        e2e_fail "$1: the press moved the sandbox clock to $(e2e_clock_text)"
    e2e_say "  $1: refused with a message, the clock untouched"
    echo "$dialog" >"$E2E_TMP/dialog"
}

e2e_say "single digits and Tab: 2 3 4 5 6 is the year 0002, refused"
e2e_click "$window" Combo1
keys ctrl+a 2 Tab 3 Tab 4 Tab 5 Tab 6 Tab
expect_refused "year 2"
dialog="$(cat "$E2E_TMP/dialog")"

e2e_say "under the message the clock display stands still"
# The message away from the display.
xdotool windowmove "$dialog" 330 5 || e2e_fail "xdotool could not move the message"
sleep 0.3
e2e_screenshot typing-dialog-1.png
sleep 1.2
e2e_screenshot typing-dialog-2.png
for shot in 1 2; do
    e2e_cut_client "typing-dialog-$shot.png" "$window" "${label11[@]}" "$E2E_TMP/label11-$shot.png"
done
moved="$(e2e_pixels_differing "$E2E_TMP/label11-1.png" "$E2E_TMP/label11-2.png")"
[ "$moved" = 0 ] || e2e_fail "Label11 changed in $moved pixels while the message was open"
e2e_dismiss "$dialog"
deadline=$(($(e2e_now_ms) + 3000))
while :; do
    e2e_screenshot typing-after.png >/dev/null
    e2e_cut_client typing-after.png "$window" "${label11[@]}" "$E2E_TMP/label11-after.png"
    [ "$(e2e_pixels_differing "$E2E_TMP/label11-2.png" "$E2E_TMP/label11-after.png")" = 0 ] || break
    [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "Label11 stands still after the message"
done
e2e_say "  Label11 still while the message was open, running again after it"

e2e_say "a digit typed over an item chosen from the list"
e2e_click "$window" Combo1
# Page Up chooses the first item (1990), Down the next (1991); then the digit over it.
keys Prior Down ctrl+a 2 Tab
expect_refused "year 2 over 1991"
e2e_dismiss "$(cat "$E2E_TMP/dialog")"

e2e_say "choosing from the list: 1995 from the drop-down, the rest as typed"
e2e_click "$window" Combo1
keys Prior Down Down Down Down Down alt+Down
sleep 0.3
e2e_screenshot typing-list.png
keys Return Tab
e2e_travel_to "$window" "1995-03-04 05:06:00"
e2e_screenshot typing-away.png
e2e_click "$window" Command1
e2e_expect_home 50000
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0
e2e_say "PASS"
