#pragma once

#include "appinfo.h"

#include <QString>

namespace jikuvane {

inline const QString kPlaceSection = QStringLiteral("Basyo");
inline const QString kLeftKey = QStringLiteral("last_X");
inline const QString kTopKey = QStringLiteral("last_Y");

// The window's outer left and top edge on the screen, in twips. A setter that cannot take a
// value raises RuntimeError.
class WindowPlace {
  public:
    virtual ~WindowPlace() = default;
    virtual float leftTwips() const = 0;
    virtual float topTwips() const = 0;
    virtual void setLeftTwips(float twips) = 0;
    virtual void setTopTwips(float twips) = 0;
    // False where the window system keeps a window's place to itself (native Wayland): the
    // edges it reports then are no place on the screen.
    virtual bool placeKnown() const { return true; }
};

// Applies what it can of the saved place, each edge on its own; never reports a failure (what
// it cannot apply is logged). Start-up calls it.
void LoadWindowPosition(WindowPlace& window);
// Writes "last_X", then "last_Y"; a failure of the store raises RuntimeError. A window whose
// place is not known writes nothing, so the place saved before stays.
void SaveWindowPosition(const WindowPlace& window);
}  // namespace jikuvane
