#pragma once

#include <QString>

class QWidget;

namespace jikuvane {

// The window's dialogs. The program shows message boxes; tests answer them without a window.
class MessagePresenter {
public:
    enum class CloseChoice { Retry, QuitLeavingClock, StayOpen };

    virtual ~MessagePresenter() = default;
    virtual void inform(const QString& text, const QString& details) = 0;
    // The restore at close was refused: try again, quit with the clock as it is, or stay open.
    virtual CloseChoice askRestoreRefusedAtClose(const QString& text, const QString& details) = 0;
};

class MessageBoxPresenter : public MessagePresenter {
public:
    explicit MessageBoxPresenter(QWidget* parent) : parent_(parent) {}
    void inform(const QString& text, const QString& details) override;
    CloseChoice askRestoreRefusedAtClose(const QString& text, const QString& details) override;

private:
    QWidget* parent_;
};

}  // namespace jikuvane
