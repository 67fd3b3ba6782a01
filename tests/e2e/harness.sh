# shellcheck shell=bash
# Shared by the whole-program tests: the real binary in a real X window (Xvfb), on the sandbox
# clock, with a settings store and runtime folder of its own. Sourced, not run.
#
# The test's environment (set by CMake) names the pieces:
#   JIKUVANE                 the program
#   JIKUVANE_RUN_SANDBOXED   tools/sandbox/run-sandboxed
#   JIKUVANE_CLOCKSHIM       the sandbox clock's preload library
#   JIKUVANE_CLOCK_TOOL      jikuvane-sandbox-clock
#   E2E_X11_CLOSE            x11-close (sends WM_DELETE_WINDOW, as a close box does)
#   E2E_OUT                  where the screenshots go
#
# Every wait is bounded; the X server and every program started are ended on every way out.

set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

# Pixel sizes of the window's inner area; 15 twips make one pixel.
readonly E2E_TWIPS_PER_PIXEL=15
readonly E2E_WIDTH=$((4560 / E2E_TWIPS_PER_PIXEL))
readonly E2E_HEIGHT=$((1845 / E2E_TWIPS_PER_PIXEL))
readonly E2E_TZ=Asia/Tokyo

e2e_fail() {
    echo "FAIL: $*" >&2
    if [ -n "${E2E_TMP:-}" ] && [ -s "$E2E_TMP/program.log" ]; then
        echo "--- program output:" >&2
        tail -n 40 "$E2E_TMP/program.log" >&2
    fi
    exit 1
}

e2e_say() { echo "$*"; }

# Ends the test as skipped (ctest: SKIP_RETURN_CODE 77), saying why.
e2e_skip() {
    echo "SKIP: $*"
    exit 77
}

e2e_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null ||
            e2e_fail "$tool is missing (scripts/packages/test-e2e.txt; scripts/deps.sh installs it)"
    done
}

# Milliseconds of the real clock, for deadlines (this shell is not on the sandbox clock).
e2e_now_ms() { echo $(($(date +%s%N) / 1000000)); }

e2e_alive() {
    # A process that ended but is not yet reaped is a zombie: it counts as ended.
    local state
    state="$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

e2e_cleanup() {
    local status=$?
    set +e
    local pid
    for pid in ${E2E_PIDS[@]+"${E2E_PIDS[@]}"}; do
        if e2e_alive "$pid"; then
            kill -KILL "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    if [ -n "${E2E_XVFB_PID:-}" ] && e2e_alive "$E2E_XVFB_PID"; then
        kill -TERM "$E2E_XVFB_PID" 2>/dev/null
        for _ in $(seq 50); do
            e2e_alive "$E2E_XVFB_PID" || break
            sleep 0.02
        done
        kill -KILL "$E2E_XVFB_PID" 2>/dev/null
        wait "$E2E_XVFB_PID" 2>/dev/null
    fi
    [ -n "${E2E_TMP:-}" ] && rm -rf "$E2E_TMP"
    exit "$status"
}

# Makes the private folders, the sandbox clock file and the environment of the program.
e2e_setup() {
    e2e_need Xvfb xdotool import convert awk
    local var
    for var in JIKUVANE JIKUVANE_RUN_SANDBOXED JIKUVANE_CLOCKSHIM JIKUVANE_CLOCK_TOOL \
        E2E_X11_CLOSE E2E_OUT; do
        [ -n "${!var:-}" ] || e2e_fail "$var is not set (run the test through ctest)"
    done
    E2E_PIDS=()
    E2E_TMP="$(mktemp -d "${TMPDIR:-/tmp}/jikuvane-e2e.XXXXXX")"
    trap e2e_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    mkdir -p "$E2E_OUT"
    mkdir -m 700 "$E2E_TMP/runtime" "$E2E_TMP/config"
    export XDG_RUNTIME_DIR="$E2E_TMP/runtime" XDG_CONFIG_HOME="$E2E_TMP/config"
    export TZ="$E2E_TZ" LANG=ja_JP.UTF-8 LC_ALL='' QT_QPA_PLATFORM=xcb
    unset LANGUAGE
    # No bus reaches a real time service: the sandbox clock is the only clock the program sets.
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$E2E_TMP/no-system-bus"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_TMP/no-session-bus"
    unset WAYLAND_DISPLAY SESSION_MANAGER
    E2E_CLOCK="$E2E_TMP/clock"
    E2E_INI="$XDG_CONFIG_HOME/Jikuvane/Jikuvane.ini"
    "$JIKUVANE_CLOCK_TOOL" set-offset "$E2E_CLOCK" 0 || e2e_fail "cannot make the sandbox clock"
}

# Starts an X server of its own on a free display (Xvfb picks it and says which).
e2e_start_x() {
    local started=0 xvfb_pid=""
    jikuvane_start_xvfb "$E2E_TMP" 640x400x24 -dpi 96 -noreset 2>/dev/null && started=1
    E2E_XVFB_PID=$xvfb_pid
    [ "$started" -eq 1 ] || e2e_fail "Xvfb did not start: $(tail -n 5 "$E2E_TMP/xvfb.log")"
    xdotool getdisplaygeometry >/dev/null || e2e_fail "cannot reach the X server at $DISPLAY"
}

# Starts the program on the sandbox clock; its process id lands in E2E_PID. run-sandboxed enters
# the user namespace (or finds itself in one already) and then becomes the program, so the id is
# the program's own.
e2e_start() {
    echo "=== start $(date +%T.%N)" >>"$E2E_TMP/program.log"
    "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$JIKUVANE" >>"$E2E_TMP/program.log" 2>&1 &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
}

# "X Y WIDTH HEIGHT" of a window, in pixels on the screen.
e2e_geometry() {
    xdotool getwindowgeometry --shell "$1" 2>/dev/null |
        awk -F= '{v[$1]=$2} END {if (v["WIDTH"] != "") print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]}'
}

# The visible top-level windows titled "Jikuvane", one id a line (the main window and dialogs).
e2e_windows() { xdotool search --onlyvisible --name '^Jikuvane$' 2>/dev/null || true; }

# Prints the id of the program's main window (titled Jikuvane, the inner area's size), waiting
# up to 10 s for it to show.
e2e_main_window() {
    local deadline=$(($(e2e_now_ms) + 10000)) id geometry
    while :; do
        for id in $(e2e_windows); do
            geometry="$(e2e_geometry "$id")"
            if [ "${geometry#* * }" = "$E2E_WIDTH $E2E_HEIGHT" ]; then
                echo "$id"
                return 0
            fi
        done
        e2e_alive "$E2E_PID" || e2e_fail "the program ended before its window showed"
        [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "no Jikuvane window within 10 s"
        sleep 0.05
    done
}

# Waits up to $2 seconds (default 5) for process $1, started by this shell, to end; its exit
# status lands in E2E_STATUS. (Not in a subshell: only this shell can collect the status.)
e2e_wait_exit() {
    local pid="$1" limit="${2:-5}" deadline
    deadline=$(($(e2e_now_ms) + limit * 1000))
    while e2e_alive "$pid"; do
        [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "process $pid did not end within $limit s"
        sleep 0.02
    done
    E2E_STATUS=0
    # (Quietly: bash would report a killed child on its own.)
    wait "$pid" 2>/dev/null || E2E_STATUS=$?
}

e2e_expect_exit() {
    e2e_wait_exit "$1" "${3:-5}"
    [ "$E2E_STATUS" = "$2" ] || e2e_fail "the program ended with status $E2E_STATUS, expected $2"
}

# Places in the window, in pixels of the inner area, from the layout's twips: a point inside
# the text field of a picker (clear of its drop-down arrow) and the middle of a button.
e2e_field_point() { echo $((($1 + 150) / E2E_TWIPS_PER_PIXEL)) $((($2 + $3 / 2) / E2E_TWIPS_PER_PIXEL)); }
e2e_control_point() {
    case "$1" in
    Combo1) e2e_field_point 1680 360 315 ;;
    Combo2) e2e_field_point 2880 360 315 ;;
    Combo3) e2e_field_point 3720 360 315 ;;
    Combo4) e2e_field_point 1920 720 315 ;;
    Combo5) e2e_field_point 2880 720 315 ;;
    Command1) echo $(((0 + 3735 / 2) / E2E_TWIPS_PER_PIXEL)) $(((1440 + 375 / 2) / E2E_TWIPS_PER_PIXEL)) ;;
    # Command2's right edge lies past the inner area: aim at the middle of its visible part.
    Command2) echo $(((3720 + 4560) / 2 / E2E_TWIPS_PER_PIXEL)) $(((1440 + 375 / 2) / E2E_TWIPS_PER_PIXEL)) ;;
    *) e2e_fail "no place for control $1" ;;
    esac
}

e2e_click() {
    # shellcheck disable=SC2046
    xdotool mousemove --window "$1" $(e2e_control_point "$2") click 1 ||
        e2e_fail "xdotool could not click $2"
}

# Types a text into a picker: a click into its field, select all, the new text.
e2e_type_into() {
    e2e_click "$1" "$2"
    xdotool key --clearmodifiers ctrl+a || e2e_fail "xdotool could not select the text of $2"
    xdotool type --delay 15 "$3" || e2e_fail "xdotool could not type into $2"
}

# Types a moment into the five pickers: year month day hour minute.
e2e_pick() {
    local window="$1"
    shift
    local combo=1 value
    for value in "$@"; do
        e2e_type_into "$window" "Combo$combo" "$value"
        combo=$((combo + 1))
    done
}

# Debian's ImageMagick by its own name where it has one.
e2e_convert() {
    if command -v convert-im6.q16 >/dev/null; then convert-im6.q16 "$@"; else convert "$@"; fi
}

e2e_real_usec() { "$JIKUVANE_CLOCK_TOOL" real; }
e2e_offset_usec() { "$JIKUVANE_CLOCK_TOOL" offset "$E2E_CLOCK"; }
e2e_abs() { local v="$1"; echo "${v#-}"; }

# The sandbox clock as local date and time.
e2e_clock_text() {
    local usec
    usec="$("$JIKUVANE_CLOCK_TOOL" get --usec "$E2E_CLOCK")"
    printf '%s.%06d' "$(date -d "@$((usec / 1000000))" '+%Y-%m-%d %H:%M:%S')" $((usec % 1000000))
}

# Microseconds since 1970 of a local moment "YYYY-MM-DD HH:MM:SS".
e2e_moment_usec() { echo $(($(date -d "$1" +%s) * 1000000)); }

# Waits up to 5 s for the sandbox clock to be away (more than 1 s from the real clock) or home
# (less than 1 s from it), as $1 says; prints the offset.
e2e_wait_clock() {
    local deadline=$(($(e2e_now_ms) + 5000)) offset distance
    while :; do
        offset="$(e2e_offset_usec)"
        distance="$(e2e_abs "$offset")"
        case "$1" in
        away) [ "$distance" -le 1000000 ] || break ;;
        home) [ "$distance" -ge 1000000 ] || break ;;
        esac
        [ "$(e2e_now_ms)" -lt "$deadline" ] ||
            e2e_fail "the sandbox clock is not $1 after 5 s (offset $offset us)"
        sleep 0.01
    done
    echo "$offset"
}

# Checks that the sandbox clock is within $1 microseconds of the real one.
e2e_expect_home() {
    local offset
    offset="$(e2e_wait_clock home)"
    [ "$(e2e_abs "$offset")" -le "$1" ] ||
        e2e_fail "the sandbox clock is back but $offset us from the real time (allowed $1 us)"
    e2e_say "  clock back: $offset us from the real time"
}

# Clicks Command1 with the pickers already typed and checks that the clock was set to the local
# moment $2 ("YYYY-MM-DD HH:MM:SS", second zero) at some instant during the click: the sandbox
# clock then runs on from that moment.
e2e_travel_to() {
    local window="$1" moment="$2" target before offset after
    target="$(e2e_moment_usec "$moment")"
    before="$(e2e_real_usec)"
    e2e_click "$window" Command1
    offset="$(e2e_wait_clock away)"
    after="$(e2e_real_usec)"
    # The clock was set at a real instant between `before` and `after` to `target` (a few
    # microseconds more where the time of day and the date are set one after the other).
    local set_at=$((target - offset))
    if [ "$set_at" -lt $((before - 5000)) ] || [ "$set_at" -gt "$after" ]; then
        e2e_fail "the sandbox clock reads $(e2e_clock_text), not $moment set during the click" \
            "(it would have been set $(((set_at - before) / 1000)) ms after the click began," \
            "which took $(((after - before) / 1000)) ms)"
    fi
    e2e_say "  clock away: $(e2e_clock_text) (set $(((set_at - before) / 1000)) ms after the click)"
}

# Moves a window and waits up to 5 s until the X server reports it there.
e2e_move() {
    local window="$1" x="$2" y="$3" deadline
    deadline=$(($(e2e_now_ms) + 5000))
    xdotool windowmove "$window" "$x" "$y" || e2e_fail "xdotool could not move the window"
    until [ "$(e2e_geometry "$window" | awk '{print $1, $2}')" = "$x $y" ]; do
        [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "the window did not move to $x,$y"
        sleep 0.02
    done
    # Let the program see the move before anything else reaches it.
    sleep 0.1
}

e2e_expect_place() {
    local place
    place="$(e2e_geometry "$1" | awk '{print $1, $2}')"
    [ "$place" = "$2 $3" ] || e2e_fail "the window opened at ${place/ /,}, expected $2,$3"
}

# A value of the settings store: section key.
e2e_setting() {
    [ -f "$E2E_INI" ] || return 0
    awk -v section="[$1]" -v key="$2" '
        /^\[/ {inside = ($0 == section); next}
        inside && index($0, key "=") == 1 {print substr($0, length(key) + 2); exit}' "$E2E_INI"
}

# Checks the saved place: outer left and top in twips.
e2e_expect_saved_place() {
    local x y
    x="$(e2e_setting Basyo last_X)"
    y="$(e2e_setting Basyo last_Y)"
    [ "$x $y" = "$1 $2" ] ||
        e2e_fail "saved place last_X=$x last_Y=$y, expected $1 and $2 (twips)" \
            "$(cat "$E2E_INI" 2>/dev/null)"
    e2e_say "  saved place: last_X=$x last_Y=$y"
}

# A screenshot of the whole screen, for people to look at (in E2E_OUT) and for the checks below
# (a copy of this run's own).
e2e_screenshot() {
    # The repaint after the last change is queued behind it; give it a moment.
    sleep 0.3
    import -window root "$E2E_TMP/$1" || e2e_fail "import could not take the screenshot $1"
    cp "$E2E_TMP/$1" "$E2E_OUT/$1"
    e2e_say "  screenshot: $E2E_OUT/$1"
}

# Checks the colour of a label's text in screenshot $1 of window $2: the commonest colour other
# than the black background inside the label's box. Arguments: shot window name left top width
# height (twips) colour ("#RRGGBB").
e2e_expect_text_colour() {
    local name="$3" colour="$8" found
    e2e_cut "$1" "$2" "$4" "$5" "$6" "$7" "$E2E_TMP/label.png"
    found="$(e2e_convert "$E2E_TMP/label.png" txt:- |
        awk 'NR > 1 && $3 != "#000000" {print $3}' | sort | uniq -c | sort -rn |
        awk 'NR == 1 {print $2}')"
    [ "$found" = "$colour" ] ||
        e2e_fail "$name is drawn in ${found:-nothing but black} in $1, expected $colour"
    e2e_say "  $name text: $found"
}

# Prints the id of a visible Jikuvane window other than the main window $1 (a message of the
# program), waiting up to 5 s for it.
e2e_dialog() {
    local deadline=$(($(e2e_now_ms) + 5000)) id
    while :; do
        for id in $(e2e_windows); do
            if [ "$id" != "$1" ]; then
                echo "$id"
                return 0
            fi
        done
        [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "no message window within 5 s"
        sleep 0.05
    done
}

# Answers message window $1 with the Return key and waits up to 5 s for it to go.
e2e_dismiss() {
    local deadline=$(($(e2e_now_ms) + 5000))
    xdotool mousemove --window "$1" 5 5 || e2e_fail "xdotool could not point at the message"
    xdotool key Return || e2e_fail "xdotool could not press Return in the message"
    while xdotool search --onlyvisible --name '^Jikuvane$' 2>/dev/null | grep -qx "$1"; do
        [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "the message did not go after Return"
        sleep 0.05
    done
}

# How many visible main windows (titled Jikuvane, the inner area's size) there are.
e2e_main_window_count() {
    local id count=0
    for id in $(e2e_windows); do
        [ "$(e2e_geometry "$id" | awk '{print $3, $4}')" != "$E2E_WIDTH $E2E_HEIGHT" ] ||
            count=$((count + 1))
    done
    echo "$count"
}

# Replaces the settings store with the text on standard input.
e2e_write_settings() {
    mkdir -p "$(dirname "$E2E_INI")"
    cat >"$E2E_INI"
}

# How many keys a section of the settings store holds.
e2e_section_size() {
    [ -f "$E2E_INI" ] || {
        echo 0
        return 0
    }
    awk -v section="[$1]" '
        /^\[/ {inside = ($0 == section); next}
        inside && /=/ {n++}
        END {print n + 0}' "$E2E_INI"
}

# Cuts a box of window $2 (left top width height, twips) out of screenshot $1 into file $7.
e2e_cut() {
    local wx wy crop
    read -r wx wy _ <<<"$(e2e_geometry "$2")"
    crop="$(($5 / E2E_TWIPS_PER_PIXEL))x$(($6 / E2E_TWIPS_PER_PIXEL))"
    crop+="+$((wx + $3 / E2E_TWIPS_PER_PIXEL))+$((wy + $4 / E2E_TWIPS_PER_PIXEL))"
    e2e_convert "$E2E_TMP/$1" -crop "$crop" +repage "$7" || e2e_fail "cannot cut $crop out of $1"
}

# How many pixels differ between two images of one size.
e2e_pixels_differing() {
    local count
    # compare says the count on standard error and exits 1 when the images differ.
    count="$(compare -metric AE "$1" "$2" null: 2>&1 || true)"
    [[ "$count" =~ ^[0-9]+$ ]] || e2e_fail "compare could not compare $1 and $2: $count"
    echo "$count"
}

# --- A real desktop: a window manager (openbox, or E2E_WM: xfwm4, icewm) and the tint2 taskbar
# along the bottom edge.

readonly E2E_PANEL_HEIGHT=30

# Starts the window manager E2E_WM (default openbox; its stock configuration; skips the test when
# it is not installed) and tint2 (a taskbar and nothing else, so that only task buttons change
# its pixels) and waits up to 10 s for both.
e2e_start_wm() {
    E2E_WM="${E2E_WM:-openbox}"
    e2e_need tint2 xprop xwininfo
    command -v "$E2E_WM" >/dev/null ||
        e2e_skip "the window manager $E2E_WM is not installed (scripts/packages/test-e2e.txt)"
    case "$E2E_WM" in
    openbox) openbox --sm-disable >"$E2E_TMP/wm.log" 2>&1 & ;;
    xfwm4)
        # xfwm4 reads its settings through xfconfd on a session bus: a private one of the
        # test's, for xfwm4 only (the program is given none).
        dbus-daemon --session --nofork --print-address=1 >"$E2E_TMP/session-bus" \
            2>"$E2E_TMP/session-bus.log" &
        E2E_PIDS+=("$!")
        local deadline=$(($(e2e_now_ms) + 5000))
        until [ -s "$E2E_TMP/session-bus" ]; do
            [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "the session bus for xfwm4 did not start"
            sleep 0.02
        done
        DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$E2E_TMP/session-bus")" \
            xfwm4 --compositor=off --sm-client-disable >"$E2E_TMP/wm.log" 2>&1 &
        ;;
    icewm)
        # Its own taskbar off: tint2 is the taskbar of every run.
        mkdir -p "$E2E_TMP/icewm"
        echo "ShowTaskBar=0" >"$E2E_TMP/icewm/preferences"
        ICEWM_PRIVCFG="$E2E_TMP/icewm" icewm >"$E2E_TMP/wm.log" 2>&1 &
        ;;
    *) e2e_fail "no way to start the window manager $E2E_WM" ;;
    esac
    E2E_PIDS+=("$!")
    local deadline=$(($(e2e_now_ms) + 10000))
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        [ "$(e2e_now_ms)" -lt "$deadline" ] ||
            e2e_fail "$E2E_WM did not start: $(tail -n 5 "$E2E_TMP/wm.log")"
        sleep 0.05
    done
    cat >"$E2E_TMP/tint2rc" <<TINT2
panel_items = T
panel_position = bottom center horizontal
panel_size = 100% $E2E_PANEL_HEIGHT
panel_dock = 0
autohide = 0
strut_policy = follow_size
taskbar_mode = single_desktop
task_text = 1
task_icon = 1
task_centered = 0
task_maximum_size = 150 $((E2E_PANEL_HEIGHT - 2))
font_shadow = 0
# The same look for the active button as for the others: the focus moving does not count as
# a change of the taskbar.
task_font_color = #ffffff 100
task_active_font_color = #ffffff 100
task_icon_asb = 100 0 0
task_active_icon_asb = 100 0 0
TINT2
    tint2 -c "$E2E_TMP/tint2rc" >"$E2E_TMP/tint2.log" 2>&1 &
    E2E_PIDS+=("$!")
    until [ -n "$(xdotool search --class tint2 2>/dev/null | head -n 1)" ]; do
        [ "$(e2e_now_ms)" -lt "$deadline" ] ||
            e2e_fail "tint2 did not start: $(tail -n 5 "$E2E_TMP/tint2.log")"
        sleep 0.05
    done
}

# A window's property as xprop prints it after the "=", empty when it is not set.
e2e_property() {
    LC_ALL=C xprop -id "$1" "$2" 2>/dev/null | awk -F' = ' 'NF > 1 {print $2}'
}

# Waits up to 5 s for the window manager to take window $1 in (it has put a frame around it).
e2e_wait_managed() {
    local deadline=$(($(e2e_now_ms) + 5000))
    until [ -n "$(e2e_property "$1" _NET_FRAME_EXTENTS)" ]; do
        [ "$(e2e_now_ms)" -lt "$deadline" ] ||
        e2e_fail "${E2E_WM:-the window manager} did not frame window $1 in 5 s"
        sleep 0.02
    done
}

# "X Y" of the outer top-left corner of window $1's frame, on the screen.
e2e_frame_place() {
    local x y extents
    read -r x y <<<"$(LC_ALL=C xwininfo -id "$1" |
        awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}')"
    extents="$(e2e_property "$1" _NET_FRAME_EXTENTS | tr -d ,)"
    [ -n "$extents" ] || e2e_fail "window $1 has no frame"
    read -r left _ top _ <<<"$extents"
    echo "$((x - left)) $((y - top))"
}

# Cuts the taskbar out of screenshot $1 into file $2.
e2e_cut_panel() {
    local geometry width height
    geometry="$(xdotool getdisplaygeometry)"
    read -r width height <<<"$geometry"
    e2e_convert "$E2E_TMP/$1" -crop "${width}x$E2E_PANEL_HEIGHT+0+$((height - E2E_PANEL_HEIGHT))" \
        +repage "$2" || e2e_fail "cannot cut the taskbar out of $1"
}

# "X Y" of the top-left corner of window $1's inner area on the screen (also when a window
# manager has framed it).
e2e_client_place() {
    LC_ALL=C xwininfo -id "$1" |
        awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}'
}

# As e2e_cut, for a window in a window manager's frame.
e2e_cut_client() {
    local wx wy crop
    read -r wx wy <<<"$(e2e_client_place "$2")"
    crop="$(($5 / E2E_TWIPS_PER_PIXEL))x$(($6 / E2E_TWIPS_PER_PIXEL))"
    crop+="+$((wx + $3 / E2E_TWIPS_PER_PIXEL))+$((wy + $4 / E2E_TWIPS_PER_PIXEL))"
    e2e_convert "$E2E_TMP/$1" -crop "$crop" +repage "$7" || e2e_fail "cannot cut $crop out of $1"
}

# Starts a private message bus, waiting up to 5 s, and points DBUS_SYSTEM_BUS_ADDRESS at it: the
# program and the stand-in timedated take it for the system bus, so nothing reaches the
# machine's own. With $1, a folder of service files, the bus starts those services on demand,
# with this shell's environment.
e2e_start_private_bus() {
    jikuvane_bus_config "$E2E_TMP/bus.conf" "$E2E_TMP/bus" "${1:-}"
    : >"$E2E_TMP/bus-address"
    dbus-daemon --config-file="$E2E_TMP/bus.conf" --nofork --nopidfile --print-address=3 \
        3>"$E2E_TMP/bus-address" >"$E2E_TMP/bus.log" 2>&1 &
    E2E_PIDS+=("$!")
    local deadline=$(($(e2e_now_ms) + 5000))
    until grep -q '^unix:' "$E2E_TMP/bus-address"; do
        [ "$(e2e_now_ms)" -lt "$deadline" ] ||
            e2e_fail "the private bus did not start: $(cat "$E2E_TMP/bus.log")"
        sleep 0.02
    done
    DBUS_SYSTEM_BUS_ADDRESS="$(head -n 1 "$E2E_TMP/bus-address")"
    export DBUS_SYSTEM_BUS_ADDRESS
}

# A call to the timedated on the private bus, and its property NTP (true or false).
e2e_timedated() {
    dbus-send --system --print-reply=literal --reply-timeout=2000 \
        --dest=org.freedesktop.timedate1 /org/freedesktop/timedate1 "$@"
}
e2e_timedated_ntp() {
    e2e_timedated org.freedesktop.DBus.Properties.Get string:org.freedesktop.timedate1 string:NTP |
        awk '{print $NF}'
}

# Starts, without a display and on the sandbox clock, a travel whose COMMAND waits up to 10 s
# for $E2E_TMP/go; its id lands in E2E_TRAVELLER. The arguments go before run-sandboxed's own
# (env's: -u VARIABLE, VARIABLE=VALUE), and "--keep-folders" among them goes to run-sandboxed.
e2e_start_traveller() {
    local keep=() env_args=() arg
    for arg in "$@"; do
        if [ "$arg" = --keep-folders ]; then keep=(--keep-folders); else env_args+=("$arg"); fi
    done
    rm -f "$E2E_TMP/go"
    env -u DISPLAY ${env_args[@]+"${env_args[@]}"} "$JIKUVANE_RUN_SANDBOXED" ${keep[@]+"${keep[@]}"} \
        --clock "$E2E_CLOCK" "$JIKUVANE" travel 2001-10-13T09:05 \
        sh -c "i=0; while [ ! -e '$E2E_TMP/go' ] && [ \$i -lt 1000 ]; do sleep 0.01; i=\$((i + 1)); done" \
        >"$E2E_TMP/traveller.out" 2>"$E2E_TMP/traveller.err" </dev/null &
    E2E_TRAVELLER=$!
    E2E_PIDS+=("$E2E_TRAVELLER")
}

# Starts the window and expects it to be refused: a message, then status 1, with the log naming
# what the extended regular expression $1 matches.
e2e_expect_window_refused() {
    e2e_start
    local message
    message="$(e2e_dialog none)"
    e2e_dismiss "$message"
    e2e_expect_exit "$E2E_PID" 1
    grep -qE "$1" "$E2E_TMP/program.log" ||
        e2e_fail "the refused window does not name $1: $(tail -n 5 "$E2E_TMP/program.log")"
}
