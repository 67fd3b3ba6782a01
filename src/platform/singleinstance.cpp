/*
 * Lets one process per user run and turns a later start into a request to show it. acquire tries
 * the lock file first; the holder then listens on a local socket, while a process that finds the
 * lock held connects there and returns false. The connection itself raises activationRequested,
 * and the bytes sent are not read.
 */
#include "platform/singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

namespace jikuvane {

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::runtimePath(const QString& name) const {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    // The user id keeps users apart when the fallback is a shared temporary folder.
    return dir + QStringLiteral("/jikuvane-%1.%2").arg(::getuid()).arg(name);
}

bool SingleInstance::acquire() {
    lock_ = std::make_unique<QLockFile>(runtimePath(QStringLiteral("lock")));
    // A lock whose process is gone counts as stale however young it is.
    lock_->setStaleLockTime(0);
    const QString socketPath = runtimePath(QStringLiteral("socket"));
    if (!lock_->tryLock(200)) {
        if (lock_->error() == QLockFile::LockFailedError) {
            QLocalSocket socket;
            socket.connectToServer(socketPath);
            if (socket.waitForConnected(1000)) {
                socket.write("show\n");
                socket.waitForBytesWritten(1000);
                socket.disconnectFromServer();
            }
            return false;
        }
        // The lock cannot be made at all (no runtime folder): run without it.
        return true;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A crashed process leaves its socket file behind, and listen would fail on it. Removal comes
    // after taking the lock, so a running lock holder keeps its socket.
    QLocalServer::removeServer(socketPath);
    if (server_->listen(socketPath)) {
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* peer = server_->nextPendingConnection()) {
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                Q_EMIT activationRequested();
            }
        });
    }
    return true;
}

}  // namespace jikuvane
