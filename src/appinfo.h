#pragma once

#include <QString>

namespace jikuvane {

// The program's name: the application of its settings store, its folder there, its window and
// message titles.
inline const QString kApplication = QStringLiteral("Jikuvane");
// The application id of the desktop entry, the icon and the metainfo.
inline const QString kApplicationId = QStringLiteral("io.github.jikuvane.Jikuvane");

}  // namespace jikuvane
