#pragma once

// Controls for driving the travel controller without a window.

#include "travel/controls.h"

#include <QColor>

#include <QStringList>
#include <array>

namespace jikuvane::test {

struct FakeControls : TravelControls {
    std::array<QString, 5> texts;
    std::array<bool, 5> enabled{true, true, true, true, true};
    QColor clockColor = QColor(255, 255, 255);
    QString travelCaption = QStringLiteral("変更");
    QString estimateCaption = QStringLiteral("現在の時刻");
    QString clockCaption = QStringLiteral("現在の時刻");
    QStringList refusals;  // "what: message" of every refusal

    void pick(const QString& y, const QString& mo, const QString& d, const QString& h,
              const QString& mi) {
        texts = {y, mo, d, h, mi};
    }
    void pick(const QStringList& t) { pick(t[0], t[1], t[2], t[3], t[4]); }

    bool anyEnabled() const {
        return enabled[0] || enabled[1] || enabled[2] || enabled[3] || enabled[4];
    }
    bool allEnabled() const {
        return enabled[0] && enabled[1] && enabled[2] && enabled[3] && enabled[4];
    }
    bool homeLook() const {
        return allEnabled() && clockColor == QColor(255, 255, 255) && travelCaption == u"変更";
    }
    bool awayLook() const {
        return !anyEnabled() && clockColor == QColor(255, 0, 0) && travelCaption == u"元に戻す";
    }

    QString pickerText(Picker picker) const override { return texts[picker]; }
    void setPickerEnabled(Picker picker, bool on) override { enabled[picker] = on; }
    void setClockColor(Rgb color) override { clockColor = QColor(color); }
    void setTravelCaption(const QString& caption) override { travelCaption = caption; }
    void setEstimateCaption(const QString& text) override { estimateCaption = text; }
    void setClockCaption(const QString& text) override { clockCaption = text; }
    void reportRefusal(const QString& what, const RuntimeError& error) override {
        refusals << what + QStringLiteral(": ") + error.message();
    }
};

}  // namespace jikuvane::test
