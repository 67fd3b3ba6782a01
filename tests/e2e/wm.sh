#!/usr/bin/env bash
# The real program under a real window manager (openbox) with a taskbar (tint2): the window
# has no taskbar button, its frame offers moving and closing only, a second start brings a
# minimised window back, still without a button, and the frame's place is kept to the pixel
# across five rounds of moving, closing and starting again.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

e2e_setup
e2e_need xmessage compare
e2e_start_x
e2e_start_wm

# The taskbar as it shows now, cut out of a fresh screenshot into $1.
panel_now() {
    e2e_screenshot "$1" >/dev/null
    e2e_cut_panel "$1" "$E2E_TMP/$1.panel.png"
}

e2e_say "an ordinary window gets a taskbar button"
panel_now wm-panel-empty.png
LC_ALL=C xmessage -geometry 200x60+380+20 "cover" &
E2E_PIDS+=("$!")
deadline=$(($(e2e_now_ms) + 5000))
while :; do
    panel_now wm-panel-cover.png
    [ "$(e2e_pixels_differing "$E2E_TMP/wm-panel-empty.png.panel.png" \
        "$E2E_TMP/wm-panel-cover.png.panel.png")" = 0 ] || break
    [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "tint2 shows no button for xmessage"
done
sleep 0.3
panel_now wm-panel-cover.png

# Checks window $1 after $2: its state, its frame hints, the taskbar and the focus.
expect_desktop_look() {
    local window="$1" when="$2" shot="$3" state motif actions flags functions decorations differing
    state="$(e2e_property "$window" _NET_WM_STATE)"
    for atom in _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER; do
        [[ ", $state," == *", $atom,"* ]] ||
            e2e_fail "$when: _NET_WM_STATE is '$state', without $atom"
    done
    [[ "$state" != *_NET_WM_STATE_HIDDEN* ]] || e2e_fail "$when: the window is still minimised"
    # Motif hints: flags, functions, decorations. Functions: move (0x4) and close (0x20)
    # only; decorations: no resize handles (0x4), minimise (0x20) or maximise (0x40) box.
    motif="$(e2e_property "$window" _MOTIF_WM_HINTS | tr -d ,)"
    read -r flags functions decorations _ <<<"$motif"
    [ $((flags & 3)) = 3 ] && [ $((functions)) = $((0x24)) ] &&
        [ $((decorations & 0x65)) = 0 ] && [ $((decorations & 0x8)) != 0 ] ||
        e2e_fail "$when: _MOTIF_WM_HINTS is '$motif', not a title with a close box only"
    # What openbox offers. (It keeps minimising for every window it frames, whatever the
    # hints say; a second start brings such a window back.)
    actions="$(e2e_property "$window" _NET_WM_ALLOWED_ACTIONS)"
    for action in CLOSE MOVE; do
        [[ "$actions" == *_NET_WM_ACTION_$action* ]] ||
            e2e_fail "$when: openbox does not offer $action: $actions"
    done
    for action in RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT FULLSCREEN; do
        [[ "$actions" != *_NET_WM_ACTION_$action* ]] ||
            e2e_fail "$when: openbox offers $action: $actions"
    done
    sleep 0.3
    panel_now "wm-panel-$shot.png"
    differing="$(e2e_pixels_differing "$E2E_TMP/wm-panel-cover.png.panel.png" \
        "$E2E_TMP/wm-panel-$shot.png.panel.png")"
    [ "$differing" = 0 ] ||
        e2e_fail "$when: the taskbar changed in $differing pixels (a button for the window?)"
    e2e_say "  $when: state $state; no taskbar button; Motif hints $motif"
}

# The window manager's active window, as a number.
active_window() {
    local id
    id="$(LC_ALL=C xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}')"
    [[ "$id" == 0x* ]] && echo $((id))
}
expect_active() {
    local deadline=$(($(e2e_now_ms) + 3000))
    until [ "$(active_window)" = "$1" ]; do
        [ "$(e2e_now_ms)" -lt "$deadline" ] ||
            e2e_fail "$2: the active window is $(active_window), not the program's $1"
        sleep 0.05
    done
}

e2e_say "the program's window: no taskbar button, a close box, the focus"
e2e_start
window="$(e2e_main_window)"
e2e_wait_managed "$window"
expect_active "$window" "at the start"
expect_desktop_look "$window" "at the start" open
e2e_screenshot wm-open.png

e2e_say "minimised, then a second start brings it back"
xdotool windowminimize "$window" || e2e_fail "xdotool could not minimise the window"
deadline=$(($(e2e_now_ms) + 5000))
until [[ "$(e2e_property "$window" _NET_WM_STATE)" == *_NET_WM_STATE_HIDDEN* ]]; do
    [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "openbox did not minimise the window"
    sleep 0.05
done
first_pid="$E2E_PID"
e2e_start
e2e_expect_exit "$E2E_PID" 0 3
E2E_PID="$first_pid"
deadline=$(($(e2e_now_ms) + 3000))
until [ "$(LC_ALL=C xwininfo -id "$window" | awk '/Map State/ {print $NF}')" = IsViewable ]; do
    [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "the second start did not bring the window back"
    sleep 0.05
done
expect_active "$window" "brought back"
expect_desktop_look "$window" "brought back" back
e2e_screenshot wm-back.png

e2e_say "five rounds: moved, closed, started again at the same place"
# Frame places to drag the window to by its title bar (clear of the screen's edges, where
# openbox would snap it), and how each round closes: 閉じる, openbox's close box, a request.
places=("40 60" "300 200" "123 45" "250 150" "77 222")
closers=(Command2 closebox request Command2 closebox)
for round in 0 1 2 3 4; do
    read -r tx ty <<<"${places[$round]}"
    read -r fx fy <<<"$(e2e_frame_place "$window")"
    # Pressed on the title bar, dragged in steps, released.
    xdotool mousemove $((fx + 60)) $((fy + 8)) mousedown 1 || e2e_fail "xdotool could not press"
    for step in 1 2 3 4; do
        sleep 0.03
        xdotool mousemove $((fx + 60 + (tx - fx) * step / 4)) $((fy + 8 + (ty - fy) * step / 4))
    done
    sleep 0.05
    xdotool mouseup 1 || e2e_fail "xdotool could not release"
    deadline=$(($(e2e_now_ms) + 3000))
    until [ "$(e2e_frame_place "$window")" = "$tx $ty" ]; do
        [ "$(e2e_now_ms)" -lt "$deadline" ] ||
            e2e_fail "dragged to $tx,$ty, the frame is at $(e2e_frame_place "$window")"
        sleep 0.02
    done
    sleep 0.1
    read -r fx fy <<<"$(e2e_frame_place "$window")"
    case "${closers[$round]}" in
    Command2) e2e_click "$window" Command2 ;;
    closebox)
        # The close box is the rightmost button of the title bar.
        read -r right _ top _ <<<"$(e2e_property "$window" _NET_FRAME_EXTENTS | tr -d ,)"
        xdotool mousemove $((fx + E2E_WIDTH + 2 * right - 9)) $((fy + top / 2)) click 1 ||
            e2e_fail "xdotool could not click the close box"
        ;;
    request) "$E2E_X11_CLOSE" "$window" || e2e_fail "could not ask the window to close" ;;
    esac
    e2e_expect_exit "$E2E_PID" 0
    e2e_expect_saved_place $((fx * E2E_TWIPS_PER_PIXEL)) $((fy * E2E_TWIPS_PER_PIXEL))
    e2e_start
    window="$(e2e_main_window)"
    e2e_wait_managed "$window"
    place="$(e2e_frame_place "$window")"
    [ "$place" = "$fx $fy" ] ||
        e2e_fail "round $((round + 1)): the frame opened at ${place/ /,}, closed at $fx,$fy"
    e2e_say "  round $((round + 1)) (${closers[$round]}): frame at $fx,$fy, again at $place"
done
expect_desktop_look "$window" "after five rounds" rounds
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0
e2e_say "PASS"
