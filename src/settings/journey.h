#pragma once

#include "platform/clock.h"

#include <QString>
#include <optional>

namespace jikuvane {

inline const QString kJourneySection = QStringLiteral("Journey");

// What it takes to bring the clock home after the program died while the clock was away.
struct JourneyRecord {
    RealUsec realAtChange = 0;        // the real time read at the change
    ElapsedUsec elapsedAtChange = 0;  // the elapsed clock (CLOCK_BOOTTIME) read with it
    QString bootId;                   // the boot the elapsed clock belongs to
    bool timeSyncWasOn = false;       // automatic time sync was on before the change
    friend bool operator==(const JourneyRecord&, const JourneyRecord&) = default;
};

// Keeps the record of the journey under way. Every failure raises RuntimeError.
class JourneyStore {
public:
    virtual ~JourneyStore() = default;
    virtual void save(const JourneyRecord& record) = 0;
    virtual void remove() = 0;
    // nullopt when no journey is recorded; a record that cannot be read raises RuntimeError of
    // kind Store.
    virtual std::optional<JourneyRecord> load() const = 0;
};

// The record in the per-user settings store, in a section of its own beside the window place.
class SettingsJourneyStore : public JourneyStore {
public:
    void save(const JourneyRecord& record) override;
    void remove() override;
    std::optional<JourneyRecord> load() const override;
};

// The id of the running boot (/proc/sys/kernel/random/boot_id); empty if it cannot be read.
QString currentBootId();

}  // namespace jikuvane
