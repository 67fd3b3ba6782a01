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
