#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <variant>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace jikuvane {

class Form1;

// The translation context of the window's own texts.
inline constexpr char kFormContext[] = "jikuvane::Form1";

// One control of the window as created. Places and sizes in twips from the top-left corner of
// the inner area.
struct FormControl {
    // Where the window keeps the control; its type says what kind of control it is.
    using Member = std::variant<QLabel * Form1::*, QComboBox * Form1::*, QPushButton * Form1::*,
                                QTimer * Form1::*>;

    const char* name;
    Member member;
    // Label or button caption (Japanese source text, translated in `captionContext`), or the
    // picker text, which is not translated.
    const char* caption = "";
    const char* captionContext = kFormContext;
    QColor color = {};     // label text colour; invalid: the system's button-text colour
    bool centred = false;  // label alignment (left otherwise)
    bool live = false;     // a label whose text changes while the program runs
    QRect twips = {};
    int tabIndex = -1;  // -1 for the timer

    // The caption as the user reads it.
    QString text() const;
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
// The faces that japaneseFaces() chooses from, the most wanted first.
QStringList wantedJapaneseFaces();

}  // namespace jikuvane
