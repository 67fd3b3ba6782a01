// Prints which clock backend this process gets, for the backend choice test:
//   cap=yes|no
//   system timesync=yes|no  /  timedated  /  unavailable
// and, for "unavailable", the refusal a change gets. Never sets the clock unless asked:
//   timedated_probe journey YEAR MONTH DAY HOUR MINUTE [PRESSES]
// presses the travel button PRESSES times (2: a change to the moment, then a restore) on that
// backend
// and prints after each press "press N stage=S" and every refusal as
// "refused kind=K" / message / details. Run it only on the sandbox clock (run-sandboxed).

#include "fakecontrols.h"
#include "platform/clock/choice.h"
#include "platform/clock/directclock.h"
#include "platform/clock/unavailableclock.h"
#include "travel/controller.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace jikuvane;

namespace {
const char* kindName(RuntimeError::Kind kind) {
    switch (kind) {
        case RuntimeError::Kind::InvalidText:
            return "InvalidText";
        case RuntimeError::Kind::NoRight:
            return "NoRight";
        case RuntimeError::Kind::ClockRefused:
            return "ClockRefused";
        case RuntimeError::Kind::TimeSync:
            return "TimeSync";
        case RuntimeError::Kind::Unavailable:
            return "Unavailable";
        case RuntimeError::Kind::Store:
            return "Store";
        case RuntimeError::Kind::Other:
            return "Other";
    }
    return "?";
}

struct Controls : test::FakeControls {
    QTextStream* out = nullptr;
    void reportRefusal(const QString& what, const RuntimeError& error) override {
        FakeControls::reportRefusal(what, error);
        *out << "refused kind=" << kindName(error.kind()) << '\n'
             << what << error.message() << '\n'
             << error.details() << '\n';
    }
};
}  // namespace

int probe(QTextStream& out);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    int status = 3;
    try {
        status = probe(out);
    } catch (const RuntimeError& error) {
        // A refusal that nothing caught is an answer of the probe, not a crash (std::terminate,
        // SIGABRT): the test shows it with the rest of the output.
        out << "uncaught kind=" << kindName(error.kind()) << '\n'
            << error.message() << '\n'
            << error.details() << '\n';
    }
    out.flush();
    // The backend and its bus connection go while the application object is still there, not
    // among the static destructors after it.
    swapClock(nullptr);
    return status;
}

int probe(QTextStream& out) {
    const QStringList args = QCoreApplication::arguments();
    out << "cap=" << (hasEffectiveCapSysTime() ? "yes" : "no") << '\n';
    std::unique_ptr<ClockBackend> backend = makeClockBackend();
    out << backend->name();
    if (auto* direct = dynamic_cast<DirectClock*>(backend.get()))
        out << " timesync=" << (runToEnd(direct->managesTimeSync()) ? "yes" : "no");
    out << '\n';
    if ((args.size() == 7 || args.size() == 8) && args[1] == QLatin1String("journey")) {
        const int presses = args.size() == 8 ? args[7].toInt() : 2;
        installClock(std::move(backend));
        Controls controls;
        controls.out = &out;
        controls.pick(args[2], args[3], args[4], args[5], args[6]);
        TravelController travel(controls);
        for (int press = 1; press <= presses; ++press) {
            travel.TravelTick();
            runToEnd(travel.TravelPress());
            out << "press " << press << " stage=" << travel.travelStage() << '\n';
            out.flush();
        }
        return 0;
    }
    if (const auto* none = dynamic_cast<const UnavailableClock*>(backend.get())) {
        const RuntimeError refusal = none->refusal();
        out << "refused kind="
            << (refusal.kind() == RuntimeError::Kind::Unavailable ? "Unavailable" : "other") << '\n'
            << refusal.message() << '\n'
            << refusal.details() << '\n';
    }
    return 0;
}
