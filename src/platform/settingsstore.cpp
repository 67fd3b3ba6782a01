#include "platform/settingsstore.h"

#include "platform/logging.h"

#include "appinfo.h"
#include "platform/error.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace jikuvane {

using Kind = RuntimeError::Kind;

struct SettingsStore {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::SettingsStore)
};

namespace {
bool storeThere = true;

bool absoluteFolder(const QByteArray& path) { return !path.isEmpty() && path.startsWith('/'); }
}  // namespace

QSettings OpenSettings(const QString& application) {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, application, application);
}

namespace {
[[noreturn]] void unreadable(const QString& path, const QString& why) {
    throw StoreUnreadable(
        Kind::Store, SettingsStore::tr("設定ファイル %1 を読めません。", "%1: the file").arg(path),
        why);
}

[[noreturn]] void untrusted(const QString& path, const QString& why) {
    throw StoreUnreadable(Kind::Store,
                          SettingsStore::tr("設定ファイル %1 は、ほかのユーザーが書き換えられた"
                                            "おそれがあるため、使いません。",
                                            "%1: the file")
                              .arg(path),
                          why);
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Qt keeps the files it has read and reads one again only when its size or time changed; only
// the settings object that read it is told that it could not be read as settings. So that every
// later one knows too, the files that Qt could not read are noted here, as they were then.
struct UnparsedFile {
    QString path;
    qint64 size;
    qint64 modifiedNs;
};
std::vector<UnparsedFile>& unparsedFiles() {
    static std::vector<UnparsedFile> files;
    return files;
}

std::optional<UnparsedFile> fileAsItIs(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return UnparsedFile{path, qint64(info.st_size),
                        qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The status of `settings` once it has read its file, a file that Qt could not read as settings
// counting as FormatError for every settings object.
QSettings::Status statusAfterReading(const QSettings& settings) {
    (void)settings.childGroups();
    const std::optional<UnparsedFile> now = fileAsItIs(settings.fileName());
    auto& files = unparsedFiles();
    if (settings.status() == QSettings::FormatError) {
        if (now) files.push_back(*now);
        return QSettings::FormatError;
    }
    if (now)
        for (const UnparsedFile& file : files)
            if (file.path == now->path && file.size == now->size &&
                file.modifiedNs == now->modifiedNs)
                return QSettings::FormatError;
    return settings.status();
}
}  // namespace

bool CheckSettingsFile(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(file.constData(), &info) != 0) {
        if (errno == ENOENT) return false;
        unreadable(path, errnoText(errno));
    }
    if (!S_ISREG(info.st_mode))
        unreadable(path, S_ISLNK(info.st_mode) ? QStringLiteral("a symbolic link")
                                               : QStringLiteral("not a plain file"));
    // A file that somebody else could have written is never taken as this user's: root
    // restoring with another user's settings would otherwise set the clock from it.
    const uid_t me = ::getuid();
    if (info.st_uid != me)
        untrusted(path, QStringLiteral("it belongs to uid %1, not %2").arg(info.st_uid).arg(me));
    if (info.st_mode & S_IWOTH) untrusted(path, QStringLiteral("others may write to it"));
    struct stat folder {};
    const QByteArray parent = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::stat(parent.constData(), &folder) != 0) unreadable(path, errnoText(errno));
    if ((folder.st_uid != me && folder.st_uid != 0) ||
        ((folder.st_mode & S_IWOTH) && !(folder.st_mode & S_ISVTX)))
        untrusted(path, QStringLiteral("its folder may be written by others"));
    const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) unreadable(path, errnoText(errno));
    char byte;
    const ssize_t got = ::read(fd, &byte, 1);
    const int error = errno;
    ::close(fd);
    if (got < 0) unreadable(path, errnoText(error));
    return true;
}

void CheckSettingsReadWhole(const QSettings& settings) {
    const bool there = CheckSettingsFile(settings.fileName());
    const QSettings::Status status = there ? statusAfterReading(settings) : QSettings::NoError;
    if (status == QSettings::FormatError)
        throw StoreUnreadable(Kind::Store,
                              SettingsStore::tr("設定ファイル %1 は、設定ファイルとして読めないため"
                                                "使えません。",
                                                "%1: the file")
                                  .arg(settings.fileName()),
                              QStringLiteral("not a settings file Qt can read"));
    if (status != QSettings::NoError) unreadable(settings.fileName(), QStringLiteral("read error"));
}

QString GetSetting(const QString& application, const QString& section, const QString& key) {
    QSettings settings = OpenSettings(application);
    if (statusAfterReading(settings) != QSettings::NoError)
        throw RuntimeError(Kind::Store, SettingsStore::tr("設定ファイルを読めませんでした。"),
                           settings.fileName());
    return settings.value(section + u'/' + key).toString();
}

void SaveSetting(const QString& application, const QString& section, const QString& key,
                 const QString& value) {
    QSettings settings = OpenSettings(application);
    CheckSettingsReadWhole(settings);
    settings.setValue(section + u'/' + key, value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw RuntimeError(
            Kind::Store,
            SettingsStore::tr("設定を保存できませんでした（%1）。", "%1: the setting's key")
                .arg(key),
            settings.fileName());
}

bool prepareSettingsStore() {
    storeThere = true;
    if (absoluteFolder(qgetenv("XDG_CONFIG_HOME")) || absoluteFolder(qgetenv("HOME"))) return true;
    // No home in the environment (a service, `env -i`): Qt would take the root folder.
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        absoluteFolder(QByteArray(found->pw_dir)) && QByteArray(found->pw_dir) != "/") {
        qputenv("HOME", found->pw_dir);
        return true;
    }
    storeThere = false;
    return false;
}

bool haveSettingsStore() { return storeThere; }

QString settingsFolder() {
    if (!storeThere) return {};
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QString base = absoluteFolder(config) ? QFile::decodeName(config)
                                                : QDir::homePath() + QStringLiteral("/.config");
    return base + u'/' + kApplication;
}

QString makeSettingsFolder() {
    const QString folder = settingsFolder();
    if (folder.isEmpty() || QDir().mkpath(folder)) return folder;
    // Why: the last folder of the path cannot be made (a file is in its place, or in the
    // place of one above it).
    const int error = ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 ? 0 : errno;
    logIgnoredErrno(lcSettings(),
                    QStringLiteral("Making the settings folder %1 failed").arg(folder), error);
    return folder;
}

}  // namespace jikuvane
