# Debian packages the project needs; sourced by scripts/run and scripts/test.
# Installs whatever of the given list is missing (apt-get, with sudo when not root).
# The lists live in scripts/packages/: build.txt for building and running, test-*.txt for the
# tests, benchmarks and packaging checks (one package a line, # starts a comment).
jikuvane_packages() {
    sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$@" 2>/dev/null
}
mapfile -t jikuvane_build_packages < <(cd "$(dirname "${BASH_SOURCE[0]}")/packages" && jikuvane_packages build.txt)
mapfile -t jikuvane_test_packages < <(cd "$(dirname "${BASH_SOURCE[0]}")/packages" && jikuvane_packages test-*.txt)
# What scripts/run builds: the program (with its translations) and the sandbox clock.
jikuvane_run_targets=(jikuvane jikuvane_clockshim jikuvane-sandbox-clock)

jikuvane_install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
            missing+=("$p")
    done
    # systemd-timesyncd conflicts with every other time daemon (chrony, ntpsec, openntpd): apt
    # would remove the machine's own to install it. Where another one runs the clock, the test
    # that needs timesyncd says so and is skipped instead.
    local other_daemon
    other_daemon="$(dpkg-query -W -f='${Package} ${Status} ${Provides}\n' 2>/dev/null |
        awk '$1 != "systemd-timesyncd" && / install ok installed/ && /time-daemon/ { print $1 }')" ||
        true
    if [ -n "$other_daemon" ] && [[ " ${missing[*]} " == *" systemd-timesyncd "* ]]; then
        echo "not installing systemd-timesyncd: it would replace this machine's time daemon" \
            "($other_daemon); its test is skipped"
        local kept=()
        for p in "${missing[@]}"; do [ "$p" = systemd-timesyncd ] || kept+=("$p"); done
        missing=("${kept[@]}")
    fi
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing Debian packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    # sudo starts apt-get with a clean environment: the frontend goes on its command line.
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# jikuvane_configure_build ROOT [CMAKE-ARGS...]: configures and builds everything, the tests and
# benchmarks too, in ROOT/build (scripts/test).
jikuvane_configure_build() {
    local root="$1"
    shift
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$root/build" -j"$(nproc)"
}

# jikuvane_build_program ROOT BUILD-DIR TARGETS...: builds only TARGETS, without the tests and
# benchmarks (whose packages scripts/test installs), in BUILD-DIR (scripts/run). Configures the
# folder the first time; later the build itself notices a changed CMakeLists.txt. Prints a line
# for each file it compiles or links, nothing when nothing changed, and the log when it fails.
jikuvane_build_program() {
    local root="$1" build="$2" log status=0
    shift 2
    log="$build/build.log"
    mkdir -p "$build"
    if [ ! -f "$build/CMakeCache.txt" ] || { [ ! -f "$build/Makefile" ] && [ ! -f "$build/build.ninja" ]; }; then
        echo "configuring ${build#"$root"/}/ (the first build takes about a minute)"
        cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
            >"$log" 2>&1 || { cat "$log" >&2; return 1; }
    fi
    rm -f "$build/build.failed"
    { cmake --build "$build" -j"$(nproc)" --target "$@" 2>&1 || echo $? >"$build/build.failed"; } |
        tee "$log" | awk -v dir="${build#"$root"/}/" '/^\[ *[0-9]+%\] (Building|Linking)/ {
            if (!n++) print "building in " dir ":"
            sub(/^\[ *[0-9]+%\] /, "  ")
            print
            fflush()
        }'
    if [ -f "$build/build.failed" ]; then
        status="$(cat "$build/build.failed")"
        grep -Ev '^\[ *[0-9]+%\] ' "$log" >&2 || true
        echo "the build failed (its log: $log)" >&2
        return "$status"
    fi
}
