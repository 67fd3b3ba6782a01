#pragma once

// The per-user settings store: one INI file of the application, in the configuration folder.
// Everything that reads or writes it opens it here.

#include <QSettings>
#include <QString>

namespace jikuvane {

// The store of `application`, opened; the caller checks status() after its reads or sync().
QSettings OpenSettings(const QString& application);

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
