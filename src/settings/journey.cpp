#include "settings/journey.h"

#include "appinfo.h"
#include "platform/error.h"
#include "platform/runtime.h"
#include "platform/settingsstore.h"
#include "platform/text/localtime.h"

#include <QFile>
#include <QRegularExpression>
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

QSettings openStore() { return OpenSettings(kApplication); }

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

RuntimeError damaged(const QString& why) {
    return RuntimeError(
        RuntimeError::Kind::Store,
        SettingsJourneyStore::tr("前回の時計の変更の記録が壊れていたため、削除しました。"
                                 "時計が正しいか確かめてください。"),
        why);
}

// The first moment past the years the clock is set to: local 1 January of the year after.
RealUsec endOfYears() {
    const std::optional<RealUsec> end = fromLocal({kLastYear + 1, 1, 1, 0, 0, 0, 0});
    return end ? *end : RealUsec(4'102'444'800) * 1'000'000;  // in UTC
}

bool isBootId(const QString& id) {
    if (id.isEmpty() || id.size() > 64) return false;
    for (QChar c : id)
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-'))
            return false;
    return true;
}

}  // namespace

void checkJourney(const JourneyRecord& record, const QString& bootId, ElapsedUsec elapsedNow) {
    const RealUsec end = endOfYears();
    if (record.realAtChange < 0 || record.realAtChange >= end)
        throw damaged(QStringLiteral("real_at_change_usec: %1 lies outside %2..%3")
                          .arg(record.realAtChange)
                          .arg(kFirstYear)
                          .arg(kLastYear));
    if (record.elapsedAtChange < 0)
        throw damaged(QStringLiteral("elapsed_at_change_usec: negative"));
    if (!isBootId(record.bootId)) throw damaged(QStringLiteral("boot_id: not a boot id"));
    if (record.bootId != bootId) return;
    // Of this boot: the change lies behind us on the elapsed clock, and the real time now, which
    // a restore would set, within the years. (Both sides are bounded: nothing overflows.)
    if (record.elapsedAtChange > elapsedNow)
        throw damaged(QStringLiteral("elapsed_at_change_usec: %1 is later than the elapsed clock "
                                     "now (%2)")
                          .arg(record.elapsedAtChange)
                          .arg(elapsedNow));
    if (elapsedNow - record.elapsedAtChange >= end - record.realAtChange)
        throw damaged(QStringLiteral("the real time now would lie past %1").arg(kLastYear));
}

void SettingsJourneyStore::save(const JourneyRecord& record) {
    QSettings settings = openStore();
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
    QSettings settings = openStore();
    settings.remove(kJourneySection);
    check(settings, Write::Remove);
}

std::optional<JourneyRecord> SettingsJourneyStore::load() const {
    QSettings settings = openStore();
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
    checkJourney(record, currentBootId(), clock().elapsed());
    return record;
}

QString currentBootId() {
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

}  // namespace jikuvane
