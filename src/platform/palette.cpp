#include "platform/palette.h"

#include "platform/error.h"

#include <QCoreApplication>

namespace jikuvane {

using Kind = RuntimeError::Kind;

struct Palette {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::Palette)
};

QColor PaletteColor(int index) {
    static const QRgb palette[16] = {
        qRgb(0, 0, 0),       qRgb(0, 0, 128),   qRgb(0, 128, 0),   qRgb(0, 128, 128),
        qRgb(128, 0, 0),     qRgb(128, 0, 128), qRgb(128, 128, 0), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(0, 0, 255),   qRgb(0, 255, 0),   qRgb(0, 255, 255),
        qRgb(255, 0, 0),     qRgb(255, 0, 255), qRgb(255, 255, 0), qRgb(255, 255, 255),
    };
    if (index < 0 || index > 15)
        throw RuntimeError(
            Kind::Other,
            Palette::tr("色番号%1はありません。", "%1: the colour's number").arg(index));
    return QColor(palette[index]);
}

}  // namespace jikuvane
