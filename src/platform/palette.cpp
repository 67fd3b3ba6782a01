/*
 * Looks a colour up in a fixed table and throws a translated error for a number outside it.
 */
#include "platform/palette.h"

#include "platform/error.h"

#include <QCoreApplication>

namespace jikuvane {

using Kind = RuntimeError::Kind;

// Lends the free function below a tr() with its own translation context.
struct Palette {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::Palette)
};

Rgb PaletteColor(int index) {
    static const Rgb palette[16] = {
        0xff000000, 0xff000080, 0xff008000, 0xff008080, 0xff800000, 0xff800080,
        0xff808000, 0xffc0c0c0, 0xff808080, 0xff0000ff, 0xff00ff00, 0xff00ffff,
        0xffff0000, 0xffff00ff, 0xffffff00, 0xffffffff,
    };
    // The index is signed, so -1 must be stopped here as well as 16.
    if (index < 0 || index > 15)
        throw RuntimeError(
            Kind::Other,
            Palette::tr("色番号%1はありません。", "%1: the colour's number").arg(index));
    return palette[index];
}

}  // namespace jikuvane
