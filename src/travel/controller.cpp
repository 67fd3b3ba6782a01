#include "travel/controller.h"

#include "platform/logging.h"
#include "travel/journey.h"

#include <cstdlib>

namespace jikuvane {

namespace {
// How near the real time the clock must read for a late restore to count as landed, and how
// far from it for a late change.
constexpr std::int64_t kLandedUsec = 2'000'000;

// The real time and the elapsed clock at one moment. They are read one after the other, and a
// process that loses the processor in between (on a busy machine, for milliseconds) would pair
// the elapsed clock with a later real time: every estimate of the journey, and the restore,
// would be late by that pause. So the elapsed clock is read on both sides of the real time and
// the pair kept whose reads lay closest together: the first within kTightUsec, else the
// closest of kAnchorReads. The real time was read within that span after the elapsed clock.
// The reads are kept in nanoseconds, the real time paired with the middle of the elapsed
// clock's span: a restore puts the clock back that far ahead of the elapsed clock, measured the
// same way, and the part of a microsecond that whole microseconds would drop here (either
// reading cut at its microsecond) would make restores late or early and add up over journeys.
constexpr std::int64_t kTightNs = 1000;
constexpr int kAnchorReads = 5;

struct Anchor {
    ElapsedUsec elapsed = 0;
    DateTime real;
    std::int64_t aheadNs = 0;  // the real time minus the elapsed clock, in nanoseconds
};

std::int64_t floorToUsec(std::int64_t ns) { return ns / 1000 - (ns % 1000 < 0); }

Anchor readAnchor() {
    Anchor best;
    std::int64_t bestSpan = 0;
    for (int read = 0; read < kAnchorReads; ++read) {
        const std::int64_t before = clock().elapsedNs();
        const std::int64_t real = clock().realtimeNs();
        const std::int64_t span = clock().elapsedNs() - before;
        if (read == 0 || span < bestSpan) {
            const std::int64_t elapsed = before + span / 2;
            best = {floorToUsec(elapsed), DateTime::at(floorToUsec(real)), real - elapsed};
            bestSpan = span;
        }
        if (bestSpan <= kTightNs) break;
    }
    return best;
}
}  // namespace

TravelController::TravelController(TravelControls& controls) : controls_(controls) {
    watchBackend();
}

TravelController::~TravelController() = default;

void TravelController::watchBackend() {
    ClockBackend* backend = &clock();
    if (watched_ == backend) return;
    if (watched_) disconnect(watched_, &ClockBackend::answeredLate, this, nullptr);
    watched_ = backend;
    connect(backend, &ClockBackend::answeredLate, this, &TravelController::onAnsweredLate);
}

DateTime TravelController::estimateNow() const {
    if (TravelStage == -1 || !RealAtChange.isSet()) return GetNow();
    return DateTime::at(RealAtChange.usec() + (clock().elapsed() - ElapsedAtChange));
}

void TravelController::moveTo(JourneyState state) {
    if (state_ == state) return;
    state_ = state;
    Q_EMIT stateChanged(state);
}

Task<void> TravelController::runIn(JourneyState during, Task<void> work) {
    watchBackend();
    moveTo(during);
    struct Settle {
        TravelController& self;
        ~Settle() { self.moveTo(self.TravelStage == -1 ? JourneyState::Home : JourneyState::Away); }
    };
    {
        Settle settle{*this};
        co_await work;
    }
    // A late answer that came meanwhile is looked at now.
    if (const std::optional<bool> late = std::exchange(lateAnswer_, std::nullopt))
        onAnsweredLate(*late);
}

Task<void> TravelController::TravelPress() {
    if (busy()) co_return;
    TravelStage = TravelStage + 1;
    if (TravelStage == 0) co_await runIn(JourneyState::Changing, change());
    if (TravelStage == 1) co_await runIn(JourneyState::Restoring, restore());
}

Task<void> TravelController::change() {
    resumed_ = false;
    // The anchor: the real time and the elapsed clock, read together.
    const Anchor anchor = readAnchor();
    ElapsedAtChange = anchor.elapsed;
    RealAtChange = anchor.real;
    aheadAtChangeNs_ = anchor.aheadNs;

    JourneyRecord record{RealAtChange.usec(), ElapsedAtChange, currentBootId(), false,
                         JourneyStage::Begun};
    // How far the change got, for the way back from a refusal.
    bool recorded = false, prepared = false;
    std::optional<RuntimeError> refused;
    try {
        // The moment was checked where it was picked; a refused one touches nothing.
        const RealUsec target = controls_.pickedMoment().usec();
        // The record goes down before anything is touched, time sync included: a run that
        // dies from here on leaves what a later start needs, to bring the clock home or to
        // turn time sync back on. Each step brings it up to date. A store may write the record
        // and still report a failure.
        recorded = true;
        const bool syncOn = co_await clock().timeSyncIsOn();
        record.timeSyncWasOn = syncOn;
        saveJourney(record);
        // prepareChange leaves time sync as it found it when it fails.
        co_await clock().prepareChange();
        prepared = true;
        record.timeSyncWasOn = clock().timeSyncWasOn();
        record.stage = JourneyStage::TimeSyncOff;
        saveJourney(record);
        // Date and time go to the clock in one step, so that no refusal can leave it
        // half-changed (the picked time on today's date) and an authorisation is asked for once.
        co_await SetClockMoment(DateTime::at(target));
    } catch (const RuntimeError& error) {
        refused = error;
    }
    if (refused) {
        if (prepared) {
            try {
                co_await clock().changeAbandoned();
            } catch (const RuntimeError&) {
                // What could not be undone is reported with the refusal below.
                logIgnored(lcTravel(), QStringLiteral("Undoing the preparation of a refused "
                                                      "change failed"));
            }
        }
        if (recorded) dropJourney();
        TravelStage = -1;
        controls_.reportRefusal(tr("時計を変更できませんでした。"), *refused);
        co_return;
    }
    ClockAtChange = GetNow();
    controls_.showAway();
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

Task<void> TravelController::restore() {
    std::optional<RuntimeError> refused;
    try {
        co_await clock().setRealtimeAheadOfElapsed(aheadAtChangeNs(),
                                                   [this] { return estimateNow().usec(); });
    } catch (const RuntimeError& error) {
        refused = error;
    }
    if (refused) {
        TravelStage = 0;
        controls_.reportRefusal(tr("時計を元に戻せませんでした。時計は変更したままです。"),
                                *refused);
        co_return;
    }
    co_await restored();
}

Task<void> TravelController::restored() {
    controls_.showHome();
    TravelStage = -1;
    std::optional<RuntimeError> failed;
    try {
        co_await clock().finishRestore();
    } catch (const RuntimeError& error) {
        failed = error;
    }
    if (failed)
        controls_.reportRefusal(tr("時計は元に戻しましたが、後始末ができませんでした。"), *failed);
    // Last, so that a run that dies before time sync is back on leaves its record behind.
    forgetJourney();
}

void TravelController::onAnsweredLate(bool applied) {
    if (busy()) {
        lateAnswer_ = applied;
        return;
    }
    // A restore that landed late finishes it (time sync back on): it is a restore under way.
    const bool restoring = applied && TravelStage == 0;
    start(runIn(restoring ? JourneyState::Restoring : state_, clockAnsweredLate(applied)),
          [](std::exception_ptr failure) {
              if (!failure) return;
              try {
                  std::rethrow_exception(failure);
              } catch (const std::exception& error) {
                  logIgnored(lcTravel(), QStringLiteral("Taking up a late answer failed: %1")
                                             .arg(QString::fromLocal8Bit(error.what())));
              }
          });
}

Task<void> TravelController::clockAnsweredLate(bool applied) {
    if (!applied) {
        // A change given up on kept its record while its set was out; it never landed.
        if (TravelStage == -1) dropJourney();
        co_return;
    }
    // The set was carried out after all: the clock is read against the estimate of the real
    // time (the anchor of the last change runs on also after a change that was given up).
    if (!RealAtChange.isSet()) co_return;
    const RealUsec real = RealAtChange.usec() + (clock().elapsed() - ElapsedAtChange);
    const RealUsec off = clock().realtime() - real;
    if (TravelStage == 0 && std::abs(off) <= kLandedUsec) {
        // A restore given up on has landed: the clock is home.
        co_await restored();
    } else if (TravelStage == -1 && std::abs(off) > kLandedUsec) {
        // A change given up on has landed: the journey it began goes on from here.
        ClockAtChange = GetNow();
        TravelStage = 0;
        controls_.showAway();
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
    aheadAtChangeNs_.reset();
    ClockAtChange = GetNow();
    clock().setTimeSyncWasOn(record.timeSyncWasOn);
    TravelStage = 0;
    resumed_ = true;
    moveTo(JourneyState::Away);
    controls_.showAway();
}

Task<void> TravelController::leaveClockAway() {
    if (TravelStage == -1 || !resumed_) co_return;
    // The journey came from a record and the clock will not go back to its estimate: a record
    // that cannot bring the clock home would hold every later start away. Time sync is turned
    // on again if the change had turned it off, since no record is left to do it later.
    std::optional<RuntimeError> failed;
    try {
        co_await clock().finishRestore();
    } catch (const RuntimeError& error) {
        failed = error;
    }
    if (failed) controls_.reportRefusal(tr("時計は変更したままです。"), *failed);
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
        logIgnored(lcTravel(), QStringLiteral("Removing the record of a change that never set "
                                              "the clock failed"));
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

bool TravelController::refresh(CachedText& cache, const DateTime& value) {
    if (!value.isSet()) {
        const bool changed = !cache.set || cache.second.has_value();
        cache.set = true;
        cache.second.reset();
        cache.text.clear();
        return changed;
    }
    const std::int64_t usec = value.usec();
    // Within the second already shown, as nearly every tick is: two comparisons.
    if (cache.set && cache.second && usec >= cache.secondStart &&
        usec - cache.secondStart < 1'000'000)
        return false;
    const std::int64_t second = usec / 1'000'000 - (usec % 1'000'000 < 0);
    if (cache.set && cache.second == second) return false;
    const QString text = DateTimeText(value);
    cache.set = true;
    cache.second = second;
    cache.secondStart = second * 1'000'000;
    if (text == cache.text) return false;
    cache.text = text;
    return true;
}

void TravelController::TravelTick() {
    // A tick never runs inside a change or a restore: what it shows and estimates would be of
    // a clock that is being set.
    if (busy()) return;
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
