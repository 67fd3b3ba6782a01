#pragma once

#include <QList>

class QLabel;
class QWidget;

namespace jikuvane {

// Makes `caption` label each of `controls` for assistive technology, as well as whatever else
// labels them: Qt ties a label to one buddy only, while the caption of a row of the window
// names every control of its row. The caption and the controls are children of one widget.
// Called before anything asks for the accessibility of the caption or the controls.
void labelRow(QLabel* caption, const QList<QWidget*>& controls);

}  // namespace jikuvane
