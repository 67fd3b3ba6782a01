#!/usr/bin/env bash
# The command line without a display or session bus: --help and --version, a journey of the
# system clock around a COMMAND (its output, its status, the clock back to the microsecond),
# bad moments refused before anything is touched, SIGTERM passed to COMMAND (but not a Ctrl+C
# on the terminal, which COMMAND gets itself), a run killed while away brought home by
# `restore`, and --only's private clock.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
e2e_setup
. "$(dirname "${BASH_SOURCE[0]}")/cli-harness.sh"

e2e_say "--help lists every command and option; --version; an unknown option is one line, status 2"
cli --help
cli_expect 0 "--help"
for word in 'jikuvane travel MOMENT \[--\] COMMAND' 'travel MOMENT --only COMMAND' \
    'jikuvane status' 'jikuvane restore' '--help' '--version' '--only' '--strict' '静的リンク' '127' \
    '二度ある時刻は、一度目' 'SIGQUIT'; do
    grep -q -- "$word" "$E2E_TMP/out" || e2e_fail "--help does not mention $word: $(cat "$E2E_TMP/out")"
done
cli --version
cli_expect 0 "--version"
grep -qx 'jikuvane [0-9.]*' "$E2E_TMP/out" || e2e_fail "--version says $(cat "$E2E_TMP/out")"
for wrong in --bogus "travel --bogus" "frobnicate" "status extra" "travel 2001-10-13T09:05"; do
    # shellcheck disable=SC2086
    cli $wrong
    cli_expect 2 "$wrong"
    cli_expect_error_line "$wrong"
done

e2e_say "travel: COMMAND sees the moment; the clock comes back exactly; COMMAND's status"
cli travel 2001-10-13T09:05 -- date +%Y-%m-%dT%H:%M
cli_expect 0 "travel date"
[ "$(cat "$E2E_TMP/out")" = 2001-10-13T09:05 ] || e2e_fail "date printed $(cat "$E2E_TMP/out")"
offset="$(e2e_offset_usec)"
[ "$(e2e_abs "$offset")" -le 50 ] || e2e_fail "the clock is $offset us from the real time after travel"
e2e_say "  clock back: $offset us from the real time"
cli_expect_no_journey "travel date"
# The date and the time as two words, with seconds.
cli travel 2001-10-13 09:05:30 date +%T
cli_expect 0 "travel with seconds"
[ "$(cat "$E2E_TMP/out")" = 09:05:30 ] || e2e_fail "date printed $(cat "$E2E_TMP/out") for 09:05:30"
cli travel 2001-10-13T09:05 sh -c 'exit 7'
cli_expect 7 "exit 7"
# From here on "untouched" is offset 0 exactly.
"$JIKUVANE_CLOCK_TOOL" set-offset "$E2E_CLOCK" 0
cli travel 2001-10-13T09:05 "$E2E_TMP/no-such-command"
cli_expect 127 "a missing COMMAND"
[ "$(e2e_offset_usec)" = 0 ] || e2e_fail "a missing COMMAND moved the clock"
# A folder is found but cannot run, as a shell says.
mkdir -p "$E2E_TMP/a-folder"
cli travel 2001-10-13T09:05 "$E2E_TMP/a-folder"
cli_expect 126 "a folder as COMMAND"
cli_expect_error_line "a folder as COMMAND"
[ "$(e2e_offset_usec)" = 0 ] || e2e_fail "a folder as COMMAND moved the clock"
cli_expect_no_journey "a folder as COMMAND"

e2e_say "a moment of the hour that happens twice (fall back) is the first of the two"
TZ=America/New_York cli travel 2021-11-07T01:30 date +%s
cli_expect 0 "the overlap"
# 01:30 EDT, not 01:30 EST an hour later.
[ "$(cat "$E2E_TMP/out")" -ge 1636263000 ] && [ "$(cat "$E2E_TMP/out")" -lt 1636263060 ] ||
    e2e_fail "the overlap moved the clock to $(cat "$E2E_TMP/out"), not 1636263000 (01:30 EDT)"

e2e_say "without XDG_RUNTIME_DIR standard error holds the program's own lines only"
for command in "status" "travel 2001-10-13T09:05 true" "travel 2001-10-13T09:05 --only true"; do
    CLI_STATUS=0
    # shellcheck disable=SC2086
    TMPDIR="$E2E_TMP" "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" env -u XDG_RUNTIME_DIR \
        "$JIKUVANE" $command >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null || CLI_STATUS=$?
    cli_expect 0 "$command without XDG_RUNTIME_DIR"
    [ ! -s "$E2E_TMP/err" ] || e2e_fail "$command without XDG_RUNTIME_DIR wrote: $(cat "$E2E_TMP/err")"
done
cli_expect_no_journey "travel without XDG_RUNTIME_DIR"
"$JIKUVANE_CLOCK_TOOL" set-offset "$E2E_CLOCK" 0

e2e_say "a failure the command line goes on from is quiet, and logged with its reason when asked"
# A file where the settings folder would be made: the travel is refused for its record.
mkdir -p "$E2E_TMP/blocked"
: >"$E2E_TMP/blocked/Jikuvane"
XDG_CONFIG_HOME="$E2E_TMP/blocked" cli travel 2001-10-13T09:05 true
cli_expect 70 "a file in place of the settings folder"
cli_expect_error_line "a file in place of the settings folder"
XDG_CONFIG_HOME="$E2E_TMP/blocked" QT_LOGGING_RULES='jikuvane.*=true' cli travel 2001-10-13T09:05 true
cli_expect 70 "a file in place of the settings folder, logged"
grep -qx "jikuvane\.settings: Making the settings folder $E2E_TMP/blocked/Jikuvane failed: .\+, ignoring" \
    "$E2E_TMP/err" || e2e_fail "the failed folder is not logged with its reason: $(cat "$E2E_TMP/err")"
[ "$(grep -c '^jikuvane: ' "$E2E_TMP/err")" = 1 ] ||
    e2e_fail "logging changed the program's own lines: $(cat "$E2E_TMP/err")"
[ "$(e2e_offset_usec)" = 0 ] || e2e_fail "a travel without a settings folder moved the clock"

e2e_say "bad moments: refused before anything is touched, status 2"
# moment | time zone
while IFS='|' read -r moment zone; do
    rm -f "$E2E_TMP/ran"
    TZ="$zone" cli travel "$moment" touch "$E2E_TMP/ran"
    cli_expect 2 "moment $moment"
    cli_expect_error_line "moment $moment"
    grep -qF "「$moment」" "$E2E_TMP/err" || e2e_fail "the refusal of $moment does not name it"
    [ ! -e "$E2E_TMP/ran" ] || e2e_fail "COMMAND ran for the moment $moment"
    [ "$(e2e_offset_usec)" = 0 ] || e2e_fail "the moment $moment moved the clock"
    cli_expect_no_journey "moment $moment"
    e2e_say "  $moment ($zone): $(cat "$E2E_TMP/err")"
done <<'TABLE'
2001-1O-13T09:05|Asia/Tokyo
2001-02-29T09:05|Asia/Tokyo
2001-10-13T24:00|Asia/Tokyo
1969-12-31T23:59|Asia/Tokyo
2001-10-13T09:60|Asia/Tokyo
2021-03-14T02:30|America/New_York
1970-01-01T00:00|UTC
1970-01-01T09:00|Asia/Tokyo
-2001-10-13T09:05|Asia/Tokyo
TABLE

e2e_say "SIGTERM while COMMAND runs: COMMAND ends, the clock comes home, status 143"
cli_start_away
kill -TERM "$E2E_PID"
e2e_expect_exit "$E2E_PID" 143
! e2e_alive "$child" || e2e_fail "COMMAND is still running after SIGTERM"
e2e_expect_home 1000
cli_expect_no_journey "SIGTERM"

e2e_say "Ctrl+C on the terminal: COMMAND gets it from the terminal once, not again from travel"
# COMMAND counts the SIGINTs it gets in 2 s and ends with 10 + their number; the travel that
# got the same SIGINT from the terminal waits for it, brings the clock home, and gives its status.
rm -f "$E2E_TMP/child"
CLI_STATUS=0
"$E2E_PYTHON" "$(dirname "${BASH_SOURCE[0]}")/ctrl-c.py" "$E2E_TMP/child" sh -c 'exec "$@" >"$0/out" 2>"$0/err"' \
    "$E2E_TMP" "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$JIKUVANE" travel 2001-10-13T09:05 \
    "$E2E_PYTHON" -c 'import os, signal, sys, time
got = []
signal.signal(signal.SIGINT, lambda number, frame: got.append(number))
with open(sys.argv[1], "w") as ready:
    ready.write(str(os.getpid()))
end = time.monotonic() + 2
while time.monotonic() < end:
    time.sleep(0.01)
sys.exit(10 + len(got))' "$E2E_TMP/child" || CLI_STATUS=$?
cli_expect 11 "Ctrl+C on the terminal"
e2e_expect_home 1000
cli_expect_no_journey "Ctrl+C on the terminal"

e2e_say "every signal that would end the program by default: passed to COMMAND, the clock home, 128+N"
# signal | its number
while IFS='|' read -r signal number; do
    cli_start_away
    kill -"$signal" "$E2E_PID"
    e2e_expect_exit "$E2E_PID" $((128 + number))
    ! e2e_alive "$child" || e2e_fail "COMMAND is still running after SIG$signal"
    e2e_wait_clock home >/dev/null
    cli_expect_no_journey "SIG$signal"
    e2e_say "  SIG$signal: status $((128 + number)), clock back"
done <<TABLE
QUIT|3
USR1|10
USR2|12
ALRM|14
PIPE|13
XCPU|24
RTMIN+1|$(($(kill -l RTMIN) + 1))
TABLE

e2e_say "a message written to a closed pipe ends nothing: the clock comes home, COMMAND's start refused, 126"
printf 'echo not run\n' >"$E2E_TMP/not-executable"
chmod 644 "$E2E_TMP/not-executable"
CLI_STATUS=0
# Standard error is a pipe whose reader has gone: the program's message raises SIGPIPE.
"$E2E_PYTHON" -c 'import os, subprocess, sys
r, w = os.pipe()
os.close(r)
sys.exit(subprocess.call(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=w))' \
    "$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$JIKUVANE" travel 2001-10-13T09:05 \
    "$E2E_TMP/not-executable" || CLI_STATUS=$?
cli_expect 126 "a refused start with standard error closed"
e2e_wait_clock home >/dev/null
cli_expect_no_journey "a refused start with standard error closed"

e2e_say "killed while away: status says away, another travel is refused, restore brings it home"
cli_leave_away
cli status
cli_expect 1 "status while away"
grep -q '^時計は .* から変更したままです（時計の表示は 2001-10-13 09:0' "$E2E_TMP/out" ||
    e2e_fail "status says $(cat "$E2E_TMP/out")"
e2e_say "  status: $(cat "$E2E_TMP/out")"
cli travel 2005-01-01T00:00 touch "$E2E_TMP/ran"
cli_expect 75 "travel while a journey is left away"
cli_expect_error_line "travel while a journey is left away"
[ ! -e "$E2E_TMP/ran" ] || e2e_fail "COMMAND ran while a journey was left away"
cli_expect_still_away "the refused travel"
cli restore
cli_expect 0 "restore"
e2e_expect_home 5000
cli_expect_no_journey "restore"
cli status
cli_expect 0 "status at home"

e2e_say "--only: COMMAND's own clock starts at the moment and can be set; nothing outside moves"
rm -f "$E2E_TMP/child" "$E2E_TMP/go"
"$JIKUVANE_CLOCK_TOOL" set-offset "$E2E_CLOCK" 0
cli_start travel 2001-10-13T09:05 --only sh -c "
    date +%Y >'$E2E_TMP/years'
    date -s '2005-06-01 12:00' >/dev/null && date +%Y >>'$E2E_TMP/years'
    echo \$\$ >'$E2E_TMP/child'
    i=0; while [ ! -e '$E2E_TMP/go' ] && [ \$i -lt 500 ]; do sleep 0.01; i=\$((i + 1)); done
    date +%Y >>'$E2E_TMP/years'"
cli_wait_file "$E2E_TMP/child"
E2E_PIDS+=("$(cat "$E2E_TMP/child")")
# Outside, meanwhile: the sandbox clock and a program on it read the real time.
[ "$(e2e_offset_usec)" = 0 ] || e2e_fail "--only moved the sandbox clock: $(e2e_offset_usec) us"
outside="$("$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" date +%Y)"
[ "$outside" = "$(date +%Y)" ] || e2e_fail "a program outside reads the year $outside during --only"
touch "$E2E_TMP/go"
e2e_expect_exit "$E2E_PID" 0
[ "$(tr '\n' ' ' <"$E2E_TMP/years")" = "2001 2005 2005 " ] ||
    e2e_fail "COMMAND read the years $(tr '\n' ' ' <"$E2E_TMP/years"), expected 2001 2005 2005"
[ "$(e2e_offset_usec)" = 0 ] || e2e_fail "--only moved the sandbox clock"
cli_expect_no_journey "--only"
e2e_say "  COMMAND: 2001, then 2005 after its own set; outside: $outside"

e2e_say "the commands load Qt Core and D-Bus only, never Qt's graphics or widgets; the window does"
libraries() { # the libraries that the dynamic linker loaded into the program, one a line
    sed -n 's/.*file=\([^ ]*\).*\[0\];.*/\1/p' "$E2E_TMP"/ld.* | sort -u
}
for command in "--help" "--version" "status" "restore" "travel --help" \
    "travel 2001-10-13T09:05 --only true" "travel 2001-10-13T09:05 -- true"; do
    rm -f "$E2E_TMP"/ld.*
    # shellcheck disable=SC2086
    LD_DEBUG=files LD_DEBUG_OUTPUT="$E2E_TMP/ld" cli $command
    cli_expect 0 "$command"
    libraries | grep -q 'libQt6Core\.so' || e2e_fail "$command: no Qt Core among $(libraries)"
    ! libraries | grep -E 'libQt6(Gui|Widgets)|libxcb|libfontconfig|libfreetype|jikuvane-window' ||
        e2e_fail "$command loaded a graphics library (above)"
done
# Without arguments (and here without a display, so it ends with status 1 at once) it loads the
# window's part and the widgets.
rm -f "$E2E_TMP"/ld.*
LD_DEBUG=files LD_DEBUG_OUTPUT="$E2E_TMP/ld" cli
cli_expect 1 "the start without a display"
libraries | grep -q 'jikuvane-window\.so' && libraries | grep -q 'libQt6Widgets' ||
    e2e_fail "the start without arguments did not load the window's part: $(libraries)"
e2e_say "  the window's start loads $(libraries | wc -l) libraries; the commands none of Qt's graphics"

e2e_say "PASS"
