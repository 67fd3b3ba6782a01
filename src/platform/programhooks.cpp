#include "platform/programhooks.h"

#include <QCoreApplication>
#include <cstdlib>

namespace jikuvane {

namespace {

std::function<void()>& endHandler() {
    static std::function<void()> handler = [] {
        if (QCoreApplication::instance())
            QCoreApplication::exit(0);
        else
            std::exit(0);
    };
    return handler;
}

std::function<void(bool)>& lateHandler() {
    static std::function<void(bool)> handler;
    return handler;
}
}  // namespace

void ClockAnsweredLate(bool applied) {
    if (lateHandler()) lateHandler()(applied);
}

std::function<void(bool)> SetClockAnsweredLateHandler(std::function<void(bool)> handler) {
    std::swap(lateHandler(), handler);
    return handler;
}

void EndProgram() { endHandler()(); }

std::function<void()> SetEndProgramHandler(std::function<void()> handler) {
    std::swap(endHandler(), handler);
    return handler;
}

}  // namespace jikuvane
