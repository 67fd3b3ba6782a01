#include "window/layout.h"

#include "window/form1.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QStringList>

namespace jikuvane {

const std::vector<FormControl>& formControls() {
    const QColor white(255, 255, 255);
    static const std::vector<FormControl> controls = {
        {.name = "Label1",
         .member = &Form1::Label1,
         .caption = QT_TRANSLATE_NOOP("jikuvane::Form1", "現在の時刻"),
         .color = QColor(0, 255, 255),
         .twips = {120, 120, 1335, 375},
         .tabIndex = 0},
        {.name = "Label2",
         .member = &Form1::Label2,
         .caption = QT_TRANSLATE_NOOP("jikuvane::Form1", "変更の時刻設定"),
         .color = QColor(255, 0, 255),
         .twips = {120, 840, 1935, 375},
         .tabIndex = 1},
        {.name = "Label3",
         .member = &Form1::Label3,
         .caption = QT_TRANSLATE_NOOP("jikuvane::Form1", "変更後の時刻"),
         .color = QColor(0, 255, 0),
         .twips = {120, 1200, 1695, 375},
         .tabIndex = 2},
        {.name = "Label4",
         .member = &Form1::Label4,
         .caption = QT_TRANSLATE_NOOP("jikuvane::Form1", "現在の時刻"),
         .color = white,
         .centred = true,
         .live = true,
         .twips = {1680, 120, 2295, 255},
         .tabIndex = 7},
        {.name = "Label5",
         .member = &Form1::Label5,
         .caption = QT_TRANSLATE_NOOP("jikuvane::Form1", "変更の日付設定"),
         .color = QColor(255, 0, 0),
         .twips = {120, 480, 1935, 375},
         .tabIndex = 8},
        {.name = "Label6",
         .member = &Form1::Label6,
         .caption = QT_TRANSLATE_NOOP("jikuvane::Form1", "年"),
         .color = white,
         .twips = {2640, 480, 375, 255},
         .tabIndex = 11},
        {.name = "Label7",
         .member = &Form1::Label7,
         .caption = QT_TRANSLATE_NOOP("jikuvane::Form1", "月"),
         .color = white,
         .twips = {3480, 480, 375, 255},
         .tabIndex = 12},
        {.name = "Label8",
         .member = &Form1::Label8,
         .caption = QT_TRANSLATE_NOOP("jikuvane::Form1", "日"),
         .twips = {4320, 480, 375, 255},
         .tabIndex = 13},
        {.name = "Label9",
         .member = &Form1::Label9,
         .caption = QT_TRANSLATE_NOOP("jikuvane::Form1", "時"),
         .color = white,
         .twips = {2640, 840, 375, 255},
         .tabIndex = 14},
        {.name = "Label10",
         .member = &Form1::Label10,
         .caption = QT_TRANSLATE_NOOP("jikuvane::Form1", "分"),
         .color = white,
         .twips = {3480, 840, 375, 255},
         .tabIndex = 15},
        {.name = "Label11",
         .member = &Form1::Label11,
         .caption = QT_TRANSLATE_NOOP("jikuvane::Form1", "現在の時刻"),
         .color = white,
         .centred = true,
         .live = true,
         .twips = {1680, 1200, 2295, 255},
         .tabIndex = 16},
        // The caption the change button has at home (Form1::showHome).
        {.name = "Command1",
         .member = &Form1::Command1,
         .caption = QT_TRANSLATE_NOOP("jikuvane::Form1", "変更"),
         .twips = {0, 1440, 3735, 375},
         .tabIndex = 3},
        {.name = "Combo1",
         .member = &Form1::Combo1,
         .caption = "Combo1",
         .twips = {1680, 360, 855, 315},
         .tabIndex = 4},
        {.name = "Combo2",
         .member = &Form1::Combo2,
         .caption = "Combo1",
         .twips = {2880, 360, 615, 315},
         .tabIndex = 5},
        {.name = "Combo3",
         .member = &Form1::Combo3,
         .caption = "Combo1",
         .twips = {3720, 360, 615, 315},
         .tabIndex = 6},
        {.name = "Timer1", .member = &Form1::Timer1},
        {.name = "Combo4",
         .member = &Form1::Combo4,
         .caption = "Combo1",
         .twips = {1920, 720, 615, 315},
         .tabIndex = 9},
        {.name = "Combo5",
         .member = &Form1::Combo5,
         .caption = "Combo1",
         .twips = {2880, 720, 615, 315},
         .tabIndex = 10},
        {.name = "Command2",
         .member = &Form1::Command2,
         .caption = QT_TRANSLATE_NOOP("jikuvane::Form1", "閉じる"),
         .twips = {3720, 1440, 855, 375},
         .tabIndex = 17},
    };
    return controls;
}

QString FormControl::text() const { return QCoreApplication::translate(captionContext, caption); }

QRect pixelGeometry(const FormControl& control) {
    const QRect& t = control.twips;
    return QRect(t.x() / kTwipsPerPixel, t.y() / kTwipsPerPixel, t.width() / kTwipsPerPixel,
                 t.height() / kTwipsPerPixel);
}

QStringList japaneseFaces() {
    // Resolved once: faces that are not installed cost every font of the window a fallback
    // search at start.
    static const QStringList installed = [] {
        const QStringList preferred{
            QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
            QStringLiteral("IPAPGothic"),      QStringLiteral("Noto Sans CJK JP"),
            QStringLiteral("VL PGothic"),      QStringLiteral("IPAGothic"),
            QStringLiteral("TakaoPGothic")};
        for (const QString& face : preferred)
            if (QFontDatabase::hasFamily(face)) return QStringList{face};
        return preferred;
    }();
    return installed;
}

}  // namespace jikuvane
