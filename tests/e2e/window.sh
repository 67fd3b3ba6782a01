#!/usr/bin/env bash
# The real program in a real X window: a moment typed into the pickers and the change button
# move the sandbox clock there, a second press brings it back, and closing the window (by 閉じる
# or by the close box, at home or away) restores the clock and keeps the window's place.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

e2e_setup
e2e_start_x

e2e_say "first run: away and back with the button, moved, closed with 閉じる"
e2e_start
window="$(e2e_main_window)"
e2e_pick "$window" 2001 10 13 9 5
e2e_travel_to "$window" "2001-10-13 09:05:00"
e2e_screenshot e2e-away.png
e2e_expect_text_colour e2e-away.png "$window" Label11 1680 1200 2295 255 "#FF0000"
e2e_click "$window" Command1
e2e_expect_home 50000
e2e_screenshot e2e-home.png
e2e_expect_text_colour e2e-home.png "$window" Label11 1680 1200 2295 255 "#FFFFFF"
e2e_move "$window" 200 150
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0
e2e_expect_saved_place 3000 2250

e2e_say "second run: opens at the saved place; the close box while away restores the clock"
e2e_start
window="$(e2e_main_window)"
e2e_expect_place "$window" 200 150
e2e_pick "$window" 1999 12 31 23 59
e2e_travel_to "$window" "1999-12-31 23:59:00"
# Partly beyond the screen's left and top border: saved as negative twips.
e2e_move "$window" -20 -10
"$E2E_X11_CLOSE" "$window" || e2e_fail "could not ask the window to close"
e2e_expect_exit "$E2E_PID" 0
e2e_expect_home 50000
e2e_expect_saved_place -300 -150

e2e_say "third run: opens beyond the border; the close box at home leaves the clock alone"
offset_before="$(e2e_offset_usec)"
e2e_start
window="$(e2e_main_window)"
e2e_expect_place "$window" -20 -10
e2e_move "$window" 57 33
"$E2E_X11_CLOSE" "$window" || e2e_fail "could not ask the window to close"
e2e_expect_exit "$E2E_PID" 0
offset_after="$(e2e_offset_usec)"
[ "$offset_after" = "$offset_before" ] ||
    e2e_fail "closing at home moved the sandbox clock from $offset_before to $offset_after us"
e2e_expect_saved_place 855 495
e2e_say "PASS"
