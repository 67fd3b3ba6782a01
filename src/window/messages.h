#pragma once

#include "travel/message.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

class QCoreApplication;
class QWidget;

namespace jikuvane {

// The window's dialogs. The program shows message boxes; tests answer them without a window.
class MessagePresenter {
  public:
    enum class CloseChoice { Retry, QuitLeavingClock, StayOpen };

    virtual ~MessagePresenter() = default;
    // A notice shows with the information icon, a refusal with the icon of its kind.
    virtual void inform(const Message& message) = 0;
    // The restore at close was refused: try again, quit with the clock as it is, or stay open.
    virtual CloseChoice askRestoreRefusedAtClose(const Message& message) = 0;
};

// The icon of a message box: information for a notice; for a refusal, by the kind of the error
// behind it: critical where the clock cannot be set here at all, a warning otherwise.
QMessageBox::Icon messageIcon(const Message& message);

class MessageBoxPresenter : public MessagePresenter {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::MessageBoxPresenter)

  public:
    explicit MessageBoxPresenter(QWidget* parent) : parent_(parent) {}
    void inform(const Message& message) override;
    CloseChoice askRestoreRefusedAtClose(const Message& message) override;

  private:
    QWidget* parent_;
};

// Closes every message box and dialog that is open; each one's exec() returns as if it had
// been closed by its close box.
void closeOpenMessages();

// A message for nobody at the screen (the program ends on a signal): one block on stderr.
void writeMessageToStderr(const QString& text, const QString& details);

}  // namespace jikuvane
