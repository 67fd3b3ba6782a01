#include "window/windowmain.h"

#include "app/displayloss.h"
#include "app/language.h"
#include "app/processrequests.h"
#include "appinfo.h"
#include "platform/clock/choice.h"
#include "platform/journeylock.h"
#include "platform/settingsstore.h"
#include "window/form1.h"
#include "window/icon.h"
#include "window/messages.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>

namespace {

// Claims the two locks of a window: the user's one running copy (a second start asks the
// first to come to the front) and the machine's journey lock. Gives -1 when both are taken,
// else the status to end with (said).
int claimWindowLocks(jikuvane::ProcessRequests& requests, jikuvane::JourneyLock& journeyLock) {
    const QString folder = jikuvane::makeSettingsFolder();
    switch (requests.claimSingleInstance(folder)) {
        case jikuvane::ProcessRequests::Claim::Running:
            break;
        case jikuvane::ProcessRequests::Claim::OtherAnswered:
            return 0;
        case jikuvane::ProcessRequests::Claim::Refused:
            jikuvane::writeMessageToStderr(requests.refusal(), QString());
            QMessageBox::critical(nullptr, jikuvane::kApplication, requests.refusal());
            return 1;
    }
    // The clock is the machine's: while this window is open no other journey runs, of this
    // user from another session or of another user.
    if (journeyLock.take() != jikuvane::JourneyLock::Claim::Taken) {
        jikuvane::writeMessageToStderr(journeyLock.refusal(), QString());
        QMessageBox::critical(nullptr, jikuvane::kApplication, journeyLock.refusal());
        return 1;
    }
    return -1;
}

}  // namespace

int jikuvane_window_main(int argc, char** argv) {
    // Before anything reads the environment: the settings folder, the window system and the
    // session bus.
    jikuvane::prepareSettingsStore();
    jikuvane::prepareToolkitEnvironment();

    jikuvane::DisplayGuard noDisplay;
    QApplication app(argc, argv);
    noDisplay.release();
    QApplication::setApplicationName(jikuvane::kApplication);
    QGuiApplication::setDesktopFileName(jikuvane::kApplicationId);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(jikuvane::applicationIcon());
    // Japanese, unless the desktop asks for a language that the program has a translation for.
    jikuvane::installTranslations(app, QLocale::system().uiLanguages());

    jikuvane::ProcessRequests requests;
    jikuvane::JourneyLock journeyLock;
    if (const int refused = claimWindowLocks(requests, journeyLock); refused >= 0) return refused;

    jikuvane::installClock(jikuvane::makeClockBackend());
    // A display that goes takes Qt's event handling with it; the journey is seen to all the
    // same.
    jikuvane::handOverOnDisplayLoss(requests.lockDescriptor(), journeyLock.descriptor());

    jikuvane::Form1 form;
    form.setWindowIcon(jikuvane::applicationIcon());
    QObject::connect(&requests, &jikuvane::ProcessRequests::activationRequested, &form,
                     &jikuvane::Form1::bringToFront);
    // The window's close has run to its end: the program ends with it, before any further event.
    QObject::connect(&form, &jikuvane::Form1::programEnded, &app,
                     [] { QCoreApplication::exit(0); });

    // A signal, the end of the session or a quit from elsewhere closes as the close box does:
    // the clock comes home first. Nobody may be at the screen then, so no message waits for an
    // answer.
    requests.watchTerminationSignals();
    QObject::connect(&requests, &jikuvane::ProcessRequests::terminationRequested, &form,
                     &jikuvane::Form1::endOnSignal);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form] { form.endOnSignal(0); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, [&form] {
        if (!form.ended()) form.endOnSignal(0);
    });

    form.show();
    const int status = app.exec();
    // A quit from elsewhere ended the event loop with the window open, and its close began at
    // aboutToQuit: it may still wait on the clock, and runs to its end on this loop.
    while (form.closing() && !form.ended())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return status;
}
