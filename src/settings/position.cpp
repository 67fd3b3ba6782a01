#include "settings/position.h"

#include "platform/runtime.h"

#include <QDir>
#include <QFile>
#include <pwd.h>
#include <unistd.h>

namespace jikuvane {

namespace {
bool storeThere = true;

bool absoluteFolder(const QByteArray& path) { return !path.isEmpty() && path.startsWith('/'); }
}  // namespace

void LoadWindowLeft(WindowPlace& window) {
    window.setLeftTwips(TextToNumber(GetSetting(kApplication, kPlaceSection, kLeftKey)));
}

void LoadWindowTop(WindowPlace& window) {
    window.setTopTwips(TextToNumber(GetSetting(kApplication, kPlaceSection, kTopKey)));
}

void LoadWindowPosition(WindowPlace& window) {
    try {
        LoadWindowLeft(window);
    } catch (const RuntimeError&) {
        // No saved left edge that the window can take: it keeps its default.
    }
    try {
        LoadWindowTop(window);
    } catch (const RuntimeError&) {
    }
}

void SaveWindowPosition(const WindowPlace& window) {
    if (!window.placeKnown()) return;
    SaveSetting(kApplication, kPlaceSection, kLeftKey, NumberToText(window.leftTwips()));
    SaveSetting(kApplication, kPlaceSection, kTopKey, NumberToText(window.topTwips()));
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
