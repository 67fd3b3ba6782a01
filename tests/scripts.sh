#!/usr/bin/env bash
# What the README's scripts do besides the build itself:
# - scripts/run's build (only the targets it names, in a folder configured as it configures
#   one) makes the translations too, so the program it starts speaks the desktop's language as
#   the one scripts/test builds does. Asked of CMake's own record of the targets (its file API),
#   in a fresh folder, without compiling anything.
# - the packages are installed with debconf's noninteractive frontend also through sudo, which
#   starts its command with a clean environment;
# - systemd-timesyncd, which the tests start, is not installed where another time daemon keeps
#   the machine's clock (apt would remove that one for it).
#
#   scripts.sh SOURCE-DIR
set -euo pipefail
source_dir="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/jikuvane-scripts.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# shellcheck source=../scripts/deps.sh
. "$source_dir/scripts/deps.sh"

echo "scripts/run's targets (${jikuvane_run_targets[*]}) make the translations"
build="$work/build-run"
mkdir -p "$build/.cmake/api/v1/query"
: >"$build/.cmake/api/v1/query/codemodel-v2"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "the configure failed"; }
# Every target that building the given ones builds, by name.
python3 - "$build/.cmake/api/v1/reply" "${jikuvane_run_targets[@]}" >"$work/built" <<'EOF_PY'
import glob, json, os, sys
reply, wanted = sys.argv[1], sys.argv[2:]
targets = {}
for path in glob.glob(os.path.join(reply, "target-*.json")):
    with open(path) as f:
        target = json.load(f)
    targets[target["id"]] = target
by_name = {t["name"]: i for i, t in targets.items()}
missing = [name for name in wanted if name not in by_name]
if missing:
    sys.exit("no such target: " + " ".join(missing))
seen, todo = set(), [by_name[name] for name in wanted]
while todo:
    i = todo.pop()
    if i in seen:
        continue
    seen.add(i)
    todo += [d["id"] for d in targets[i].get("dependencies", [])]
print("\n".join(sorted(targets[i]["name"] for i in seen)))
EOF_PY
grep -qx jikuvane_lrelease "$work/built" ||
    fail "building ${jikuvane_run_targets[*]} does not make the translations; it builds: $(tr '\n' ' ' <"$work/built")"

echo "the packages are installed noninteractively, also through sudo"
# Stand-ins on PATH: an ordinary user (id), nothing installed (dpkg-query), sudo as it starts a
# command by default (env_reset: only what its command line sets, and a fixed PATH), and an
# apt-get that writes down what it was started with.
stubs="$work/bin"
mkdir -p "$stubs"
cat >"$stubs/id" <<'EOF_STUB'
#!/bin/sh
[ "$1" = -u ] && echo 1000 || exec /usr/bin/id "$@"
EOF_STUB
cat >"$stubs/dpkg-query" <<'EOF_STUB'
#!/bin/sh
exit 1
EOF_STUB
cat >"$stubs/sudo" <<EOF_STUB
#!/bin/sh
exec env -i PATH="$stubs:/usr/bin:/bin" APT_LOG="$work/apt.log" "\$@"
EOF_STUB
cat >"$stubs/apt-get" <<'EOF_STUB'
#!/bin/sh
echo "DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} $*" >>"$APT_LOG"
EOF_STUB
chmod +x "$stubs"/*
PATH="$stubs:$PATH" DEBIAN_FRONTEND=noninteractive jikuvane_install_missing jikuvane-no-such-package \
    >/dev/null
grep -q '^DEBIAN_FRONTEND=noninteractive install .*jikuvane-no-such-package' "$work/apt.log" ||
    fail "apt-get install ran without the noninteractive frontend: $(cat "$work/apt.log")"

echo "systemd-timesyncd is left out where another time daemon is installed"
cat >"$stubs/dpkg-query" <<'EOF_STUB'
#!/bin/sh
# Nothing of the list installed; among all packages, chrony keeps the clock.
[ "$2" = '${Status}\n' ] && exit 1
echo "chrony install ok installed time-daemon"
echo "bash install ok installed "
EOF_STUB
: >"$work/apt.log"
PATH="$stubs:$PATH" jikuvane_install_missing jikuvane-no-such-package systemd-timesyncd >"$work/out"
grep -q 'install .*jikuvane-no-such-package' "$work/apt.log" ||
    fail "the other packages were not installed: $(cat "$work/apt.log")"
! grep -q 'systemd-timesyncd' "$work/apt.log" ||
    fail "systemd-timesyncd was installed beside chrony: $(cat "$work/apt.log")"
grep -q 'not installing systemd-timesyncd.*(chrony)' "$work/out" ||
    fail "nothing said why systemd-timesyncd was left out: $(cat "$work/out")"
# Where no other time daemon is installed it is installed as any other package.
sed -i '/chrony/d' "$stubs/dpkg-query"
: >"$work/apt.log"
PATH="$stubs:$PATH" jikuvane_install_missing systemd-timesyncd >/dev/null
grep -q 'install .*systemd-timesyncd' "$work/apt.log" ||
    fail "systemd-timesyncd was not installed on a machine without a time daemon"
echo "scripts/run builds the translations, apt-get never asks, and no time daemon is replaced"
