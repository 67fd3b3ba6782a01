/*
 * Builds the application icon from character drawings held in the code, one drawing for each
 * supported size. The same characters are read twice: once for colour indices and once for a mask
 * telling picture from background. The two results are then merged into an image with alpha, and
 * the icon collects one such image per size. The drawings are constant, so no state passes between
 * calls.
 */
#include "window/icon.h"

#include "platform/error.h"
#include "platform/runtime.h"

#include <QCoreApplication>
#include <QPixmap>
#include <array>

namespace jikuvane {

namespace {

// One character a pixel: '.' transparent, 'k' black, 'b' blue sea, 'g' green land.
// clang-format off
constexpr std::array<const char*, 32> kGlobe32 = {
    "................................",
    "...........bbbbbbbbbb...........",
    "........bbbbbbkkkkbbbbbb........",
    ".......bbbbbbbkggkbbbbbbb.......",
    "......bbbbbbbbbkkkbbbbbbbb......",
    ".....bbbbkkkkbbbbbbbbkkkkkb.....",
    "....bbkkkggggkkbbbbbkggggkbb....",
    "...bbkgggggggggkbbbbkgggggkbb...",
    "..bbkgggggggggggkbbbkggggkkbbb..",
    "..bbkggggggggggkbbbbbkkkkbbbbb..",
    "..bbkgggggggggkbbbbbbbbbbbbbbb..",
    ".bbbbkgggggggkbbbbbbkkkkkkkbbbb.",
    ".bbbbbkgggggkbbbbbbbkggggggkkbb.",
    ".bbbbbbkgggkbbbbbbbkgggggggggkb.",
    ".bbbbbbbkgkbbbbbbbbkgggggggggkb.",
    ".bbbbbbbbkbbbbbbbbbkgggggggggkb.",
    ".bbbbbbbbbbkkkkkbbbbkggggggggkb.",
    ".bbbbbbbbbkgggggkkbbkggggggggkb.",
    ".bbbbbbbbbkggggggkbbbkggggggkbb.",
    ".bbbbbbbbbkggggggkbbbbkggggkbbb.",
    ".bbbbbbbbbbkgggggkbbbbkgggkbbbb.",
    "..bbbbbbbbbbkgggkbbbbbkgggkbbb..",
    "..bbbbbbbbbbkggkbbbbbbbkgkbbbb..",
    "..bbbbbbbbbbkggkbbbbbbbkkkbbbb..",
    "...bbbbbbbbbkgkbbbbbbbbbbbbbb...",
    "....bbbbbbbbkgkbbbbbbbbbbbbb....",
    ".....bbbbbbbkkbbbbbbbbbbbbb.....",
    "......bbbbbbbkbbbbbbbbbbbb......",
    ".......bbbbbbbbbbbbbbbbbb.......",
    "........bbbbbbbbbbbbbbbb........",
    "...........bbbbbbbbbb...........",
    "................................",
};

// Drawn separately, not scaled from the large one. Each row needs 16 characters and there must be
// 16 rows, because the loops index by size alone.
constexpr std::array<const char*, 16> kGlobe16 = {
    "................",
    "....bbbbbbbb....",
    "...bkkkkbbbbb...",
    "..bkggggkbkkkb..",
    ".bkgggggkkgggkb.",
    ".bkggggkbkgggkb.",
    ".bbkggkbbbkkkbb.",
    ".bbbkkbbbkkkkkb.",
    ".bbbbkkkbkgggkb.",
    ".bbbbkggkkgggkb.",
    ".bbbbkggkbkggkb.",
    ".bbbbbkgkbkgkbb.",
    "..bbbbkkbbkkbb..",
    "...bbbbkbbbbb...",
    "....bbbbbbbb....",
    "................",
};

// clang-format on

constexpr int kBlack = 0;
// These index the 16-entry colour table filled in globeImage, so they must stay below 16.
constexpr int kBlue = 9;
constexpr int kGreen = 10;

// The returned pointer carries no length; callers use the size they asked for as both width and
// height. A size without a drawing throws here, before an image is created, so every entry of
// kIconSizes needs a branch.
const char* const* rowsOf(int size) {
    if (size == 32) return kGlobe32.data();
    if (size == 16) return kGlobe16.data();
    throw RuntimeError(
        RuntimeError::Kind::Other,
        QCoreApplication::translate("jikuvane::Icon", "アイコンの大きさ%1はありません。")
            .arg(size));
}

int paletteIndex(char pixel) {
    switch (pixel) {
        case 'b':
            return kBlue;
        case 'g':
            return kGreen;
        // A mistyped character also lands here and shows as opaque black, since the mask clears
        // only '.'.
        default:  // 'k' and the background under the mask
            return kBlack;
    }
}

}  // namespace

QImage globeImage(int size) {
    const char* const* rows = rowsOf(size);
    QImage image(size, size, QImage::Format_Indexed8);
    QList<QRgb> colors;
    for (int i = 0; i < 16; ++i) colors.append(PaletteColor(i));
    image.setColorTable(colors);
    for (int y = 0; y < size; ++y) {
        // Rows may be padded for alignment, so each row's start is fetched anew.
        uchar* line = image.scanLine(y);
        for (int x = 0; x < size; ++x) line[x] = uchar(paletteIndex(rows[y][x]));
    }
    return image;
}

QImage globeMask(int size) {
    const char* const* rows = rowsOf(size);
    QImage mask(size, size, QImage::Format_Mono);
    // Index 0 is white for background, index 1 black for picture; setPixel on this format takes
    // the index, not a colour.
    mask.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) mask.setPixel(x, y, rows[y][x] == '.' ? 0 : 1);
    return mask;
}

// In the 16-pixel drawing's fourth row, '.' at x = 0 and 'k' at x = 3 both have colour index 0;
// mask values 0 and 1 make the first transparent and the second black.
QImage globeWithMask(int size) {
    const QImage image = globeImage(size);
    const QImage mask = globeMask(size);
    QImage argb(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            argb.setPixel(x, y, mask.pixelIndex(x, y) == 1 ? image.pixel(x, y) : qRgba(0, 0, 0, 0));
    return argb;
}

// QPixmap needs a running QGuiApplication, so call this only after it is constructed.
QIcon applicationIcon() {
    QIcon icon;
    for (int size : kIconSizes) icon.addPixmap(QPixmap::fromImage(globeWithMask(size)));
    return icon;
}

}  // namespace jikuvane
