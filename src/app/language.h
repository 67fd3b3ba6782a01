#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace jikuvane {

// The program's texts are Japanese (the source texts); other languages come from Qt Linguist
// translations, jikuvane_<language>.qm, built from translations/jikuvane_<language>.ts.

// Where the translations are looked for: "translations" beside the program (a build tree), then
// the installed data folder (share/jikuvane/translations, found from the program's folder).
QStringList translationFolders();

// The translation to load for the desktop's user-interface languages `uiLanguages`, most
// preferred first (QLocale::system().uiLanguages(): LANGUAGE, LC_ALL, LC_MESSAGES, LANG): the
// file of the first language that is Japanese or has a translation in `folders`. Empty for
// Japanese, for a language list without a translation, and for the C locale: the program then
// speaks Japanese.
QString chooseTranslation(const QStringList& uiLanguages, const QStringList& folders);

// Installs Qt's own texts in `language` ("ja"), from the distribution's Qt translations. False
// when they are not installed; Qt then speaks English.
bool installQtTexts(QCoreApplication& app, const QString& language);

// The locale whose forms the dates and numbers take: the system's, unless the system has no
// locale of its own (C or POSIX: nothing set, as on a minimal system, over ssh or in a
// container), where the interface's `language` ("ja", "en") gives them: a Japanese interface
// then shows Japanese dates, not the C locale's "21 Dec 2026".
QLocale formsLocale(const QLocale& system, const QString& language);

// Installs the program's translation that chooseTranslation picks, and Qt's own texts (the
// buttons and titles that Qt makes) in the same language: Japanese where the program speaks
// Japanese, none where the language is English (Qt's own). Where the system has no locale of
// its own, the default locale becomes the interface language's (formsLocale). Gives the language
// of the program's texts, such as "ja" or "en".
QString installTranslations(QCoreApplication& app, const QStringList& uiLanguages,
                            const QStringList& folders = translationFolders());

}  // namespace jikuvane
