#include "platform/backends.h"
#include "platform/requests.h"
#include "window/form1.h"
#include "window/icon.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Only X11 lets a program place its own window: on a Wayland session use XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Jikuvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.jikuvane.Jikuvane"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(jikuvane::applicationIcon());

    jikuvane::ProcessRequests requests;
    if (!requests.claimSingleInstance()) return 0;

    jikuvane::installClock(jikuvane::makeClockBackend());

    jikuvane::Form1 form;
    form.setWindowIcon(jikuvane::applicationIcon());
    QObject::connect(&requests, &jikuvane::ProcessRequests::activationRequested, &form,
                     &jikuvane::Form1::bringToFront);

    // A signal, the end of the session or a quit from elsewhere closes as the close box does:
    // the clock comes home first.
    requests.watchTerminationSignals();
    QObject::connect(&requests, &jikuvane::ProcessRequests::terminationRequested, &form,
                     [&form] { form.CloseProgram(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form] { form.CloseProgram(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, [&form] {
        if (!form.ended()) form.CloseProgram();
    });

    form.show();
    return app.exec();
}
