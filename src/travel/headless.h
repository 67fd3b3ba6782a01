#pragma once

#include "travel/controls.h"
#include "travel/message.h"

#include <functional>

namespace jikuvane {

// The travel controller's controls without a window: the moment is the one given, the looks go
// nowhere, and every refusal is handed to `report` (one line on stderr for the command line).
class HeadlessControls : public TravelControls {
  public:
    explicit HeadlessControls(Moment moment = {},
                              std::function<void(const Message&)> report = nullptr);

    Moment pickedMoment() const override { return moment_; }
    void showHome() override {}
    void showAway() override {}
    void setEstimateCaption(const QString&) override {}
    void setClockCaption(const QString&) override {}
    void reportRefusal(const QString& what, const RuntimeError& error) override;

  private:
    Moment moment_;
    std::function<void(const Message&)> report_;
};

}  // namespace jikuvane
