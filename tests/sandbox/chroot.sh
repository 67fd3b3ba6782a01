#!/usr/bin/env bash
# In a chroot the kernel refuses user namespaces (the sandbox's safety net) to every process,
# root included. A small chroot made here (this system's /usr, /proc, /dev/null and the source tree
# bind-mounted into an empty folder, in a mount namespace of the test's own) shows the refusal
# and that the sandbox's message names the chroot as its cause, and what works instead; outside
# it the same checks find no chroot.
#
#   chroot.sh SOURCE-DIR
set -euo pipefail
# The shells here speak UTF-8 whatever the caller's locale (one that is not there makes them
# warn).
export LC_ALL=C.UTF-8
unset LANGUAGE
source_dir="$(realpath "$1")"
work="$(mktemp -d "${TMPDIR:-/tmp}/jikuvane-chroot.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# What the sandbox says after `unshare -Ur` is refused, run where it is asked: "refused" and
# the message, or "allowed" when the kernel makes the namespace.
cat >"$work/ask.sh" <<'EOF_ASK'
. "$1/scripts/lib.sh"
if unshare -Ur true 2>/dev/null; then echo allowed; else echo refused; fi
if jikuvane_chrooted; then echo chrooted; else echo "not chrooted"; fi
jikuvane_user_namespace_refusal
EOF_ASK

# Making one needs a user namespace of its own, which a chroot does not get: there the test
# cannot run (ctest counts it as skipped).
. "$source_dir/scripts/lib.sh"
if ! unshare -Urm true 2>/dev/null && jikuvane_chrooted; then
    echo "this runs in a chroot already, where no user namespace can be made for the test's own"
    exit 77
fi

root="$work/root"
mkdir -p "$root/usr" "$root/proc" "$root/dev" "$root/tmp" "$root$source_dir" "$root$work"
: >"$root/dev/null"
for link in bin lib lib64 sbin; do
    [ -e "/$link" ] && ln -s "usr/$link" "$root/$link"
done
unshare -Urm bash -c '
    set -e
    root="$1" source_dir="$2" work="$3"
    mount --rbind /usr "$root/usr"
    mount --rbind /proc "$root/proc"
    mount --bind /dev/null "$root/dev/null"
    mount --bind "$source_dir" "$root$source_dir"
    mount --bind "$work" "$root$work"
    chroot "$root" /bin/bash "$work/ask.sh" "$source_dir" >"$work/inside" 2>"$work/inside.err"
    bash "$work/ask.sh" "$source_dir" >"$work/outside" 2>"$work/outside.err"
' _ "$root" "$source_dir" "$work" || fail "the chroot could not be made: $(cat "$work"/inside* 2>/dev/null)"

echo "in the chroot:"
sed 's/^/  /' "$work/inside"
[ "$(sed -n 1p "$work/inside")" = refused ] ||
    fail "the kernel made a user namespace in the chroot: $(cat "$work/inside")"
[ "$(sed -n 2p "$work/inside")" = chrooted ] || fail "the chroot was not recognised"
message="$(sed -n 3p "$work/inside")"
for words in "runs in a chroot" "the kernel refuses user namespaces to a process in a chroot" \
    "outside the chroot" "systemd-nspawn" "unshare -Ur chroot DIR"; do
    grep -qF "$words" <<<"$message" || fail "the message does not say '$words': $message"
done
! grep -q "unprivileged_userns_clone" <<<"$message" ||
    fail "the message points at the kernel's settings: $message"

echo "outside it:"
sed 's/^/  /' "$work/outside"
[ "$(sed -n 1p "$work/outside")" = allowed ] || fail "no user namespace outside the chroot either"
[ "$(sed -n 2p "$work/outside")" = "not chrooted" ] || fail "a chroot was seen outside it"
! grep -q chroot <<<"$(sed -n 3p "$work/outside")" || fail "outside the chroot the message names one"
echo "in a chroot the sandbox names the chroot as the cause, and what works instead"
