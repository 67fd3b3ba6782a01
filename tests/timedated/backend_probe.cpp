// Prints which clock backend this process gets, for the backend choice test:
//   cap=yes|no
//   system timesync=yes|no  /  timedated  /  unavailable
// and, for "unavailable", the refusal a change gets. Never sets the clock.

#include "platform/backends.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace jikuvane;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << "cap=" << (hasEffectiveCapSysTime() ? "yes" : "no") << '\n';
    std::unique_ptr<ClockBackend> backend = makeClockBackend();
    out << backend->name();
    if (const auto* direct = dynamic_cast<const DirectClock*>(backend.get()))
        out << " timesync=" << (direct->managesTimeSync() ? "yes" : "no");
    out << '\n';
    if (const auto* none = dynamic_cast<const UnavailableClock*>(backend.get())) {
        const RuntimeError refusal = none->refusal();
        out << "refused kind="
            << (refusal.kind() == RuntimeError::Kind::Unavailable ? "Unavailable" : "other") << '\n'
            << refusal.message() << '\n'
            << refusal.details() << '\n';
    }
    return 0;
}
