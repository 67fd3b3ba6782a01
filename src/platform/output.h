#pragma once

#include <QString>

namespace jikuvane {

// The program's one writer of standard output and standard error: the text as it stands, in
// the locale's encoding, all of it (a write cut short or interrupted goes on). What cannot be
// written is lost: a message that cannot be written never ends a journey half-way.
void writeStdout(const QString& text);
void writeStderr(const QString& text);

}  // namespace jikuvane
