# Shell functions that start the program's window on a virtual display, with the sandbox clock:
# sourced by screenshot.sh and the packaging tests. The caller stops what they start
# (xvfb_pid, program_pid) and removes DIR.

# jikuvane_start_xvfb DIR: Xvfb on a display nobody uses; sets DISPLAY and xvfb_pid.
jikuvane_start_xvfb() {
    local dir="$1" n=""
    : >"$dir/display"
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$dir/display" \
        >"$dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        n="$(tr -dc 0-9 <"$dir/display")"
        [ -n "$n" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$n" ]; then
        echo "Xvfb did not start:" >&2
        cat "$dir/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$n"
}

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
    env -u QT_QPA_PLATFORM HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" \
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
