#pragma once

#include "platform/error.h"

#include <QString>
#include <optional>

namespace jikuvane {

// What the program has to tell the user: a notice (something done, such as time sync turned
// back on), or a refusal, which carries the kind of the error behind it.
struct Message {
    QString text;
    QString details;
    std::optional<RuntimeError::Kind> refusal;  // none: a notice

    static Message notice(const QString& text) { return {text, QString(), std::nullopt}; }
    // `what` failed, and the error says why on the line below it (`what` may be empty).
    static Message about(const QString& what, const RuntimeError& error) {
        return {what.isEmpty() ? error.message() : what + u'\n' + error.message(), error.details(),
                error.kind()};
    }
};

}  // namespace jikuvane
