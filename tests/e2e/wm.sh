#!/usr/bin/env bash
# The real program under a real window manager (openbox; E2E_WM=xfwm4 or icewm) with a taskbar
# (tint2): the window has no taskbar button, its frame offers moving and closing (each window
# manager's extras are checked as what it is known to offer), a second start brings a minimised
# window back, still without a button, and the frame's place is kept to the pixel across five
# rounds of moving, closing and starting again. Then the places the window manager chooses: a
# lone saved edge, and a saved place off the screen, which stays saved until the window moves.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

e2e_setup
e2e_need xmessage compare
e2e_start_x
e2e_start_wm
# What each window manager offers the window beyond moving and closing, and what it withholds
# (besides resizing and maximising); whether it minimises the window when asked to.
case "$E2E_WM" in
openbox) offered="MINIMIZE" withheld="FULLSCREEN" minimises=1 ;;
xfwm4) offered="FULLSCREEN" withheld="MINIMIZE" minimises=1 ;;
icewm) offered="FULLSCREEN" withheld="MINIMIZE" minimises=0 ;;
esac
e2e_say "window manager: $E2E_WM"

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
    # What the window manager offers beyond moving and closing. openbox keeps minimising for
    # every window it frames, whatever the hints say (a second start brings such a window
    # back); xfwm4 and icewm offer full screen to every window.
    actions="$(e2e_property "$window" _NET_WM_ALLOWED_ACTIONS)"
    for action in CLOSE MOVE $offered; do
        [[ "$actions" == *_NET_WM_ACTION_$action* ]] ||
            e2e_fail "$when: $E2E_WM does not offer $action: $actions"
    done
    for action in RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT $withheld; do
        [[ "$actions" != *_NET_WM_ACTION_$action* ]] ||
            e2e_fail "$when: $E2E_WM offers $action: $actions"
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
    # The first window of the property (xfwm4 appends a second one, 0x0).
    id="$(LC_ALL=C xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')"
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
e2e_screenshot "wm-$E2E_WM-open.png"

e2e_say "minimised, then a second start brings it back"
xdotool windowminimize "$window" || e2e_fail "xdotool could not minimise the window"
deadline=$(($(e2e_now_ms) + 2000))
until [[ "$(e2e_property "$window" _NET_WM_STATE)" == *_NET_WM_STATE_HIDDEN* ]]; do
    if [ "$(e2e_now_ms)" -ge "$deadline" ]; then
        [ "$minimises" = 0 ] || e2e_fail "$E2E_WM did not minimise the window"
        break
    fi
    sleep 0.05
done
if [ "$minimises" = 0 ]; then
    [ "$(LC_ALL=C xwininfo -id "$window" | awk '/Map State/ {print $NF}')" = IsViewable ] ||
        e2e_fail "$E2E_WM hid the window it does not offer to minimise"
    e2e_say "  $E2E_WM keeps the window on the screen"
fi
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
e2e_screenshot "wm-$E2E_WM-back.png"

# Drags window $1's frame by its title bar to $2,$3: pressed, dragged in steps, released.
drag_frame() {
    local window="$1" tx="$2" ty="$3" fx fy step deadline
    read -r fx fy <<<"$(e2e_frame_place "$window")"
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
}

# Whether window $1 asked the window manager for a place of its own (WM_NORMAL_HINTS).
asks_for_place() {
    LC_ALL=C xprop -id "$1" WM_NORMAL_HINTS | grep -qE '(program|user) specified location'
}

e2e_say "five rounds: moved, closed, started again at the same place"
# Frame places to drag the window to by its title bar (clear of the screen's edges and the
# taskbar, where window managers snap it), and how each round closes: 閉じる, openbox's close box, a request.
places=("40 60" "300 200" "123 45" "250 150" "77 190")
closers=(Command2 closebox request Command2 closebox)
for round in 0 1 2 3 4; do
    read -r tx ty <<<"${places[$round]}"
    drag_frame "$window" "$tx" "$ty"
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
asks_for_place "$window" || e2e_fail "the window opened at its saved place without asking for it"
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0

e2e_say "places left to $E2E_WM: a lone saved edge, a place off the screen"
read -r screen_w screen_h <<<"$(xdotool getdisplaygeometry)"
# Starts the program on the settings of standard input; checks that the window manager placed
# it, on the screen.
start_placed_by_wm() {
    e2e_write_settings
    e2e_start
    window="$(e2e_main_window)"
    e2e_wait_managed "$window"
    ! asks_for_place "$window" || e2e_fail "$1: the window asked for a place of its own"
    read -r fx fy <<<"$(e2e_frame_place "$window")"
    read -r border _ <<<"$(e2e_property "$window" _NET_FRAME_EXTENTS | tr -d ,)"
    [ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && [ $((fx + E2E_WIDTH)) -le "$screen_w" ] &&
        [ $((fy + E2E_HEIGHT)) -le "$screen_h" ] ||
        e2e_fail "$1: $E2E_WM placed the frame at $fx,$fy, not on the ${screen_w}x$screen_h screen"
    e2e_say "  $1: $E2E_WM placed the frame at $fx,$fy"
}
start_placed_by_wm "only last_X" < <(printf '[Basyo]\nlast_X=1500\n')
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0
# The close saves the place where the window is. (Where icewm placed the window itself, Qt
# takes the frame for its border width further up and left: 2 pixels, in the corner.)
if [ "$E2E_WM" = icewm ]; then
    sx="$(e2e_setting Basyo last_X)" sy="$(e2e_setting Basyo last_Y)"
    dx=$((fx - sx / E2E_TWIPS_PER_PIXEL)) dy=$((fy - sy / E2E_TWIPS_PER_PIXEL))
    [ "${dx#-}" -le "${border:-0}" ] && [ "${dy#-}" -le "${border:-0}" ] ||
        e2e_fail "saved place last_X=$sx last_Y=$sy, the frame at $fx,$fy"
    e2e_say "  saved place: last_X=$sx last_Y=$sy (the frame at $fx,$fy)"
else
    e2e_expect_saved_place $((fx * E2E_TWIPS_PER_PIXEL)) $((fy * E2E_TWIPS_PER_PIXEL))
fi
# A place on a screen that is not there (right of this one): it stays saved while the window is
# not moved, so that it opens there again once that screen is back.
start_placed_by_wm "off the screen" < <(printf '[Basyo]\nlast_X=60000\nlast_Y=900\n')
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0
e2e_expect_saved_place 60000 900
start_placed_by_wm "off the screen, then moved" < <(printf '[Basyo]\nlast_X=60000\nlast_Y=900\n')
drag_frame "$window" 300 40
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0
e2e_expect_saved_place $((300 * E2E_TWIPS_PER_PIXEL)) $((40 * E2E_TWIPS_PER_PIXEL))
e2e_say "PASS"
