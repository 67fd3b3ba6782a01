#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <thread>

namespace jikuvane {

// Settles what the window toolkit finds in the environment before QApplication is made:
// XWayland over native Wayland where there is an X display (only X11 lets a program place its
// own window), no session bus unless the environment names one (libdbus would otherwise
// start a dbus-daemon for the X display that outlives the program), and Qt's own event loop
// rather than GLib's, which costs about twice as much on each of the window's thousand timer
// ticks a second.
void prepareToolkitEnvironment();

// Stands by while QApplication is made. Without a display Qt ends the process with a fatal
// message (SIGABRT) that says to reinstall; this says instead, in English and Japanese, that no
// display was found and how to start the program, and ends with status 1. Qt's own messages of
// a start that works are passed on once the guard is released.
class DisplayGuard {
  public:
    DisplayGuard();
    ~DisplayGuard();
    void release();

    // The two lines written when no display can be opened.
    static QStringList noDisplayLines();
};

// What reaches the program from outside its window: the closing signals (SIGTERM, SIGINT,
// SIGHUP, SIGQUIT and the others of closingSignals()), and a second
// start of the program asking the running one to come to the front. Both arrive on one
// descriptor that a thread of its own waits on; it hands each request to the object's thread
// (the event loop's), so that the event loop, which wakes a thousand times a second for the
// window's timer, has no descriptor of ours to look at each time.
class ProcessRequests : public QObject {
    Q_OBJECT

  public:
    explicit ProcessRequests(QObject* parent = nullptr);
    ~ProcessRequests() override;

    enum class Claim {
        Running,        // this process is the one that runs
        OtherAnswered,  // another copy runs and was asked to come to the front
        Refused,        // no start: refusal() says why
    };

    // One running copy a user: two would each keep a different real time. The lock is a
    // kernel lock (flock) on a file in the user's runtime folder, or, where that folder cannot
    // hold it, in `fallbackFolder` (the settings folder); the kernel drops it when its holder
    // dies, so whatever a dead copy left in the file does not block. A held lock whose holder
    // does not answer on the socket beside it within kKnockMs stops the start.
    Claim claimSingleInstance(const QString& fallbackFolder);
    // The same lock for a command-line journey: taken, or Refused (held by a window or another
    // journey, or unusable) without knocking and without listening, so that a window started
    // meanwhile is refused with refusal() of its own instead of being brought to the front.
    Claim claimForCommandLine(const QString& fallbackFolder);
    // Takes over the lock that another process of the program holds on descriptor `fd` and
    // hands over as it ends (see handOverOnDisplayLoss): the same open file, so that nothing
    // can take the lock in between. False (nothing taken) when `fd` is not that lock.
    bool adoptLock(int fd, const QString& fallbackFolder);
    const QString& refusal() const { return refusal_; }
    // The descriptor of the lock while it is held, else -1.
    int lockDescriptor() const { return lockFd_; }

    // How long a second start knocks at the running copy's socket before it gives up.
    static constexpr int kKnockMs = 2000;

    // From now on the closing signals emit terminationRequested instead of ending the process.
    // They come through the process's signal pipe (SignalPipe).
    void watchTerminationSignals();

  Q_SIGNALS:
    void terminationRequested(int signal);
    void activationRequested();

  private:
    enum class Lock { Taken, Held, Unusable };
    Lock lockIn(const QString& folder, QString* why, const QByteArray& role = "window");
    // What the holder of a held lock wrote as its role ("window", "travel"; empty if unknown).
    static QByteArray holderRole(const QString& folder);
    bool knock(const QString& folder);
    void listenIn(const QString& folder);
    enum class Source : std::uint32_t { Wake, Peers, Signals };
    // Adds `fd` to what the waiting thread waits on, and starts that thread the first time.
    void watch(Source source, int fd);
    // The waiting thread: hands each request over until the wake-up descriptor is written.
    void waitForRequests();
    void acceptPeers(int listener);
    void readSignals();

    int epoll_ = -1;
    int wake_ = -1;
    int listener_ = -1;
    int lockFd_ = -1;
    QString refusal_;
    bool watchesSignals_ = false;
    std::thread waiter_;
};

}  // namespace jikuvane
