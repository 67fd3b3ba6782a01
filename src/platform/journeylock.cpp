#include "platform/journeylock.h"

#include "platform/logging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <optional>

namespace jikuvane {

namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A folder that the lock may live in: root's (or, for a folder of the caller's own such as a
// test's, this user's), and where others may write to it, only with the sticky bit, so that
// nobody can replace another user's file.
bool usableFolder(int fd, QString* why) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *why = errnoText(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = QStringLiteral("not a folder");
        return false;
    }
    if (info.st_uid != 0 && info.st_uid != ::getuid()) {
        *why = QStringLiteral("belongs to uid %1").arg(info.st_uid);
        return false;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX)) {
        *why = QStringLiteral("others may write to it, and it is not sticky");
        return false;
    }
    return true;
}

QStringList lockFolders() {
    // A program with a right it did not get from its caller (setcap, setuid) takes no folder
    // from the caller's environment.
    const QByteArray chosen = qgetenv("JIKUVANE_JOURNEY_LOCK_DIR");
    if (!chosen.isEmpty() && ::getauxval(AT_SECURE) == 0) return {QFile::decodeName(chosen)};
    return {QStringLiteral("/run/lock"), QStringLiteral("/var/lock"), QStringLiteral("/tmp")};
}

// Opens the file of the lock in the folder `dir`, making it if it is not there; never through a
// link, never anything but a plain file with one name.
int openLockFile(int dir, QString* why) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::openat(dir, JourneyLock::kFileName,
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && errno == ENOENT) {
            fd = ::openat(dir, JourneyLock::kFileName,
                          O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST) continue;  // made by another just now
            if (fd >= 0) ::fchmod(fd, 0644);          // whatever the umask: all may open it
        }
        if (fd < 0) {
            *why = errnoText(errno);
            return -1;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
            *why = QStringLiteral("not a plain file");
            ::close(fd);
            return -1;
        }
        return fd;
    }
    *why = QStringLiteral("made and removed again and again");
    return -1;
}

struct Holder {
    pid_t pid = 0;
    std::optional<uint> uid;
    QString what;
};

// Who holds the flock on `fd`, as the kernel lists it in /proc/locks (a holder in another pid
// namespace is listed without its id).
std::optional<Holder> holderOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    const QByteArray file = QStringLiteral("%1:%2:%3")
                                .arg(major(info.st_dev), 2, 16, QLatin1Char('0'))
                                .arg(minor(info.st_dev), 2, 16, QLatin1Char('0'))
                                .arg(info.st_ino)
                                .toLatin1();
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "1: FLOCK ADVISORY WRITE 1234 08:02:5678 0 EOF"
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != file) continue;
        Holder holder;
        holder.pid = pid_t(fields[4].toInt());
        if (holder.pid <= 0) return holder;
        QFile status(QStringLiteral("/proc/%1/status").arg(holder.pid));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& entry : status.readAll().split('\n'))
                if (entry.startsWith("Uid:")) {
                    bool ok = false;
                    const uint uid = entry.mid(4).simplified().split(' ').value(0).toUInt(&ok);
                    if (ok) holder.uid = uid;
                }
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(holder.pid));
        if (command.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> arguments = command.read(4096).split('\0');
            const QByteArray verb = arguments.value(1);
            if (verb == "travel" || verb == "restore")
                holder.what = QStringLiteral("jikuvane ") + QString::fromLatin1(verb);
            else if (arguments.size() <= 2)
                holder.what = JourneyLock::tr("Jikuvane のウィンドウ");
        }
        return holder;
    }
    return std::nullopt;
}

}  // namespace

namespace {
JourneyLock* heldLock = nullptr;

QByteArray markName(unsigned uid) { return "jikuvane-away-" + QByteArray::number(uid); }
}  // namespace

JourneyLock::~JourneyLock() {
    if (heldLock == this) heldLock = nullptr;
    if (fd_ != -1) ::close(fd_);
    if (folderFd_ != -1) ::close(folderFd_);
}

JourneyLock* JourneyLock::held() { return heldLock; }

void JourneyLock::markAway(const QByteArray& text) {
    if (folderFd_ == -1) return;
    const QByteArray name = markName(::getuid());
    const QByteArray part = name + ".new";
    // Written aside and renamed over: a reader never sees half a mark. In a shared folder
    // nobody else can rename over, or open for writing, a file of this user's.
    ::unlinkat(folderFd_, part.constData(), 0);
    // Without the mark, a journey of another user is not told that this one is away; this
    // journey's own record still brings the clock home.
    const int fd = ::openat(folderFd_, part.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        logIgnoredErrno(lcLock(), QStringLiteral("Creating the away mark failed"), errno);
        return;
    }
    ::fchmod(fd, 0644);
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        logIgnoredErrno(lcLock(), QStringLiteral("Writing the away mark failed"), writeError);
        ::unlinkat(folderFd_, part.constData(), 0);
    } else if (::renameat(folderFd_, part.constData(), folderFd_, name.constData()) != 0) {
        logIgnoredErrno(lcLock(), QStringLiteral("Putting the away mark in place failed"), errno);
        ::unlinkat(folderFd_, part.constData(), 0);
    } else {
        marked_ = true;
    }
}

void JourneyLock::clearAway(const std::function<bool(const QByteArray& text)>& ours) {
    if (folderFd_ == -1) return;
    const QByteArray name = markName(::getuid());
    if (!marked_) {
        if (!ours) return;
        const int fd = ::openat(folderFd_, name.constData(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (got <= 0 || !ours(QByteArray(buffer, int(got)))) return;
    }
    // A mark left behind names a journey that is over; the next journey's mark replaces it, and
    // the check for other journeys sees from the clock that it is home.
    if (::unlinkat(folderFd_, name.constData(), 0) != 0 && errno != ENOENT)
        logIgnoredErrno(lcLock(), QStringLiteral("Removing the away mark failed"), errno);
    marked_ = false;
}

std::vector<JourneyLock::AwayMark> JourneyLock::awayMarks() {
    std::vector<AwayMark> marks;
    // The folder of the lock: the first that a lock could be taken in.
    int dir = -1;
    QString place;
    for (const QString& candidate : lockFolders()) {
        dir = ::open(QFile::encodeName(candidate).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QString why;
        if (dir >= 0 && usableFolder(dir, &why)) {
            place = candidate;
            break;
        }
        if (dir >= 0) ::close(dir);
        dir = -1;
    }
    if (dir < 0) return marks;
    const int listed = ::dup(dir);
    DIR* folder = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!folder) {
        if (listed >= 0) ::close(listed);
        ::close(dir);
        return marks;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith("jikuvane-away-")) continue;
        bool ok = false;
        const unsigned uid = name.mid(14).toUInt(&ok);
        if (!ok || name != markName(uid)) continue;
        const int fd = ::openat(dir, name.constData(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat info {};
        char buffer[4096];
        ssize_t got = -1;
        // Only what the user it names wrote counts.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == uid)
            got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (got > 0)
            marks.push_back(
                {uid, place + u'/' + QString::fromLatin1(name), QByteArray(buffer, int(got))});
    }
    ::closedir(folder);
    ::close(dir);
    return marks;
}

bool JourneyLock::adopt(int fd) {
    struct stat held {};
    if (fd_ != -1 || fd < 0 || ::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return false;
    for (const QString& folder : lockFolders()) {
        const int dir =
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) continue;
        QString why;
        struct stat named {};
        if (!usableFolder(dir, &why) ||
            ::fstatat(dir, kFileName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
            ::close(dir);
            continue;
        }
        // Held through this open file already when it was handed over; one held by another
        // open file refuses.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(dir);
            return false;
        }
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        fd_ = fd;
        folderFd_ = dir;
        path_ = folder + u'/' + QLatin1String(kFileName);
        heldLock = this;
        return true;
    }
    return false;
}

JourneyLock::Claim JourneyLock::take() {
    if (fd_ != -1) return Claim::Taken;
    QStringList tried;
    for (const QString& folder : lockFolders()) {
        const QByteArray name = QFile::encodeName(folder);
        const int dir = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QString why;
        if (dir < 0) {
            tried << QStringLiteral("%1: %2").arg(folder, errnoText(errno));
            continue;
        }
        int fd = usableFolder(dir, &why) ? openLockFile(dir, &why) : -1;
        const QString path = folder + u'/' + QLatin1String(kFileName);
        if (fd < 0) {
            ::close(dir);
            tried << QStringLiteral("%1: %2").arg(path, why);
            continue;
        }
        path_ = path;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            folderFd_ = dir;
            heldLock = this;
            return Claim::Taken;
        }
        ::close(dir);
        const int error = errno;
        if (error != EWOULDBLOCK) {
            ::close(fd);
            tried << QStringLiteral("%1: %2").arg(path, errnoText(error));
            continue;
        }
        const std::optional<Holder> holder = holderOf(fd);
        ::close(fd);
        QString who;
        if (holder && holder->uid)
            who = holder->what.isEmpty()
                      ? tr("uid %1 の時計の旅", "%1: a user id").arg(*holder->uid)
                      : tr("uid %1 の %2", "%1: a user id, %2: jikuvane travel, the window")
                            .arg(*holder->uid)
                            .arg(holder->what);
        else
            who = tr("ほかの時計の旅");
        // A blank between a Latin name and the Japanese that follows it.
        if (who.back().unicode() < 0x80) who += u' ';
        refusal_ = tr("%1が時計を使っています。時計の旅はこのコンピューターで一度に一つだけです。"
                      "その旅が終わってから、もう一度実行してください。",
                      "%1: who holds the lock")
                       .arg(who) +
                   u' ' + tr("（ロックファイル %1）", "%1: the lock file").arg(path);
        return Claim::Held;
    }
    refusal_ = tr("時計の旅が一度に一つだけになるようにするためのロックファイルを使えません。") +
               u' ' + tried.join(QStringLiteral("; "));
    return Claim::Unusable;
}

}  // namespace jikuvane
