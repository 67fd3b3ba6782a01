#!/usr/bin/env bash
# The Debian package: CPack builds it from the install rules with the project's CPack settings,
# its control fields name the libraries the program links and what the desktop path needs, it
# holds what `cmake --install` installs, and lintian finds no error in it.
#
# The package is built from a staged install, as `cpack -G DEB` in the build directory does,
# but without the rebuild of the whole tree that cpack runs first: the tests run after the build.
. "$(dirname "$0")/common.sh"
need cpack dpkg-deb dpkg-shlibdeps lintian

stage="$work/stage"
stage_install "$stage" --strip
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" \
    -D CPACK_INSTALL_CMAKE_PROJECTS= -D "CPACK_INSTALLED_DIRECTORIES=$stage;/" \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$work"/out/jikuvane_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no jikuvane_*.deb"
deb="${debs[0]}"
echo "built ${deb##*/}"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = jikuvane ] || fail "the package is called $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture $(field Architecture)"
depends="$(field Depends)"
echo "Depends: $depends"
echo "Recommends: $(field Recommends)"
# The Qt libraries come from dpkg-shlibdeps, so each one the program or its window's part links
# shows up.
window_part="$(find "$stage" -name jikuvane-window.so | head -n 1)"
[ -n "$window_part" ] || fail "the package lacks the window's part, jikuvane-window.so"
for lib in $(objdump -p "$stage/usr/bin/jikuvane" "$window_part" |
    awk '$1 == "NEEDED" && $2 ~ /^libQt6/ { print $2 }' | sort -u); do
    package="$(dpkg -S "*/$lib" 2>/dev/null | head -n 1 | cut -d: -f1)"
    [ -n "$package" ] || fail "no package holds $lib"
    grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package (for $lib)"
done
grep -q 'libqt6widgets6' <<<"$depends" || fail "Depends lacks the Qt widgets library"
grep -qF 'fonts-ipafont-gothic | fonts-noto-cjk' <<<"$depends" || fail "Depends lacks a Japanese font"
grep -q '\bqt6-translations-l10n\b' <<<"$depends" || fail "Depends lacks Qt's translations"
grep -qF 'polkitd | policykit-1' <<<"$(field Recommends)" || fail "Recommends lacks polkit"

# The package holds what the install puts down, owned by root.
diff -u <(cd "$stage" && find . -type f | sort) \
    <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort) ||
    fail "the package does not hold the installed files"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1; print } END { exit bad }' ||
    fail "files in the package not owned by root"

# Lintian: no errors. Warnings are printed, not failed on.
status=0
lintian --fail-on error --info "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors (exit status $status)"
echo "the package builds and lintian reports no error"
