# Debian packages the project needs; sourced by scripts/run and scripts/test.
# Installs whatever of the given list is missing (apt-get, with sudo when not root).
jikuvane_build_packages=(cmake g++ make qt6-base-dev fonts-ipafont-gothic)
jikuvane_test_packages=(xvfb xauth xdotool x11-utils imagemagick dbus python3-dbusmock
                        libbenchmark-dev)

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
