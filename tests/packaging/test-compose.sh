#!/usr/bin/env bash
# What a software centre gets: `appstreamcli compose` over the staged install, as a distribution
# builds its catalog, must keep the component, with icons cached from the hicolor theme in the
# sizes software centres show (64 and 128 px), the screenshots and their captions, and raise no
# error or warning.
. "$(dirname "$0")/common.sh"
need appstreamcli xmllint identify compare
appstreamcli compose --help >/dev/null 2>&1 ||
    fail "appstreamcli compose is missing (appstream-compose, scripts/packages/test-packaging.txt)"

root="$work/root"
out="$work/out"
stage_install "$root"
status=0
appstreamcli compose --no-net --no-color --origin jikuvane --result-root="$out" \
    --data-dir="$out/data" --icons-dir="$out/icons" --hints-dir="$out/hints" "$root" \
    >"$work/compose.log" 2>&1 || status=$?
cat "$work/compose.log"
[ "$status" -eq 0 ] || fail "appstreamcli compose failed (exit status $status)"

# The hints: the tags raised for the install, each looked up in the explanations above them.
hints="$out/hints/jikuvane.hints.yaml"
[ -f "$hints" ] || fail "compose wrote no hints"
raised="$(awk '
    /^- Tag: / { tag = $3 }
    /^  Severity: / && tag != "" { severity[tag] = $2; tag = "" }
    /^- Unit: / { unit = 1 }
    unit && /^ *- tag: / { print $3, (severity[$3] == "" ? "unknown" : severity[$3]) }
' "$hints")"
[ -z "$raised" ] || echo "hints: $raised"
bad="$(awk '$2 == "error" || $2 == "warning" || $2 == "unknown"' <<<"$raised")"
[ -z "$bad" ] || fail "compose raised: $bad"

catalog="$out/data/jikuvane.xml.gz"
[ -f "$catalog" ] || fail "compose wrote no catalog"
gunzip -c "$catalog" >"$work/catalog.xml"
query() { xmllint --xpath "$1" "$work/catalog.xml" 2>/dev/null || true; }
component="/components/component[id='$app_id']"
[ "$(query "count(/components/component)")" = 1 ] || fail "the catalog holds no single component"
[ "$(query "count($component)")" = 1 ] || fail "the catalog has no component $app_id"
[ "$(query "string($component/@type)")" = desktop-application ] ||
    fail "the component is no desktop-application"
[ "$(query "string($component/icon[@type='stock'])")" = "$app_id" ] ||
    fail "the component names no stock icon $app_id"

# Cached icons in the sizes software centres ask for, each drawn in that size.
for size in 64 128; do
    name="$(query "string($component/icon[@type='cached'][@width='$size'][@height='$size'])")"
    [ -n "$name" ] || fail "the component has no cached ${size}x$size icon"
    icon="$out/icons/${size}x$size/$name"
    [ -f "$icon" ] || fail "the catalog names $icon, which compose did not write"
    [ "$(identify -format '%m %wx%h' "$icon")" = "PNG ${size}x$size" ] ||
        fail "$icon is $(identify -format '%m %wx%h' "$icon")"
    # Compose writes the icon anew; its pixels must be those of the installed one, not of
    # another size scaled.
    installed="$root/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
    differ="$(compare -metric AE "$icon" "$installed" null: 2>&1 || true)"
    [ "$differ" = 0 ] ||
        fail "the cached ${size}x$size icon is not the installed one ($differ pixels differ)"
done

# The screenshots: the window at home and away, both captioned in English and Japanese.
[ "$(query "count($component/screenshots/screenshot)")" = 2 ] ||
    fail "the component does not keep two screenshots"
[ "$(query "string($component/screenshots/screenshot[1]/@type)")" = default ] ||
    fail "the first screenshot is not the default one"
for i in 1 2; do
    shot="$component/screenshots/screenshot[$i]"
    [ -n "$(query "string($shot/caption[not(@xml:lang)])")" ] || fail "screenshot $i: no caption"
    query "string($shot/caption[@xml:lang='ja'])" | LC_ALL=C.UTF-8 grep -qP '\p{Han}' ||
        fail "screenshot $i: no Japanese caption"
    [ -n "$(query "string($shot/image[@type='source'])")" ] || fail "screenshot $i: no image"
done
echo "compose keeps $app_id with its 64 and 128 px icons and two captioned screenshots"
