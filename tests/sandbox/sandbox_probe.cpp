// A child process for the sandbox clock tests: reads the system clock through every path a
// program uses, and sets it through the program's backend and the C library, then reports
// what it saw, one "name value" line each (microseconds since 1970 for times).
//
//   sandbox_probe read
//   sandbox_probe set KIND USEC    then reads
//   sandbox_probe watch            reads, prints "ready", waits for a line on stdin, reads again
//
// Before anything else it installs a seccomp filter that fails the clock-setting system calls
// with EREMOTEIO, so a set that got past the preload library to the kernel shows as that errno
// instead of passing unnoticed (or being hidden by the namespace's EPERM). adjtimex and
// clock_adjtime both read and change the clock, so they are failed only for `set`, which then
// leaves out the adjtimex reading.

#include "platform/clock/systemclock.h"
#include "platform/error.h"
#include "travel/controller.h"
#include "travel/headless.h"

#include <arpa/inet.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timex.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDateTime>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "sandbox_probe: add this machine's AUDIT_ARCH"
#endif

bool forbidClockSyscalls(bool adjustToo) {
    const std::uint32_t trap = SECCOMP_RET_ERRNO | (EREMOTEIO & SECCOMP_RET_DATA);
    const std::uint32_t adjtimexNr = adjustToo ? SYS_adjtimex : SYS_clock_settime;
    const std::uint32_t clockAdjtimeNr = adjustToo ? SYS_clock_adjtime : SYS_clock_settime;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clock_settime, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_settimeofday, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, adjtimexNr, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, clockAdjtimeNr, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, trap),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

std::int64_t usec(const timespec& ts) {
    return std::int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

std::int64_t clockUsec(clockid_t id) {
    timespec ts{};
    if (::clock_gettime(id, &ts) != 0) return INT64_MIN;
    return usec(ts);
}

void report(const char* name, std::int64_t value) {
    std::printf("%s %lld\n", name, (long long)value);
}

// The kernel's receive time of a datagram sent to itself on the loopback (SO_TIMESTAMPNS, as an
// NTP client reads it), in µs; INT64_MIN when it cannot be had.
std::int64_t udpReceiveTime() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return INT64_MIN;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int on = 1;
    std::int64_t result = INT64_MIN;
    char byte = 0;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    iovec io{&byte, 1};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 &&
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        ::sendto(s, &byte, 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) == 1 &&
        ::recvmsg(s, &message, 0) == 1) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
            timespec ts{};
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            result = usec(ts);
        }
    }
    ::close(s);
    return result;
}

void readAll(bool withAdjtimex = true) {
    report("clock_gettime", clockUsec(CLOCK_REALTIME));
    report("realtime_coarse", clockUsec(CLOCK_REALTIME_COARSE));
    report("tai", clockUsec(CLOCK_TAI));
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    report("gettimeofday", std::int64_t(tv.tv_sec) * 1'000'000 + tv.tv_usec);
    report("time", std::int64_t(::time(nullptr)) * 1'000'000);
    timespec ts{};
    ::timespec_get(&ts, TIME_UTC);
    report("timespec_get", usec(ts));
    timex tx{};
    if (withAdjtimex)
        report("adjtimex",
               ::adjtimex(&tx) < 0
                   ? INT64_MIN
                   : std::int64_t(tx.time.tv_sec) * 1'000'000 +
                         ((tx.status & STA_NANO) ? tx.time.tv_usec / 1000 : tx.time.tv_usec));
    report("qdatetime", QDateTime::currentDateTime().toMSecsSinceEpoch() * 1000);
    report("chrono", std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count());
    report("systemclock", jikuvane::SystemClock().realtime());
    report("udp_timestamp", udpReceiveTime());
    report("monotonic", clockUsec(CLOCK_MONOTONIC));
    report("boottime", jikuvane::SystemClock().elapsed());
    std::fflush(stdout);
}

const char* kindName(jikuvane::RuntimeError::Kind kind) {
    using K = jikuvane::RuntimeError::Kind;
    switch (kind) {
        case K::NoRight:
            return "NoRight";
        case K::ClockRefused:
            return "ClockRefused";
        default:
            return "other";
    }
}

// Sets the clock to `target` microseconds the way KIND says; prints "set ok", "set errno N" or
// "set KIND-OF-ERROR".
void set(const std::string& kind, std::int64_t target) {
    timespec ts{time_t(target / 1'000'000), long(target % 1'000'000) * 1000};
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1'000'000'000;
        ts.tv_sec -= 1;
    }
    const timeval tv{ts.tv_sec, ts.tv_nsec / 1000};
    int rc = -1;
    errno = 0;
    if (kind == "systemclock") {
        try {
            jikuvane::SystemClock().stepTo(target);
            std::printf("set ok\n");
        } catch (const jikuvane::RuntimeError& e) {
            std::printf("set %s\n", kindName(e.kind()));
            std::printf("details %s\n", e.details().toUtf8().constData());
        }
        return;
    } else if (kind == "clock_settime") {
        rc = ::clock_settime(CLOCK_REALTIME, &ts);
    } else if (kind == "clock_settime_monotonic") {
        rc = ::clock_settime(CLOCK_MONOTONIC, &ts);
    } else if (kind == "settimeofday") {
        rc = ::settimeofday(&tv, nullptr);
    } else if (kind == "settimeofday_tz") {
        const struct timezone tz { - 540, 0 };
        rc = ::settimeofday(&tv, &tz);
    } else if (kind == "systemclock_tracking") {
        try {
            jikuvane::SystemClock().stepTracking([target] { return target; });
            std::printf("set ok\n");
        } catch (const jikuvane::RuntimeError& e) {
            std::printf("set %s\n", kindName(e.kind()));
            std::printf("details %s\n", e.details().toUtf8().constData());
        }
        return;
    } else if (kind == "systemclock_restores") {
        // `target` journeys that stay no time: each reads its anchor from the clock the last
        // one restored and restores to the real time of that anchor, so what a restore loses
        // adds up.
        const jikuvane::SystemClock clock;
        for (std::int64_t i = 0; i < target; ++i) {
            // As a change reads its anchor: again should a microsecond pass in between.
            std::int64_t elapsedAtAnchor = 0, realAtAnchor = 0;
            for (int attempt = 0; attempt < 3; ++attempt) {
                elapsedAtAnchor = clock.elapsed();
                realAtAnchor = clock.realtime();
                if (clock.elapsed() == elapsedAtAnchor) break;
            }
            try {
                jikuvane::SystemClock().stepTracking(
                    [&] { return realAtAnchor + (clock.elapsed() - elapsedAtAnchor); });
            } catch (const jikuvane::RuntimeError& e) {
                std::printf("set %s\n", kindName(e.kind()));
                return;
            }
        }
        std::printf("set ok\n");
        return;
    } else if (kind == "controller_journeys") {
        // `target` journeys of the travel controller on the system clock backend, to a moment
        // in 2001 and back, each staying no time: each reads its anchor from the clock the last
        // one restored, so what the anchors and restores lose adds up.
        jikuvane::installClock(std::make_unique<jikuvane::SystemClock>());
        const jikuvane::Moment moment = jikuvane::Moment::fromFields(
            {QStringLiteral("2001"), QStringLiteral("10"), QStringLiteral("13"),
             QStringLiteral("9"), QStringLiteral("5")});
        for (std::int64_t i = 0; i < target; ++i) {
            std::optional<jikuvane::RuntimeError::Kind> refused;
            jikuvane::HeadlessControls controls(moment, [&](const jikuvane::Message& message) {
                if (message.refusal) refused = message.refusal;
            });
            jikuvane::TravelController travel(controls);
            travel.TravelTick();
            runToEnd(travel.TravelPress());
            travel.TravelTick();
            runToEnd(travel.TravelPress());
            if (refused || travel.travelStage() != -1) {
                std::printf("set %s\n", refused ? kindName(*refused) : "stage");
                return;
            }
        }
        std::printf("set ok\n");
        return;
    } else if (kind == "adjtimex_setoffset" || kind == "clock_adjtime_setoffset" ||
               kind == "adjtimex_setoffset_usec" || kind == "clock_adjtime_bad_fraction" ||
               kind == "clock_adjtime_setoffset_status") {
        // Steps the clock by the difference to `target`, the way a time daemon does: in
        // nanoseconds, or in microseconds without ADJ_NANO; systemd-timesyncd sends its status
        // flags and error estimates with the step.
        const bool nano = kind != "adjtimex_setoffset_usec";
        const std::int64_t unit = nano ? 1'000'000'000 : 1'000'000;
        timex tx{};
        tx.modes = ADJ_SETOFFSET | (nano ? ADJ_NANO : 0);
        if (kind == "clock_adjtime_setoffset_status")
            tx.modes |= ADJ_STATUS | ADJ_MAXERROR | ADJ_ESTERROR;
        const std::int64_t delta = target - clockUsec(CLOCK_REALTIME);
        tx.time.tv_sec = delta / 1'000'000;
        tx.time.tv_usec = (delta % 1'000'000) * (nano ? 1000 : 1);
        if (tx.time.tv_usec < 0) {
            tx.time.tv_usec += unit;
            tx.time.tv_sec -= 1;
        }
        // The sub-second part is never a whole second or more.
        if (kind == "clock_adjtime_bad_fraction") tx.time.tv_usec = unit;
        if (kind == "adjtimex_setoffset" || kind == "adjtimex_setoffset_usec")
            rc = ::adjtimex(&tx) < 0 ? -1 : 0;
        else
            rc = ::clock_adjtime(CLOCK_REALTIME, &tx) < 0 ? -1 : 0;
    } else if (kind == "adjtimex_frequency") {
        // Changes the clock's rate: never the sandbox's business.
        timex tx{};
        tx.modes = ADJ_FREQUENCY;
        tx.freq = 1 << 16;
        rc = ::adjtimex(&tx) < 0 ? -1 : 0;
    } else {
        std::fprintf(stderr, "unknown set kind %s\n", kind.c_str());
        std::exit(2);
    }
    if (rc == 0)
        std::printf("set ok\n");
    else
        std::printf("set errno %d\n", errno);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (!forbidClockSyscalls(cmd == "set")) {
        std::perror("sandbox_probe: seccomp");
        return 3;
    }
    if (cmd == "read" && argc == 2) {
        readAll();
    } else if (cmd == "set" && argc == 4) {
        set(argv[2], std::stoll(argv[3]));
        readAll(false);
    } else if (cmd == "watch" && argc == 2) {
        readAll();
        std::printf("ready\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        readAll();
    } else {
        std::fprintf(stderr, "usage: sandbox_probe read | set KIND USEC | watch\n");
        return 2;
    }
    return 0;
}
