#!/usr/bin/env bash
# A journey outlives the program: killed while the clock is away, the next start opens away and
# one press brings the clock home exactly; SIGTERM, SIGINT and SIGHUP close as the close box
# does; a record from another boot, a damaged one or one that cannot be a journey of this boot is
# removed with a message; leaving the clock away at close after refused restores drops the
# record; a change refused by an unreadable settings file leaves no record; killed while time
# sync is on its way off, the next start turns it back on; a second start leaves the one running
# window. Time sync runs against a stand-in timedated on a private bus
# (E2E_TIMEDATED_TEMPLATE, with python3-dbusmock under E2E_PYTHON).
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

e2e_setup
e2e_need dbus-daemon dbus-send xmessage xwininfo compare
for var in E2E_TIMEDATED_TEMPLATE E2E_PYTHON; do
    [ -n "${!var:-}" ] || e2e_fail "$var is not set (run the test through ctest)"
done
[ -f "$E2E_TIMEDATED_TEMPLATE" ] || e2e_fail "no stand-in timedated at $E2E_TIMEDATED_TEMPLATE"
e2e_start_x

boot_id="$(cat /proc/sys/kernel/random/boot_id)"

# --- The stand-in timedated on a bus of its own, which the program takes for the system bus.
e2e_start_private_bus

# Starts the stand-in with the parameters $1 (time sync on) and waits up to 10 s for it.
start_timedated() {
    "$E2E_PYTHON" -m dbusmock --system --template "$E2E_TIMEDATED_TEMPLATE" \
        --parameters "$1" >"$E2E_TMP/timedated.log" 2>&1 &
    timedated_pid=$!
    E2E_PIDS+=("$timedated_pid")
    local deadline=$(($(e2e_now_ms) + 10000))
    until [ "$(e2e_timedated_ntp 2>/dev/null)" = true ]; do
        [ "$(e2e_now_ms)" -lt "$deadline" ] ||
            e2e_fail "the stand-in timedated did not start: $(cat "$E2E_TMP/timedated.log")"
        sleep 0.05
    done
}
start_timedated '{"NTP": true}'
expect_ntp() {
    local state
    state="$(e2e_timedated_ntp)"
    [ "$state" = "$1" ] || e2e_fail "automatic time sync reads $state, expected $1"
    e2e_say "  time sync on: $state"
}
set_ntp() { e2e_timedated org.freedesktop.timedate1.SetNTP "boolean:$1" boolean:false >/dev/null; }

expect_no_journey() {
    [ "$(e2e_section_size Journey)" = 0 ] ||
        e2e_fail "the journey record is still there: $(cat "$E2E_INI")"
}

label11_box=(1680 1200 2295 255)

# Checks that a control of window $1 (name, then its box in twips) looks in survive-resumed.png
# as it looked away in survive-away.png rather than as at home in survive-before.png.
expect_looks_away() {
    local window="$1" name="$2" to_away to_home look
    shift 2
    for look in before away resumed; do
        e2e_cut "survive-$look.png" "$window" "$@" "$E2E_TMP/$name-$look.png"
    done
    to_away="$(e2e_pixels_differing "$E2E_TMP/$name-away.png" "$E2E_TMP/$name-resumed.png")"
    to_home="$(e2e_pixels_differing "$E2E_TMP/$name-before.png" "$E2E_TMP/$name-resumed.png")"
    [ "$to_away" -lt "$to_home" ] ||
        e2e_fail "$name looks as at home: $to_home pixels from its home look, $to_away from away"
    e2e_say "  $name looks away: $to_away pixels from its away look, $to_home from home"
}

e2e_say "killed while away: the next start opens away and one press brings the clock home"
e2e_start
window="$(e2e_main_window)"
e2e_pick "$window" 2001 10 13 9 5
e2e_screenshot survive-before.png
before="$(e2e_real_usec)"
e2e_travel_to "$window" "2001-10-13 09:05:00"
after="$(e2e_real_usec)"
e2e_screenshot survive-away.png
expect_ntp false
real_at="$(e2e_setting Journey real_at_change_usec)"
elapsed_at="$(e2e_setting Journey elapsed_at_change_usec)"
[ "$(e2e_setting Journey boot_id)" = "$boot_id" ] ||
    e2e_fail "the record names boot $(e2e_setting Journey boot_id), not $boot_id"
[ "$(e2e_setting Journey time_sync_was_on)" = 1 ] ||
    e2e_fail "the record says time sync was on: $(e2e_setting Journey time_sync_was_on), expected 1"
if ! [[ "$real_at" =~ ^[0-9]+$ ]] || [ "$real_at" -lt "$before" ] || [ "$real_at" -gt "$after" ]; then
    e2e_fail "the record's real time $real_at us is not the real time of the click"
fi
# The elapsed clock counts from boot (CLOCK_BOOTTIME), as /proc/uptime does, to 10 ms.
read -r uptime _ </proc/uptime
uptime_usec=$((${uptime%.*} * 1000000 + 10#${uptime#*.} * 10000))
if ! [[ "$elapsed_at" =~ ^[0-9]+$ ]] || [ $((uptime_usec - elapsed_at)) -lt -20000 ] ||
    [ $((uptime_usec - elapsed_at)) -gt 5000000 ]; then
    e2e_fail "the record's elapsed clock $elapsed_at us is not the boot time clock ($uptime_usec us)"
fi
e2e_say "  record: real $real_at, elapsed $elapsed_at, boot $boot_id"
offset_away="$(e2e_offset_usec)"
kill -KILL "$E2E_PID"
e2e_expect_exit "$E2E_PID" 137
[ "$(e2e_offset_usec)" = "$offset_away" ] || e2e_fail "the sandbox clock moved when the program died"

# The lock of the killed program is stale: it does not keep the next start out.
e2e_start
window="$(e2e_main_window)"
e2e_screenshot survive-resumed.png
e2e_expect_text_colour survive-resumed.png "$window" Label11 "${label11_box[@]}" "#FF0000"
expect_looks_away "$window" Command1 0 1440 3735 375
expect_looks_away "$window" Combo1 1680 360 855 315
e2e_click "$window" Command1
e2e_expect_home 5000
expect_no_journey
expect_ntp true
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0

place=0
# Every signal whose default would end the program (SIGPIPE sent by another process among
# them) closes as SIGTERM does; a real-time one stands for its kind.
for signal in TERM INT HUP QUIT USR1 USR2 ALRM PIPE RTMIN+2; do
    e2e_say "SIG$signal while away: the clock comes home, the place is kept, status 0"
    e2e_start
    window="$(e2e_main_window)"
    # Only the year: the rest of the picked moment is the present one.
    e2e_type_into "$window" Combo1 2004
    e2e_click "$window" Command1
    e2e_wait_clock away >/dev/null
    [ "$(e2e_section_size Journey)" = 5 ] || e2e_fail "no journey record while away"
    place=$((place + 1))
    e2e_move "$window" $((place * 40)) $((place * 30))
    kill -"$signal" "$E2E_PID"
    e2e_expect_exit "$E2E_PID" 0
    e2e_expect_home 50000
    e2e_expect_saved_place $((place * 40 * 15)) $((place * 30 * 15))
    expect_no_journey
    expect_ntp true
done

e2e_say "a record from another boot: removed with a message, time sync resumed, clock untouched"
set_ntp false
e2e_write_settings <<EOF
[Basyo]
last_X=1500
last_Y=750

[Journey]
real_at_change_usec=1700000000000000
elapsed_at_change_usec=123456789
boot_id=00000000-1111-2222-3333-444444444444
time_sync_was_on=1
EOF
offset_before="$(e2e_offset_usec)"
e2e_start
window="$(e2e_main_window)"
dialog="$(e2e_dialog "$window")"
e2e_screenshot survive-other-boot.png
expect_no_journey
expect_ntp true
e2e_dismiss "$dialog"
e2e_expect_place "$window" 100 50
[ "$(e2e_offset_usec)" = "$offset_before" ] || e2e_fail "the sandbox clock moved at the start"
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0
e2e_expect_saved_place 1500 750

long_value="$(head -c 10240 /dev/zero | tr '\0' 7)"
# Values that read as numbers but cannot be a journey of this boot.
read -r uptime _ </proc/uptime
later_than_now=$(((${uptime%.*} + 30 * 86400) * 1000000))
damaged_records=(
    "a real time in 2128|real_at_change_usec=5000000000000000;elapsed_at_change_usec=1000;boot_id=$boot_id;time_sync_was_on=0"
    "an elapsed clock 30 days ahead|real_at_change_usec=1700000000000000;elapsed_at_change_usec=$later_than_now;boot_id=$boot_id;time_sync_was_on=0"
    "values whose sum overflows|real_at_change_usec=9223372036854775000;elapsed_at_change_usec=0;boot_id=$boot_id;time_sync_was_on=0"
    "a key missing|real_at_change_usec=1700000000000000;boot_id=$boot_id;time_sync_was_on=0"
    "not a number|real_at_change_usec=gestern;elapsed_at_change_usec=1000;boot_id=$boot_id;time_sync_was_on=0"
    "a 10 KB value|real_at_change_usec=$long_value;elapsed_at_change_usec=1000;boot_id=$boot_id;time_sync_was_on=0"
    "an impossible value|real_at_change_usec=1700000000000000;elapsed_at_change_usec=-5;boot_id=$boot_id;time_sync_was_on=2"
)
damaged=0
for case in "${damaged_records[@]}"; do
    damaged=$((damaged + 1))
    e2e_say "a damaged record ($(cut -d'|' -f1 <<<"$case")): removed with a message, the window opens at home"
    {
        printf '[Basyo]\nlast_X=1500\nlast_Y=750\n\n[Journey]\n'
        tr ';' '\n' <<<"${case#*|}"
    } | e2e_write_settings
    offset_before="$(e2e_offset_usec)"
    e2e_start
    window="$(e2e_main_window)"
    dialog="$(e2e_dialog "$window")"
    e2e_screenshot "survive-damaged-$damaged.png"
    expect_no_journey
    e2e_dismiss "$dialog"
    e2e_screenshot survive-damaged-home.png
    e2e_expect_text_colour survive-damaged-home.png "$window" Label11 "${label11_box[@]}" "#FFFFFF"
    e2e_expect_place "$window" 100 50
    [ "$(e2e_offset_usec)" = "$offset_before" ] || e2e_fail "the sandbox clock moved at the start"
    e2e_click "$window" Command2
    e2e_expect_exit "$E2E_PID" 0
done

e2e_say "a record whose restore is always refused: leaving the clock as it is drops the record"
# 1970 lies below the elapsed clock, which the kernel refuses to set the clock to.
read -r uptime _ </proc/uptime
printf '[Journey]\nreal_at_change_usec=1000\nelapsed_at_change_usec=%s\nboot_id=%s\ntime_sync_was_on=0\n' \
    "$(((${uptime%.*} - 5) * 1000000))" "$boot_id" | e2e_write_settings
offset_before="$(e2e_offset_usec)"
e2e_start
window="$(e2e_main_window)"
e2e_click "$window" Command1
e2e_dismiss "$(e2e_dialog "$window")"
e2e_click "$window" Command2
dialog="$(e2e_dialog "$window")"
e2e_screenshot survive-restore-refused.png
# The buttons from the default on: 再試行, 時計をこのままにして終了, 終了しない.
xdotool mousemove --window "$dialog" 5 5 key Tab key space ||
    e2e_fail "xdotool could not answer the close dialog"
e2e_expect_exit "$E2E_PID" 0
expect_no_journey
[ "$(e2e_offset_usec)" = "$offset_before" ] || e2e_fail "the sandbox clock moved"
e2e_start
window="$(e2e_main_window)"
e2e_screenshot survive-after-leaving.png
e2e_expect_text_colour survive-after-leaving.png "$window" Label11 "${label11_box[@]}" "#FFFFFF"
[ "$(e2e_windows | wc -l)" = 1 ] || e2e_fail "a message at the start after the record was dropped"
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0

e2e_say "a settings file of random bytes: said at the start, the change refused, the file left as it is"
"$E2E_PYTHON" -c 'import random, sys
r = random.Random(2001)
sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(4096)))' | e2e_write_settings
cp "$E2E_INI" "$E2E_TMP/random.ini"
offset_before="$(e2e_offset_usec)"
for run in first next; do
    e2e_start
    window="$(e2e_main_window)"
    # Whether a journey is recorded in it is not known, and the window says so.
    e2e_dismiss "$(e2e_dialog "$window")"
    e2e_screenshot "survive-unreadable-$run.png"
    e2e_expect_text_colour "survive-unreadable-$run.png" "$window" Label11 "${label11_box[@]}" "#FFFFFF"
    if [ "$run" = first ]; then
        e2e_pick "$window" 2001 10 13 9 5
        e2e_click "$window" Command1
        dialog="$(e2e_dialog "$window")"
        e2e_screenshot survive-unreadable-settings.png
        e2e_dismiss "$dialog"
        [ "$(e2e_offset_usec)" = "$offset_before" ] || e2e_fail "the sandbox clock moved"
        expect_ntp true
    fi
    # The place cannot be saved without writing over the file, and the close says so.
    e2e_click "$window" Command2
    e2e_dismiss "$(e2e_dialog "$window")"
    e2e_expect_exit "$E2E_PID" 0
    cmp -s "$E2E_INI" "$E2E_TMP/random.ini" || e2e_fail "the $run run wrote over the settings file"
done

e2e_say "killed while time sync is on its way off: the next start turns it back on"
# timedated goes on reading time sync on for a second after it was turned off.
kill -TERM "$timedated_pid"
e2e_wait_exit "$timedated_pid"
start_timedated '{"NTP": true, "NTPLag": 1}'
e2e_write_settings </dev/null
offset_before="$(e2e_offset_usec)"
e2e_start
window="$(e2e_main_window)"
e2e_pick "$window" 2001 10 13 9 5
e2e_click "$window" Command1
deadline=$(($(e2e_now_ms) + 5000))
until e2e_timedated org.jikuvane.Test.Timedated.Journal | grep -q '"SetNTP"'; do
    [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "the change did not turn time sync off"
    sleep 0.05
done
kill -KILL "$E2E_PID"
e2e_expect_exit "$E2E_PID" 137
[ "$(e2e_offset_usec)" = "$offset_before" ] || e2e_fail "the sandbox clock moved"
deadline=$(($(e2e_now_ms) + 5000))
until [ "$(e2e_timedated_ntp)" = false ]; do
    [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "time sync did not go off"
    sleep 0.05
done
e2e_start
window="$(e2e_main_window)"
dialog="$(e2e_dialog "$window")"
e2e_screenshot survive-killed-in-change.png
expect_ntp true
expect_no_journey
e2e_dismiss "$dialog"
e2e_screenshot survive-killed-in-change-home.png
e2e_expect_text_colour survive-killed-in-change-home.png "$window" Label11 "${label11_box[@]}" "#FFFFFF"
[ "$(e2e_offset_usec)" = "$offset_before" ] || e2e_fail "the sandbox clock moved at the start"
e2e_click "$window" Command2
e2e_expect_exit "$E2E_PID" 0

e2e_say "a second start: it ends at once and the running window comes to the front"
e2e_start
first_pid="$E2E_PID"
window="$(e2e_main_window)"
# Another program's window over ours.
LC_ALL=C xmessage -geometry 400x200+0+0 "cover" &
E2E_PIDS+=("$!")
deadline=$(($(e2e_now_ms) + 5000))
until cover="$(xdotool search --onlyvisible --name '^xmessage$' 2>/dev/null | head -n 1)" &&
    [ -n "$cover" ]; do
    [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "xmessage did not show"
    sleep 0.05
done
# Top-level windows from the top down.
stacking() { LC_ALL=C xwininfo -root -children | awk '$1 ~ /^0x/ {print $1}'; }
topmost_of() { stacking | grep -m 1 -x -e "$(printf '0x%x' "$1")" -e "$(printf '0x%x' "$2")"; }
[ "$(topmost_of "$window" "$cover")" = "$(printf '0x%x' "$cover")" ] ||
    e2e_fail "the covering window is not above ours"
e2e_start
e2e_expect_exit "$E2E_PID" 0 3
e2e_alive "$first_pid" || e2e_fail "the first program ended when the second started"
[ "$(e2e_main_window_count)" = 1 ] || e2e_fail "$(e2e_main_window_count) main windows, expected 1"
deadline=$(($(e2e_now_ms) + 3000))
until [ "$(topmost_of "$window" "$cover")" = "$(printf '0x%x' "$window")" ]; do
    [ "$(e2e_now_ms)" -lt "$deadline" ] || e2e_fail "the running window did not come to the front"
    sleep 0.05
done
e2e_say "  one window, brought to the front"
e2e_click "$window" Command2
e2e_expect_exit "$first_pid" 0
e2e_say "PASS"
