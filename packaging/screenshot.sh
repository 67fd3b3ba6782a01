#!/usr/bin/env bash
# Takes the screenshot of the metainfo: starts the built program on a virtual display with the
# sandbox clock (the machine's clock is not touched) and saves its window as a PNG.
#   packaging/screenshot.sh [BUILD-DIR [OUTPUT]]   (default: build, packaging/screenshot.png)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
output="$(realpath -m "${2:-$root/packaging/screenshot.png}")"
. "$root/packaging/xvfb.sh"

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/packages/test-packaging.txt)" >&2; exit 1; }
done
[ -x "$build/jikuvane" ] || { echo "build $build first: $build/jikuvane is missing" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
program_pid=""
trap '[ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; wait; rm -rf "$work"' EXIT

jikuvane_start_xvfb "$work"
jikuvane_start_window "$work" "$build" "$build/jikuvane"
sleep 1  # a few ticks, so both clock labels show
import -window "$window_id" -strip "png:$output"
echo "saved $output ($(identify -format '%wx%h' "$output"))"
