#include "settings/journey.h"

#include "platform/error.h"
#include "settings/position.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>

namespace jikuvane {

namespace {

const QString kRealKey = QStringLiteral("real_at_change_usec");
const QString kElapsedKey = QStringLiteral("elapsed_at_change_usec");
const QString kBootKey = QStringLiteral("boot_id");
const QString kSyncKey = QStringLiteral("time_sync_was_on");

QSettings openStore() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, kApplication, kApplication);
}

void check(QSettings& settings, const QString& what) {
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw RuntimeError(RuntimeError::Kind::Store,
                           QStringLiteral("時計を戻すための記録を%1できませんでした。").arg(what),
                           settings.fileName());
}

RuntimeError damaged(const QString& why) {
    return RuntimeError(RuntimeError::Kind::Store,
                        QStringLiteral("前回の時計の変更の記録が壊れていたため、削除しました。"
                                       "時計が正しいか確かめてください。"),
                        why);
}

}  // namespace

void SettingsJourneyStore::save(const JourneyRecord& record) {
    QSettings settings = openStore();
    settings.beginGroup(kJourneySection);
    settings.setValue(kRealKey, QString::number(record.realAtChange));
    settings.setValue(kElapsedKey, QString::number(record.elapsedAtChange));
    settings.setValue(kBootKey, record.bootId);
    settings.setValue(kSyncKey, record.timeSyncWasOn ? QStringLiteral("1") : QStringLiteral("0"));
    settings.endGroup();
    check(settings, QStringLiteral("保存"));
}

void SettingsJourneyStore::remove() {
    QSettings settings = openStore();
    settings.remove(kJourneySection);
    check(settings, QStringLiteral("削除"));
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
    if (record.elapsedAtChange < 0 || record.bootId.isEmpty())
        throw damaged(QStringLiteral("impossible values"));
    return record;
}

QString currentBootId() {
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

}  // namespace jikuvane
