#pragma once

#include <QString>

namespace jikuvane {

inline const QString kApplication = QStringLiteral("Jikuvane");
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
};

// The two halves of LoadWindowPosition, each one unit that fails on its own (start-up runs
// them as two steps).
void LoadWindowLeft(WindowPlace& window);
void LoadWindowTop(WindowPlace& window);
// Applies what it can of the saved place; never reports a failure.
void LoadWindowPosition(WindowPlace& window);
// Writes "last_X", then "last_Y"; a failure of the store raises RuntimeError.
void SaveWindowPosition(const WindowPlace& window);

}  // namespace jikuvane
