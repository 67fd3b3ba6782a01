# Helpers of the packaging tests: sourced by the test scripts, which run as
#   SCRIPT BUILD-DIR SOURCE-DIR APP-ID
set -euo pipefail
# The tools read and write UTF-8 whatever the caller's locale: one that is not there (LANG=
# en_US.UTF-8 where it was never generated) makes bash and perl warn, and lintian fail.
export LC_ALL=C.UTF-8
unset LANGUAGE

build="$1"
source_dir="$2"
app_id="$3"

work="$(mktemp -d "${TMPDIR:-/tmp}/jikuvane-packaging.XXXXXX")"
cleanup_steps=()
cleanup() {
    local step
    for step in "${cleanup_steps[@]}"; do eval "$step" || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is missing (scripts/packages/test-packaging.txt)"
    done
}

# Installs what the package holds into DIR, prefix /usr, as a package build would.
stage_install() {
    local dir="$1"
    shift
    DESTDIR="$dir" cmake --install "$build" --component jikuvane --prefix /usr "$@" >/dev/null
}

# Unsigned integers from a file: big-endian (be) or little-endian (le), N bytes at OFFSET.
read_uint() {
    local order="$1" file="$2" offset="$3" size="$4" bytes value=0 i
    read -r -a bytes < <(od -An -v -tu1 -j "$offset" -N "$size" "$file")
    [ "${#bytes[@]}" -eq "$size" ] || fail "$file: only ${#bytes[@]} of $size bytes at $offset"
    if [ "$order" = be ]; then
        for ((i = 0; i < size; i++)); do value=$((value * 256 + bytes[i])); done
    else
        for ((i = size - 1; i >= 0; i--)); do value=$((value * 256 + bytes[i])); done
    fi
    echo "$value"
}
