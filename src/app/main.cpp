#include "app/commandline.h"
#include "app/displayloss.h"
#include "app/language.h"
#include "app/processrequests.h"
#include "app/secureexecution.h"
#include "appinfo.h"
#include "platform/clock/choice.h"
#include "platform/journeylock.h"
#include "platform/settingsstore.h"
#include "window/form1.h"
#include "window/icon.h"
#include "window/messages.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QMessageBox>

int main(int argc, char** argv) {
    // Run with the right to set the clock from a caller without it (setcap), the program loads
    // nothing from where the caller points it.
    jikuvane::dropCallerChosenLoadPaths();
    // Arguments name a command of the command line, which needs no window.
    if (argc > 1) return jikuvane::runCommandLine(argc, argv);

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
    const QString folder = jikuvane::settingsFolder();
    if (!folder.isEmpty()) QDir().mkpath(folder);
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
    jikuvane::JourneyLock journeyLock;
    if (journeyLock.take() != jikuvane::JourneyLock::Claim::Taken) {
        jikuvane::writeMessageToStderr(journeyLock.refusal(), QString());
        QMessageBox::critical(nullptr, jikuvane::kApplication, journeyLock.refusal());
        return 1;
    }

    jikuvane::installClock(jikuvane::makeClockBackend());
    // A display that goes takes Qt's event handling with it; the journey is seen to all the
    // same.
    jikuvane::handOverOnDisplayLoss(requests.lockDescriptor(), journeyLock.descriptor());

    jikuvane::Form1 form;
    form.setWindowIcon(jikuvane::applicationIcon());
    QObject::connect(&requests, &jikuvane::ProcessRequests::activationRequested, &form,
                     &jikuvane::Form1::bringToFront);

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
    return app.exec();
}
