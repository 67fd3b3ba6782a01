#include "travel/moment.h"

#include "platform/runtime.h"

namespace jikuvane {

Moment::Moment() : value_(RuntimeError(RuntimeError::Kind::InvalidText, QString())) {}

Moment Moment::fromFields(const std::array<QString, 5>& fields, const QString& second) {
    try {
        // Each text is a whole number: a text such as "30: 45" would otherwise slip seconds
        // into the time.
        const auto field = [&](Field which, const QString& name) {
            const QString& text = fields[size_t(which)];
            CheckWholeNumber(text, name);
            return text;
        };
        const QString hour = field(Hour, tr("時", "the hour picker, named in a refusal"));
        const QString minute = field(Minute, tr("分", "the minute picker, named in a refusal"));
        QString timeText = FormatValue(hour, QStringLiteral("00")) + u':' +
                           FormatValue(minute, QStringLiteral("00"));
        if (!second.isEmpty()) {
            CheckWholeNumber(second, tr("秒", "the second of a moment, named in a refusal"));
            // The "HH: MM: SS " form of the clock texts.
            timeText = FormatValue(hour, QStringLiteral("00")) + QStringLiteral(": ") +
                       FormatValue(minute, QStringLiteral("00")) + QStringLiteral(": ") +
                       FormatValue(second, QStringLiteral("00")) + u' ';
        }
        const QString year = field(Year, tr("年", "the year picker, named in a refusal"));
        const QString month = field(Month, tr("月", "the month picker, named in a refusal"));
        const QString day = field(Day, tr("日", "the day picker, named in a refusal"));
        const QString dateText = FormatValue(year, QStringLiteral("0000")) + u'/' +
                                 FormatValue(month, QStringLiteral("00")) + u'/' +
                                 FormatValue(day, QStringLiteral("00"));
        return Moment(ResolveLocalMoment(ParseClockDate(dateText), ParseClockTime(timeText)));
    } catch (const RuntimeError& refusal) {
        return Moment(refusal);
    }
}

RealUsec Moment::usec() const {
    if (const auto* refusal = std::get_if<RuntimeError>(&value_)) throw *refusal;
    return std::get<RealUsec>(value_);
}

std::optional<RuntimeError> Moment::refusal() const {
    if (const auto* refusal = std::get_if<RuntimeError>(&value_)) return *refusal;
    return std::nullopt;
}

}  // namespace jikuvane
