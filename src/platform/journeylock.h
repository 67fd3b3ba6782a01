#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <functional>
#include <vector>

namespace jikuvane {

// One journey of the system clock at a time on this machine, whoever started it and from
// wherever: the window, a travel and a restore of every user take this lock before they read
// the real time or a record, and hold it to their end. Two journeys at once would each take the
// other's moved clock for the real time.
//
// The lock is a kernel lock (flock) on a file in a folder that every user shares (/run/lock,
// else /var/lock, else /tmp; JIKUVANE_JOURNEY_LOCK_DIR names another, outside secure execution:
// the sandbox keeps its private clock's journeys apart from the machine's this way). The file
// is opened read-only, so any user can take it, and never through a symbolic link or anything
// but a plain file; the kernel drops the lock when its holder dies.
class JourneyLock {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::JourneyLock)

  public:
    JourneyLock() = default;
    ~JourneyLock();
    JourneyLock(const JourneyLock&) = delete;
    JourneyLock& operator=(const JourneyLock&) = delete;

    enum class Claim { Taken, Held, Unusable };
    // Takes the lock without waiting. Held: another journey holds it; refusal() names its uid
    // and what it is, where the kernel says. Unusable: refusal() says why.
    Claim take();
    const QString& refusal() const { return refusal_; }
    // The file of the lock (empty before take()).
    const QString& path() const { return path_; }
    // The lock this process holds (null: none).
    static JourneyLock* held();
    // Takes over the lock that another process of the program holds on descriptor `fd` and
    // hands over as it ends (a window whose display went): the same open file, so that no other
    // journey comes in between. False (nothing taken) when `fd` is not that lock.
    bool adopt(int fd);
    // The descriptor of the lock while it is held, else -1.
    int descriptor() const { return fd_; }

    // While the clock is away, a mark beside the lock says so to every user and every settings
    // folder: a journey that was killed outright leaves it behind with its record, and no other
    // journey takes the moved clock for the real time meanwhile. One mark a user
    // (jikuvane-away-UID), written by its user only; `text` says what the journey is. Both
    // raise nothing: the mark is for others, and the journey goes on without it.
    void markAway(const QByteArray& text);
    // Removes this user's mark if this process made it, or if `ours` says its text is of the
    // journey this process ends (one of its settings folder that a killed run left).
    void clearAway(const std::function<bool(const QByteArray& text)>& ours = nullptr);
    struct AwayMark {
        unsigned uid = 0;
        QString path;
        QByteArray text;
    };
    // Every mark in the lock's folder that the user it names wrote (the lock need not be held).
    static std::vector<AwayMark> awayMarks();

    static constexpr const char* kFileName = "jikuvane-journey.lock";

  private:
    int fd_ = -1;
    int folderFd_ = -1;
    bool marked_ = false;  // this process made the mark there is
    QString path_;
    QString refusal_;
};

}  // namespace jikuvane
