#include "platform/palette.h"

#include "platform/error.h"

namespace jikuvane {

using Kind = RuntimeError::Kind;

QColor PaletteColor(int index) {
    static const QRgb palette[16] = {
        qRgb(0, 0, 0),       qRgb(0, 0, 128),     qRgb(0, 128, 0),     qRgb(0, 128, 128),
        qRgb(128, 0, 0),     qRgb(128, 0, 128),   qRgb(128, 128, 0),   qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(0, 0, 255),     qRgb(0, 255, 0),     qRgb(0, 255, 255),
        qRgb(255, 0, 0),     qRgb(255, 0, 255),   qRgb(255, 255, 0),   qRgb(255, 255, 255),
    };
    if (index < 0 || index > 15)
        throw RuntimeError(Kind::Other, QStringLiteral("色番号%1はありません。").arg(index));
    return QColor(palette[index]);
}

}  // namespace jikuvane
