#include "window/form1.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Only X11 lets a program place its own window: on a Wayland session use XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Jikuvane"));
    QApplication::setQuitOnLastWindowClosed(false);

    jikuvane::Form1 form;
    form.show();
    return app.exec();
}
