#!/usr/bin/env bash
# The Debian package as the README builds it (packaging/build-deb: Release, for /usr, with
# Debian's hardening flags). Where this build folder is configured so itself (scripts/test's
# under CI), build-deb --from packs it, the very program the other tests ran, without compiling
# it again; otherwise build-deb builds a folder of its own beside this one, so that a later run
# builds only what changed:
# - its control fields name the libraries the program links and what the window needs, and
#   suggest, not recommend, what only a desktop has (systemd's timedated, polkit): installed
#   with its Recommends where nothing is installed yet, apt brings no time service (asked of
#   apt's own resolver, with an empty package state and this machine's package lists);
# - it has no maintainer scripts, holds what `cmake --install` of that folder installs, owned by
#   root, and the installed sandbox and `travel --only` find the installed library;
# - lintian --pedantic --display-info reports nothing that packaging/jikuvane.lintian-overrides
#   does not explain.
. "$(dirname "$0")/common.sh"
need dpkg-deb dpkg-shlibdeps dpkg-buildflags lintian apt-get objdump

deb_build="$build/packaging/deb"
# The folder the package is packed from: this one, or build-deb's own.
tree="$build"
status=0
"$source_dir/packaging/build-deb" --from "$tree" "$deb_build" >"$work/build-deb.log" 2>&1 || status=$?
if [ "$status" -eq 3 ]; then
    echo "$(tail -n 1 "$work/build-deb.log"); building the package's own folder"
    tree="$deb_build" status=0
    CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}" \
        "$source_dir/packaging/build-deb" "$deb_build" >"$work/build-deb.log" 2>&1 || status=$?
fi
[ "$status" -eq 0 ] || { cat "$work/build-deb.log" >&2; fail "packaging/build-deb failed"; }
deb="$(tail -n 1 "$work/build-deb.log")"
[ -f "$deb" ] && [[ "$deb" == "$deb_build"/jikuvane_*.deb ]] || fail "build-deb wrote no package: $(cat "$work/build-deb.log")"
if [ "$tree" = "$build" ]; then echo "packed ${deb##*/} from this build folder"; else echo "built ${deb##*/}"; fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = jikuvane ] || fail "the package is called $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture $(field Architecture)"
depends="$(field Depends)"
echo "Depends: $depends"
echo "Recommends: $(field Recommends)"
echo "Suggests: $(field Suggests)"
root="$work/root"
dpkg-deb -x "$deb" "$root"
# The Qt libraries come from dpkg-shlibdeps, so each one the program or its window's part links
# shows up.
window_part="$(find "$root" -name jikuvane-window.so | head -n 1)"
[ -n "$window_part" ] || fail "the package lacks the window's part, jikuvane-window.so"
for lib in $(objdump -p "$root/usr/bin/jikuvane" "$window_part" |
    awk '$1 == "NEEDED" && $2 ~ /^libQt6/ { print $2 }' | sort -u); do
    package="$(dpkg -S "*/$lib" 2>/dev/null | head -n 1 | cut -d: -f1)"
    [ -n "$package" ] || fail "no package holds $lib"
    grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package (for $lib)"
done
grep -q 'libqt6widgets6' <<<"$depends" || fail "Depends lacks the Qt widgets library"
grep -qF 'fonts-ipafont-gothic | fonts-noto-cjk' <<<"$depends" || fail "Depends lacks a Japanese font"
grep -q '\bqt6-translations-l10n\b' <<<"$depends" || fail "Depends lacks Qt's translations"
grep -q '\bqt6-qpa-plugins\b' <<<"$depends" || fail "Depends lacks Qt's platform plugins (the window's X11)"
[ "$(field Suggests)" = "systemd, polkitd" ] || fail "Suggests is '$(field Suggests)', not timedated's systemd and polkitd"
for package in systemd polkitd policykit-1 systemd-timesyncd; do
    ! grep -q "\b$package\b" <<<"$depends, $(field Recommends)" ||
        fail "$package is in Depends or Recommends"
done

# Installed with its Recommends on a machine without a time service: apt's resolver, in a
# state of its own where nothing is installed, with the package lists of this machine. Debian's
# Qt brings GTK's platform theme through its own Recommends, and through GTK's desktop services
# systemd, with systemd-timesyncd, for every Qt program alike; so the packages that this one
# brings are compared with what a bare program of the same Qt libraries brings: it may add no
# time service, no systemd and no polkit to them.
if ! compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null; then
    fail "no package lists for apt's resolver (apt-get update)"
fi
mkdir -p "$work/apt/cache"
: >"$work/apt/status"
# brought FILE PACKAGE...: the packages apt would install for PACKAGE... with their Recommends.
brought() {
    local out="$1"
    shift
    apt-get -s -o Dir::State::status="$work/apt/status" -o Dir::Cache="$work/apt/cache" \
        -o Debug::NoLocking=1 -o APT::Install-Recommends=true install "$@" >"$out.log" 2>&1 ||
        { cat "$out.log" >&2; fail "apt cannot install $* with its dependencies"; }
    awk '$1 == "Inst" { print $2 }' "$out.log" | sort >"$out"
}
qt_libraries=()
for lib in $(objdump -p "$root/usr/bin/jikuvane" "$window_part" |
    awk '$1 == "NEEDED" && $2 ~ /^libQt6/ { print $2 }' | sort -u); do
    qt_libraries+=("$(dpkg -S "*/$lib" 2>/dev/null | head -n 1 | cut -d: -f1)")
done
brought "$work/with-qt" "${qt_libraries[@]}"
brought "$work/with-jikuvane" "$deb"
grep -qx jikuvane "$work/with-jikuvane" || fail "apt would not install jikuvane"
grep -qx qt6-qpa-plugins "$work/with-jikuvane" || fail "apt would not install Qt's platform plugins"
comm -13 "$work/with-qt" "$work/with-jikuvane" >"$work/added"
for package in systemd-timesyncd systemd polkitd chrony ntp ntpsec openntpd; do
    ! grep -qx "$package" "$work/added" ||
        fail "installed with its Recommends the package brings $package, which Qt (${qt_libraries[*]}) does not"
done
echo "with its Recommends apt installs $(wc -l <"$work/with-jikuvane") packages; beyond what the Qt" \
    "libraries bring: $(tr '\n' ' ' <"$work/added")"

# No maintainer scripts: nothing to run at install (the library lives in a private folder and
# needs no ldconfig).
dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort >"$work/control"
diff -u <(printf '%s\n' control md5sums) "$work/control" || fail "the package has maintainer scripts"

# The package holds what the install puts down, owned by root.
stage="$work/stage"
DESTDIR="$stage" cmake --install "$tree" --component jikuvane --strip >/dev/null
diff -u <(cd "$stage" && find . -type f | sort) \
    <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort) ||
    fail "the package does not hold the installed files"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1; print } END { exit bad }' ||
    fail "files in the package not owned by root"

# The installed sandbox, from the unpacked package: run-sandboxed finds the library that the
# package installs (in the architecture's folder) and the clock tool moves its clock.
sandbox="$root/usr/lib/jikuvane"
for file in run-sandboxed jikuvane-sandbox-clock; do
    [ -x "$sandbox/$file" ] || fail "the package has no /usr/lib/jikuvane/$file"
done
moment="$(TZ=UTC date -d '2001-10-13 00:05:00' +%s)"
"$sandbox/jikuvane-sandbox-clock" set-offset "$work/clock" \
    "$((moment * 1000000 - $("$sandbox/jikuvane-sandbox-clock" real)))" >/dev/null
year="$(env -u JIKUVANE_CLOCKSHIM TZ=UTC "$sandbox/run-sandboxed" --clock "$work/clock" date +%Y)" ||
    fail "the installed run-sandboxed failed"
[ "$year" = 2001 ] || fail "the installed run-sandboxed gave date the year $year"
"$sandbox/run-sandboxed" --help | grep -q 'Usage: run-sandboxed' || fail "the installed run-sandboxed has no --help"
year="$(env -u DISPLAY XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" \
    "$root/usr/bin/jikuvane" travel 2001-10-13T09:05 --only date +%Y)" ||
    fail "the installed jikuvane travel --only failed"
[ "$year" = 2001 ] || fail "the installed jikuvane travel --only gave COMMAND the year $year"
echo "the installed sandbox and travel --only find the installed library"

# Lintian, as a distribution's reviewer runs it: nothing left but what the overrides explain.
status=0
lintian --pedantic --display-info --fail-on error,warning,info,pedantic \
    "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports more than the overrides explain (exit status $status)"
! grep -q '^[EWIPX]: ' "$work/lintian.log" || fail "lintian reports tags that no override explains"
echo "the package builds, and lintian finds nothing that packaging/jikuvane.lintian-overrides does not explain"
