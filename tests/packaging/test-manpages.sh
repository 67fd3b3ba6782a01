#!/usr/bin/env bash
# The manual pages as the build configures them: man and troff render both, at several widths,
# without a warning (the Japanese page needs no escapes: man-db and groff -k read it as UTF-8),
# and the Japanese page also as man renders it once installed; both have the sections EXIT
# STATUS, ENVIRONMENT and FILES, and the Japanese page names the same variables and files as the
# English one.
. "$(dirname "$0")/common.sh"
need man groff preconv

english="$build/packaging/jikuvane.1"
japanese="$build/packaging/jikuvane.ja.1"
for page in "$english" "$japanese"; do
    [ -f "$page" ] || fail "$page is missing (the build configures it)"
done

# render PAGE WIDTH: the page as man shows it, as plain text (bold and underline, which grotty
# writes by overstriking, taken out); troff's and man's warnings in $work/warnings. Every step
# reads and writes UTF-8 whatever the caller's locale: in the C locale sed's "." is one byte,
# and a bold Japanese character (three bytes, a backspace, three bytes) would lose a byte instead
# of its first copy.
render() {
    LC_ALL=C.UTF-8 MANWIDTH="$2" man --warnings -E UTF-8 -l -Tutf8 -Z "$1" \
        2>"$work/warnings" | LC_ALL=C.UTF-8 grotty -c 2>>"$work/warnings" |
        LC_ALL=C.UTF-8 sed -e 's/.\x08//g'
    LC_ALL=C.UTF-8 groff -k -ww -man -Tutf8 -rLL="$2"n "$1" 2>>"$work/warnings" >/dev/null
}

for page in "$english" "$japanese"; do
    for width in 60 80 100 132; do
        render "$page" "$width" >"$work/page.txt"
        if [ -s "$work/warnings" ]; then
            cat "$work/warnings" >&2
            fail "${page##*/} at $width columns: warnings"
        fi
        grep -q '^JIKUVANE(1) ' "$work/page.txt" || fail "${page##*/} at $width columns: no JIKUVANE(1) header"
        ! grep -q '@[A-Z_]*@' "$work/page.txt" || fail "${page##*/}: a placeholder the build did not fill"
    done
done

# Installed under man/ja/man1, the page is taken for a Japanese one and troff breaks its lines
# the Japanese way, as man shows it to users and lintian renders it: the rendering ends at
# every width (an ASCII word joined to the next by Japanese punctuation once made troff loop).
mkdir -p "$work/man/ja/man1"
gzip -c "$japanese" >"$work/man/ja/man1/jikuvane.1.gz"
for width in 50 60 80 100 120 132; do
    status=0
    (cd "$work/man/ja" && env -i PATH="$PATH" LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH="$width" \
        timeout 20 man --warnings -E UTF-8 -l -Tutf8 -Z "$work/man/ja/man1/jikuvane.1.gz" \
        </dev/null >/dev/null 2>&1) || status=$?
    [ "$status" = 0 ] || fail "jikuvane.ja.1 installed, at $width columns: man ended with $status (124: it did not end)"
done

# The headings of a rendered page: the lines that start in the first column.
headings() { render "$1" 80 | grep -E '^[^ ]' | sed 1d | sed '$d'; }
# The same headings whatever locale the caller has, a minimal system's (none), C, and the
# UTF-8 ones (en_US.UTF-8 need not exist: then the C library falls back to C).
for caller in unset C C.UTF-8 ja_JP.UTF-8 en_US.UTF-8; do
    if [ "$caller" = unset ]; then
        locale=(env -u LANG -u LC_ALL -u LANGUAGE)
    else
        locale=(env LANG="$caller" LC_ALL="$caller" LANGUAGE="${caller%%.*}")
    fi
    export -f render headings
    export work
    for heading in "EXIT STATUS" "ENVIRONMENT" "FILES"; do
        "${locale[@]}" bash -c 'headings "$1"' _ "$english" | LC_ALL=C.UTF-8 grep -qx "$heading" ||
            fail "jikuvane.1 has no $heading section (caller's locale: $caller)"
    done
    for heading in "終了ステータス" "環境変数" "ファイル"; do
        "${locale[@]}" bash -c 'headings "$1"' _ "$japanese" | LC_ALL=C.UTF-8 grep -qx "$heading" ||
            fail "jikuvane.ja.1 has no $heading section (caller's locale: $caller)"
    done
done

# tags PAGE SECTION: the entries (the lines after .TP and .TQ) of one section of a page source.
tags() {
    awk -v section="$2" '
        /^\.SH / { inside = (substr($0, 5) == section); next }
        inside && /^\.T[PQ]/ { take = 1; next }
        inside && take { print; take = 0 }' "$1"
}
for pair in "EXIT STATUS:終了ステータス" "ENVIRONMENT:環境変数" "FILES:ファイル"; do
    en="${pair%%:*}" ja="${pair#*:}"
    [ -n "$(tags "$english" "$en")" ] || fail "jikuvane.1: no entries under $en"
    diff -u <(tags "$english" "$en") <(tags "$japanese" "$ja") ||
        fail "the Japanese page's $ja does not list what the English page's $en lists"
done
echo "both manual pages render without warnings and list the same exit statuses, variables and files"
