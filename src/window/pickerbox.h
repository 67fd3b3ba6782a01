#pragma once

#include <QComboBox>
#include <QFont>
#include <QString>

class QAbstractItemView;

namespace jikuvane {

// An editable picker whose drop-down list is made when something first asks for it (the user
// opens it, a screen reader reaches it), not with the picker: most runs never open one, and
// QComboBox::setEditable would make it at once, nine widgets and a gesture grab for each
// picker. The list takes its accessible name, and leaves the gesture alone, as it is made.
class PickerBox : public QComboBox {
    Q_OBJECT

  public:
    // `font` is the picker's from the start: a line edit made in another font would load that
    // font too, only to lay out its text once.
    PickerBox(QWidget* parent, const QFont& font);

    // The accessible name of the drop-down list: it has it from the moment it is made.
    void setListAccessibleName(const QString& name);

  protected:
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The list, once it is made; unlike view(), this never makes it.
    QAbstractItemView* madeList() const;
    void prepareList(QAbstractItemView* list) const;

    QString listName_;
};

}  // namespace jikuvane
