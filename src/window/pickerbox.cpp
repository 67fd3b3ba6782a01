#include "window/pickerbox.h"

#include <QAbstractItemView>
#include <QChildEvent>
#include <QLineEdit>

namespace jikuvane {

PickerBox::PickerBox(QWidget* parent, const QFont& font) : QComboBox(parent) {
    setFont(font);
    // Editable as setEditable makes it, its line edit in the picker's palette, but without the
    // list.
    auto* edit = new QLineEdit(this);
    edit->setPalette(palette());
    setLineEdit(edit);
}

void PickerBox::setListAccessibleName(const QString& name) {
    listName_ = name;
    if (QAbstractItemView* list = madeList()) list->setAccessibleName(name);
}

QAbstractItemView* PickerBox::madeList() const { return findChild<QAbstractItemView*>(); }

void PickerBox::childEvent(QChildEvent* event) {
    // The list lives in a popup, the one child of the picker that is a window. The popup is
    // made first, and is a child of the picker from its start; the list becomes a child of the
    // popup a moment later, while the popup is still being made, before anybody can reach it.
    if (event->added() && event->child()->isWidgetType() &&
        static_cast<QWidget*>(event->child())->isWindow())
        event->child()->installEventFilter(this);
    QComboBox::childEvent(event);
}

bool PickerBox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        if (auto* list =
                qobject_cast<QAbstractItemView*>(static_cast<QChildEvent*>(event)->child())) {
            watched->removeEventFilter(this);
            prepareList(list);
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void PickerBox::changeEvent(QEvent* event) {
    // QComboBox hands a new font on to its list, and makes the list to do so. Before the list
    // is made there is nothing to hand on: the list takes the picker's font when it is made. The
    // size hint QComboBox forgets here it works out again when the picker is first shown.
    if (event->type() == QEvent::FontChange && !madeList()) {
        QWidget::changeEvent(event);
        return;
    }
    QComboBox::changeEvent(event);
}

void PickerBox::prepareList(QAbstractItemView* list) const {
    list->setAccessibleName(listName_);
    // The list's viewport grabs the pan gesture. The grab makes Qt's gesture manager, which sees
    // every event of the program from then on (the timer's thousand a second too), and would
    // look for a gesture in each event that reaches the list. The pickers take no gesture.
    QList<QWidget*> widgets = list->findChildren<QWidget*>();
    widgets << list;
    for (QWidget* widget : widgets)
        for (Qt::GestureType gesture : {Qt::TapGesture, Qt::TapAndHoldGesture, Qt::PanGesture,
                                        Qt::PinchGesture, Qt::SwipeGesture})
            widget->ungrabGesture(gesture);
}

}  // namespace jikuvane
