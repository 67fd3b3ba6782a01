#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <vector>

namespace jikuvane {

// One control of the window as created. Places and sizes in twips from the top-left corner of
// the inner area.
struct FormControl {
    enum class Kind { Label, Picker, Button, Timer };
    const char* name;
    Kind kind;
    QString caption;         // label caption, button caption, picker text
    QColor color;            // label text colour; invalid: the system's button-text colour
    bool centred = false;    // label alignment (left otherwise)
    int left = 0, top = 0, width = 0, height = 0;
    int tabIndex = -1;       // -1 for the timer
};

// The window's controls from the bottom of the stacking order to the top.
const std::vector<FormControl>& formControls();

// A control's place and size in device-independent pixels.
QRect pixelGeometry(const FormControl& control);

// Twips to device-independent pixels: 15 twips make one pixel at 96 dots per inch; Qt scales
// device-independent pixels on screens of other densities.
inline constexpr int kTwipsPerPixel = 15;

inline constexpr int kInnerWidthTwips = 4560;
inline constexpr int kInnerHeightTwips = 1845;
inline constexpr int kTimerIntervalMs = 1;

// The font face of the window: the face the layout was drawn for where it is installed, else
// the first installed of the Japanese proportional gothics that Debian ships, which keep the
// captions inside their boxes.
QStringList japaneseFaces();

}  // namespace jikuvane
