#pragma once

#include "platform/clock/datetime.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QString>
#include <array>
#include <optional>
#include <variant>

namespace jikuvane {

// The moment of a journey, checked once where the user names it (the window's pickers, the
// command line's MOMENT): the microsecond the clock goes to, or the refusal of what was named.
class Moment {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::Moment)

  public:
    // The fields of a moment as the user names them.
    enum Field { Year = 0, Month, Day, Hour, Minute };

    // No moment named: refused, with an empty message.
    Moment();
    explicit Moment(RealUsec usec) : value_(usec) {}
    explicit Moment(RuntimeError refusal) : value_(std::move(refusal)) {}

    // Year, month, day, hour and minute as texts (the pickers' texts), and a second (empty:
    // zero). Each must be a whole number, and the local date and time one the clock can take;
    // the refusal names the first field that is not.
    static Moment fromFields(const std::array<QString, 5>& fields, const QString& second = {});

    bool valid() const { return std::holds_alternative<RealUsec>(value_); }
    // The moment; raises the refusal when there is none.
    RealUsec usec() const;
    // Why there is no moment; nullopt for a valid one.
    std::optional<RuntimeError> refusal() const;

  private:
    std::variant<RealUsec, RuntimeError> value_;
};

}  // namespace jikuvane
