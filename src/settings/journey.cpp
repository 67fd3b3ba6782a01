#include "settings/journey.h"

#include "appinfo.h"
#include "platform/error.h"
#include "platform/settingsstore.h"

#include <QSettings>
#include <algorithm>
#include <iterator>

namespace jikuvane {

namespace {

const QString kRealKey = QStringLiteral("real_at_change_usec");
const QString kElapsedKey = QStringLiteral("elapsed_at_change_usec");
const QString kBootKey = QStringLiteral("boot_id");
const QString kSyncKey = QStringLiteral("time_sync_was_on");
const QString kStageKey = QStringLiteral("change_stage");

struct StageName {
    JourneyStage stage;
    const char16_t* name;
};
constexpr StageName kStageNames[] = {
    {JourneyStage::Begun, u"begun"},
    {JourneyStage::TimeSyncOff, u"time_sync_off"},
    {JourneyStage::ClockSet, u"clock_set"},
};

enum class Write { Save, Remove };

void check(QSettings& settings, Write write) {
    settings.sync();
    if (settings.status() == QSettings::NoError) return;
    const bool unreadable = settings.status() == QSettings::FormatError;
    QString text;
    if (write == Write::Save)
        text = unreadable
                   ? SettingsJourneyStore::tr(
                         "設定ファイルが設定ファイルとして読めないため、時計を戻すための記録を保存"
                         "できませんでした。")
                   : SettingsJourneyStore::tr("時計を戻すための記録を保存できませんでした。");
    else
        text = unreadable
                   ? SettingsJourneyStore::tr(
                         "設定ファイルが設定ファイルとして読めないため、時計を戻すための記録を削除"
                         "できませんでした。")
                   : SettingsJourneyStore::tr("時計を戻すための記録を削除できませんでした。");
    throw RuntimeError(RuntimeError::Kind::Store, text, settings.fileName());
}

// The store, read whole, to be written over; what cannot be read whole is left as it is.
void checkForWrite(const QSettings& settings, Write write) {
    try {
        CheckSettingsReadWhole(settings);
    } catch (const StoreUnreadable& error) {
        throw RuntimeError(
            RuntimeError::Kind::Store,
            (write == Write::Save
                 ? SettingsJourneyStore::tr("時計を戻すための記録を保存できませんでした。")
                 : SettingsJourneyStore::tr("時計を戻すための記録を削除できませんでした。")) +
                u'\n' + error.message() + u'\n' +
                SettingsJourneyStore::tr("ファイルはそのままにしてあります。"),
            error.details());
    }
}

DamagedJourneyRecord damaged(const QString& why) {
    return DamagedJourneyRecord(RuntimeError::Kind::Store,
                                SettingsJourneyStore::tr("前回の時計の変更の記録が壊れています。"),
                                why);
}

}  // namespace

void SettingsJourneyStore::save(const JourneyRecord& record) {
    QSettings settings = OpenSettings(kApplication);
    checkForWrite(settings, Write::Save);
    settings.beginGroup(kJourneySection);
    settings.setValue(kRealKey, QString::number(record.realAtChange));
    settings.setValue(kElapsedKey, QString::number(record.elapsedAtChange));
    settings.setValue(kBootKey, record.bootId);
    settings.setValue(kSyncKey, record.timeSyncWasOn ? QStringLiteral("1") : QStringLiteral("0"));
    for (const StageName& s : kStageNames)
        if (s.stage == record.stage) settings.setValue(kStageKey, QString::fromUtf16(s.name));
    settings.endGroup();
    check(settings, Write::Save);
}

void SettingsJourneyStore::remove() {
    QSettings settings = OpenSettings(kApplication);
    checkForWrite(settings, Write::Remove);
    if (!settings.childGroups().contains(kJourneySection)) return;
    settings.remove(kJourneySection);
    check(settings, Write::Remove);
}

std::optional<JourneyRecord> SettingsJourneyStore::load() const {
    QSettings settings = OpenSettings(kApplication);
    CheckSettingsReadWhole(settings);
    settings.beginGroup(kJourneySection);
    if (settings.childKeys().isEmpty()) return std::nullopt;
    const auto text = [&](const QString& key) {
        if (!settings.contains(key)) throw damaged(QStringLiteral("missing key %1").arg(key));
        const QString value = settings.value(key).toString();
        if (value.size() > 64) throw damaged(QStringLiteral("%1: value too long").arg(key));
        return value;
    };
    const auto number = [&](const QString& key) {
        bool ok = false;
        const qint64 value = text(key).toLongLong(&ok);
        if (!ok) throw damaged(QStringLiteral("%1: not a number").arg(key));
        return value;
    };
    JourneyRecord record;
    record.realAtChange = number(kRealKey);
    record.elapsedAtChange = number(kElapsedKey);
    record.bootId = text(kBootKey);
    const qint64 sync = number(kSyncKey);
    if (sync != 0 && sync != 1) throw damaged(QStringLiteral("time_sync_was_on: not 0 or 1"));
    record.timeSyncWasOn = sync == 1;
    if (settings.contains(kStageKey)) {
        const QString name = text(kStageKey);
        const auto known = std::find_if(std::begin(kStageNames), std::end(kStageNames),
                                        [&](const StageName& s) { return name == s.name; });
        if (known == std::end(kStageNames))
            throw damaged(QStringLiteral("%1: not a stage").arg(kStageKey));
        record.stage = known->stage;
    }
    return record;
}

}  // namespace jikuvane
