#pragma once

#include "travel/controls.h"
#include "travel/message.h"

#include <QCoreApplication>
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace jikuvane {

// The moment of a journey as the five picker texts (and a second) name it.
struct MomentTexts {
    std::array<QString, 5> pickers;  // year, month, day, hour, minute, as TravelControls::Picker
    QString second;                  // empty: zero

    // "YYYY-MM-DD HH:MM", with "T" or a blank between date and time, seconds optional
    // (":SS"). Only the shape is checked here: the travel controller checks the values exactly
    // as it checks the pickers. nullopt for another shape.
    static std::optional<MomentTexts> parse(const QString& text);
};

// The travel controller's controls without a window: the pickers hold the moment's texts, the
// looks go nowhere, and every refusal is kept and handed to `report` (one line on stderr for
// the command line).
class HeadlessControls : public TravelControls {
  public:
    explicit HeadlessControls(MomentTexts moment = {},
                              std::function<void(const Message&)> report = nullptr);

    QString pickerText(Picker picker) const override { return moment_.pickers[size_t(picker)]; }
    QString secondText() const override { return moment_.second; }
    void setPickerEnabled(Picker, bool) override {}
    void setClockColor(Rgb) override {}
    void setTravelCaption(const QString&) override {}
    void setEstimateCaption(const QString&) override {}
    void setClockCaption(const QString&) override {}
    void reportRefusal(const QString& what, const RuntimeError& error) override;

    // How many refusals were reported, and the kind of the last one.
    int refusals() const { return refusals_; }
    std::optional<RuntimeError::Kind> lastRefusal() const { return last_; }

  private:
    MomentTexts moment_;
    std::function<void(const Message&)> report_;
    int refusals_ = 0;
    std::optional<RuntimeError::Kind> last_;
};

}  // namespace jikuvane
