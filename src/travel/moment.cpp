/*
 * Turns the texts of a named date and time into one microsecond value, or keeps the error that
 * stopped it. Failures raised while parsing are caught and stored, so building a moment from bad
 * fields gives an object to query, and the error is thrown only when the value is asked for.
 */
#include "travel/moment.h"

#include "platform/runtime.h"

namespace jikuvane {

Moment::Moment() : value_(RuntimeError(RuntimeError::Kind::InvalidText, QString())) {}

Moment Moment::fromFields(const std::array<QString, 5>& fields, const QString& second) {
    try {
        // Each text is a whole number: a text such as "30: 45" would otherwise slip seconds
        // into the time. All are checked so before any is read further.
        const QString& hourText = fields[size_t(Hour)];
        const QString& minuteText = fields[size_t(Minute)];
        CheckWholeNumber(hourText, tr("時", "the hour picker, named in a refusal"));
        CheckWholeNumber(minuteText, tr("分", "the minute picker, named in a refusal"));
        // An empty second skips this check and becomes 0 further down, so hour 9 and minute 30
        // alone give 9:30:00.
        if (!second.isEmpty())
            CheckWholeNumber(second, tr("秒", "the second of a moment, named in a refusal"));
        CheckWholeNumber(fields[size_t(Year)], tr("年", "the year picker, named in a refusal"));
        CheckWholeNumber(fields[size_t(Month)], tr("月", "the month picker, named in a refusal"));
        CheckWholeNumber(fields[size_t(Day)], tr("日", "the day picker, named in a refusal"));
        // The time is checked before the date, each field in turn.
        const int hour = clockFieldNumber(hourText, ClockField::Hour);
        const int minute = clockFieldNumber(minuteText, ClockField::Minute);
        const int secondNumber =
            second.isEmpty() ? 0 : clockFieldNumber(second, ClockField::Second);
        const ClockTime time = checkedClockTime(hour, minute, secondNumber);
        const int year = clockFieldNumber(fields[size_t(Year)], ClockField::Year);
        const int month = clockFieldNumber(fields[size_t(Month)], ClockField::Month);
        const int day = clockFieldNumber(fields[size_t(Day)], ClockField::Day);
        // Resolving happens inside the try too, so a RuntimeError raised here is stored like one
        // from a field.
        return Moment(ResolveLocalMoment(checkedClockDate(year, month, day), time));
    } catch (const RuntimeError& refusal) {
        // Exceptions of other types are not caught and reach the caller.
        return Moment(refusal);
    }
}

RealUsec Moment::usec() const {
    // Throws a copy; the stored refusal stays, so a later call throws it again.
    if (const auto* refusal = std::get_if<RuntimeError>(&value_)) throw *refusal;
    return std::get<RealUsec>(value_);
}

std::optional<RuntimeError> Moment::refusal() const {
    if (const auto* refusal = std::get_if<RuntimeError>(&value_)) return *refusal;
    return std::nullopt;
}

}  // namespace jikuvane
