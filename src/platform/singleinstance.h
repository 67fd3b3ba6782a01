#pragma once

#include <QLockFile>
#include <QObject>
#include <memory>

class QLocalServer;

namespace jikuvane {

// One running copy a user: two would each keep a different real time. The first start holds a
// lock in the user's runtime folder and listens beside it; a later start asks it to come to
// the front and ends. A lock left by a process that died does not block.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one that runs; false after another was asked to show.
    bool acquire();

Q_SIGNALS:
    void activationRequested();

private:
    QString runtimePath(const QString& name) const;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace jikuvane
