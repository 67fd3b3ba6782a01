#!/usr/bin/env bash
# travel --only reaches every kind of program: probes built here (dynamic and static C, static
# musl, Go's default build and CGO_ENABLED=0, each reading the clock every way it can, from
# threads, signal handlers and children of every kind) read the moment, ahead of the real time
# and behind it, also with a cleared environment; waits for "now + 1 s" take one second; a set
# inside COMMAND stays COMMAND's; a supervisor killed with -9 leaves nothing running; what it
# cannot reach it says on stderr, one line each.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
e2e_setup
. "$(dirname "${BASH_SOURCE[0]}")/cli-harness.sh"
e2e_need gcc musl-gcc go
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

e2e_say "building the probes"
bin="$E2E_TMP/bin"
mkdir -p "$bin"
gcc -O2 -pthread -o "$bin/c-dynamic" "$here/clockprobe.c" || e2e_fail "cannot build the C probe"
gcc -O2 -pthread -static -o "$bin/c-static" "$here/clockprobe.c" ||
    e2e_fail "cannot build the static C probe"
musl-gcc -O2 -static -o "$bin/c-musl" "$here/clockprobe.c" || e2e_fail "cannot build the musl probe"
export GOCACHE="$E2E_TMP/go-cache" GOPATH="$E2E_TMP/go" GOFLAGS="" GO111MODULE=off
go build -o "$bin/go-default" "$here/clockprobe.go" || e2e_fail "cannot build the Go probe"
CGO_ENABLED=0 go build -o "$bin/go-static" "$here/clockprobe.go" ||
    e2e_fail "cannot build the static Go probe"
file -L "$bin/go-default" | grep -q 'dynamically linked' ||
    e2e_fail "the default Go build is not dynamically linked: $(file -L "$bin/go-default")"
for probe in c-static c-musl go-static; do
    file -L "$bin/$probe" | grep -q 'statically linked' ||
        e2e_fail "$probe is not statically linked: $(file -L "$bin/$probe")"
done

c_ways="clock_gettime coarse gettimeofday time raw raw_gettimeofday raw_time thread signal fork vfork posix_spawn thread_exec"
go_ways="go goroutine"

# Checks that every way of $E2E_TMP/out read a second within 60 s after the moment $1 (epoch
# seconds; the coarse clock and time() may lag a tick behind it, as the kernel's do), and that
# the ways are exactly $2; $3 names the run.
expect_moment() {
    local moment="$1" ways="$2" what="$3" way seconds seen=""
    while read -r way seconds; do
        [ -n "$way" ] || continue
        [ "$seconds" -ge $((moment - 1)) ] && [ "$seconds" -le $((moment + 60)) ] ||
            e2e_fail "$what: $way read $seconds, not the moment $moment: $(tr '\n' ' ' <"$E2E_TMP/out")"
        seen="$seen $way"
    done <"$E2E_TMP/out"
    [ "${seen# }" = "$ways" ] ||
        e2e_fail "$what: the ways read were '${seen# }', expected '$ways' (stderr: $(cat "$E2E_TMP/err"))"
}

# moment name | MOMENT
moments=("ahead|2031-06-01T12:00" "behind|2001-10-13T09:05")

e2e_say "every kind of program sees the moment, ahead and behind"
# kind | ways | COMMAND
while IFS='|' read -r kind ways command; do
    row="  $kind:"
    for entry in "${moments[@]}"; do
        name="${entry%%|*}" moment="${entry#*|}"
        expected="$(date -d "${moment/T/ }" +%s)"
        # shellcheck disable=SC2086
        cli travel "$moment" --only $command
        cli_expect 0 "$kind, $name"
        [ ! -s "$E2E_TMP/err" ] || e2e_fail "$kind, $name: stderr says $(cat "$E2E_TMP/err")"
        case "$ways" in c) ways_read="$c_ways" ;; go) ways_read="$go_ways" ;; *) ways_read="$ways" ;; esac
        expect_moment "$expected" "$ways_read" "$kind, $name"
        row="$row $name ok"
    done
    e2e_say "$row"
done <<TABLE
dynamic C|c|$bin/c-dynamic read
static C (glibc)|c|$bin/c-static read
static C (musl)|c|$bin/c-musl read
Go (default build)|go|$bin/go-default
Go (CGO_ENABLED=0)|go|$bin/go-static
dynamic C, env -i|c|env -i $bin/c-dynamic read
static C, env -i|c|env -i $bin/c-static read
Go, env -i|go|env -i $bin/go-static
date, env -i|date|env -i date +date%t%s
TABLE
[ "$(e2e_offset_usec)" = 0 ] || e2e_fail "--only moved the sandbox clock: $(e2e_offset_usec) us"

e2e_say "the preload library named again inside COMMAND does not add an offset a second time"
"$JIKUVANE_CLOCK_TOOL" set-offset "$E2E_TMP/other-clock" $((10 * 365 * 86400 * 1000000))
cli travel 2031-06-01T12:00 --only env LD_PRELOAD="$JIKUVANE_CLOCKSHIM" \
    JIKUVANE_SANDBOX_CLOCK="$E2E_TMP/other-clock" "$bin/c-dynamic" read
cli_expect 0 "the library inside"
expect_moment "$(date -d '2031-06-01 12:00' +%s)" "$c_ways" "the library inside"

e2e_say "waits for \"now + 1 s\" on the system clock take one second, ahead and behind"
for entry in "${moments[@]}"; do
    name="${entry%%|*}" moment="${entry#*|}"
    for probe in c-dynamic c-static; do
        cli travel "$moment" --only "$bin/$probe" waits
        cli_expect 0 "waits, $probe, $name"
        [ "$(wc -l <"$E2E_TMP/out")" = 7 ] || e2e_fail "waits, $probe, $name: $(cat "$E2E_TMP/out")"
        while read -r wait taken; do
            awk -v t="$taken" 'BEGIN { exit !(t >= 0.9 && t <= 1.1) }' ||
                e2e_fail "$probe, $name: $wait took $taken s, not 1.0 ± 0.1 s"
        done <"$E2E_TMP/out"
        e2e_say "  $probe, $name: $(tr '\n' ' ' <"$E2E_TMP/out")"
    done
done

e2e_say "a set inside COMMAND (a raw system call of a static program) stays COMMAND's"
set_to=1117584000 # 2005-06-01 00:00 UTC
cli travel 2031-06-01T12:00 --only sh -c "$bin/c-static set $set_to && $bin/go-static && $bin/c-dynamic one after"
cli_expect 0 "set"
grep -qx 'set 0' "$E2E_TMP/out" || e2e_fail "the set inside COMMAND failed: $(cat "$E2E_TMP/out")"
grep -v '^set ' "$E2E_TMP/out" >"$E2E_TMP/read" && mv "$E2E_TMP/read" "$E2E_TMP/out"
expect_moment "$set_to" "go goroutine after" "after the set"
[ "$(e2e_offset_usec)" = 0 ] || e2e_fail "the set inside COMMAND moved the sandbox clock"
outside="$("$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$bin/c-static" one outside)"
[ "$(e2e_abs $((${outside#outside } - $(date +%s))))" -le 2 ] ||
    e2e_fail "after the set inside COMMAND a program outside reads $outside"

e2e_say "the sandbox (run-sandboxed) reaches static and Go programs too, on its one clock file"
"$JIKUVANE_CLOCK_TOOL" set-offset "$E2E_CLOCK" $((-3600 * 24 * 365 * 1000000))
"$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" sh -c "$bin/c-musl one musl; $bin/go-static" >"$E2E_TMP/out"
expect_moment $(($(date +%s) - 3600 * 24 * 365)) "musl go goroutine" "run-sandboxed"
"$JIKUVANE_RUN_SANDBOXED" --clock "$E2E_CLOCK" "$bin/c-static" set "$set_to" >/dev/null
offset="$(e2e_offset_usec)"
[ "$(e2e_abs $((offset / 1000000 - (set_to - $(date +%s)))))" -le 2 ] ||
    e2e_fail "a static program's set moved the sandbox clock by $offset us, not to $set_to"
"$JIKUVANE_CLOCK_TOOL" set-offset "$E2E_CLOCK" 0

e2e_say "the supervisor killed with -9: nothing of COMMAND's tree runs on"
rm -f "$E2E_TMP/child"
# --library: jikuvane itself is not followed, so that its own supervisor follows COMMAND.
: >"$E2E_TMP/out"
"$JIKUVANE_RUN_SANDBOXED" --library --clock "$E2E_CLOCK" "$JIKUVANE" travel 2031-06-01T12:00 --only \
    sh -c "sleep 60 & echo \$! >'$E2E_TMP/grandchild'; echo \$\$ >'$E2E_TMP/child'; wait" \
    >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null &
E2E_PID=$!
E2E_PIDS+=("$E2E_PID")
cli_wait_file "$E2E_TMP/child"
cli_wait_file "$E2E_TMP/grandchild"
child="$(cat "$E2E_TMP/child")" grandchild="$(cat "$E2E_TMP/grandchild")"
E2E_PIDS+=("$child" "$grandchild")
tracer="$(awk '$1 == "TracerPid:" {print $2}' "/proc/$child/status")"
[ "$tracer" != 0 ] && [ "$(cat "/proc/$tracer/comm")" = jikuvane-clock- ] ||
    e2e_fail "COMMAND's tracer is not the supervisor: $tracer"
kill -KILL "$tracer"
e2e_expect_exit "$E2E_PID" 137
for pid in "$tracer" "$child" "$grandchild"; do
    ! e2e_alive "$pid" || e2e_fail "process $pid ($(cat "/proc/$pid/comm")) runs on after the supervisor's kill"
done
e2e_say "  supervisor $tracer killed: COMMAND $child and its child $grandchild ended, travel 137"

e2e_say "what the supervisor cannot reach, it says: one line each"
cli travel 2031-06-01T12:00 --only "$bin/c-dynamic" traceme
cli_expect 0 "a debugger inside"
grep -qx 'traceme 1' "$E2E_TMP/out" || e2e_fail "PTRACE_TRACEME inside gave $(cat "$E2E_TMP/out")"
cli_expect_error_line "a debugger inside"
grep -q 'デバッガーの中で jikuvane を起動してください' "$E2E_TMP/err" ||
    e2e_fail "a debugger inside: stderr says $(cat "$E2E_TMP/err")"
e2e_say "  a debugger inside: $(cat "$E2E_TMP/err")"
for mode in int80 x32; do
    cli travel 2031-06-01T12:00 --only "$bin/c-static" "$mode"
    cli_expect 0 "a $mode call"
    cli_expect_error_line "a $mode call"
    case "$mode" in int80) word='32 ビット' ;; x32) word='x32' ;; esac
    grep -q "$word" "$E2E_TMP/err" || e2e_fail "a $mode call: stderr says $(cat "$E2E_TMP/err")"
    e2e_say "  a $mode call: $(cat "$E2E_TMP/out"); $(cat "$E2E_TMP/err")"
done
cp "$bin/c-dynamic" "$bin/setuid-probe"
chmod u+s "$bin/setuid-probe"
cli travel 2031-06-01T12:00 --only "$bin/setuid-probe" one setuid
cli_expect 0 "a setuid program"
cli_expect_error_line "a setuid program"
grep -q 'setuid' "$E2E_TMP/err" || e2e_fail "a setuid program: stderr says $(cat "$E2E_TMP/err")"
e2e_say "  a setuid program: $(cat "$E2E_TMP/err")"

# Under another tracer (as under strace -f or a debugger) the supervisor cannot follow COMMAND.
traced() {
    CLI_STATUS=0
    "$bin/c-dynamic" trace "$JIKUVANE_RUN_SANDBOXED" --library --clock "$E2E_CLOCK" "$JIKUVANE" \
        travel 2031-06-01T12:00 "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null || CLI_STATUS=$?
}
expected="$(date -d '2031-06-01 12:00' +%s)"
traced --only --strict "$bin/c-dynamic" one ran
cli_expect 69 "ptrace refused, --strict"
cli_expect_error_line "ptrace refused, --strict"
[ ! -s "$E2E_TMP/out" ] || e2e_fail "COMMAND ran with --strict: $(cat "$E2E_TMP/out")"
e2e_say "  ptrace refused, --strict: $(cat "$E2E_TMP/err")"
traced --only sh -c "date +'date %s'; $bin/c-static one static"
cli_expect 0 "ptrace refused"
cli_expect_error_line "ptrace refused"
grep -q '静的リンク' "$E2E_TMP/err" || e2e_fail "ptrace refused: stderr says $(cat "$E2E_TMP/err")"
grep '^date ' "$E2E_TMP/out" >"$E2E_TMP/date"
mv "$E2E_TMP/date" "$E2E_TMP/out"
expect_moment "$expected" "date" "ptrace refused, the library"
e2e_say "  ptrace refused: $(cat "$E2E_TMP/err")"

e2e_say "PASS"
