#!/usr/bin/env bash
# The installed program starts on a virtual display with the sandbox clock and shows its
# window, with the globe icon in both sizes.
. "$(dirname "$0")/common.sh"
need Xvfb xdotool xprop xwininfo
. "$source_dir/packaging/xvfb.sh"

root="$work/root"
stage_install "$root"
[ -f "$build/libjikuvane_clockshim.so" ] || fail "$build/libjikuvane_clockshim.so is not built"

xvfb_pid=""
program_pid=""
cleanup_steps+=('[ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null'
    '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null' 'wait')
jikuvane_start_xvfb "$work" 800x600x24 -noreset || fail "no virtual display"
jikuvane_start_window "$work" "$build" "$root/usr/bin/jikuvane" || fail "no window"

xwininfo -id "$window_id" | grep -q 'Map State: IsViewable' || fail "the window is not mapped"
read -r width height < <(xwininfo -id "$window_id" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 }
    END { print w, h }')
[ "$width" -gt 100 ] && [ "$height" -gt 50 ] || fail "the window is ${width}x$height"
icons="$(xprop -id "$window_id" _NET_WM_ICON)"
for size in 16 32; do
    grep -q "Icon ($size x $size)" <<<"$icons" || fail "the window has no ${size}x$size icon"
done
# The desktop entry finds its window by the window's class.
class="$(xprop -id "$window_id" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')"
wanted="$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$app_id.desktop")"
[ -n "$class" ] && [ "$class" = "$wanted" ] ||
    fail "the window's class '$class' is not the desktop entry's StartupWMClass '$wanted'"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended while its window showed"
echo "the installed program shows its window (${width}x$height) with the globe icon"
