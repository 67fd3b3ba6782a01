#pragma once

#include "platform/runtime.h"
#include "settings/journey.h"
#include "travel/controls.h"
#include "travel/journeystate.h"
#include "travel/message.h"

#include <QObject>
#include <QPointer>
#include <optional>

namespace jikuvane {

struct TravelControllerTestHook;

// Moves the system clock to the moment the front-end picked and back. While the clock is away
// it estimates the real date-time as RealAtChange plus the time run since on the elapsed clock,
// which somebody else setting the system clock does not move and which counts suspend.
//
// The journey is a state machine: Home -> Changing -> Away (or back Home when the change is
// refused), Away -> Restoring -> Home (or back Away). A change or a restore may wait on the clock
// backend (an authentication dialog, for minutes): it is a Task, and the event loop runs on
// meanwhile. While one is under way a press does nothing; the front-end disables its button and
// keeps a close back until stateChanged() says it has ended.
class TravelController : public QObject {
    Q_OBJECT

  public:
    explicit TravelController(TravelControls& controls);
    ~TravelController() override;
    TravelController(const TravelController&) = delete;
    TravelController& operator=(const TravelController&) = delete;

    // One press of Command1: at home, change the clock; away, restore it. Ends when the change
    // or the restore has; does nothing while one is under way.
    Task<void> TravelPress();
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
    Task<void> leaveClockAway();

    // The fields, read-only: only the controller writes them.
    const DateTime& realAtChange() const { return RealAtChange; }
    const DateTime& clockAtChange() const { return ClockAtChange; }
    const DateTime& clockAtTick() const { return ClockAtTick; }
    std::optional<double> tickDelta() const { return TickDelta; }
    const DateTime& realNow() const { return RealNow; }
    int travelStage() const { return TravelStage; }
    // The stage as the rest of the program sees it.
    JourneyState state() const { return state_; }
    // A change or a restore is under way.
    bool busy() const {
        return state_ == JourneyState::Changing || state_ == JourneyState::Restoring;
    }
    // The last restore brought the clock home, but its record could not be removed.
    bool recordKept() const { return recordKept_; }
    ElapsedUsec elapsedAtChange() const { return ElapsedAtChange; }

    // Start-up: the clock is at home.
    void startAtHome() {
        TravelStage = -1;
        moveTo(JourneyState::Home);
    }

  Q_SIGNALS:
    // The journey went from one state to another.
    void stateChanged(JourneyState state);

  private:
    // Benchmarks put the controller away without setting a clock; they define this.
    friend struct TravelControllerTestHook;

    Task<void> change();
    // The last step of a change's record: the clock is set.
    void recordClockSet(JourneyRecord record);
    Task<void> restore();
    Task<void> restored();
    // A change or restore that was given up on (no answer in time) has been answered: at once,
    // or once the change or restore under way has ended.
    void onAnsweredLate(bool applied);
    Task<void> clockAnsweredLate(bool applied);
    // Listens for late answers of the clock backend in use (tests install another).
    void watchBackend();
    void moveTo(JourneyState state);
    // Runs `work` in `during`, then settles in the state TravelStage names.
    Task<void> runIn(JourneyState during, Task<void> work);
    void forgetJourney();
    void saveJourney(const JourneyRecord& record);
    void dropJourney();

    // Texts of whole seconds; the tick runs a thousand times a second, the text changes once.
    struct CachedText {
        std::optional<std::int64_t> second;
        // The microseconds of that second: [secondStart, secondStart + 1 s).
        std::int64_t secondStart = 0;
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
    // How far the real time ran ahead of the elapsed clock at the change, to the nanosecond
    // (the two fields above are whole microseconds); nullopt for a journey taken up from a
    // record, which keeps microseconds.
    std::optional<std::int64_t> aheadAtChangeNs_;
    std::int64_t aheadAtChangeNs() const {
        return aheadAtChangeNs_ ? *aheadAtChangeNs_
                                : (RealAtChange.usec() - ElapsedAtChange) * 1000;
    }

    TravelControls& controls_;
    JourneyStore* journeys_ = nullptr;
    JourneyState state_ = JourneyState::Home;
    QPointer<ClockBackend> watched_;
    // A late answer that came while a change or restore was under way: whether it was applied.
    std::optional<bool> lateAnswer_;
    bool resumed_ = false;  // the journey under way was taken up from a record
    bool recordKept_ = false;
    CachedText estimateText_;
    CachedText clockText_;
};

}  // namespace jikuvane
