// The baseline of the window benchmarks: a bare Qt window made the way the program makes its
// own (a fixed tool window of the same size, titled the same way) with a timer of the same
// interval that does nothing.
//
//   bare_window [--text] [--labels] [--controls] [--tick] [--clock] [TITLE]
//
// TITLE defaults to "Baseline". The options add one part of the program at a time, to tell
// where the program's own cost goes:
//   --text         one line of Japanese text in the program's font faces: the least any window
//                  that shows Japanese text pays (fontconfig and one CJK font)
//   --labels       the window's eleven labels: their texts, places, alignment and colours in
//                  the window's bold font, the floor of the window's start and memory (what its
//                  Japanese texts cost, without its pickers and buttons)
//   --controls     with --labels: the window's five pickers and two buttons too, made the
//                  plain Qt way (an editable QComboBox with its lists, no completer; a
//                  QPushButton) in the window's fonts, places and texts: what the controls that
//                  the window shows cost in Qt, without the program
//   --tick         the timer runs the travel controller's tick (at home: it only reads the
//                  clock) against controls that keep the texts but show nothing
//   --clock        two transparent labels in the program's place and font for its two live
//                  displays, showing the clock: the one below changes when the second does, the
//                  one above a tick later (as the estimate trails the clock at home)

#include "nullcontrols.h"
#include "platform/runtime.h"
#include "travel/controller.h"
#include "window/form1.h"
#include "window/layout.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <variant>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool text = false, labels = false, withControls = false, tick = false, clockLabels = false;
    QString title = QStringLiteral("Baseline");
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--text")) {
            text = true;
        } else if (!std::strcmp(argv[i], "--labels")) {
            labels = true;
        } else if (!std::strcmp(argv[i], "--controls")) {
            withControls = true;
        } else if (!std::strcmp(argv[i], "--tick")) {
            tick = true;
        } else if (!std::strcmp(argv[i], "--clock")) {
            clockLabels = true;
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr,
                         "usage: bare_window [--text] [--labels] [--controls] [--tick] [--clock] "
                         "[TITLE]\n");
            return 2;
        } else {
            title = QString::fromLocal8Bit(argv[i]);
        }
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
    if (labels) {
        // As the window makes its labels (Form1::createControl), its own font included.
        QFont font;
        font.setFamilies(jikuvane::japaneseFaces());
        font.setPointSizeF(9.75);
        font.setWeight(QFont::Bold);
        font.setItalic(false);
        font.setUnderline(false);
        font.setStrikeOut(false);
        font.setStyleHint(QFont::SansSerif);
        window.setAutoFillBackground(true);
        QPalette black = window.palette();
        black.setColor(QPalette::Window, Qt::black);
        window.setPalette(black);
        for (const jikuvane::FormControl& control : jikuvane::formControls()) {
            if (!std::holds_alternative<QLabel * jikuvane::Form1::*>(control.member)) continue;
            auto* label = new QLabel(control.text(), &window);
            label->setFont(font);
            label->setAlignment((control.centred ? Qt::AlignHCenter : Qt::AlignLeft) |
                                Qt::AlignTop);
            label->setFocusPolicy(Qt::NoFocus);
            label->setAutoFillBackground(control.live);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, control.color.isValid()
                                                       ? control.color
                                                       : palette.color(QPalette::ButtonText));
            label->setPalette(palette);
            label->setGeometry(jikuvane::pixelGeometry(control));
        }
    }

    if (labels && withControls) {
        QFont pickerFont;
        pickerFont.setFamilies(jikuvane::japaneseFaces());
        pickerFont.setPointSizeF(9.75);
        QFont buttonFont = QApplication::font();
        buttonFont.setFamilies(jikuvane::japaneseFaces());
        // The pickers' lists as the window fills them: years, months, days, hours, minutes.
        const int lists[][2] = {{1990, 2010}, {1, 12}, {1, 31}, {0, 23}, {0, 59}};
        int picker = 0;
        for (const jikuvane::FormControl& control : jikuvane::formControls()) {
            QWidget* widget = nullptr;
            if (std::holds_alternative<QComboBox * jikuvane::Form1::*>(control.member)) {
                auto* combo = new QComboBox(&window);
                combo->setEditable(true);
                combo->setInsertPolicy(QComboBox::NoInsert);
                combo->setCompleter(nullptr);
                combo->setFont(pickerFont);
                for (int n = lists[picker][0]; n <= lists[picker][1]; ++n)
                    combo->addItem(QString::number(n));
                combo->setEditText(QString::number(lists[picker][0]));
                ++picker;
                widget = combo;
            } else if (std::holds_alternative<QPushButton * jikuvane::Form1::*>(control.member)) {
                auto* button = new QPushButton(control.text(), &window);
                button->setFont(buttonFont);
                button->setAutoDefault(false);
                widget = button;
            }
            if (widget) widget->setGeometry(jikuvane::pixelGeometry(control));
        }
    }

    // The two live displays, where and as the program has them.
    QLabel* upper = nullptr;
    QLabel* lower = nullptr;
    if (clockLabels) {
        QFont font;
        font.setFamilies(jikuvane::japaneseFaces());
        font.setPointSizeF(9.75);
        font.setWeight(QFont::Bold);
        for (const jikuvane::FormControl& control : jikuvane::formControls()) {
            const QString name = QString::fromLatin1(control.name);
            if (name != u"Label4" && name != u"Label11") continue;
            auto* label = new QLabel(control.caption, &window);
            label->setFont(font);
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            label->setGeometry(jikuvane::pixelGeometry(control));
            (name == u"Label4" ? upper : lower) = label;
        }
    }
    std::int64_t shownSecond = -1;
    QString shownText;
    bool upperBehind = false;

    jikuvane::bench::NullControls controls;
    jikuvane::TravelController travel(controls);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(jikuvane::kTimerIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, &window, [&] {
        if (tick) travel.TravelTick();
        if (!upper || !lower) return;
        if (upperBehind) {
            upper->setText(shownText);
            upperBehind = false;
        }
        const jikuvane::DateTime now = jikuvane::GetNow();
        const std::int64_t second = now.usec() / 1'000'000;
        if (second == shownSecond) return;
        shownSecond = second;
        shownText = jikuvane::DateTimeText(now);
        lower->setText(shownText);
        upperBehind = true;
    });
    timer.start();
    window.show();
    return app.exec();
}
