#pragma once

#include <QString>
#include <stdexcept>

namespace jikuvane {

// The one error type that every runtime service raises. `what` says in Japanese what failed
// and why (it is shown to the user as it stands); `details` carries the technical side
// (errno text, D-Bus error name, the refused text) for the details part of a message box.
class RuntimeError : public std::runtime_error {
  public:
    enum class Kind {
        InvalidText,   // a time, date or number text the service cannot take
        NoRight,       // the kernel or polkit refused: no right to set the clock
        ClockRefused,  // the clock refused for another reason
        TimeSync,      // automatic time synchronisation is in the way or cannot be restored
        Unavailable,   // no backend can set the clock here
        Store,         // the settings store could not read or write
        Other,
    };

    RuntimeError(Kind kind, const QString& what, const QString& details = {})
        : std::runtime_error(what.toStdString()), kind_(kind), what_(what), details_(details) {}

    Kind kind() const { return kind_; }
    const QString& message() const { return what_; }
    const QString& details() const { return details_; }

  private:
    Kind kind_;
    QString what_;
    QString details_;
};

}  // namespace jikuvane
