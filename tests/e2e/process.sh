#!/usr/bin/env bash
# The program as a process among others: no display, no session bus, a lock left behind or
# held, a read-only runtime folder, no home, and signals while a message is open.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

e2e_setup
e2e_need dbus-daemon dbus-send flock unshare mount
e2e_start_x
lock="$XDG_RUNTIME_DIR/jikuvane-$(id -u).lock"

# Starts the program with its standard error apart, in $E2E_TMP/stderr.
start_apart() {
    : >"$E2E_TMP/stderr"
    "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$JIKUVANE" >>"$E2E_TMP/program.log" 2>"$E2E_TMP/stderr" &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
}

close_with_command2() {
    e2e_click "$1" Command2
    e2e_expect_exit "$E2E_PID" 0
}

e2e_say "no display: two lines on stderr, English and Japanese, status 1"
for shown in unset :97; do
    : >"$E2E_TMP/stderr"
    if [ "$shown" = unset ]; then
        env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
            "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$JIKUVANE" 2>"$E2E_TMP/stderr" &
    else
        env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$shown" \
            "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$JIKUVANE" 2>"$E2E_TMP/stderr" &
    fi
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
    e2e_wait_exit "$E2E_PID" 5
    [ "$E2E_STATUS" = 1 ] || e2e_fail "DISPLAY $shown: status $E2E_STATUS, expected 1: $(cat "$E2E_TMP/stderr")"
    [ "$(wc -l <"$E2E_TMP/stderr")" = 2 ] || e2e_fail "DISPLAY $shown: not two lines: $(cat "$E2E_TMP/stderr")"
    grep -q '^jikuvane: no display found\..*DISPLAY' "$E2E_TMP/stderr" ||
        e2e_fail "DISPLAY $shown: no English line: $(cat "$E2E_TMP/stderr")"
    grep -q '^jikuvane: 画面（ディスプレイ）が見つかりません。' "$E2E_TMP/stderr" ||
        e2e_fail "DISPLAY $shown: no Japanese line: $(cat "$E2E_TMP/stderr")"
    e2e_say "  DISPLAY $shown: status 1, $(head -n 1 "$E2E_TMP/stderr")"
done

e2e_say "no session bus named: none is started, and none outlives the run"
mkdir -p "$E2E_TMP/home"
session_daemons() {
    local pid
    for pid in $(pgrep -x dbus-daemon || true); do
        { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null |
            grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" && echo "$pid"
    done
    return 0
}
(
    unset DBUS_SESSION_BUS_ADDRESS
    export HOME="$E2E_TMP/home"
    e2e_start
    window="$(e2e_main_window)"
    close_with_command2 "$window"
)
sleep 0.5
left="$(session_daemons)"
if [ -n "$left" ]; then
    shown="$(for pid in $left; do tr '\0' ' ' <"/proc/$pid/cmdline"; done)"
    for pid in $left; do kill "$pid" 2>/dev/null || true; done
    e2e_fail "a session bus outlived the run: $shown"
fi
e2e_say "  no dbus-daemon left behind"

e2e_say "a session bus named: the program uses it"
dbus-daemon --session --address="unix:path=$E2E_TMP/session-bus" --nofork --nopidfile \
    >"$E2E_TMP/session-bus.log" 2>&1 &
E2E_PIDS+=("$!")
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_TMP/session-bus"
deadline=$(($(e2e_now_ms) + 5000))
until [ -S "$E2E_TMP/session-bus" ]; do
    [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "the private session bus did not start"
    sleep 0.02
done
bus_call() { dbus-send --session --print-reply=literal --reply-timeout=2000 --dest=org.freedesktop.DBus / "$@"; }
e2e_start
window="$(e2e_main_window)"
deadline=$(($(e2e_now_ms) + 5000))
connected=""
until [ -n "$connected" ]; do
    for name in $(bus_call org.freedesktop.DBus.ListNames | tr -s ' ' '\n' | grep '^:'); do
        [ "$(bus_call org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null |
            awk '{print $NF}')" = "$E2E_PID" ] && connected="$name"
    done
    [ -n "$connected" ] || [ "$(e2e_now_ms)" -lt "$deadline" ] ||
        e2e_fail "the program did not connect to the session bus it was given"
    sleep 0.1
done
e2e_say "  connected as $connected"
close_with_command2 "$window"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_TMP/no-session-bus"

e2e_say "a lock left behind does not stop a start"
host="$(hostname)"
lock_contents=(
    "empty|"
    "garbage|$(head -c 300 /dev/urandom | tr -d '\0')"
    "another host|$$
Jikuvane
elsewhere.example.org"
    "another program|$$
bash
$host"
)
for case in "${lock_contents[@]}"; do
    printf '%s' "${case#*|}" >"$lock"
    start_apart
    window="$(e2e_main_window)"
    close_with_command2 "$window"
    e2e_say "  ${case%%|*}: the window opened"
done

e2e_say "a lock held by something that does not answer: said why, status 1"
rm -f "$XDG_RUNTIME_DIR/jikuvane-$(id -u).socket"
# The holder is sleep itself, with the lock on a descriptor it inherited.
(exec 9>"$lock" && flock 9 && exec sleep 60) </dev/null >/dev/null 2>&1 &
holder=$!
E2E_PIDS+=("$holder")
deadline=$(($(e2e_now_ms) + 5000))
until ! flock -n "$lock" true 2>/dev/null; do
    [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "flock did not take the lock"
    sleep 0.02
done
start_apart
dialog="$(e2e_dialog none)"
e2e_screenshot process-lock-held.png
grep -q '応答がありません' "$E2E_TMP/stderr" || e2e_fail "stderr does not say why: $(cat "$E2E_TMP/stderr")"
e2e_dismiss "$dialog"
e2e_expect_exit "$E2E_PID" 1
kill "$holder"
wait "$holder" 2>/dev/null || true
e2e_say "  $(head -n 1 "$E2E_TMP/stderr")"

e2e_say "a read-only runtime folder: still one copy"
# Each copy in a mount namespace of its own where the runtime folder is read-only.
start_read_only() {
    unshare -m bash -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"' \
        _ "$XDG_RUNTIME_DIR" "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$JIKUVANE" \
        >>"$E2E_TMP/program.log" 2>&1 &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
}
rm -f "$lock"
start_read_only
first="$E2E_PID"
window="$(e2e_main_window)"
start_read_only
e2e_wait_exit "$E2E_PID" 5
e2e_alive "$first" || e2e_fail "the first copy ended when the second started"
[ "$(e2e_main_window_count)" = 1 ] || e2e_fail "$(e2e_main_window_count) main windows, expected 1"
[ "$E2E_STATUS" = 0 ] || e2e_fail "the second copy ended with status $E2E_STATUS, expected 0"
[ ! -e "$lock" ] || e2e_fail "a lock in the read-only runtime folder"
e2e_say "  one window; the second start ended with status 0"
E2E_PID="$first"
close_with_command2 "$window"

e2e_say "no HOME: the home of the password database; none there: no store, said at close"
mkdir -p "$E2E_TMP/home"
# A password database of our own and the root folder read-only, in a mount namespace.
start_without_home() {
    printf '%s\n' "$1" >"$E2E_TMP/passwd"
    env -u HOME -u XDG_CONFIG_HOME unshare -m bash -c '
        mount --bind "$1" /etc/passwd && mount --bind "$2" "$2" && mount -o remount,bind,ro / &&
        shift 2 && exec "$@"' _ "$E2E_TMP/passwd" "$E2E_TMP" \
        "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" --keep-folders "$JIKUVANE" \
        >>"$E2E_TMP/program.log" 2>&1 &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
}
start_without_home "$(id -un):x:$(id -u):$(id -g)::$E2E_TMP/home:/bin/sh"
window="$(e2e_main_window)"
e2e_move "$window" 40 30
close_with_command2 "$window"
E2E_INI="$E2E_TMP/home/.config/Jikuvane/Jikuvane.ini" e2e_expect_saved_place 600 450

rm -rf "$E2E_TMP/home/.config"
start_without_home "nobody:x:65534:65534::/nonexistent:/bin/sh"
window="$(e2e_main_window)"
e2e_click "$window" Command2
dialog="$(e2e_dialog "$window")"
e2e_screenshot process-no-store.png
e2e_dismiss "$dialog"
e2e_expect_exit "$E2E_PID" 0
stores="$(find "$E2E_TMP" -name Jikuvane.ini | grep -vxF "$E2E_INI" || true)"
[ -z "$stores" ] || e2e_fail "settings written without a store: $stores"
e2e_say "  no store written, the close said so"

e2e_say "a signal while a message is open: it closes, and the program ends at once"
e2e_start
window="$(e2e_main_window)"
e2e_pick "$window" 2001 2 30 9 5
e2e_click "$window" Command1
dialog="$(e2e_dialog "$window")"
e2e_move "$window" 80 60
began="$(e2e_now_ms)"
kill -TERM "$E2E_PID"
e2e_expect_exit "$E2E_PID" 0 5
e2e_say "  ended $(($(e2e_now_ms) - began)) ms after SIGTERM"
e2e_expect_saved_place 1200 900
e2e_say "PASS"
