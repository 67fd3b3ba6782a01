#include "isolation.h"

#include "settings/position.h"

#include <sys/stat.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace jikuvane::test {

namespace {

// The variables through which a program finds the user's own files, and the folder of this
// run each one names instead.
constexpr const char* kFolders[][2] = {
    {"XDG_CONFIG_HOME", "config"},
    {"XDG_RUNTIME_DIR", "runtime"},
    {"XDG_CACHE_HOME", "cache"},
    {"XDG_DATA_HOME", "data"},
    {"XDG_STATE_HOME", "state"},
    // The machine's journey lock: a test's journeys never meet a real one.
    {"JIKUVANE_JOURNEY_LOCK_DIR", "lock"},
};

[[noreturn]] void refuse(const QString& why) {
    std::fprintf(stderr,
                 "test isolation: %s\nThe test does not run, so that it cannot touch your own "
                 "settings (~/.config/Jikuvane).\n",
                 qPrintable(why));
    std::exit(2);
}

QString temporaryBase() {
    // Empty when TMPDIR names a folder that is not there.
    const QString base = QDir::tempPath();
    return QDir::isAbsolutePath(base) ? base : QStringLiteral("/tmp");
}

QTemporaryDir& folder() {
    static QTemporaryDir dir(temporaryBase() + QStringLiteral("/jikuvane-test-XXXXXX"));
    return dir;
}

void isolate() {
    const QTemporaryDir& dir = folder();
    if (!dir.isValid())
        refuse(QStringLiteral("cannot make a temporary folder in %1: %2")
                   .arg(temporaryBase(), dir.errorString()));
    for (const auto& [variable, name] : kFolders) {
        const QByteArray path = QFile::encodeName(dir.filePath(QString::fromLatin1(name)));
        if (::mkdir(path.constData(), 0700) != 0)
            refuse(QStringLiteral("cannot make %1").arg(QFile::decodeName(path)));
        qputenv(variable, path);
    }
    // Widget tests need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The machine's system bus leads to its timedated, which sets the machine's clock from
    // outside any user namespace: only a bus a test made itself is used.
    const QByteArray bus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (bus.isEmpty() || bus.contains("=/run/dbus/system_bus_socket") ||
        bus.contains("=/var/run/dbus/system_bus_socket"))
        qputenv("DBUS_SYSTEM_BUS_ADDRESS",
                "unix:path=" + QFile::encodeName(dir.filePath(QStringLiteral("no-system-bus"))));
    if (!settingsAreIsolated())
        refuse(QStringLiteral("the settings file would be %1, outside this run's folder %2")
                   .arg(settingsFile(), dir.path()));
}

}  // namespace

// Before main, so before any application object or settings store exists.
Q_CONSTRUCTOR_FUNCTION(isolate)

const QString& isolatedFolder() {
    static const QString path = folder().path();
    return path;
}

QString isolatedConfigFolder() { return folder().filePath(QStringLiteral("config")); }

bool insideFolder(const QString& path, const QString& folder) {
    if (!QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(folder)) return false;
    const QString inner = QDir::cleanPath(path);
    const QString outer = QDir::cleanPath(folder);
    return inner.startsWith(outer + u'/');
}

QString settingsFile() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, kApplication, kApplication)
        .fileName();
}

bool settingsAreIsolated() { return insideFolder(settingsFile(), isolatedFolder()); }

bool clearIsolatedSettings() {
    if (!settingsAreIsolated()) {
        qWarning("not clearing %s: it lies outside this run's folder %s",
                 qPrintable(settingsFile()), qPrintable(isolatedFolder()));
        return false;
    }
    QSettings(QSettings::IniFormat, QSettings::UserScope, kApplication, kApplication).clear();
    return true;
}

}  // namespace jikuvane::test
