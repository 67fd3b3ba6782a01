#!/usr/bin/env bash
# Takes the screenshots of the metainfo: starts the built program on a virtual display with the
# sandbox clock (the machine's clock is not touched), at twice the normal size (Qt's scale
# factor 2, so texts and lines are drawn at that size, not enlarged afterwards), and saves its
# window as PNGs:
#   screenshot-home.png  the clock at the real time
#   screenshot-away.png  after 変更 with 2001/10/13 9:05 picked: the real time estimated above,
#                        the moved clock in red below, the button reading 元に戻す
# The sandbox clock starts at MOMENT (default 2026-12-20 10:30, Japan time), so the shots show
# the same day each time they are taken.
#   packaging/screenshot.sh [BUILD-DIR [OUTPUT-DIR [MOMENT]]]   (default: build, packaging)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
output="$(realpath -m "${2:-$root/packaging}")"
moment="${3:-2026-12-20 10:30:00 +0900}"
scale=2
. "$root/packaging/xvfb.sh"

for tool in Xvfb xdotool import identify convert; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/packages/test-packaging.txt)" >&2; exit 1; }
done
for file in jikuvane jikuvane-sandbox-clock; do
    [ -x "$build/$file" ] || { echo "build $build first: $build/$file is missing" >&2; exit 1; }
done
mkdir -p "$output"

work="$(mktemp -d)"
xvfb_pid=""
program_pid=""
trap '[ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; wait; rm -rf "$work"' EXIT

# The sandbox clock runs from the chosen moment.
start_usec=$(($(date -d "$moment" +%s) * 1000000))
"$build/jikuvane-sandbox-clock" set-offset "$work/clock" \
    $((start_usec - $("$build/jikuvane-sandbox-clock" real)))

# A point of the window in screen pixels, from twips of its inner area.
at() { echo $(($1 * scale / 15)) $(($2 * scale / 15)); }
click() {
    # shellcheck disable=SC2046
    xdotool mousemove --window "$window_id" $(at "$1" "$2") click 1
}
# Picker text: a click into its field (clear of the arrow), select all, the new text.
pick() {
    click $(($1 + 150)) $(($2 + 150))
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 15 "$3"
}
shoot() {
    sleep 1  # some ticks, so both clock labels show the present moment
    xdotool mousemove 0 599  # the pointer off the window: no button lit up by it
    import -window "$window_id" -strip "png:$output/$1"
    echo "saved $output/$1 ($(identify -format '%wx%h' "$output/$1"))"
}

jikuvane_start_xvfb "$work" 800x600x24 -noreset
export QT_SCALE_FACTOR=$scale
jikuvane_start_window "$work" "$build" "$build/jikuvane"
shoot screenshot-home.png

# Combo1 to Combo5 (left, top in twips) and Command1's middle.
pick 1680 360 2001
pick 2880 360 10
pick 3720 360 13
pick 1920 720 9
pick 2880 720 5
click 1867 1627
shoot screenshot-away.png

# Away, the clock's date-time (Label11) is red; at home it is white. Pixels of pure red there.
red_in() {
    local w h x y
    read -r w h < <(at 2295 255)
    read -r x y < <(at 1680 1200)
    convert "$output/$1" -crop "${w}x$h+$x+$y" txt:- | grep -c '#FF0000' || true
}
[ "$(red_in screenshot-home.png)" -eq 0 ] || { echo "the clock is red at home" >&2; exit 1; }
[ "$(red_in screenshot-away.png)" -gt 0 ] || { echo "the clock did not move: no red" >&2; exit 1; }
