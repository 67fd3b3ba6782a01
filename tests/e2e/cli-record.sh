#!/usr/bin/env bash
# The journey record on the command line when something is wrong with it: a store that cannot
# be read is "unknown", never "home"; a file that was not read whole is never written over; each
# message says what was done; a record that cannot be removed does not hold later journeys away;
# a record that somebody else could have written is never acted on.
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
e2e_setup
. "$(dirname "${BASH_SOURCE[0]}")/cli-harness.sh"

folder="$XDG_CONFIG_HOME/Jikuvane"
# Root in the test's user namespace reads and writes past file modes; without these two rights
# it meets them as any user does.
no_override=(setpriv --inh-caps=-dac_override,-dac_read_search
    --bounding-set=-dac_override,-dac_read_search)
command -v setpriv >/dev/null || e2e_fail "setpriv (util-linux) is missing"

e2e_say "a store that cannot be read: status and restore say so (70), name the file, touch nothing"
# how the store is spoiled | how it is mended
while IFS='|' read -r name spoil mend; do
    cli_leave_away
    cp "$E2E_INI" "$E2E_TMP/saved.ini"
    eval "$spoil"
    for command in status restore travel; do
        CLI_WRAP=("${no_override[@]}")
        if [ "$command" = travel ]; then cli travel 2005-01-01T00:00 true; else cli "$command"; fi
        CLI_WRAP=()
        cli_expect 70 "$command with $name"
        cli_expect_error_line "$command with $name"
        grep -qF "$E2E_INI" "$E2E_TMP/err" || e2e_fail "$command with $name does not name the file: $(cat "$E2E_TMP/err")"
        ! grep -q '時計は戻っています' "$E2E_TMP/out" "$E2E_TMP/err" ||
            e2e_fail "$command with $name says the clock is home"
        cli_expect_still_away "$command with $name"
    done
    e2e_say "  $name: $(cat "$E2E_TMP/err")"
    eval "$mend"
    cmp -s "$E2E_INI" "$E2E_TMP/saved.ini" || e2e_fail "$name: the settings file changed"
    cli restore
    cli_expect 0 "restore after $name was mended"
    e2e_expect_home 5000
done <<'TABLE'
the file at mode 000|chmod 000 "$E2E_INI"|chmod 600 "$E2E_INI"
the folder at mode 000|chmod 000 "$folder"|chmod 700 "$folder"
the file a symbolic link|mv "$E2E_INI" "$E2E_TMP/real.ini"; ln -s "$E2E_TMP/real.ini" "$E2E_INI"|rm "$E2E_INI"; mv "$E2E_TMP/real.ini" "$E2E_INI"
TABLE

e2e_say "a file that Qt cannot read as settings is left as it is by a refused travel"
"$JIKUVANE_CLOCK_TOOL" set-offset "$E2E_CLOCK" 0
mkdir -p "$folder"
printf '[Basyo]\nlast_X=1500\nlast_Y=900\nthis line is no setting\n' >"$E2E_INI"
cp "$E2E_INI" "$E2E_TMP/saved.ini"
rm -f "$E2E_TMP/ran"
cli travel 2001-10-13T09:05 touch "$E2E_TMP/ran"
cmp -s "$E2E_INI" "$E2E_TMP/saved.ini" || e2e_fail "the refused travel rewrote the settings file: $(cat "$E2E_INI")"
cli_expect 70 "travel with an unreadable settings file"
cli_expect_error_line "travel with an unreadable settings file"
[ ! -e "$E2E_TMP/ran" ] || e2e_fail "COMMAND ran"
[ "$(e2e_offset_usec)" = 0 ] || e2e_fail "the refused travel moved the clock"
e2e_say "  $(cat "$E2E_TMP/err")"
# Through a symbolic link: neither the link nor what it names is written.
mv "$E2E_INI" "$E2E_TMP/target.ini"
ln -s "$E2E_TMP/target.ini" "$E2E_INI"
printf '[Basyo]\nlast_X=1500\n' >"$E2E_TMP/target.ini"
cp "$E2E_TMP/target.ini" "$E2E_TMP/saved.ini"
cli travel 2001-10-13T09:05 touch "$E2E_TMP/ran"
cmp -s "$E2E_TMP/target.ini" "$E2E_TMP/saved.ini" || e2e_fail "the travel wrote through the link"
cli_expect 70 "travel with the settings file a symbolic link"
[ -L "$E2E_INI" ] || e2e_fail "the link was replaced"
[ ! -e "$E2E_TMP/ran" ] && [ "$(e2e_offset_usec)" = 0 ] || e2e_fail "the travel went ahead"
rm "$E2E_INI" "$E2E_TMP/target.ini"

e2e_say "a damaged record: each command says what it did, and only restore removes it"
cli_leave_away
sed -i 's/^real_at_change_usec=.*/real_at_change_usec=gestern/' "$E2E_INI"
cp "$E2E_INI" "$E2E_TMP/saved.ini"
cli status
cli_expect 70 "status with a damaged record"
cli_expect_error_line "status with a damaged record"
! grep -q '削除しました' "$E2E_TMP/err" || e2e_fail "status says it removed the record: $(cat "$E2E_TMP/err")"
grep -q 'jikuvane restore' "$E2E_TMP/err" || e2e_fail "status does not say how to remove it: $(cat "$E2E_TMP/err")"
cmp -s "$E2E_INI" "$E2E_TMP/saved.ini" || e2e_fail "status changed the record"
e2e_say "  status: $(cat "$E2E_TMP/err")"
cli travel 2005-01-01T00:00 true
cli_expect 75 "travel with a damaged record"
cli_expect_error_line "travel with a damaged record"
! grep -q '削除しました' "$E2E_TMP/err" || e2e_fail "travel says it removed the record: $(cat "$E2E_TMP/err")"
cmp -s "$E2E_INI" "$E2E_TMP/saved.ini" || e2e_fail "travel changed the record"
cli_expect_still_away "travel with a damaged record"
e2e_say "  travel: $(cat "$E2E_TMP/err")"
cli restore
cli_expect 70 "restore of a damaged record"
grep -q '削除しました' "$E2E_TMP/err" || e2e_fail "restore does not say it removed the record: $(cat "$E2E_TMP/err")"
cli_expect_no_journey "restore of a damaged record"
cli_expect_still_away "restore of a damaged record"
e2e_say "  restore: $(cat "$E2E_TMP/err")"

e2e_say "a record that cannot be removed: restore says it stays (70); it holds nothing away after"
"$JIKUVANE_CLOCK_TOOL" set-offset "$E2E_CLOCK" 0
cli_leave_away
chmod 555 "$folder"
CLI_WRAP=("${no_override[@]}")
cli restore
cli_expect 70 "restore into a read-only folder"
grep -q '記録' "$E2E_TMP/err" || e2e_fail "restore does not say that the record stays: $(cat "$E2E_TMP/err")"
e2e_expect_home 5000
[ "$(e2e_section_size Journey)" != 0 ] || e2e_fail "the record went from a read-only folder"
e2e_say "  restore: $(cat "$E2E_TMP/err")"
cli status
cli_expect 0 "status with the clock home and the record left"
grep -q '^時計は戻っています' "$E2E_TMP/out" || e2e_fail "status says $(cat "$E2E_TMP/out")"
CLI_WRAP=()
chmod 755 "$folder"
cli travel 2001-10-13T09:05 date +%Y
cli_expect 0 "travel after a restore whose record stayed"
[ "$(cat "$E2E_TMP/out")" = 2001 ] || e2e_fail "COMMAND read $(cat "$E2E_TMP/out")"
e2e_expect_home 5000
cli_expect_no_journey "travel after a restore whose record stayed"

e2e_say "a record that somebody else could have written is never acted on"
# what is opened to others | how it is closed again
while IFS='|' read -r name open close; do
    cli_leave_away
    eval "$open"
    for command in restore status; do
        cli "$command"
        cli_expect 70 "$command with $name"
        grep -qF "$E2E_INI" "$E2E_TMP/err" || e2e_fail "$command with $name does not name the file: $(cat "$E2E_TMP/err")"
        cli_expect_still_away "$command with $name"
    done
    [ "$(e2e_section_size Journey)" != 0 ] || e2e_fail "$name: the record went"
    e2e_say "  $name: $(cat "$E2E_TMP/err")"
    eval "$close"
    cli restore
    cli_expect 0 "restore once $name is closed"
    e2e_expect_home 5000
done <<'TABLE'
the file writable by all|chmod 666 "$E2E_INI"|chmod 600 "$E2E_INI"
the folder writable by all|chmod 777 "$folder"|chmod 700 "$folder"
TABLE

e2e_say "PASS"
