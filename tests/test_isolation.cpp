// Test programs keep off the user's own files however they are started.
//
// untouchedHome starts one test program the way a developer does from an IDE or a shell: no
// XDG_CONFIG_HOME, XDG_RUNTIME_DIR or other XDG folder, and a home (a temporary one here) that
// holds a real-looking settings file with a journey underway, the very record that brings the
// clock home after a crash. The program runs to its end and passes, and every file of that
// home is byte for byte as it was.

#include "isolation.h"
#include "testprograms.h"

#include <sys/stat.h>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace jikuvane::test;

namespace {

// The folders and files under `root`, each with its bytes and time of last change.
QMap<QString, QString> snapshot(const QString& root) {
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString entry = info.lastModified().toString(Qt::ISODateWithMs);
        if (info.isFile()) {
            QFile file(info.filePath());
            entry +=
                u' ' + (file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().toHex())
                                                       : QStringLiteral("unreadable"));
        }
        entries.insert(QDir(root).relativeFilePath(info.filePath()), entry);
    }
    return entries;
}

// The first user namespace maps every id to itself; inside `unshare -Ur` no clock can be set.
bool inOwnUserNamespace() {
    QFile map(QStringLiteral("/proc/self/uid_map"));
    return map.open(QIODevice::ReadOnly) && map.readAll().simplified() != "0 0 4294967295";
}

const QByteArray kUserSettings =
    "[Basyo]\n"
    "last_X=1500\n"
    "last_Y=900\n"
    "\n"
    "[Journey]\n"
    "boot_id=0f4b7c52-3e1d-4a8b-9c6e-2d5f1a7b8c90\n"
    "change_stage=clock_set\n"
    "elapsed_at_change_usec=86400000000\n"
    "real_at_change_usec=1720137930000000\n"
    "time_sync_was_on=1\n";

}  // namespace

class IsolationTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void insideFolder_data();
    void insideFolder();
    void thisRunIsIsolated();
    void untouchedHome_data();
    void untouchedHome();
};

void IsolationTest::insideFolder_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("inside");
    QTest::newRow("file in it") << "/tmp/run-1/config/a.ini"
                                << "/tmp/run-1" << true;
    QTest::newRow("folder given with a slash") << "/tmp/run-1/a.ini"
                                               << "/tmp/run-1/" << true;
    QTest::newRow("the folder itself") << "/tmp/run-1"
                                       << "/tmp/run-1" << false;
    QTest::newRow("sibling of a longer name") << "/tmp/run-12/a.ini"
                                              << "/tmp/run-1" << false;
    QTest::newRow("out through ..") << "/tmp/run-1/../.config/a.ini"
                                    << "/tmp/run-1" << false;
    QTest::newRow("the user's settings") << "/root/.config/Jikuvane/Jikuvane.ini"
                                         << "/tmp/run-1" << false;
    QTest::newRow("relative path") << "config/a.ini"
                                   << "/tmp/run-1" << false;
    QTest::newRow("no folder") << "/root/.config/Jikuvane/Jikuvane.ini"
                               << "" << false;
}

void IsolationTest::insideFolder() {
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, inside);
    QCOMPARE(jikuvane::test::insideFolder(path, folder), inside);
}

// Before main ran, the program's per-user folders were moved into its own temporary folder.
void IsolationTest::thisRunIsIsolated() {
    const QString run = isolatedFolder();
    QVERIFY(!run.isEmpty());
    QVERIFY2(settingsAreIsolated(), qPrintable(settingsFile()));
    QCOMPARE(settingsFile(), isolatedConfigFolder() + QStringLiteral("/Jikuvane/Jikuvane.ini"));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME",
                                 "XDG_DATA_HOME", "XDG_STATE_HOME"})
        QVERIFY2(jikuvane::test::insideFolder(qEnvironmentVariable(variable), run),
                 qPrintable(QStringLiteral("%1=%2").arg(variable, qEnvironmentVariable(variable))));
    for (auto location :
         {QStandardPaths::GenericConfigLocation, QStandardPaths::RuntimeLocation,
          QStandardPaths::GenericCacheLocation, QStandardPaths::GenericDataLocation}) {
        const QString path = QStandardPaths::writableLocation(location);
        QVERIFY2(jikuvane::test::insideFolder(path, run), qPrintable(path));
    }
    // The runtime folder is private, as the single-instance lock wants it.
    struct stat info {};
    QCOMPARE(::stat(qgetenv("XDG_RUNTIME_DIR").constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700u);
    // No bus leads to the machine's timedated.
    QVERIFY(!qgetenv("DBUS_SYSTEM_BUS_ADDRESS").contains("/run/dbus/system_bus_socket"));
}

void IsolationTest::untouchedHome_data() {
    QTest::addColumn<QStringList>("command");
    for (const TestProgram& program : kTestPrograms) QTest::newRow(program.name) << program.command;
}

void IsolationTest::untouchedHome() {
    QFETCH(QStringList, command);
    // The programs started here can reach a clock setter.
    if (!inOwnUserNamespace()) QSKIP("runs only inside `unshare -Ur` (scripts/test does)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.config/Jikuvane")));
    {
        QFile ini(home + QStringLiteral("/.config/Jikuvane/Jikuvane.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QCOMPARE(ini.write(kUserSettings), kUserSettings.size());
    }
    const QMap<QString, QString> before = snapshot(home);
    command.replaceInStrings(QStringLiteral("@CLOCK@"), dir.filePath(QStringLiteral("clock")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME",
                             "XDG_DATA_HOME", "XDG_STATE_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    // In place of the developer's desktop, where the widget tests would show their windows.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Whatever the program does, it finds no bus to the machine's timedated.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-system-bus")));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.start(command.first(), command.mid(1));
    QVERIFY2(program.waitForStarted(10'000), qPrintable(program.errorString()));
    if (!program.waitForFinished(170'000)) {
        program.kill();
        program.waitForFinished();
        QFAIL("the program did not finish in 170 s");
    }
    const QByteArray out = program.readAllStandardOutput() + program.readAllStandardError();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
             out.right(4000).constData());
    const QMap<QString, QString> after = snapshot(home);
    QStringList changes;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            changes << QStringLiteral("removed ") + it.key();
        else if (after.value(it.key()) != it.value())
            changes << QStringLiteral("changed ") + it.key();
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key())) changes << QStringLiteral("added ") + it.key();
    QVERIFY2(changes.isEmpty(), qPrintable(changes.join(u'\n')));
}

QTEST_GUILESS_MAIN(IsolationTest)
#include "test_isolation.moc"
