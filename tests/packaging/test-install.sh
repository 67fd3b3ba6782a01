#!/usr/bin/env bash
# `cmake --install` into a temporary DESTDIR: every file where a desktop looks for it, a valid
# desktop entry and metainfo naming one application id, the icons in the sizes and the 4-bit
# depth of the window's icon, the larger and the scalable globe, and the metainfo's screenshots.
. "$(dirname "$0")/common.sh"
need desktop-file-validate appstreamcli file identify xmllint

root="$work/root"
stage_install "$root"
cd "$root"

libdir="$(awk -F= '$1 == "CMAKE_INSTALL_LIBDIR:PATH" {print $2}' "$build/CMakeCache.txt")"
expected=(
    usr/bin/jikuvane
    "usr/$libdir/jikuvane/libjikuvane_clockshim.so"
    "usr/$libdir/jikuvane/jikuvane-window.so"
    "usr/$libdir/jikuvane/jikuvane-clock-supervisor"
    "usr/$libdir/jikuvane/jikuvane-clock-standin.so"
    usr/lib/jikuvane/run-sandboxed
    usr/lib/jikuvane/lib.sh
    usr/lib/jikuvane/jikuvane-sandbox-clock
    usr/share/lintian/overrides/jikuvane
    usr/share/bash-completion/completions/jikuvane
    "usr/share/applications/$app_id.desktop"
    "usr/share/metainfo/$app_id.metainfo.xml"
    "usr/share/icons/hicolor/16x16/apps/$app_id.png"
    "usr/share/icons/hicolor/32x32/apps/$app_id.png"
    "usr/share/icons/hicolor/64x64/apps/$app_id.png"
    "usr/share/icons/hicolor/128x128/apps/$app_id.png"
    "usr/share/icons/hicolor/256x256/apps/$app_id.png"
    "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    "usr/share/$app_id/$app_id.ico"
    "usr/share/$app_id/screenshot-home.png"
    "usr/share/$app_id/screenshot-away.png"
    usr/share/jikuvane/translations/jikuvane_en.qm
    usr/share/man/man1/jikuvane.1.gz
    usr/share/man/ja/man1/jikuvane.1.gz
    usr/share/doc/jikuvane/copyright
    usr/share/doc/jikuvane/changelog.gz
)
diff -u <(printf '%s\n' "${expected[@]}" | sort) <(find . -type f -printf '%P\n' | sort) ||
    fail "the installed files are not the expected ones"
for program in usr/bin/jikuvane usr/lib/jikuvane/run-sandboxed usr/lib/jikuvane/jikuvane-sandbox-clock; do
    [ -x "$program" ] || fail "$program is not executable"
done

# travel --only finds the private clock's library where it was installed.
year="$(env -u DISPLAY XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" \
    usr/bin/jikuvane travel 2001-10-13T09:05 --only date +%Y)" ||
    fail "the installed jikuvane travel --only failed"
[ "$year" = 2001 ] || fail "the installed jikuvane travel --only gave COMMAND the year $year"

# The completion offers the commands.
if [ -f /usr/share/bash-completion/bash_completion ]; then
    offered="$(bash -c '. /usr/share/bash-completion/bash_completion
        . usr/share/bash-completion/completions/jikuvane
        COMP_WORDS=(jikuvane st); COMP_CWORD=1; COMP_LINE="jikuvane st"; COMP_POINT=${#COMP_LINE}
        _jikuvane jikuvane st jikuvane; echo "${COMPREPLY[*]}"')"
    [ "$offered" = status ] || fail "the completion offers '$offered' for 'jikuvane st'"
fi

# The desktop entry.
desktop="usr/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
entry() {  # the value of KEY in the [Desktop Entry] group
    awk -v key="$1" -F= '/^\[/ { group = $0 } group == "[Desktop Entry]" && $1 == key {
        sub(/^[^=]*=/, ""); print; found = 1 } END { exit !found }' "$desktop" ||
        fail "$desktop has no $1"
}
[ "$(entry Type)" = Application ] || fail "Type is not Application"
[ "$(entry Exec)" = jikuvane ] || fail "Exec is '$(entry Exec)', not the bare program"
[ "$(entry Icon)" = "$app_id" ] || fail "Icon is '$(entry Icon)', not $app_id"
[ "$(entry Categories)" = "Utility;" ] || fail "Categories is '$(entry Categories)'"
for key in Name Comment; do
    english="$(entry "$key")"
    japanese="$(entry "$key[ja]")"
    [ -n "$english" ] && [ -n "$japanese" ] || fail "$key needs an English and a Japanese text"
    printf '%s' "$japanese" | LC_ALL=C.UTF-8 grep -qP '[\p{Hiragana}\p{Katakana}\p{Han}]' ||
        fail "$key[ja] '$japanese' holds no Japanese"
done

# The metainfo.
metainfo="usr/share/metainfo/$app_id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
has() { grep -qF -- "$1" "$metainfo" || fail "$metainfo lacks $1"; }
has "<id>$app_id</id>"
has "<launchable type=\"desktop-id\">$app_id.desktop</launchable>"
has "<project_license>GPL-3.0-or-later</project_license>"
has '<content_rating type="oars-1.1"'
has '<binary>jikuvane</binary>'
# Each screenshot is a shipped file, of the size the metainfo gives.
shots=0
while read -r width height url; do
    shot="usr/share/$app_id/${url##*/}"
    [ -f "$shot" ] || fail "the screenshot $url is not shipped as $shot"
    [ "$(file -b --mime-type "$shot")" = image/png ] || fail "$shot is no PNG"
    actual="$(identify -format '%wx%h' "$shot")"
    [ "$actual" = "${width}x$height" ] ||
        fail "$shot is $actual, the metainfo says ${width}x$height"
    shots=$((shots + 1))
done < <(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">\(https://[^<]*\)</image>.*|\1 \2 \3|p' "$metainfo")
[ "$shots" = 2 ] || fail "the metainfo names $shots screenshots with their sizes, not 2"
grep -qx 'License: GPL-3.0+' usr/share/doc/jikuvane/copyright ||
    fail "the copyright file names another licence"

# The icons: 4-bit palette PNGs with a transparent entry, and one ICO of two 4 bpp entries.
for size in 16 32; do
    png="usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    [ "$(read_uint be "$png" 0 4)" = $((0x89504e47)) ] || fail "$png is no PNG"
    w="$(read_uint be "$png" 16 4)"
    h="$(read_uint be "$png" 20 4)"
    depth="$(read_uint be "$png" 24 1)"
    type="$(read_uint be "$png" 25 1)"
    [ "$w $h" = "$size $size" ] || fail "$png is ${w}x$h"
    [ "$depth $type" = "4 3" ] || fail "$png has bit depth $depth and colour type $type, not 4-bit palette"
    grep -qa tRNS "$png" || fail "$png has no transparency"
    file -b "$png" | grep -q "^PNG image data, $size x $size, 4-bit colormap" ||
        fail "file(1) reads $png as: $(file -b "$png")"
    identify "$png" >/dev/null || fail "ImageMagick cannot read $png"
done

# The larger globes, drawn from the scalable one: 8-bit RGBA, transparent outside the disc.
for size in 64 128 256; do
    png="usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    file -b "$png" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" ||
        fail "file(1) reads $png as: $(file -b "$png")"
done
svg="usr/share/icons/hicolor/scalable/apps/$app_id.svg"
[ "$(file -b --mime-type "$svg")" = image/svg+xml ] || fail "$svg is no SVG"
xmllint --noout "$svg" || fail "$svg is no well-formed XML"

ico="usr/share/$app_id/$app_id.ico"
[ "$(read_uint le "$ico" 0 2) $(read_uint le "$ico" 2 2)" = "0 1" ] || fail "$ico is no icon file"
[ "$(read_uint le "$ico" 4 2)" = 2 ] || fail "$ico does not hold two images"
sizes=()
for i in 0 1; do
    dir=$((6 + 16 * i))
    size="$(read_uint le "$ico" "$dir" 1)"
    [ "$(read_uint le "$ico" $((dir + 1)) 1)" = "$size" ] || fail "$ico entry $i is not square"
    [ "$(read_uint le "$ico" $((dir + 2)) 1)" = 16 ] || fail "$ico entry $i has no 16 colours"
    [ "$(read_uint le "$ico" $((dir + 6)) 2)" = 4 ] || fail "$ico entry $i is not 4 bpp"
    bytes="$(read_uint le "$ico" $((dir + 8)) 4)"
    at="$(read_uint le "$ico" $((dir + 12)) 4)"
    # BITMAPINFOHEADER: both halves (colours and AND mask) in the height, 4 bits a pixel.
    [ "$(read_uint le "$ico" "$at" 4)" = 40 ] || fail "$ico entry $i has no BITMAPINFOHEADER"
    [ "$(read_uint le "$ico" $((at + 4)) 4)" = "$size" ] || fail "$ico entry $i: width"
    [ "$(read_uint le "$ico" $((at + 8)) 4)" = $((2 * size)) ] || fail "$ico entry $i: height"
    [ "$(read_uint le "$ico" $((at + 14)) 2)" = 4 ] || fail "$ico entry $i: bit count"
    # Header, 16 palette entries, 4 bpp rows and 1 bpp rows, each padded to four bytes.
    row4=$(((size * 4 + 31) / 32 * 4))
    row1=$(((size + 31) / 32 * 4))
    [ "$bytes" = $((40 + 64 + size * (row4 + row1))) ] || fail "$ico entry $i is $bytes bytes"
    sizes+=("$size")
done
[ "${sizes[*]}" = "16 32" ] || fail "$ico holds the sizes ${sizes[*]}, not 16 and 32"
identify "$ico" | grep -c ' ICO ' | grep -qx 2 || fail "ImageMagick does not read two images in $ico"
echo "installed files, desktop entry, metainfo and icons are as a desktop expects"
