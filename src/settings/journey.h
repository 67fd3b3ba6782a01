#pragma once

#include "platform/clock/clockbackend.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QString>
#include <optional>

namespace jikuvane {

inline const QString kJourneySection = QStringLiteral("Journey");

// How far the change of a journey got. The record goes down before time sync is turned off
// and is brought up to date after each step, so a run that dies in the middle of a change
// leaves what a later start needs to undo it.
enum class JourneyStage {
    Begun,        // nothing done yet; time sync may be on its way off
    TimeSyncOff,  // time sync is off (if it was on); the clock not yet set
    ClockSet,     // the clock is away
};

// What it takes to bring the clock home after the program died while the clock was away.
struct JourneyRecord {
    RealUsec realAtChange = 0;        // the real time read at the change
    ElapsedUsec elapsedAtChange = 0;  // the elapsed clock (CLOCK_BOOTTIME) read with it
    QString bootId;                   // the boot the elapsed clock belongs to
    bool timeSyncWasOn = false;       // automatic time sync was on before the change
    // A record of an earlier version, which wrote it once the clock was set, has no stage.
    JourneyStage stage = JourneyStage::ClockSet;
    friend bool operator==(const JourneyRecord&, const JourneyRecord&) = default;
};

// Keeps the record of the journey under way. Every failure raises RuntimeError.
class JourneyStore {
  public:
    virtual ~JourneyStore() = default;
    virtual void save(const JourneyRecord& record) = 0;
    virtual void remove() = 0;
    // nullopt when no journey is recorded. A store that cannot be read raises StoreUnreadable;
    // a record whose values are missing or not of their form raises DamagedJourneyRecord.
    virtual std::optional<JourneyRecord> load() const = 0;
};

// The record is there, but not as a record is written.
class DamagedJourneyRecord : public RuntimeError {
  public:
    using RuntimeError::RuntimeError;
};

// The record in the per-user settings store, in a section of its own beside the window place.
// Only the file: it reads no clock and judges no values (see JourneyService). A file that could
// not be read whole, or that somebody else could have written, is neither taken nor written.
class SettingsJourneyStore : public JourneyStore {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::SettingsJourneyStore)

  public:
    void save(const JourneyRecord& record) override;
    void remove() override;
    std::optional<JourneyRecord> load() const override;
};

}  // namespace jikuvane
