#include "window/layout.h"

#include <QFontDatabase>
#include <QStringList>

namespace jikuvane {

const std::vector<FormControl>& formControls() {
    using K = FormControl::Kind;
    const QColor white(255, 255, 255);
    static const std::vector<FormControl> controls = {
        {"Label1", K::Label, QStringLiteral("現在の時刻"), QColor(0, 255, 255), false, 120, 120, 1335, 375, 0},
        {"Label2", K::Label, QStringLiteral("変更の時刻設定"), QColor(255, 0, 255), false, 120, 840, 1935, 375, 1},
        {"Label3", K::Label, QStringLiteral("変更後の時刻"), QColor(0, 255, 0), false, 120, 1200, 1695, 375, 2},
        {"Label4", K::Label, QStringLiteral("現在の時刻"), white, true, 1680, 120, 2295, 255, 7},
        {"Label5", K::Label, QStringLiteral("変更の日付設定"), QColor(255, 0, 0), false, 120, 480, 1935, 375, 8},
        {"Label6", K::Label, QStringLiteral("年"), white, false, 2640, 480, 375, 255, 11},
        {"Label7", K::Label, QStringLiteral("月"), white, false, 3480, 480, 375, 255, 12},
        {"Label8", K::Label, QStringLiteral("日"), QColor(), false, 4320, 480, 375, 255, 13},
        {"Label9", K::Label, QStringLiteral("時"), white, false, 2640, 840, 375, 255, 14},
        {"Label10", K::Label, QStringLiteral("分"), white, false, 3480, 840, 375, 255, 15},
        {"Label11", K::Label, QStringLiteral("現在の時刻"), white, true, 1680, 1200, 2295, 255, 16},
        {"Command1", K::Button, QStringLiteral("変更"), QColor(), false, 0, 1440, 3735, 375, 3},
        {"Combo1", K::Picker, QStringLiteral("Combo1"), QColor(), false, 1680, 360, 855, 315, 4},
        {"Combo2", K::Picker, QStringLiteral("Combo1"), QColor(), false, 2880, 360, 615, 315, 5},
        {"Combo3", K::Picker, QStringLiteral("Combo1"), QColor(), false, 3720, 360, 615, 315, 6},
        {"Timer1", K::Timer, QString(), QColor(), false, 0, 0, 0, 0, -1},
        {"Combo4", K::Picker, QStringLiteral("Combo1"), QColor(), false, 1920, 720, 615, 315, 9},
        {"Combo5", K::Picker, QStringLiteral("Combo1"), QColor(), false, 2880, 720, 615, 315, 10},
        {"Command2", K::Button, QStringLiteral("閉じる"), QColor(), false, 3720, 1440, 855, 375, 17},
    };
    return controls;
}

QRect pixelGeometry(const FormControl& control) {
    return QRect(control.left / kTwipsPerPixel, control.top / kTwipsPerPixel,
                 control.width / kTwipsPerPixel, control.height / kTwipsPerPixel);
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
