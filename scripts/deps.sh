# Debian packages the project needs; sourced by scripts/run and scripts/test.
# Installs whatever of the given list is missing (apt-get, with sudo when not root).
# The lists live in scripts/packages/: build.txt for building and running, test-*.txt for the
# tests, benchmarks and packaging checks (one package a line, # starts a comment).
jikuvane_packages() {
    sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$@" 2>/dev/null
}
mapfile -t jikuvane_build_packages < <(cd "$(dirname "${BASH_SOURCE[0]}")/packages" && jikuvane_packages build.txt)
mapfile -t jikuvane_test_packages < <(cd "$(dirname "${BASH_SOURCE[0]}")/packages" && jikuvane_packages test-*.txt)

jikuvane_install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing Debian packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jikuvane_configure_build() {
    local root="$1"
    shift
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$root/build" -j"$(nproc)"
}
