#pragma once

// The per-user settings store: one INI file of the application, in the configuration folder.
// Everything that reads or writes it opens it here.

#include "platform/error.h"

#include <QSettings>
#include <QString>

namespace jikuvane {

// The store of `application`, opened; the caller checks status() after its reads or sync().
QSettings OpenSettings(const QString& application);

// The store's file could not be read whole, or is not to be trusted: nothing is known of what
// it holds.
class StoreUnreadable : public RuntimeError {
  public:
    using RuntimeError::RuntimeError;
};

// Whether the store's file is there (false: nothing there, so nothing to read). Raises
// StoreUnreadable, naming the file, when it cannot be read, is not a plain file (a symbolic
// link, a folder) or another user could have written it (it or its folder belongs to somebody
// else, or others may write to it).
bool CheckSettingsFile(const QString& path);
// For a store just opened, to be read or written over: raises what CheckSettingsFile raises, and
// StoreUnreadable when Qt could not read the file as a settings file, so that a write never
// empties or rewrites a file that was not read whole.
void CheckSettingsReadWhole(const QSettings& settings);

// Empty text for a missing key; raises RuntimeError of kind Store when the file cannot be read.
QString GetSetting(const QString& application, const QString& section, const QString& key);
// Creates or overwrites; raises RuntimeError of kind Store when the file cannot be written.
void SaveSetting(const QString& application, const QString& section, const QString& key,
                 const QString& value);

// Settles where the per-user settings store lives, before anything reads it: XDG_CONFIG_HOME,
// else ".config" in HOME, else in the home that the password database names for this user (it
// then becomes HOME). Without any of these there is no store: the program runs without one and
// reads and writes no settings. Returns whether there is a store.
bool prepareSettingsStore();
bool haveSettingsStore();
// The program's folder in the store ("Jikuvane" in the configuration folder); empty without a
// store.
QString settingsFolder();

}  // namespace jikuvane
