#pragma once

#include <QLockFile>
#include <QObject>
#include <memory>

class QSocketNotifier;

namespace jikuvane {

// What reaches the program from outside its window: SIGTERM, SIGINT and SIGHUP, and a second
// start of the program asking the running one to come to the front. Both arrive through one
// descriptor in the event loop, so an idle program wakes for nothing else.
class ProcessRequests : public QObject {
    Q_OBJECT

public:
    explicit ProcessRequests(QObject* parent = nullptr);
    ~ProcessRequests() override;

    // One running copy a user: two would each keep a different real time. True when this
    // process is the one that runs (it holds a lock in the user's runtime folder and listens
    // beside it); false after the running one was asked to come to the front. A lock left by
    // a process that died does not block.
    bool claimSingleInstance();

    // From now on the three signals emit terminationRequested instead of ending the process.
    // The handler itself only writes the signal number into a pipe.
    void watchTerminationSignals();

Q_SIGNALS:
    void terminationRequested(int signal);
    void activationRequested();

private:
    void watch(int fd);
    void dispatch();
    void acceptPeers();

    int epoll_ = -1;
    int listener_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace jikuvane
