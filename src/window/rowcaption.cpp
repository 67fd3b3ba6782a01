#include "window/rowcaption.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace jikuvane {

namespace {

// The links, kept as the object names of siblings: they are looked up when asked, so a
// control or caption that is gone is no longer named.
constexpr const char* kCaption = "jikuvaneRowCaption";    // on a control: its caption
constexpr const char* kControls = "jikuvaneRowControls";  // on a caption: its controls

// The interface Qt makes for a caption or a control of a row, with the row's relations added
// to its own. Everything else is Qt's interface's.
class RowAccessible : public QAccessibleInterface {
  public:
    explicit RowAccessible(QAccessibleInterface* qt) : qt_(qt), qtId_(QAccessible::uniqueId(qt)) {}

    ~RowAccessible() override {
        // Qt's interface is in the cache, under its own id; it goes with this one.
        QAccessible::deleteAccessibleInterface(qtId_);
    }

    bool isValid() const override { return qt_->isValid(); }
    QObject* object() const override { return qt_->object(); }
    QWindow* window() const override { return qt_->window(); }
    QAccessibleInterface* focusChild() const override { return qt_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return qt_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return qt_->parent(); }
    QAccessibleInterface* child(int index) const override { return qt_->child(index); }
    int childCount() const override { return qt_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return qt_->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return qt_->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { qt_->setText(t, text); }
    QRect rect() const override { return qt_->rect(); }
    QAccessible::Role role() const override { return qt_->role(); }
    QAccessible::State state() const override { return qt_->state(); }
    QColor foregroundColor() const override { return qt_->foregroundColor(); }
    QColor backgroundColor() const override { return qt_->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return qt_->interface_cast(type);
    }
    void virtual_hook(int id, void* data) override { qt_->virtual_hook(id, data); }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto relations = qt_->relations(match);
        auto* widget = qobject_cast<QWidget*>(object());
        QWidget* parent = widget ? widget->parentWidget() : nullptr;
        if (!parent) return relations;
        auto add = [&](const QString& name, QAccessible::Relation relation) {
            if (!(match & relation) || name.isEmpty()) return;
            auto* sibling = parent->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
            if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(sibling))
                relations.append({i, relation});
        };
        add(widget->property(kCaption).toString(), QAccessible::Label);
        for (const QString& name : widget->property(kControls).toStringList())
            add(name, QAccessible::Labelled);
        return relations;
    }

  private:
    QAccessibleInterface* qt_;
    QAccessible::Id qtId_;
};

QAccessibleInterface* rowAccessible(const QString& className, QObject* object) {
    // Set while Qt's own interface is being made.
    static bool makingQts = false;
    if (makingQts || !object || !object->isWidgetType()) return nullptr;
    // Asked once for each class from the object's own up: answered for its own, once.
    if (className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (!object->property(kCaption).isValid() && !object->property(kControls).isValid())
        return nullptr;
    // Qt's interface goes into Qt's cache under the object, and this one after it: the cache
    // answers for the object with the later, and drops both when the object goes.
    makingQts = true;
    QAccessibleInterface* qt = QAccessible::queryAccessibleInterface(object);
    makingQts = false;
    return qt ? new RowAccessible(qt) : nullptr;
}

}  // namespace

void labelRow(QLabel* caption, const QList<QWidget*>& controls) {
    static const bool installed = [] {
        QAccessible::installFactory(rowAccessible);
        return true;
    }();
    (void)installed;
    QStringList names;
    for (QWidget* control : controls) {
        control->setProperty(kCaption, caption->objectName());
        names << control->objectName();
    }
    caption->setProperty(kControls, names);
    // While assistive technology is on, Qt makes a widget's interface as soon as the widget
    // changes (a label as it is given its text): one made before the links were set goes, and
    // the next to ask gets the row's.
    QList<QWidget*> linked = controls;
    linked << caption;
    for (QWidget* widget : linked) {
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
        if (made && !dynamic_cast<RowAccessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

}  // namespace jikuvane
