#pragma once

#include "platform/error.h"
#include "travel/moment.h"

#include <QString>

namespace jikuvane {

// What the travel controller asks of a front-end: the moment the user named (checked by the
// front-end, where it was named), and showing the journey: at home or away, and the two
// times. How each looks is the front-end's. The window implements it; tests implement it with
// plain fields.
class TravelControls {
  public:
    virtual ~TravelControls() = default;

    // The moment a press at home goes to, or why there is none.
    virtual Moment pickedMoment() const = 0;
    // The clock is at home: the moment can be picked, a press changes the clock.
    virtual void showHome() = 0;
    // The clock is away: the moment is fixed, a press brings the clock home.
    virtual void showAway() = 0;
    virtual void setEstimateCaption(const QString& text) = 0;  // the estimate of the real time
    virtual void setClockCaption(const QString& text) = 0;     // the clock's own time

    // A change or restore was refused: tell the user what and why.
    virtual void reportRefusal(const QString& what, const RuntimeError& error) = 0;
};

}  // namespace jikuvane
