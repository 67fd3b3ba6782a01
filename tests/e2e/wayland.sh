#!/usr/bin/env bash
# The program under a Wayland compositor (weston, headless): natively on Wayland, where a
# client is not told where its window is, the place saved before stays untouched; with an X
# display beside the compositor (XWayland), the program takes X11 also when QT_QPA_PLATFORM
# asks for Wayland, and saves its place.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

e2e_setup
e2e_need weston xprop cmp
e2e_start_x

# --- weston with the headless backend, its socket in the private runtime folder.
readonly socket=jikuvane-e2e-wayland
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --use-pixman --debug \
    --width=640 --height=400 >"$E2E_TMP/weston.log" 2>&1 &
E2E_PIDS+=("$!")
weston_pid=$!
deadline=$(($(e2e_now_ms) + 10000))
until [ -S "$XDG_RUNTIME_DIR/$socket" ]; do
    e2e_alive "$weston_pid" || e2e_fail "weston did not start: $(tail -n 5 "$E2E_TMP/weston.log")"
    [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "weston made no socket in 10 s"
    sleep 0.02
done

saved_place() {
    e2e_write_settings <<EOF
[Basyo]
last_X=1500
last_Y=750
EOF
    cp "$E2E_INI" "$E2E_TMP/saved.ini"
}

# Starts the program with the environment assignments in "$@" (libwayland's protocol log of the
# client, if it speaks Wayland, in $E2E_TMP/wayland.log).
start_with() {
    : >"$E2E_TMP/wayland.log"
    env "$@" WAYLAND_DEBUG=client "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$JIKUVANE" \
        2>"$E2E_TMP/wayland.log" >>"$E2E_TMP/program.log" &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
}

e2e_say "natively on Wayland: SIGTERM closes with status 0 and the saved place stays as it was"
saved_place
start_with -u DISPLAY WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland
# The window is on the screen once its toplevel, titled Jikuvane, has had a buffer committed.
deadline=$(($(e2e_now_ms) + 10000))
until awk '/xdg_toplevel@[0-9]+\.set_title\("Jikuvane"\)/ {titled = 1}
           titled && /wl_surface@[0-9]+\.attach\(wl_buffer/ {found = 1; exit}
           END {exit !found}' "$E2E_TMP/wayland.log"; do
    e2e_alive "$E2E_PID" ||
        e2e_fail "the program ended before its Wayland window showed: $(grep -v '^\[' "$E2E_TMP/wayland.log" | tail -n 5)"
    [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "no Wayland window titled Jikuvane within 10 s"
    sleep 0.05
done
e2e_say "  a native Wayland window (xdg_toplevel titled Jikuvane)"
# For people to look at: weston's own picture of its screen (allowed with --debug).
sleep 0.5
if (cd "$E2E_TMP" && WAYLAND_DISPLAY="$socket" timeout 5 weston-screenshooter >/dev/null 2>&1); then
    shot="$(ls "$E2E_TMP"/wayland-screenshot-*.png 2>/dev/null | head -n 1)"
    if [ -n "$shot" ]; then
        cp "$shot" "$E2E_OUT/wayland-native.png"
        e2e_say "  screenshot: $E2E_OUT/wayland-native.png"
    fi
fi
[ -z "$(e2e_windows)" ] || e2e_fail "the native Wayland run opened an X11 window"
kill -TERM "$E2E_PID"
e2e_expect_exit "$E2E_PID" 0
cmp -s "$E2E_TMP/saved.ini" "$E2E_INI" ||
    e2e_fail "the settings changed at the close: $(cat "$E2E_INI"), expected $(cat "$E2E_TMP/saved.ini")"
e2e_say "  settings untouched: $(tr '\n' ' ' <"$E2E_INI")"

row=0
for platform in unset wayland 'wayland;xcb'; do
    row=$((row + 1))
    e2e_say "X11 beside Wayland, QT_QPA_PLATFORM $platform: an X11 window, its place saved"
    saved_place
    if [ "$platform" = unset ]; then
        start_with -u QT_QPA_PLATFORM WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland
    else
        start_with QT_QPA_PLATFORM="$platform" WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland
    fi
    window="$(e2e_main_window)"
    LC_ALL=C xprop -id "$window" WM_CLASS | grep -q '"jikuvane"' ||
        e2e_fail "window $window is not the program's: $(LC_ALL=C xprop -id "$window" WM_CLASS)"
    e2e_expect_place "$window" 100 50
    e2e_move "$window" $((row * 40)) $((row * 30))
    [ "$platform" != unset ] || e2e_screenshot wayland-beside-x11.png
    "$E2E_X11_CLOSE" "$window" || e2e_fail "x11-close could not ask window $window to close"
    e2e_expect_exit "$E2E_PID" 0
    if grep -q 'xdg_toplevel' "$E2E_TMP/wayland.log"; then
        e2e_fail "the program opened a Wayland window as well"
    fi
    e2e_expect_saved_place $((row * 40 * 15)) $((row * 30 * 15))
done
e2e_say "PASS"
