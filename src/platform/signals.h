#pragma once

#include <QObject>

class QSocketNotifier;

namespace jikuvane {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the user-interface thread. The handler
// itself only writes the signal number into a socket; the event loop reads it.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signal);

private:
    void readPending();
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace jikuvane
