#include "travel/headless.h"

#include <QRegularExpression>

namespace jikuvane {

std::optional<MomentTexts> MomentTexts::parse(const QString& text) {
    // Digits of any count, so that the controller names a field that is out of range or of the
    // wrong width rather than a shape that is not there.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\s*(\d+)-(\d+)-(\d+)(?:T|\s+)(\d+):(\d+)(?::(\d+))?\s*$)"));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch()) return std::nullopt;
    MomentTexts moment;
    for (int i = 0; i < 5; ++i) moment.pickers[size_t(i)] = match.captured(i + 1);
    moment.second = match.captured(6);
    return moment;
}

HeadlessControls::HeadlessControls(MomentTexts moment, std::function<void(const Message&)> report)
    : moment_(std::move(moment)), report_(std::move(report)) {}

void HeadlessControls::reportRefusal(const QString& what, const RuntimeError& error) {
    ++refusals_;
    last_ = error.kind();
    if (report_) report_(Message::about(what, error));
}

}  // namespace jikuvane
