#include "settings/journey.h"

#include "appinfo.h"
#include "platform/error.h"
#include "platform/settingsstore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <cerrno>
#include <cstring>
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

[[noreturn]] void writeFailed(Write write, const QString& path, int error) {
    throw RuntimeError(
        RuntimeError::Kind::Store,
        write == Write::Save
            ? SettingsJourneyStore::tr("時計を戻すための記録を保存できませんでした。")
            : SettingsJourneyStore::tr("時計を戻すための記録を削除できませんでした。"),
        QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

bool isSectionHeader(const QByteArray& line) { return line.trimmed().startsWith('['); }

// The file's text without its journey section(s); whether it had one lands in `had`.
QByteArray withoutJourney(const QByteArray& text, bool* had) {
    QByteArray kept;
    bool inside = false;
    *had = false;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (isSectionHeader(line))
            inside = line.trimmed() == '[' + kJourneySection.toLatin1() + ']';
        if (inside) {
            *had = true;
            continue;
        }
        kept += line;
        if (i + 1 < lines.size()) kept += '\n';
    }
    // The blank line Qt leaves between sections stays single.
    while (kept.endsWith("\n\n")) kept.chop(1);
    return kept;
}

// Writes the settings file with its journey section replaced by `section` (empty: none),
// every other byte as it was, and renames it into place; a record of a change's first step
// (`begun`) is on the disk, text and rename, before it returns (the file's data once, its folder
// once). The section is written
// as Qt writes it, so that QSettings reads it as ever.
void writeJourney(const QString& path, const QByteArray& section, Write write, bool begun) {
    QByteArray text;
    const QByteArray file = QFile::encodeName(path);
    {
        const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT) writeFailed(write, path, errno);
        if (fd >= 0) {
            char buffer[65536];
            ssize_t got;
            while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
            const int error = errno;
            ::close(fd);
            if (got < 0) writeFailed(write, path, error);
        }
    }
    bool had = false;
    QByteArray rest = withoutJourney(text, &had);
    if (section.isEmpty() && !had) return;
    // The first step of a change (or a record where there was none: a change that landed after
    // it was given up on) must be on the disk before the clock, or time sync, moves: after a
    // crash it is what turns time sync back on. Its later steps and its removal count for this
    // boot only, which the kernel keeps for them.
    const bool durable = !section.isEmpty() && (begun || !had);
    if (!rest.isEmpty() && !rest.endsWith('\n')) rest += '\n';
    if (!rest.isEmpty() && !section.isEmpty()) rest += '\n';
    rest += section;

    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    struct stat info {};
    const mode_t mode = ::stat(file.constData(), &info) == 0 ? (info.st_mode & 07777) : 0666;
    QByteArray part;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        part =
            file + '.' + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(attempt);
        fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) writeFailed(write, path, errno);
    }
    if (fd < 0) writeFailed(write, path, EEXIST);
    if (mode != 0666) ::fchmod(fd, mode);
    const bool written = ::write(fd, rest.constData(), size_t(rest.size())) == rest.size() &&
                         (!durable || ::fdatasync(fd) == 0);
    const int error = errno;
    ::close(fd);
    if (!written || ::rename(part.constData(), file.constData()) != 0) {
        const int failed = written ? errno : error;
        ::unlink(part.constData());
        writeFailed(write, path, failed);
    }
    if (durable) {
        const int dir =
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = dir >= 0 && ::fsync(dir) == 0;
        const int dirError = errno;
        if (dir >= 0) ::close(dir);
        if (!synced) writeFailed(write, path, dirError);
    }
}

// A value as QSettings writes it when it needs no quoting or escape.
bool plainValue(const QString& value) {
    for (QChar c : value)
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' ||
              c == u'_'))
            return false;
    return true;
}

}  // namespace

void SettingsJourneyStore::save(const JourneyRecord& record) {
    QSettings settings = OpenSettings(kApplication);
    checkForWrite(settings, Write::Save);
    QString stage;
    for (const StageName& s : kStageNames)
        if (s.stage == record.stage) stage = QString::fromUtf16(s.name);
    if (!plainValue(record.bootId) || record.bootId.isEmpty()) {
        // Not a boot id as the kernel gives it: QSettings writes it, quoted as it needs.
        settings.beginGroup(kJourneySection);
        settings.setValue(kRealKey, QString::number(record.realAtChange));
        settings.setValue(kElapsedKey, QString::number(record.elapsedAtChange));
        settings.setValue(kBootKey, record.bootId);
        settings.setValue(kSyncKey,
                          record.timeSyncWasOn ? QStringLiteral("1") : QStringLiteral("0"));
        settings.setValue(kStageKey, stage);
        settings.endGroup();
        check(settings, Write::Save);
        return;
    }
    // One key a line, as QSettings writes values that need no quoting.
    const QByteArray section =
        '[' + kJourneySection.toLatin1() + "]\n" + kBootKey.toLatin1() + '=' +
        record.bootId.toLatin1() + '\n' + kStageKey.toLatin1() + '=' + stage.toLatin1() + '\n' +
        kElapsedKey.toLatin1() + '=' + QByteArray::number(record.elapsedAtChange) + '\n' +
        kRealKey.toLatin1() + '=' + QByteArray::number(record.realAtChange) + '\n' +
        kSyncKey.toLatin1() + '=' + (record.timeSyncWasOn ? "1" : "0") + '\n';
    writeJourney(settings.fileName(), section, Write::Save, record.stage == JourneyStage::Begun);
}

void SettingsJourneyStore::remove() {
    QSettings settings = OpenSettings(kApplication);
    checkForWrite(settings, Write::Remove);
    if (!settings.childGroups().contains(kJourneySection)) return;
    writeJourney(settings.fileName(), QByteArray(), Write::Remove, false);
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
