/*
 * Carries the window's left and top edges, in twips, between a WindowPlace and the settings store,
 * which holds them as text in one section.
 */
#include "settings/position.h"

#include "platform/logging.h"
#include "platform/runtime.h"

namespace jikuvane {

namespace {

void LoadWindowLeft(WindowPlace& window) {
    // A RuntimeError from the read, the conversion or the setter passes to LoadWindowPosition,
    // whose catch covers this edge alone.
    window.setLeftTwips(TextToNumber(GetSetting(kApplication, kPlaceSection, kLeftKey)));
}

void LoadWindowTop(WindowPlace& window) {
    window.setTopTwips(TextToNumber(GetSetting(kApplication, kPlaceSection, kTopKey)));
}

}  // namespace

void LoadWindowPosition(WindowPlace& window) {
    try {
        LoadWindowLeft(window);
    } catch (const RuntimeError&) {
        // No saved left edge that the window can take: it keeps its default.
        logIgnored(lcSettings(), QStringLiteral("Applying the saved left edge failed"));
    }
    // Runs even when the left edge failed, so one unusable value costs only its own edge.
    try {
        LoadWindowTop(window);
    } catch (const RuntimeError&) {
        logIgnored(lcSettings(), QStringLiteral("Applying the saved top edge failed"));
    }
}

void SaveWindowPosition(const WindowPlace& window) {
    if (!window.placeKnown()) return;
    SaveSetting(kApplication, kPlaceSection, kLeftKey, NumberToText(window.leftTwips()));
    SaveSetting(kApplication, kPlaceSection, kTopKey, NumberToText(window.topTwips()));
}

}  // namespace jikuvane
