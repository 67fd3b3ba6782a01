/*
 * Chooses a translation file for the desktop's languages, loads it into the application and brings
 * Qt's own texts into the same language. installTranslations drives the work: installTexts asks
 * chooseTranslation for a file and falls back to Japanese when there is none or it does not load.
 * The language code that comes back then decides, through formsLocale, whether the default locale
 * has to change. Installed translators are children of the application, which owns them.
 */
#include "app/language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace jikuvane {

namespace {

const QString kJapanese = QStringLiteral("ja");

// The file names a user-interface language may have: the whole name, then the language alone
// ("en-GB": jikuvane_en_GB.qm, jikuvane_en.qm).
QStringList candidates(const QString& uiLanguage) {
    QString name = uiLanguage;
    name.replace(u'-', u'_');
    QStringList names{name};
    const qsizetype cut = name.indexOf(u'_');
    // "en_GB" is cut at 2 and adds "en"; "fr" has no underscore and stays alone. The cut is at the
    // first underscore, so "zh_Hant_TW" is followed by "zh", not by "zh_Hant".
    if (cut > 0) names << name.left(cut);
    return names;
}

bool isJapanese(const QString& uiLanguage) {
    // The separator belongs to the prefix, so that a longer code with the same first letters, such
    // as "jam", does not count as Japanese.
    return uiLanguage == kJapanese || uiLanguage.startsWith(QStringLiteral("ja-")) ||
           uiLanguage.startsWith(QStringLiteral("ja_"));
}

// The language of a translation file "…/jikuvane_en.qm": "en".
QString languageOf(const QString& file) {
    const QString base = QFileInfo(file).completeBaseName();
    // Cuts after the first underscore: "jikuvane_en_GB" gives "en_GB".
    return base.mid(base.indexOf(u'_') + 1);
}

}  // namespace

bool installQtTexts(QCoreApplication& app, const QString& language) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_") + language,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return true;
    // A translator that is not in use goes now; as a child it would otherwise stay until the
    // application ends.
    delete translator;
    return false;
}

QStringList translationFolders() {
    const QString here = QCoreApplication::applicationDirPath();
    return {here + QStringLiteral("/translations"),
            QDir::cleanPath(here + u'/' + QStringLiteral(JIKUVANE_INSTALLED_TRANSLATIONS))};
}

QString chooseTranslation(const QStringList& uiLanguages, const QStringList& folders) {
    for (const QString& uiLanguage : uiLanguages) {
        // Japanese ends the search even when a later language has a file: "ja-JP", "en-US" loads
        // no English.
        if (isJapanese(uiLanguage)) return {};
        for (const QString& name : candidates(uiLanguage)) {
            if (name == u"C" || name == u"POSIX") continue;
            // Folders are the innermost loop, so jikuvane_en_GB.qm in the second folder wins over
            // jikuvane_en.qm in the first.
            for (const QString& folder : folders) {
                const QString file =
                    folder + QStringLiteral("/jikuvane_") + name + QStringLiteral(".qm");
                if (QFileInfo(file).isFile()) return file;
            }
        }
    }
    return {};
}

QLocale formsLocale(const QLocale& system, const QString& language) {
    if (system.language() != QLocale::C) return system;
    return QLocale(language);
}

namespace {

QString installTexts(QCoreApplication& app, const QStringList& uiLanguages,
                     const QStringList& folders) {
    const QString file = chooseTranslation(uiLanguages, folders);
    if (!file.isEmpty()) {
        auto* translator = new QTranslator(&app);
        if (translator->load(file) && QCoreApplication::installTranslator(translator)) {
            const QString language = languageOf(file);
            // Qt's texts are English already.
            if (!language.startsWith(QStringLiteral("en"))) installQtTexts(app, language);
            return language;
        }
        delete translator;
    }
    installQtTexts(app, kJapanese);
    return kJapanese;
}

}  // namespace

QString installTranslations(QCoreApplication& app, const QStringList& uiLanguages,
                            const QStringList& folders) {
    const QString language = installTexts(app, uiLanguages, folders);
    const QLocale system = QLocale::system();
    const QLocale forms = formsLocale(system, language);
    // Only locale objects made without a name after this call take the new default, so it has to
    // come before the first date is formatted.
    if (forms != system) QLocale::setDefault(forms);
    return language;
}

}  // namespace jikuvane
