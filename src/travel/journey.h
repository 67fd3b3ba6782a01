#pragma once

#include "settings/journey.h"
#include "travel/controller.h"
#include "travel/journeystate.h"
#include "travel/message.h"

#include <QCoreApplication>
#include <optional>

namespace jikuvane {

// The id of the running boot (/proc/sys/kernel/random/boot_id); empty if it cannot be read.
QString currentBootId();

// Refuses, with DamagedJourneyRecord, a record that cannot be a journey: a real time outside the
// years the clock is set to, a negative elapsed clock, a boot id that is not one; and, for a
// record of the running boot (`bootId`), an elapsed clock later than `elapsedNow` or a real time
// now (the record's estimate) outside those years.
void checkJourney(const JourneyRecord& record, const QString& bootId, ElapsedUsec elapsedNow);

// What a journey record found at a start says, read from the store and the clock; nothing is
// changed by reading it.
struct RecordReading {
    enum class Finding {
        None,              // no record: the clock is at home
        Away,              // a journey of this boot whose clock is away
        UnfinishedChange,  // a change of this boot that died before it set the clock
        AlreadyHome,       // a journey of this boot whose clock is home again (the record stayed)
        OtherBoot,         // a journey of an earlier boot: its real time cannot be worked out
        Damaged,           // the record cannot be a journey
        Unreadable,        // the store cannot be read: nothing is known
        // No record here, but a journey of another user or another settings folder left the
        // clock away (its mark beside the journey lock says so).
        AwayElsewhere,
    };
    Finding finding = Finding::None;
    std::optional<JourneyRecord> record;  // Away, UnfinishedChange, AlreadyHome, OtherBoot
    std::optional<RuntimeError> error;    // Damaged, Unreadable, AwayElsewhere: why
    RealUsec clockNow = 0;                // the clock when a record was read
};

// Reads the record of `store` (null: no store, no record) and judges it against the clock and
// the running boot.
RecordReading readJourneyRecord(const JourneyStore* store);

// The life of one journey of the system clock, for the window and the command line alike: the
// change and the restore (through the travel controller), and what a record left by a run that
// died means and what is done about it. The front-ends only show what it decides.
class JourneyService {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::JourneyService)

  public:
    // `store` null: the journey goes unrecorded.
    JourneyService(TravelController& controller, JourneyStore* store);
    // The controller goes on with the store itself.
    ~JourneyService();
    JourneyService(const JourneyService&) = delete;
    JourneyService& operator=(const JourneyService&) = delete;

    JourneyState state() const { return controller_.state(); }
    TravelController& controller() { return controller_; }

    // At home: changes the clock to the moment of the pickers. Away: brings it home. Each ends
    // when the change or the restore has.
    Task<void> begin();
    Task<void> restore();
    // A set given up on (no answer in time) that the time service may still carry out.
    bool setStillOut() const;

    enum class Recovery {
        Nothing,     // there was no record
        Resumed,     // the journey goes on in this run: the clock is away
        WoundUp,     // the clock was home; time sync back on if it was on; the record gone
        OtherBoot,   // of an earlier boot: time sync back on if it was on; the record gone
        Damaged,     // the record could not be a journey and was removed (if it could be)
        Unreadable,  // nothing was done: the store could not be read
        Elsewhere,   // nothing was done: another journey left the clock away
    };
    struct Recovered {
        Recovery outcome = Recovery::Nothing;
        Message message;          // what the user is to be told; empty text: nothing
        bool recordKept = false;  // the record is still there (it could not be removed)
    };
    // Acts on what readJourneyRecord found: takes up a journey that is away, and winds up
    // every other record.
    Task<Recovered> recover(RecordReading reading);

  private:
    // Time sync back on if the record's change had turned it off, then the record goes. Adds
    // to `message` what was done and what failed.
    Task<void> windUp(JourneyRecord record, Recovered& recovered);
    void removeRecord(Recovered& recovered, const QString& done, const QString& kept);

    // The store as the controller sees it: each record also marks the clock away beside the
    // journey lock (when this process holds it), and a change is refused while another
    // journey's mark says the clock is away.
    class MarkingStore : public JourneyStore {
      public:
        explicit MarkingStore(JourneyStore* store) : store_(store) {}
        void save(const JourneyRecord& record) override;
        void remove() override;
        std::optional<JourneyRecord> load() const override;

      private:
        JourneyStore* store_;
    };

    TravelController& controller_;
    JourneyStore* store_;
    MarkingStore marking_{store_};
};

}  // namespace jikuvane
