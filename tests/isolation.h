#pragma once

// Every test program keeps off the user's own files however it is started: by ctest, from an
// IDE or from a shell. isolation.cpp, built into every test program and probe, runs before
// main: it points the settings, runtime, cache, data and state folders at a temporary folder
// of this run, keeps the machine's system bus out of reach, and refuses to run the program at
// all if its settings file would still lie anywhere else.

#include <QSettings>
#include <QString>

namespace jikuvane::test {

// The temporary folder of this run; removed when the program ends.
const QString& isolatedFolder();
// The settings folder inside it (XDG_CONFIG_HOME).
QString isolatedConfigFolder();

// Whether `path` lies inside `folder`, once "." and ".." are resolved; a sibling whose name
// merely begins with the folder's does not count.
bool insideFolder(const QString& path, const QString& folder);

// The settings file the program uses, and whether it lies in this run's folder.
QString settingsFile();
bool settingsAreIsolated();

// Empties the program's settings store, but only one in this run's folder.
[[nodiscard]] bool clearIsolatedSettings();

// Points the settings store at `folder` for the life of the guard, then back at this run's.
class SettingsFolderScope {
  public:
    explicit SettingsFolderScope(const QString& folder) {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    }
    ~SettingsFolderScope() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, isolatedConfigFolder());
    }
    SettingsFolderScope(const SettingsFolderScope&) = delete;
    SettingsFolderScope& operator=(const SettingsFolderScope&) = delete;
};

}  // namespace jikuvane::test
