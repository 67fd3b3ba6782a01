#include "platform/settingsstore.h"

#include "appinfo.h"
#include "platform/error.h"

#include <pwd.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace jikuvane {

using Kind = RuntimeError::Kind;

struct SettingsStore {
    Q_DECLARE_TR_FUNCTIONS(jikuvane::SettingsStore)
};

namespace {
bool storeThere = true;

bool absoluteFolder(const QByteArray& path) { return !path.isEmpty() && path.startsWith('/'); }
}  // namespace

QSettings OpenSettings(const QString& application) {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, application, application);
}

QString GetSetting(const QString& application, const QString& section, const QString& key) {
    QSettings settings = OpenSettings(application);
    if (settings.status() != QSettings::NoError)
        throw RuntimeError(Kind::Store, SettingsStore::tr("設定ファイルを読めませんでした。"),
                           settings.fileName());
    return settings.value(section + u'/' + key).toString();
}

void SaveSetting(const QString& application, const QString& section, const QString& key,
                 const QString& value) {
    QSettings settings = OpenSettings(application);
    settings.setValue(section + u'/' + key, value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw RuntimeError(
            Kind::Store,
            SettingsStore::tr("設定を保存できませんでした（%1）。", "%1: the setting's key")
                .arg(key),
            settings.fileName());
}

bool prepareSettingsStore() {
    storeThere = true;
    if (absoluteFolder(qgetenv("XDG_CONFIG_HOME")) || absoluteFolder(qgetenv("HOME"))) return true;
    // No home in the environment (a service, `env -i`): Qt would take the root folder.
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        absoluteFolder(QByteArray(found->pw_dir)) && QByteArray(found->pw_dir) != "/") {
        qputenv("HOME", found->pw_dir);
        return true;
    }
    storeThere = false;
    return false;
}

bool haveSettingsStore() { return storeThere; }

QString settingsFolder() {
    if (!storeThere) return {};
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QString base = absoluteFolder(config) ? QFile::decodeName(config)
                                                : QDir::homePath() + QStringLiteral("/.config");
    return base + u'/' + kApplication;
}

}  // namespace jikuvane
