#pragma once

// The program's icon: a globe, a disc of blue sea with green land outlined in black, drawn in
// 32 × 32 and 16 × 16 pixels with 4 bits a pixel (the standard 16-colour palette) and a 1-bit
// transparency mask. The window and the application show the same two images.

#include <QIcon>
#include <QImage>

namespace jikuvane {

// The sizes the globe is drawn in.
inline constexpr int kIconSizes[] = {16, 32};

// The picture of the given size (16 or 32): an Indexed8 image whose colour table is the 16
// palette colours (PaletteColor(0..15)), all opaque. Pixels outside the mask hold index 0.
// Any other size raises RuntimeError.
QImage globeImage(int size);

// The transparency mask of the given size: a Mono image, index 1 (black) where the globe is
// drawn, index 0 (white) where the background shows through.
QImage globeMask(int size);

// The picture with its mask applied, as ARGB32: transparent outside the globe.
QImage globeWithMask(int size);

// Both sizes, as the window's and the application's icon. Needs a QGuiApplication.
QIcon applicationIcon();

}  // namespace jikuvane
