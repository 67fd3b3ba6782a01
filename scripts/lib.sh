# shellcheck shell=bash
# Shell functions shared by the scripts, the sandbox and the test scripts. Sourced, not run.

# Whether this process is in a user namespace of its own (unshare -Ur), where the kernel refuses
# every change of the machine's clock. The first user namespace maps every id onto itself.
jikuvane_in_user_namespace() {
    local map
    map="$(tr -s ' \n' ' ' </proc/self/uid_map)"
    [ "${map# }" != "0 0 4294967295 " ]
}

# Keeps what starts from here off the machine's own system bus, which leads to its timedated
# (a program holding CAP_SYS_TIME, as any does inside `unshare -Ur`, would switch the machine's
# automatic time sync off through it): DBUS_SYSTEM_BUS_ADDRESS is pointed at nothing unless it
# names a bus that a test made itself. Every script that starts the program, or anything that
# may talk to timedated, calls it first.
jikuvane_guard_system_bus() {
    case "${DBUS_SYSTEM_BUS_ADDRESS:-}" in
    "" | *=/run/dbus/system_bus_socket* | *=/var/run/dbus/system_bus_socket*)
        export DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/jikuvane-no-system-bus"
        ;;
    esac
}

# jikuvane_package_settings ROOT: sets jikuvane_package_cmake_args to the settings that the
# Debian package is built with (packaging/build-deb): Release, for /usr, with the
# distribution's compiler and linker flags and every hardening feature (dpkg-buildflags with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all) for the C and the C++ parts, the executables and the
# shared library alike. dpkg-buildflags is asked in ROOT, the source tree, as a package build
# asks it in its source folder (its file prefix map names that folder). Needs dpkg-dev.
jikuvane_package_settings() {
    local root="$1" name
    local -A flag
    for name in CPPFLAGS CFLAGS CXXFLAGS LDFLAGS; do
        flag[$name]="$(cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$name")" ||
            return 1
    done
    jikuvane_package_cmake_args=(
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
        -DCMAKE_C_FLAGS="${flag[CPPFLAGS]} ${flag[CFLAGS]}"
        -DCMAKE_CXX_FLAGS="${flag[CPPFLAGS]} ${flag[CXXFLAGS]}"
        -DCMAKE_EXE_LINKER_FLAGS="${flag[LDFLAGS]}" -DCMAKE_SHARED_LINKER_FLAGS="${flag[LDFLAGS]}"
        -DCMAKE_MODULE_LINKER_FLAGS="${flag[LDFLAGS]}"
    )
}

# Whether this process runs in a chroot: its root folder is not the root of its mount
# namespace. That root is always a mount point, a chroot's folder need not be one; where it is
# (a chroot bind-mounted onto itself, as schroot makes them) and process 1 may be looked at (as
# root), its root folder is compared with ours.
jikuvane_chrooted() {
    cut -d' ' -f5 /proc/self/mountinfo 2>/dev/null | grep -qx / || return 0
    local init_root
    init_root="$(stat -Lc %d:%i /proc/1/root/ 2>/dev/null)" || return 1
    [ "$init_root" != "$(stat -Lc %d:%i /)" ]
}

# Why `unshare -Ur` is refused here and what works instead, on standard output, as the end of a
# sentence that begins "cannot make a user namespace". Called after the refusal.
jikuvane_user_namespace_refusal() {
    local value
    if [ ! -r /proc/self/uid_map ]; then
        echo "(unshare -Ur was refused): /proc is not mounted here; mount it first" \
            "(mount -t proc proc /proc)"
    elif jikuvane_chrooted; then
        echo "(unshare -Ur was refused): this runs in a chroot, and the kernel refuses user" \
            "namespaces to a process in a chroot, whatever its settings say. Run it outside the" \
            "chroot, in a container with a root of its own (systemd-nspawn -D DIR, podman), or" \
            "enter the chroot from a user namespace made outside it (unshare -Ur chroot DIR ...," \
            "whose namespace the sandbox and scripts/test then use)"
    elif value="$(cat /proc/sys/user/max_user_namespaces 2>/dev/null)" && [ "$value" = 0 ]; then
        echo "(unshare -Ur was refused): user namespaces are switched off" \
            "(user.max_user_namespaces = 0); an administrator turns them on with" \
            "sysctl user.max_user_namespaces=15000"
    elif [ "$(id -u)" != 0 ] &&
        value="$(cat /proc/sys/kernel/unprivileged_userns_clone 2>/dev/null)" && [ "$value" = 0 ]; then
        echo "(unshare -Ur was refused): user namespaces are switched off for users other than" \
            "root (kernel.unprivileged_userns_clone = 0); an administrator turns them on with" \
            "sysctl kernel.unprivileged_userns_clone=1"
    elif [ "$(id -u)" != 0 ] &&
        value="$(cat /proc/sys/kernel/apparmor_restrict_unprivileged_userns 2>/dev/null)" &&
        [ "$value" = 1 ]; then
        echo "(unshare -Ur was refused): AppArmor restricts user namespaces" \
            "(kernel.apparmor_restrict_unprivileged_userns = 1); an administrator lifts it with" \
            "sysctl kernel.apparmor_restrict_unprivileged_userns=0"
    else
        echo "(unshare -Ur was refused) although the kernel's settings allow them: a security" \
            "policy refuses them here (a container's seccomp profile, for example); run it" \
            "outside the container or allow unshare(CLONE_NEWUSER) in it"
    fi
}

# jikuvane_start_xvfb DIR SCREEN [XVFB-ARGS...]: an X server of its own on a display nobody uses
# (Xvfb picks it and names it), screen 0 SCREEN ("800x600x24"), its log in DIR/xvfb.log. Sets
# DISPLAY and xvfb_pid (the caller stops it). Returns 1, the log on standard error, when it does
# not name its display within 10 s.
jikuvane_start_xvfb() {
    local dir="$1" screen="$2" n="" i
    shift 2
    : >"$dir/display"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 "$screen" "$@" 3>"$dir/display" \
        >"$dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for ((i = 0; i < 500; i++)); do
        n="$(tr -dc 0-9 <"$dir/display")"
        [ -n "$n" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.02
    done
    if [ -z "$n" ]; then
        echo "Xvfb did not start:" >&2
        cat "$dir/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$n"
}

# jikuvane_bus_config FILE SOCKET [SERVICE-DIR]: writes to FILE the configuration of a private
# bus of type "system" that listens on SOCKET and lets everyone on it do everything; with
# SERVICE-DIR it starts the services described there on demand.
jikuvane_bus_config() {
    local file="$1" socket="$2" services="${3:-}"
    {
        cat <<EOF_CONFIG
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
EOF_CONFIG
        [ -z "$services" ] || echo "  <servicedir>$services</servicedir>"
        cat <<'EOF_CONFIG'
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF_CONFIG
    } >"$file"
}

# jikuvane_unshare_users COMMAND [ARGS...]: runs COMMAND as root of a user namespace of its own,
# like `unshare -Ur`: the kernel refuses every change of the machine's clock there. Started by
# the machine's root, the namespace also maps the users "nobody", "polkitd" and
# "systemd-timesync" onto themselves, so that a test can run a client as an ordinary user and
# polkitd and timesyncd as their own users (the polkit and time sync tests); otherwise only
# root is mapped, as with `unshare -Ur`, and those tests skip.
jikuvane_unshare_users() {
    if [ "$(id -u)" -ne 0 ] || jikuvane_in_user_namespace; then
        unshare -Ur "$@"
        return
    fi
    local map="0 0 1" id dir status=0 pid
    for id in "$(id -u nobody 2>/dev/null)" "$(id -u polkitd 2>/dev/null)" \
        "$(id -u systemd-timesync 2>/dev/null)"; do
        [ -n "$id" ] && [ "$id" != 0 ] && map+=$'\n'"$id $id 1"
    done
    dir="$(mktemp -d)"
    mkfifo "$dir/go"
    # The child waits for its maps before it runs COMMAND; the maps go in one write each.
    unshare --user -- sh -c 'read -r _ <"$0" && exec "$@"' "$dir/go" "$@" &
    pid=$!
    while [ "$(readlink "/proc/$pid/ns/user" 2>/dev/null)" = "$(readlink /proc/self/ns/user)" ]; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.01
    done
    if printf '%s\n' "$map" | dd of="/proc/$pid/uid_map" bs=4096 status=none 2>/dev/null &&
        printf '%s\n' "$map" | dd of="/proc/$pid/gid_map" bs=4096 status=none 2>/dev/null; then
        echo go >"$dir/go"
    else
        # Never run COMMAND with the machine's ids unmapped half-way: end the child.
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        rm -rf "$dir"
        unshare -Ur "$@"
        return
    fi
    wait "$pid" || status=$?
    rm -rf "$dir"
    return "$status"
}

# jikuvane_test_bus_only: for a peer that a test's private bus starts (tests/timedated/run-*).
# Takes the bus that started this process (DBUS_STARTER_ADDRESS) for the system bus, and fails
# with a message unless the system bus is the test's own, unix:path=$JIKUVANE_TEST_BUS_SOCKET.
jikuvane_test_bus_only() {
    if [ -z "${JIKUVANE_TEST_BUS_SOCKET:-}" ]; then
        echo "JIKUVANE_TEST_BUS_SOCKET is not set" >&2
        return 1
    fi
    if [ "${DBUS_STARTER_BUS_TYPE:-}" = system ] && [ -n "${DBUS_STARTER_ADDRESS:-}" ]; then
        export DBUS_SYSTEM_BUS_ADDRESS="$DBUS_STARTER_ADDRESS"
    fi
    case "${DBUS_SYSTEM_BUS_ADDRESS:-}" in
    "unix:path=$JIKUVANE_TEST_BUS_SOCKET" | "unix:path=$JIKUVANE_TEST_BUS_SOCKET,"*) ;;
    *)
        echo "DBUS_SYSTEM_BUS_ADDRESS '${DBUS_SYSTEM_BUS_ADDRESS:-}' is not the test's bus" >&2
        return 1
        ;;
    esac
    if [ ! -S "$JIKUVANE_TEST_BUS_SOCKET" ]; then
        echo "no bus socket at $JIKUVANE_TEST_BUS_SOCKET" >&2
        return 1
    fi
    case "$(realpath "$JIKUVANE_TEST_BUS_SOCKET")" in
    /run/dbus/* | /var/run/dbus/*)
        echo "$JIKUVANE_TEST_BUS_SOCKET is the machine's bus" >&2
        return 1
        ;;
    esac
}

# jikuvane_stand_in_system_bus: in a mount namespace of its own, puts the test's bus where the
# machine's system bus socket is, so that a program that ignores DBUS_SYSTEM_BUS_ADDRESS (a
# setuid helper clears its environment) reaches the test's bus instead.
jikuvane_stand_in_system_bus() {
    mount -t tmpfs -o mode=755 tmpfs /run/dbus 2>/dev/null ||
        { mkdir -p /run/dbus && mount -t tmpfs -o mode=755 tmpfs /run/dbus; }
    ln -s "$JIKUVANE_TEST_BUS_SOCKET" /run/dbus/system_bus_socket
}
