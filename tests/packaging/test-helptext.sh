#!/usr/bin/env bash
# The program's --help is where its commands and options are written; the manual pages, the
# README's command-line section and the bash completion's word lists are checked against it,
# both ways: each names every command and option --help lists, in Japanese and in English, and
# none names one that --help lacks.
#   - commands: the words after "jikuvane" in --help's usage lines (travel, status, restore);
#   - options: the dashed words of the usage lines (the separator "--" among them) and of the
#     Options list, short forms included.
# The completion offers the long forms: there the short ones (-h, -v) are not looked for.
. "$(dirname "$0")/common.sh"

jikuvane="$build/jikuvane"
[ -x "$jikuvane" ] || fail "$jikuvane is missing"

# help LANGUAGE-VARIABLES...: jikuvane --help in the sandbox, in the language the variables give.
help() {
    env -u LANGUAGE -u LC_MESSAGES "$@" TZ=Asia/Tokyo \
        "$source_dir/tools/sandbox/run-sandboxed" --library --clock "$work/clock" "$jikuvane" --help ||
        fail "jikuvane --help ($*) ended with $?"
}
help LANG=ja_JP.UTF-8 >"$work/help.ja"
help LANGUAGE=en LANG=en_US.UTF-8 >"$work/help.en"
grep -q '^使い方:' "$work/help.ja" || fail "jikuvane --help in Japanese: no 使い方: line"
grep -q '^Usage:' "$work/help.en" || fail "jikuvane --help with LANGUAGE=en: no Usage: line"

# The usage lines ("  jikuvane ...") of a --help text.
usage_lines() { grep -E '^  jikuvane( |$)' "$1"; }
# Dashed words of standard input: "--" alone, -x and --long (not a dash inside a word).
dashed_words() { grep -oE '(^|[][ (`*|,"])--?([a-z][a-z-]*)?' | sed -E 's/^[^-]*//' | grep -vx -- -; }
# The options of a --help text, one a line, sorted: those of the usage lines and the entries of
# the Options list (the indented lines that begin with a dash, up to the two spaces before
# their description).
help_options() {
    {
        usage_lines "$1" | dashed_words
        grep -E '^  -' "$1" | sed -E 's/^  //; s/  .*//' | tr ', ' '\n\n' | grep -E '^-'
    } | sort -u
}
help_commands() { usage_lines "$1" | awk '$2 ~ /^[a-z]+$/ { print $2 }' | sort -u; }

help_options "$work/help.ja" >"$work/options"
help_commands "$work/help.ja" >"$work/commands"
diff -u "$work/options" <(help_options "$work/help.en") ||
    fail "jikuvane --help lists other options in English than in Japanese"
diff -u "$work/commands" <(help_commands "$work/help.en") ||
    fail "jikuvane --help lists other commands in English than in Japanese"
grep -qx -- --help "$work/options" && grep -qx travel "$work/commands" ||
    fail "the options and commands were not found in jikuvane --help: $(tr '\n' ' ' <"$work/options" "$work/commands")"
long_options() { grep -E -- '^--' "$1"; }
long_options "$work/options" >"$work/long-options"

# compare WHERE WANTED FOUND: FOUND (a sorted list) holds exactly the lines of WANTED.
compare() {
    diff -u --label "jikuvane --help" --label "$1" "$2" "$3" >"$work/diff" || {
        cat "$work/diff" >&2
        fail "$1 and jikuvane --help differ (- only in --help, + only in $1)"
    }
}

# The manual pages: the entries of the commands' and options' sections, and every dashed word
# of the page (its synopsis and text).
# entries PAGE SECTION: the lines after .TP and .TQ in SECTION, roff's \- as -, fonts taken out.
entries() {
    awk -v section="$2" '
        /^\.SH / { inside = (substr($0, 5) == section); next }
        inside && /^\.T[PQ]/ { take = 1; next }
        inside && take { print; take = 0 }' "$1" | sed -E 's/\\-/-/g; s/\\f[BIRP]//g; s/"//g; s/^\.[A-Z]+ //'
}
plain() { sed -E 's/\\-/-/g; s/\\f[BIRP]//g; s/\\\(..//g' "$1"; }
for pair in "jikuvane.1:COMMANDS:OPTIONS" "jikuvane.ja.1:コマンド:オプション"; do
    IFS=: read -r name commands_section options_section <<<"$pair"
    page="$build/packaging/$name"
    [ -f "$page" ] || fail "$page is missing (the build configures it)"
    compare "$name, $commands_section" "$work/commands" \
        <(entries "$page" "$commands_section" | awk '{ print $1 }' | sort -u)
    compare "$name, $options_section" <(grep -vx -- -- "$work/options") \
        <(entries "$page" "$options_section" | tr ', ' '\n\n' | grep -E '^-' | sort -u)
    compare "$name, all of it" "$work/options" <(plain "$page" | dashed_words | sort -u)
done

# The README's "From the command line" section: its commands are those of the example lines
# ("jikuvane WORD" in the sh block), its options every dashed word outside those examples'
# COMMANDs, and in the text only the dashed words in backquotes or bold, which name options
# (a moment like -2001-10-13 and another program's options such as env -i are not this
# program's: those are in backquotes with their program's name).
awk '/^## From the command line$/ { inside = 1; next } inside && /^## / { exit } inside' \
    "$source_dir/README.md" >"$work/readme"
[ -s "$work/readme" ] || fail "README.md has no \"From the command line\" section"
awk '/^```sh$/ { code = 1; next } /^```$/ { code = 0 } code' "$work/readme" |
    sed -E 's/ +#.*//' >"$work/readme-examples"
compare "README.md, the examples' commands" "$work/commands" \
    <(awk '$1 == "jikuvane" && $2 ~ /^[a-z]+$/ { print $2 }' "$work/readme-examples" | sort -u)
# Only what the examples give jikuvane itself: up to the COMMAND it runs.
readme_options() {
    awk '$1 == "jikuvane" { for (i = 2; i <= NF; i++) { if ($(i - 1) == "--") break; print $i } }' \
        "$work/readme-examples" | grep -E '^-'
    grep -oE '`-[-a-z]*`' "$work/readme" | tr -d '`'
    grep -oE '`\[--\]`|\[--\]' "$work/readme" | sed 's/.*\[\(--\)\].*/\1/'
}
compare "README.md, From the command line" "$work/options" <(readme_options | sort -u)

# The completion: every word of its compgen -W lists.
completion="$source_dir/packaging/jikuvane.bash-completion"
grep -oE "compgen -W '[^']*'" "$completion" | sed -E "s/compgen -W '//; s/'$//" | tr ' ' '\n' |
    sed '/^$/d' | sort -u >"$work/completion-words"
compare "jikuvane.bash-completion, the commands" "$work/commands" \
    <(grep -vE '^-' "$work/completion-words")
compare "jikuvane.bash-completion, the options" <(
    long_options "$work/options"
) <(grep -E '^-' "$work/completion-words")
echo "the manual pages, the README and the completion name the commands and options of --help: $(tr '\n' ' ' <"$work/commands")$(tr '\n' ' ' <"$work/options")"
