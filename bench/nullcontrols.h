#pragma once

// Controls that keep nothing but the two live texts, so a benchmark measures the controller and
// not a window.

#include "travel/controls.h"

#include <array>
#include <cstdio>

namespace jikuvane::bench {

struct NullControls : TravelControls {
    std::array<QString, 5> texts;
    QString estimateCaption;
    QString clockCaption;
    int refusals = 0;

    Moment pickedMoment() const override { return Moment::fromFields(texts); }
    void showHome() override {}
    void showAway() override {}
    void setEstimateCaption(const QString& text) override { estimateCaption = text; }
    void setClockCaption(const QString& text) override { clockCaption = text; }
    void reportRefusal(const QString& what, const RuntimeError& error) override {
        ++refusals;
        std::fprintf(stderr, "refused: %s %s\n", qUtf8Printable(what),
                     qUtf8Printable(error.message()));
    }
};

}  // namespace jikuvane::bench
