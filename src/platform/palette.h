#pragma once

#include <QColor>

namespace jikuvane {

// The colours 0 to 15 of the classic 16-colour palette: 12 is red, 15 is white.
QColor PaletteColor(int index);

}  // namespace jikuvane
