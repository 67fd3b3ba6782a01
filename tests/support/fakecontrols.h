#pragma once

// Controls for driving the travel controller without a window.

#include "travel/controls.h"

#include <QColor>

#include <QStringList>
#include <array>

namespace jikuvane::test {

// The five texts stand for the window's pickers and are checked as the window checks them; the
// look is home or away.
struct FakeControls : TravelControls {
    std::array<QString, 5> texts;
    bool away = false;
    QString estimateCaption = QStringLiteral("現在の時刻");
    QString clockCaption = QStringLiteral("現在の時刻");
    QStringList refusals;  // "what: message" of every refusal

    void pick(const QString& y, const QString& mo, const QString& d, const QString& h,
              const QString& mi) {
        texts = {y, mo, d, h, mi};
    }
    void pick(const QStringList& t) { pick(t[0], t[1], t[2], t[3], t[4]); }

    bool homeLook() const { return !away; }
    bool awayLook() const { return away; }

    Moment pickedMoment() const override { return Moment::fromFields(texts); }
    void showHome() override { away = false; }
    void showAway() override { away = true; }
    void setEstimateCaption(const QString& text) override { estimateCaption = text; }
    void setClockCaption(const QString& text) override { clockCaption = text; }
    void reportRefusal(const QString& what, const RuntimeError& error) override {
        refusals << what + QStringLiteral(": ") + error.message();
    }
};

}  // namespace jikuvane::test
