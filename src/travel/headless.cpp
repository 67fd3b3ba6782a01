/*
 * Keeps a moment and a callback, and hands refusals on as Messages.
 */
#include "travel/headless.h"

namespace jikuvane {

HeadlessControls::HeadlessControls(Moment moment, std::function<void(const Message&)> report)
    : moment_(std::move(moment)), report_(std::move(report)) {}

void HeadlessControls::reportRefusal(const QString& what, const RuntimeError& error) {
    // Without a callback the refusal is dropped; calling an empty std::function would throw.
    if (report_) report_(Message::about(what, error));
}

}  // namespace jikuvane
