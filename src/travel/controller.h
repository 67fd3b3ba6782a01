#pragma once

#include "platform/runtime.h"
#include "settings/journey.h"
#include "travel/controls.h"
#include "travel/journeystate.h"
#include "travel/message.h"

#include <QCoreApplication>
#include <optional>

namespace jikuvane {

struct TravelControllerTestHook;

// Moves the system clock to the moment in the five pickers and back. While the clock is away
// it estimates the real date-time as RealAtChange plus the time run since on the elapsed clock,
// which somebody else setting the system clock does not move and which counts suspend.
class TravelController {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::TravelController)

  public:
    explicit TravelController(TravelControls& controls);
    ~TravelController();
    TravelController(const TravelController&) = delete;
    TravelController& operator=(const TravelController&) = delete;

    // One press of Command1: at home, change the clock; away, restore it.
    void TravelPress();
    // One tick of Timer1: show the last estimate and the clock, then estimate anew.
    void TravelTick();

    // The real date-time now, to the microsecond (away: from the anchor; at home: the clock).
    DateTime estimateNow() const;

    // Where the journey under way is recorded, so that a later start can bring the clock
    // home if this run dies while away. Null: not recorded.
    void setJourneyStore(JourneyStore* store) { journeys_ = store; }
    // Takes up a journey that an earlier run of this boot left away: the window goes away and
    // the estimate runs on from the record (JourneyService::recover decides when).
    void resumeJourney(const JourneyRecord& record);
    // The close path leaves the clock away after its restore was refused. A journey taken up
    // from a record gives the record up (it would hold every later start away) and turns time
    // sync back on if the change had turned it off; a journey of this run keeps its record.
    void leaveClockAway();

    // The moment the five pickers (and the second, if named) name; refuses a text that is not
    // a whole number or a moment the clock cannot take. Touches nothing.
    RealUsec pickedMoment() const;

    // The fields, read-only: only the controller writes them.
    const DateTime& realAtChange() const { return RealAtChange; }
    const DateTime& clockAtChange() const { return ClockAtChange; }
    const DateTime& clockAtTick() const { return ClockAtTick; }
    std::optional<double> tickDelta() const { return TickDelta; }
    const DateTime& realNow() const { return RealNow; }
    int travelStage() const { return TravelStage; }
    // The stage as the rest of the program sees it.
    JourneyState state() const;
    // The last restore brought the clock home, but its record could not be removed.
    bool recordKept() const { return recordKept_; }
    ElapsedUsec elapsedAtChange() const { return ElapsedAtChange; }

    // Start-up: the clock is at home.
    void startAtHome() { TravelStage = -1; }

  private:
    // Benchmarks put the controller away without setting a clock; they define this.
    friend struct TravelControllerTestHook;

    void change();
    // The last step of a change's record: the clock is set.
    void recordClockSet(JourneyRecord record);
    void restore();
    void restored();
    // A change or restore that was given up on (no answer in time) has been answered.
    void clockAnsweredLate(bool applied);
    void forgetJourney();
    void saveJourney(const JourneyRecord& record);
    void dropJourney();
    void setPickersEnabled(bool enabled);
    void showAway();
    void showHome();

    // Texts of whole seconds; the tick runs a thousand times a second, the text changes once.
    struct CachedText {
        std::optional<std::int64_t> second;
        bool set = false;
        QString text;
    };
    static bool refresh(CachedText& cache, const DateTime& value);

    // The fields, in their order of declaration.
    DateTime RealAtChange;            // the clock just before the change: the real date-time then
    DateTime ClockAtChange;           // the clock read back just after the change
    DateTime ClockAtTick;             // the clock at the last tick while away
    std::optional<double> TickDelta;  // ClockAtChange - ClockAtTick, in days (for display only)
    DateTime RealNow;                 // the estimate the last tick computed
    int TravelStage = -1;             // -1 at home, 0 away, 1 only inside a restore

    // The elapsed clock read together with RealAtChange.
    ElapsedUsec ElapsedAtChange = 0;

    TravelControls& controls_;
    std::function<void(bool)> previousLateHandler_;
    JourneyStore* journeys_ = nullptr;
    bool resumed_ = false;   // the journey under way was taken up from a record
    bool changing_ = false;  // inside change(), before the clock is set
    bool recordKept_ = false;
    CachedText estimateText_;
    CachedText clockText_;
};

}  // namespace jikuvane
