#!/usr/bin/env bash
# The private clock of travel --only and of the sandbox: what a read costs under the supervisor
# (its stand-in vDSO) and under the preload library, against the same read without either (C's
# clock_gettime, Go's time.Now, and a raw system call, which stops at the supervisor); what each
# exec adds (a chain of execs); and the start of `jikuvane travel MOMENT --only -- true` against
# the same program that finds only the library (the fallback). Every figure is a ratio against
# its floor, run for run in the same rounds, interleaved.
#
#   bench/privateclock.sh BUILD OUT [ROUNDS]
#
# Writes OUT/privateclock.md (and privateclock.txt, the raw figures). Everything runs inside
# `unshare -Ur`; nothing here sets a clock but the private one.
set -euo pipefail
build="$(cd "$1" && pwd)" out="$2" rounds="${3:-9}"
reads=2000000 raw_reads=20000 chain=200 starts=$((2 * rounds))
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c 8 /dev/zero >"$work/clock"
export GOCACHE="$work/go-cache" GOPATH="$work/go" GOFLAGS="" GO111MODULE=off
CGO_ENABLED=0 go build -o "$work/clockread-go" "$(dirname "${BASH_SOURCE[0]}")/clockread.go"
c="$build/bench/clockread" g="$work/clockread-go"
sup=("$build/jikuvane-clock-supervisor" --clock "$work/clock" --start-at 1938049200000000000 --)
lib=(env JIKUVANE_SANDBOX_CLOCK="$work/clock" LD_PRELOAD="$build/libjikuvane_clockshim.so")
raw="$work/raw.txt"
: >"$raw"

# ns_per_read of one run: LABEL COMMAND...
read_run() {
    local label="$1"
    shift
    echo "$label $(unshare -Ur "$@" | sed -n 's/^ns_per_read=//p')" >>"$raw"
}
# Wall milliseconds of one run: LABEL COMMAND...
wall_run() {
    local label="$1" t0 t1
    shift
    t0=$EPOCHREALTIME
    unshare -Ur "$@" >/dev/null
    t1=$EPOCHREALTIME
    echo "$label $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) * 1000 }')" >>"$raw"
}

echo "== private clock: reads and execs, $rounds rounds"
for _ in $(seq "$rounds"); do
    read_run c_plain "$c" read "$reads"
    read_run c_supervisor "${sup[@]}" "$c" read "$reads"
    read_run c_library "${lib[@]}" "$c" read "$reads"
    read_run go_plain "$g" "$reads"
    read_run go_supervisor "${sup[@]}" "$g" "$reads"
    read_run raw_plain "$c" raw "$raw_reads"
    read_run raw_supervisor "${sup[@]}" "$c" raw "$raw_reads"
    wall_run chain_plain "$c" chain "$chain"
    wall_run chain_supervisor "${sup[@]}" "$c" chain "$chain"
done

# The start: the program beside the supervisor, and a copy of it beside the library alone.
echo "== private clock: start of travel --only -- true, $starts runs"
for dir in with without; do
    mkdir -p "$work/$dir"
    cp "$build/jikuvane" "$build/libjikuvane_clockshim.so" "$work/$dir/"
    [ ! -d "$build/translations" ] || cp -r "$build/translations" "$work/$dir/"
done
cp "$build/jikuvane-clock-supervisor" "$build/jikuvane-clock-standin.so" "$work/with/"
mkdir -p "$work/config" && mkdir -m 700 "$work/runtime"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" LANG=ja_JP.UTF-8 LC_ALL=
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
unset DISPLAY WAYLAND_DISPLAY
for _ in $(seq "$starts"); do
    wall_run start_true true
    wall_run start_supervisor "$work/with/jikuvane" travel 2031-06-01T12:00 --only -- true
    wall_run start_library "$work/without/jikuvane" travel 2031-06-01T12:00 --only -- true
done
cp "$raw" "$out/privateclock.txt"

values() { awk -v l="$1" '$1 == l { print $2 }' "$raw"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan";
    else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# pairs A B: each round's A / B, then "MIN / **MEDIAN** / MAX".
pairs() {
    paste <(values "$1") <(values "$2") | awk '$2 + 0 > 0 { print $1 / $2 }' | sort -g |
        awk '{ v[++n] = $1 } END { if (n == 0) { print "n/a"; exit }
            m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
            printf "%.3f / **%.3f** / %.3f\n", v[1], m, v[n] }'
}
med() { values "$1" | median; }
judge() { # "MIN / **MEDIAN** / MAX" LIMIT
    local m
    m="$(echo "$1" | sed -n 's/.*\*\*\([0-9.]*\)\*\*.*/\1/p')"
    awk -v v="$m" -v l="$2" 'BEGIN { if (v == "") print "n/a"; else print (v + 0 <= l + 0) ? "yes" : "**no**" }'
}
per_exec() { # the added milliseconds per exec, each round: (supervisor - plain) / chain
    paste <(values chain_supervisor) <(values chain_plain) |
        awk -v k="$chain" '{ print ($1 - $2) / k }' | median
}
c_ratio="$(pairs c_supervisor c_plain)" go_ratio="$(pairs go_supervisor go_plain)"
lib_ratio="$(pairs c_library c_plain)" raw_ratio="$(pairs raw_supervisor raw_plain)"
chain_ratio="$(pairs chain_supervisor chain_plain)" start_ratio="$(pairs start_supervisor start_library)"
{
    echo "## The private clock (travel --only, the sandbox)"
    echo
    echo "$rounds rounds (starts: $starts runs), interleaved; each ratio is a round's figure against"\
        "its floor in the same round: min / **median** / max. Reads: $reads per run ($raw_reads raw)."
    echo
    echo "| figure | measured (median) | floor (median) | ratio | target | met? |"
    echo "|---|---|---|---|---|---|"
    echo "| C clock_gettime(CLOCK_REALTIME), supervisor (stand-in vDSO) | $(med c_supervisor) ns | plain read $(med c_plain) ns | $c_ratio | ≤ 1.30 | $(judge "$c_ratio" 1.30) |"
    echo "| Go time.Now (CGO_ENABLED=0), supervisor | $(med go_supervisor) ns | plain read $(med go_plain) ns | $go_ratio | ≤ 1.30 | $(judge "$go_ratio" 1.30) |"
    echo "| C clock_gettime, preload library (the fallback) | $(med c_library) ns | plain read $(med c_plain) ns | $lib_ratio | – | – |"
    echo "| raw syscall(SYS_clock_gettime), supervisor (stops at the tracer) | $(med raw_supervisor) ns | plain raw call $(med raw_plain) ns | $raw_ratio | – | – |"
    echo "| a chain of $chain execs, supervisor | $(med chain_supervisor) ms | plain $(med chain_plain) ms | $chain_ratio | – | – |"
    echo "| … added per exec (supervisor − plain) / $chain | $(per_exec) ms | – | – | ≤ 1.5 ms | $(awk -v v="$(per_exec)" 'BEGIN { print (v <= 1.5) ? "yes" : "**no**" }') |"
    echo "| start of travel … --only -- true, supervisor | $(med start_supervisor) ms | library only $(med start_library) ms | $start_ratio | ≤ 1.0 | $(judge "$start_ratio" 1.0) |"
    echo "| start of plain true, for scale | $(med start_true) ms | – | – | – | – |"
} >"$out/privateclock.md"
cat "$out/privateclock.md"
