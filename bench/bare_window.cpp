// The baseline of the window benchmarks: a bare Qt window made the way the program makes its
// own (a fixed tool window of the same size, titled the same way) with a timer of the same
// interval that does nothing.
//
//   bare_window [--text] [TITLE]
//
// TITLE defaults to "Baseline". With --text the window also shows one line of Japanese text in
// the program's font faces: the least any window that shows Japanese text pays (fontconfig and
// one CJK font), which tells that floor apart from what the program itself adds.

#include "window/form1.h"
#include "window/layout.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool text = false;
    QString title = QStringLiteral("Baseline");
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--text"))
            text = true;
        else
            title = QString::fromLocal8Bit(argv[i]);
    }

    QWidget window(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowCloseButtonHint);
    window.setWindowTitle(title);
    window.setFixedSize(jikuvane::kInnerWidthTwips / jikuvane::kTwipsPerPixel,
                        jikuvane::kInnerHeightTwips / jikuvane::kTwipsPerPixel);
    if (text) {
        auto* label = new QLabel(QStringLiteral("現在の時刻"), &window);
        QFont font;
        font.setFamilies(jikuvane::japaneseFaces());
        font.setPointSizeF(9.75);
        label->setFont(font);
        label->move(8, 8);
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(jikuvane::kTimerIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, &window, [] {});
    timer.start();
    window.show();
    return app.exec();
}
