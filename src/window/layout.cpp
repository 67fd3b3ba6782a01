#include "window/layout.h"

#include "window/form1.h"

#include <fontconfig/fontconfig.h>

#include <QCoreApplication>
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

namespace {

// The first of `preferred` that is installed: fontconfig's best match of all the faces at once,
// among the installed fonts only. The configuration's substitutions are left out: they are
// what costs (asking after each face on its own, as QFontDatabase::hasFamily does, runs every
// rule of the configuration for each face that is missing, most of the window's start), and a
// face that is not installed is not to be chosen for the one that an alias stands in for.
// Empty when the best match is none of them.
QString firstInstalled(const QStringList& preferred) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return {};
    for (const QString& face : preferred)
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(face.toUtf8().constData()));
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return {};
    // A font has its family under several names (IPAPGothic, IPA Pゴシック): any of them.
    QString found;
    FcChar8* family = nullptr;
    for (int i = 0;
         found.isEmpty() && FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch;
         ++i) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(family));
        for (const QString& face : preferred)
            if (name.compare(face, Qt::CaseInsensitive) == 0) {
                found = face;
                break;
            }
    }
    FcPatternDestroy(match);
    return found;
}

}  // namespace

QStringList wantedJapaneseFaces() {
    return {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
            QStringLiteral("IPAPGothic"),      QStringLiteral("Noto Sans CJK JP"),
            QStringLiteral("VL PGothic"),      QStringLiteral("IPAGothic"),
            QStringLiteral("TakaoPGothic")};
}

QStringList japaneseFaces() {
    // Resolved once: faces that are not installed cost every font of the window a fallback
    // search at start.
    static const QStringList installed = [] {
        const QStringList preferred = wantedJapaneseFaces();
        const QString face = firstInstalled(preferred);
        return face.isEmpty() ? preferred : QStringList{face};
    }();
    return installed;
}

}  // namespace jikuvane
