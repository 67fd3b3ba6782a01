#pragma once

#include "platform/error.h"
#include "platform/palette.h"

#include <QString>

namespace jikuvane {

// The control properties the travel controller reads and writes. The window implements it;
// tests implement it with plain fields.
class TravelControls {
  public:
    enum Picker { Year = 0, Month, Day, Hour, Minute };  // Combo1 .. Combo5

    virtual ~TravelControls() = default;

    virtual QString pickerText(Picker picker) const = 0;
    // The second of the moment, for front-ends that name one (the window does not: empty, the
    // clock's seconds become zero).
    virtual QString secondText() const { return QString(); }
    virtual void setPickerEnabled(Picker picker, bool enabled) = 0;
    virtual void setClockColor(Rgb color) = 0;                  // text colour of Label11
    virtual void setTravelCaption(const QString& caption) = 0;  // Command1
    virtual void setEstimateCaption(const QString& text) = 0;   // Label4
    virtual void setClockCaption(const QString& text) = 0;      // Label11

    // A change or restore was refused: tell the user what and why.
    virtual void reportRefusal(const QString& what, const RuntimeError& error) = 0;
};

}  // namespace jikuvane
