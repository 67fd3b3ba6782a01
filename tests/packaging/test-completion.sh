#!/usr/bin/env bash
# The installed bash completion in a real interactive bash with bash-completion, which loads it
# on demand as on a user's machine: keys are typed into a terminal, Tab among them, and the line
# is run, so what is checked is the command line the user ends up with. The moments contain
# ":", at which readline splits words. The shell runs on a sandbox clock at
# 2001-10-13 09:05:00 (Asia/Tokyo), so the moment that the completion offers is known.
. "$(dirname "$0")/common.sh"
need python3 realpath
completion=/usr/share/bash-completion/bash_completion
[ -f "$completion" ] || fail "bash-completion is missing (scripts/packages/test-packaging.txt)"

stage="$work/stage"
stage_install "$stage"
[ -f "$stage/usr/share/bash-completion/completions/jikuvane" ] || fail "the completion is not installed"

# The shell: bash-completion as a user's ~/.bashrc loads it, jikuvane a function that writes
# down the words it was given, one a line, and on PATH only the commands the cases name, so
# that "dat" has one completion: date.
mkdir -p "$work/bin" "$work/home"
ln -s "$(command -v date)" "$work/bin/date"
cat >"$work/bashrc" <<EOF_RC
. $completion
bind 'set bell-style none'
PATH="$work/bin"
jikuvane() { printf '%s\n' "\$@" >"$work/words"; }
PS1='READY\$ '
EOF_RC

export TZ=Asia/Tokyo
clock="$work/clock"
moment="$(date -d '2001-10-13 09:05:00' +%s)"
"$build/jikuvane-sandbox-clock" set-offset "$clock" \
    "$((moment * 1000000 - $("$build/jikuvane-sandbox-clock" real)))" >/dev/null

# type KEYS: the words that jikuvane got after KEYS were typed into the shell (\t is Tab).
type_keys() {
    rm -f "$work/words"
    env -i PATH="$PATH" HOME="$work/home" TERM=dumb INPUTRC=/dev/null TZ="$TZ" \
        XDG_DATA_HOME="$stage/usr/share" XDG_RUNTIME_DIR="$work" \
        "$(command -v python3)" - "$source_dir/tools/sandbox/run-sandboxed" "$clock" "$(command -v bash)" \
        "$work/bashrc" "$work/words" "$1" <<'EOF_PY'
import os, pty, select, sys, time
runner, clock, bash, rc, words, keys = sys.argv[1:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(runner, [runner, "--keep-folders", "--clock", clock, bash, "--noprofile", "--rcfile", rc, "-i"])
seen = b""
def read_until(pred, seconds):
    global seen
    end = time.monotonic() + seconds
    while not pred() and time.monotonic() < end:
        if select.select([fd], [], [], 0.05)[0]:
            try:
                seen += os.read(fd, 4096)
            except OSError:
                break
read_until(lambda: b"READY$ " in seen, 10)
os.write(fd, keys.encode().replace(b"\\t", b"\t") + b"\n")
read_until(lambda: os.path.exists(words) and os.path.getsize(words) > 0, 10)
read_until(lambda: seen.count(b"READY$ ") >= 2, 2)
os.write(fd, b"exit\n")
read_until(lambda: False, 0.2)
os.kill(pid, 9)
os.waitpid(pid, 0)
if not os.path.exists(words):
    sys.stderr.write("the shell showed: %r\n" % seen.decode(errors="replace")[-400:])
EOF_PY
    [ -f "$work/words" ] && tr '\n' '|' <"$work/words"
}

# keys typed # the words jikuvane gets, each followed by "|"
wrong=0
while IFS='#' read -r keys expected; do
    got="$(type_keys "$keys")" || true
    if [ "$got" = "$expected" ]; then
        echo "  $keys  ->  $got"
    else
        echo "  $keys  ->  $got   WRONG, expected $expected" >&2
        wrong=$((wrong + 1))
    fi
done <<'CASES'
jikuvane st\t#status|
jikuvane travel 2001-10-13T09:05 --o\t#travel|2001-10-13T09:05|--only|
jikuvane travel 2001-10-13T09:05 --only dat\t#travel|2001-10-13T09:05|--only|date|
jikuvane travel 2001-10-13T09:05 --only --st\t#travel|2001-10-13T09:05|--only|--strict|
jikuvane travel 2001-10-13T09:05 --only --strict dat\t#travel|2001-10-13T09:05|--only|--strict|date|
jikuvane travel 2001-10-13T09:05 -- dat\t#travel|2001-10-13T09:05|--|date|
jikuvane travel '2001-10-13 09:05' --o\t#travel|2001-10-13 09:05|--only|
jikuvane travel 2001-10-13T09:05:30 --only dat\t#travel|2001-10-13T09:05:30|--only|date|
jikuvane travel 2001-10-13T09:\t#travel|2001-10-13T09:05|
jikuvane travel 200\t#travel|2001-10-13T09:05|
CASES
[ "$wrong" = 0 ] || fail "$wrong of the typed lines did not complete as they should"
echo "the completion completes the words a user types, also after a moment with ':'"
