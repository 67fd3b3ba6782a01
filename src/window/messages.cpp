#include "window/messages.h"

#include <QMessageBox>
#include <QPushButton>

namespace jikuvane {

void MessageBoxPresenter::inform(const QString& text, const QString& details) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Jikuvane"), text, QMessageBox::NoButton,
                    parent_);
    if (!details.isEmpty()) box.setDetailedText(details);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

MessagePresenter::CloseChoice MessageBoxPresenter::askRestoreRefusedAtClose(const QString& text,
                                                                            const QString& details) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Jikuvane"), text, QMessageBox::NoButton,
                    parent_);
    box.setInformativeText(
        QStringLiteral("もう一度戻してみるか、時計を変更したまま終了するか、ウィンドウを開いたままにするかを選んでください。"));
    if (!details.isEmpty()) box.setDetailedText(details);
    QPushButton* retry = box.addButton(QStringLiteral("再試行"), QMessageBox::AcceptRole);
    QPushButton* quit =
        box.addButton(QStringLiteral("時計をこのままにして終了"), QMessageBox::DestructiveRole);
    QPushButton* stay = box.addButton(QStringLiteral("終了しない"), QMessageBox::RejectRole);
    box.setDefaultButton(retry);
    box.setEscapeButton(stay);
    box.exec();
    if (box.clickedButton() == quit) return CloseChoice::QuitLeavingClock;
    if (box.clickedButton() == retry) return CloseChoice::Retry;
    return CloseChoice::StayOpen;
}

}  // namespace jikuvane
