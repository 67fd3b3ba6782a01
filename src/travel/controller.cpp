#include "travel/controller.h"

#include "travel/journey.h"

#include <cstdlib>

namespace jikuvane {

namespace {
constexpr TravelControls::Picker kPickers[] = {TravelControls::Year, TravelControls::Month,
                                               TravelControls::Day, TravelControls::Hour,
                                               TravelControls::Minute};
// How near the real time the clock must read for a late restore to count as landed, and how
// far from it for a late change.
constexpr std::int64_t kLandedUsec = 2'000'000;

// The real time and the elapsed clock at one moment. They are read one after the other, and a
// process that loses the processor in between (on a busy machine, for milliseconds) would pair
// the elapsed clock with a later real time: every estimate of the journey, and the restore,
// would be late by that pause. So the elapsed clock is read on both sides of the real time and
// the pair kept whose reads lay closest together: the first within kTightUsec, else the
// closest of kAnchorReads. The real time was read within that span after the elapsed clock.
// Both reads in one microsecond: a restore puts the clock back that far ahead of the elapsed
// clock, and a microsecond lost here would add up over journeys.
constexpr ElapsedUsec kTightUsec = 0;
constexpr int kAnchorReads = 5;

struct Anchor {
    ElapsedUsec elapsed = 0;
    DateTime real;
};

Anchor readAnchor() {
    Anchor best;
    ElapsedUsec bestSpan = 0;
    for (int read = 0; read < kAnchorReads; ++read) {
        const ElapsedUsec before = clock().elapsed();
        const DateTime real = GetNow();
        const ElapsedUsec span = clock().elapsed() - before;
        if (read == 0 || span < bestSpan) {
            best = {before, real};
            bestSpan = span;
        }
        if (bestSpan <= kTightUsec) break;
    }
    return best;
}
}  // namespace

TravelController::TravelController(TravelControls& controls)
    : controls_(controls),
      previousLateHandler_(
          SetClockAnsweredLateHandler([this](bool applied) { clockAnsweredLate(applied); })) {}

TravelController::~TravelController() {
    SetClockAnsweredLateHandler(std::move(previousLateHandler_));
}

DateTime TravelController::estimateNow() const {
    if (TravelStage == -1 || !RealAtChange.isSet()) return GetNow();
    return DateTime::at(RealAtChange.usec() + (clock().elapsed() - ElapsedAtChange));
}

JourneyState TravelController::state() const {
    if (TravelStage == 1) return JourneyState::Restoring;
    if (TravelStage == 0) return changing_ ? JourneyState::Changing : JourneyState::Away;
    return JourneyState::Home;
}

void TravelController::TravelPress() {
    TravelStage = TravelStage + 1;
    if (TravelStage == 0) change();
    if (TravelStage == 1) restore();
}

RealUsec TravelController::pickedMoment() const {
    // Each text is a whole number: a text such as "30: 45" would otherwise slip seconds into
    // the time.
    const auto picked = [&](TravelControls::Picker picker, const QString& name) {
        const QString text = controls_.pickerText(picker);
        CheckWholeNumber(text, name);
        return text;
    };
    const QString hour =
        picked(TravelControls::Hour, tr("時", "the hour picker, named in a refusal"));
    const QString minute =
        picked(TravelControls::Minute, tr("分", "the minute picker, named in a refusal"));
    QString timeText =
        FormatValue(hour, QStringLiteral("00")) + u':' + FormatValue(minute, QStringLiteral("00"));
    if (const QString second = controls_.secondText(); !second.isEmpty()) {
        CheckWholeNumber(second, tr("秒", "the second of a moment, named in a refusal"));
        // The "HH: MM: SS " form of the clock texts.
        timeText = FormatValue(hour, QStringLiteral("00")) + QStringLiteral(": ") +
                   FormatValue(minute, QStringLiteral("00")) + QStringLiteral(": ") +
                   FormatValue(second, QStringLiteral("00")) + u' ';
    }
    const QString year =
        picked(TravelControls::Year, tr("年", "the year picker, named in a refusal"));
    const QString month =
        picked(TravelControls::Month, tr("月", "the month picker, named in a refusal"));
    const QString day = picked(TravelControls::Day, tr("日", "the day picker, named in a refusal"));
    const QString dateText = FormatValue(year, QStringLiteral("0000")) + u'/' +
                             FormatValue(month, QStringLiteral("00")) + u'/' +
                             FormatValue(day, QStringLiteral("00"));
    return ResolveLocalMoment(ParseClockDate(dateText), ParseClockTime(timeText));
}

void TravelController::change() {
    resumed_ = false;
    changing_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{changing_};
    // The anchor: the real time and the elapsed clock, read together.
    const Anchor anchor = readAnchor();
    ElapsedAtChange = anchor.elapsed;
    RealAtChange = anchor.real;

    JourneyRecord record{RealAtChange.usec(), ElapsedAtChange, currentBootId(), false,
                         JourneyStage::Begun};
    // How far the change got, for the way back from a refusal.
    bool recorded = false, prepared = false;
    try {
        // The five texts and the moment they name are checked before anything is touched.
        const RealUsec target = pickedMoment();
        // The record goes down before anything is touched, time sync included: a run that
        // dies from here on leaves what a later start needs, to bring the clock home or to
        // turn time sync back on. Each step brings it up to date. A store may write the record
        // and still report a failure.
        recorded = true;
        record.timeSyncWasOn = clock().timeSyncIsOn();
        saveJourney(record);
        // prepareChange leaves time sync as it found it when it fails.
        clock().prepareChange();
        prepared = true;
        record.timeSyncWasOn = clock().timeSyncWasOn();
        record.stage = JourneyStage::TimeSyncOff;
        saveJourney(record);
        // Date and time go to the clock in one step, so that no refusal can leave it
        // half-changed (the picked time on today's date) and an authorisation is asked for once.
        SetClockMoment(DateTime::at(target));
    } catch (const RuntimeError& error) {
        if (prepared) {
            try {
                clock().changeAbandoned();
            } catch (const RuntimeError&) {
                // What could not be undone is reported with the refusal below.
            }
        }
        if (recorded) dropJourney();
        TravelStage = -1;
        controls_.reportRefusal(tr("時計を変更できませんでした。"), error);
        return;
    }
    ClockAtChange = GetNow();
    setPickersEnabled(false);
    showAway();
    recordClockSet(record);
}

void TravelController::recordClockSet(JourneyRecord record) {
    try {
        record.stage = JourneyStage::ClockSet;
        saveJourney(record);
    } catch (const RuntimeError& error) {
        // The clock is away and comes home from this run as ever. Should the run die, the
        // record of the step before is still there, and a start sees from the clock itself
        // that it was set (see resumeIfClockSet).
        controls_.reportRefusal(tr("時計は変更しましたが、記録を最後まで書けませんでした。"),
                                error);
    }
}

void TravelController::restore() {
    try {
        clock().setRealtimeTracking([this] { return estimateNow().usec(); });
    } catch (const RuntimeError& error) {
        TravelStage = 0;
        controls_.reportRefusal(tr("時計を元に戻せませんでした。時計は変更したままです。"), error);
        return;
    }
    restored();
}

void TravelController::restored() {
    setPickersEnabled(true);
    showHome();
    TravelStage = -1;
    try {
        clock().finishRestore();
    } catch (const RuntimeError& error) {
        controls_.reportRefusal(tr("時計は元に戻しましたが、後始末ができませんでした。"), error);
    }
    // Last, so that a run that dies before time sync is back on leaves its record behind.
    forgetJourney();
}

void TravelController::clockAnsweredLate(bool applied) {
    if (!applied) {
        // A change given up on kept its record while its set was out; it never landed.
        if (TravelStage == -1) dropJourney();
        return;
    }
    // The set was carried out after all: the clock is read against the estimate of the real
    // time (the anchor of the last change runs on also after a change that was given up).
    if (!RealAtChange.isSet()) return;
    const RealUsec real = RealAtChange.usec() + (clock().elapsed() - ElapsedAtChange);
    const RealUsec off = clock().realtime() - real;
    if (TravelStage == 0 && std::abs(off) <= kLandedUsec) {
        // A restore given up on has landed: the clock is home.
        restored();
    } else if (TravelStage == -1 && std::abs(off) > kLandedUsec) {
        // A change given up on has landed: the journey it began goes on from here.
        ClockAtChange = GetNow();
        TravelStage = 0;
        setPickersEnabled(false);
        showAway();
        if (journeys_) {
            try {
                journeys_->save({RealAtChange.usec(), ElapsedAtChange, currentBootId(),
                                 clock().timeSyncWasOn()});
            } catch (const RuntimeError& error) {
                controls_.reportRefusal(
                    tr("時計は変更されましたが、戻すための記録を残せませんでした。"), error);
            }
        }
    }
}

void TravelController::resumeJourney(const JourneyRecord& record) {
    RealAtChange = DateTime::at(record.realAtChange);
    ElapsedAtChange = record.elapsedAtChange;
    ClockAtChange = GetNow();
    clock().setTimeSyncWasOn(record.timeSyncWasOn);
    TravelStage = 0;
    resumed_ = true;
    setPickersEnabled(false);
    showAway();
}

void TravelController::leaveClockAway() {
    if (TravelStage == -1 || !resumed_) return;
    // The journey came from a record and the clock will not go back to its estimate: a record
    // that cannot bring the clock home would hold every later start away. Time sync is turned
    // on again if the change had turned it off, since no record is left to do it later.
    try {
        clock().finishRestore();
    } catch (const RuntimeError& error) {
        controls_.reportRefusal(tr("時計は変更したままです。"), error);
    }
    forgetJourney();
}

void TravelController::saveJourney(const JourneyRecord& record) {
    if (journeys_) journeys_->save(record);
}

void TravelController::dropJourney() {
    // A set still out may land after this run: the record lets the next start see to it.
    if (!journeys_ || clock().setStillOut()) return;
    try {
        journeys_->remove();
    } catch (const RuntimeError&) {
        // Left behind, the record of a change that never set the clock only makes the next
        // start turn time sync back on (if it was on) and say so.
    }
}

void TravelController::forgetJourney() {
    recordKept_ = false;
    if (!journeys_) return;
    try {
        journeys_->remove();
    } catch (const RuntimeError& error) {
        // The clock is home; the next start sees that from the clock and clears the record.
        recordKept_ = true;
        controls_.reportRefusal(
            tr("時計は元に戻しました。残ったものは、次に起動したときに時計が戻っていることを"
               "確かめて片付けます。"),
            error);
    }
}

void TravelController::setPickersEnabled(bool enabled) {
    for (auto picker : kPickers) controls_.setPickerEnabled(picker, enabled);
}

void TravelController::showAway() {
    controls_.setClockColor(PaletteColor(12));
    controls_.setTravelCaption(tr("元に戻す"));
}

void TravelController::showHome() {
    controls_.setClockColor(PaletteColor(15));
    controls_.setTravelCaption(tr("変更"));
}

bool TravelController::refresh(CachedText& cache, const DateTime& value) {
    if (!value.isSet()) {
        const bool changed = !cache.set || cache.second.has_value();
        cache.set = true;
        cache.second.reset();
        cache.text.clear();
        return changed;
    }
    const std::int64_t usec = value.usec();
    const std::int64_t second = usec / 1'000'000 - (usec % 1'000'000 < 0);
    if (cache.set && cache.second == second) return false;
    const QString text = DateTimeText(value);
    cache.set = true;
    cache.second = second;
    if (text == cache.text) return false;
    cache.text = text;
    return true;
}

void TravelController::TravelTick() {
    if (refresh(estimateText_, RealNow)) controls_.setEstimateCaption(estimateText_.text);
    // The clock is read once a tick: the clock shown is the clock of this tick, and at home the
    // estimate too. Away, the estimate runs on the elapsed clock.
    const DateTime now = GetNow();
    if (refresh(clockText_, now)) controls_.setClockCaption(clockText_.text);
    if (TravelStage != -1) {
        ClockAtTick = now;
        TickDelta = ClockAtChange - ClockAtTick;
        RealNow = estimateNow();
    } else {
        RealNow = now;
    }
}

}  // namespace jikuvane
