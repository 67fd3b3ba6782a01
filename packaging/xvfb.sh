# Shell functions that start the program's window on a virtual display, with the sandbox clock:
# sourced by screenshot.sh and the packaging tests. The caller stops what they start
# (xvfb_pid, program_pid) and removes DIR.

# jikuvane_start_xvfb DIR SCREEN [ARGS...] (scripts/lib.sh): Xvfb on a display nobody uses; sets
# DISPLAY and xvfb_pid.
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"

# jikuvane_start_window DIR BUILD-DIR PROGRAM: starts PROGRAM (the built or an installed
# jikuvane) inside tools/sandbox/run-sandboxed with a clock file of its own in DIR and the
# preload library of BUILD-DIR, with settings in DIR; waits until its window "Jikuvane" shows.
# Sets program_pid and window_id.
jikuvane_start_window() {
    local dir="$1" build="$2" program="$3"
    local runner
    runner="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/sandbox/run-sandboxed"
    mkdir -p "$dir/home" "$dir/config" "$dir/runtime"
    chmod 700 "$dir/runtime"
    env -u QT_QPA_PLATFORM -u LC_ALL -u LANGUAGE HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" \
        XDG_RUNTIME_DIR="$dir/runtime" LANG=ja_JP.UTF-8 TZ="${TZ:-Asia/Tokyo}" \
        JIKUVANE_CLOCKSHIM="$build/libjikuvane_clockshim.so" \
        "$runner" --clock "$dir/clock" "$program" >"$dir/program.log" 2>&1 &
    program_pid=$!
    window_id="$(timeout 20 xdotool search --sync --onlyvisible --name '^Jikuvane$' | head -n 1)"
    if [ -z "$window_id" ]; then
        echo "the window Jikuvane did not show within 20 s; the program wrote:" >&2
        cat "$dir/program.log" >&2
        return 1
    fi
}
