/*
 * Keeps one replaceable handler for ending the program; the default works with or without a Qt
 * application object.
 */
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

}  // namespace

void EndProgram() { endHandler()(); }

std::function<void()> SetEndProgramHandler(std::function<void()> handler) {
    // After the swap, handler holds the previous one.
    std::swap(endHandler(), handler);
    return handler;
}

}  // namespace jikuvane
