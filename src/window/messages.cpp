/*
 * Turns a message into a modal box or a block on stderr, and closes boxes from outside. Both
 * presenter methods build their box on the stack and block in exec(), whose nested event loop
 * keeps running other code. closeOpenMessages() can be reached from such a loop, and its reject()
 * makes the waiting exec() return.
 */
#include "window/messages.h"

#include "platform/output.h"

#include <unistd.h>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace jikuvane {

QMessageBox::Icon messageIcon(const Message& message) {
    // Comes first because the next test dereferences refusal, which is unset for a notice.
    if (!message.refusal) return QMessageBox::Information;
    // No change can be made here until something outside the program changes.
    if (*message.refusal == RuntimeError::Kind::Unavailable) return QMessageBox::Critical;
    return QMessageBox::Warning;
}

void MessageBoxPresenter::inform(const Message& message) {
    QMessageBox box(messageIcon(message), QStringLiteral("Jikuvane"), message.text,
                    QMessageBox::NoButton, parent_);
    if (!message.details.isEmpty()) box.setDetailedText(message.details);
    // The box starts with NoButton, so this is its one button, captioned from this class's
    // translations.
    box.addButton(tr("OK"), QMessageBox::AcceptRole);
    box.exec();
}

MessagePresenter::CloseChoice MessageBoxPresenter::askRestoreRefusedAtClose(
    const Message& message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Jikuvane"), message.text,
                    QMessageBox::NoButton, parent_);
    box.setInformativeText(
        tr("もう一度戻してみるか、時計を変更したまま終了するか、ウィンドウを開いたままにするかを選"
           "んでください。"));
    if (!message.details.isEmpty()) box.setDetailedText(message.details);
    QPushButton* retry = box.addButton(tr("再試行"), QMessageBox::AcceptRole);
    QPushButton* quit = box.addButton(tr("時計をこのままにして終了"), QMessageBox::DestructiveRole);
    QPushButton* stay = box.addButton(tr("終了しない"), QMessageBox::RejectRole);
    box.setDefaultButton(retry);
    // Escape and the close box count as this button, so quitting with the clock changed has to be
    // chosen explicitly.
    box.setEscapeButton(stay);
    box.exec();
    if (box.clickedButton() == quit) return CloseChoice::QuitLeavingClock;
    if (box.clickedButton() == retry) return CloseChoice::Retry;
    // Also the answer when reject() ended the box without a click.
    return CloseChoice::StayOpen;
}

void closeOpenMessages() {
    // Innermost first: a dialog opened from another's event loop returns before it.
    for (int i = 0; i < 16; ++i) {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) break;
        dialog->reject();
    }
    // Catches visible dialogs the loop did not reach, such as non-modal ones.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
}

void writeMessageToStderr(const QString& text, const QString& details) {
    // replace() edits in place, hence the copies. Text "A\nB" with details "x\ny" gives "jikuvane:
    // A", "  B" and "  (x; y)" on three lines.
    QString block =
        QStringLiteral("jikuvane: ") + QString(text).replace(u'\n', QStringLiteral("\n  ")) + u'\n';
    if (!details.isEmpty())
        block += QStringLiteral("  (") + QString(details).replace(u'\n', QStringLiteral("; ")) +
                 QStringLiteral(")\n");
    writeStderr(block);
}

}  // namespace jikuvane
