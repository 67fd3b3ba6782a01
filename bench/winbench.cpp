// Starts a program, waits until its window is mapped on the X display, and measures it.
//
//   winbench --title TITLE [--settle SECONDS] [--idle SECONDS] [--timeout SECONDS]
//            [--grace SECONDS] [--after-map COMMAND] -- PROGRAM [ARGUMENTS...]
//
// Prints key=value lines:
//   start_ms      from just before the program's exec to the MapNotify of its top-level window
//                 titled TITLE (watched on the root window, so no polling delay)
//   idle_cpu_ms   CPU time, user and system, all threads, that the program used during the
//                 idle span, which starts `settle` seconds after the window was mapped
//   idle_wall_ms  the length of that span as measured
//   peak_rss_kb   the program's peak resident set (VmHWM, what /usr/bin/time -v reports as
//                 maximum resident set size), read just before the program is ended
// With --after-map, COMMAND runs through /bin/sh once the window is mapped, with the window's id
// in WINBENCH_WINDOW, and is waited for before the settle span starts (after_map_status= its exit
// status); the bench presses a button with it.
// The program is found by the window's _NET_WM_PID, so wrappers that start it are fine. It runs
// in a process group of its own, which is ended with SIGTERM (SIGKILL after `grace` seconds,
// default 5).

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace {

double now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void sleepFor(double seconds) {
    const double until = now() + seconds;
    for (double left = seconds; left > 0; left = until - now()) {
        timespec ts{time_t(left), long((left - double(time_t(left))) * 1e9)};
        ::nanosleep(&ts, nullptr);
    }
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "winbench: %s\n", what);
    std::exit(1);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!reply) fail("cannot intern an atom");
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

std::string property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1024), nullptr);
    std::string value;
    if (reply) {
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    return value;
}

// CPU time of a whole process in seconds: its CPU clock, or /proc/PID/stat if that fails.
double processCpu(pid_t pid) {
    clockid_t id;
    timespec ts{};
    if (::clock_getcpuclockid(pid, &id) == 0 && ::clock_gettime(id, &ts) == 0)
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

long peakRssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string title, afterMap;
    double settle = 0.5, idle = 0, timeout = 30, grace = 5;
    int first = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            first = i + 1;
            break;
        }
        if (i + 1 >= argc) fail("an option lacks its value");
        const char* value = argv[++i];
        if (arg == "--title")
            title = value;
        else if (arg == "--settle")
            settle = std::atof(value);
        else if (arg == "--idle")
            idle = std::atof(value);
        else if (arg == "--timeout")
            timeout = std::atof(value);
        else if (arg == "--grace")
            grace = std::atof(value);
        else if (arg == "--after-map")
            afterMap = value;
        else
            fail("unknown option");
    }
    if (title.empty() || first < 0 || first >= argc)
        fail(
            "usage: winbench --title TITLE [--settle S] [--idle S] [--timeout S] [--grace S] "
            "[--after-map COMMAND] -- PROGRAM...");

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) fail("cannot connect to the X display");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t netWmPid = atom(c, "_NET_WM_PID");
    xcb_flush(c);

    const double started = now();
    const pid_t child = ::fork();
    if (child < 0) fail("fork failed");
    if (child == 0) {
        ::setpgid(0, 0);
        ::execvp(argv[first], argv + first);
        std::perror(argv[first]);
        ::_exit(127);
    }
    ::setpgid(child, child);

    xcb_window_t window = 0;
    double mapped = 0;
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (!window) {
        if (now() - started > timeout) break;
        int status;
        if (::waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "winbench: %s ended before its window was mapped\n", argv[first]);
            return 3;
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && !window) {
                const double at = now();
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                std::string name = property(c, map->window, netWmName, utf8);
                if (name.empty())
                    name = property(c, map->window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
                if (name == title) {
                    window = map->window;
                    mapped = at;
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c)) fail("lost the X display");
        if (!window) ::poll(&pfd, 1, 20);
    }
    if (!window) {
        ::kill(-child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        fail("no window with that title was mapped in time");
    }

    pid_t pid = child;
    const std::string pidValue = property(c, window, netWmPid, XCB_ATOM_CARDINAL);
    if (pidValue.size() == 4) {
        uint32_t p;
        std::memcpy(&p, pidValue.data(), 4);
        pid = pid_t(p);
    }

    std::printf("start_ms=%.2f\n", (mapped - started) * 1e3);
    if (!afterMap.empty()) {
        std::fflush(stdout);
        const pid_t helper = ::fork();
        if (helper < 0) fail("fork failed");
        if (helper == 0) {
            ::setenv("WINBENCH_WINDOW", std::to_string(window).c_str(), 1);
            ::execl("/bin/sh", "sh", "-c", afterMap.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(helper, &status, 0) < 0 && errno == EINTR) {
        }
        std::printf("after_map_status=%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    }
    sleepFor(settle);
    if (idle > 0) {
        const double cpu0 = processCpu(pid), wall0 = now();
        sleepFor(idle);
        const double cpu1 = processCpu(pid), wall1 = now();
        std::printf("idle_cpu_ms=%.2f\n", (cpu1 - cpu0) * 1e3);
        std::printf("idle_wall_ms=%.2f\n", (wall1 - wall0) * 1e3);
    }
    std::printf("peak_rss_kb=%ld\n", peakRssKb(pid));
    std::fflush(stdout);

    ::kill(-child, SIGTERM);
    for (double until = now() + grace; now() < until;) {
        if (::waitpid(child, nullptr, WNOHANG) == child) {
            xcb_disconnect(c);
            return 0;
        }
        sleepFor(0.01);
    }
    ::kill(-child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    xcb_disconnect(c);
    return 0;
}
