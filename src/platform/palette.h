#pragma once

#include <cstdint>

namespace jikuvane {

// An opaque colour as 0xffRRGGBB, the form of Qt's QRgb: the command line shares the travel
// controller with the window but loads no graphics library, so the colour is a plain number
// until the window shows it.
using Rgb = std::uint32_t;

// The colours 0 to 15 of the classic 16-colour palette: 12 is red, 15 is white.
Rgb PaletteColor(int index);

}  // namespace jikuvane
