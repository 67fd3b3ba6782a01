// The program's language: which translation a desktop's language list picks, the English
// window and texts, and that every caption of either language fits its box.

#include "app/language.h"
#include "isolation.h"
#include "platform/runtime.h"
#include "testsupport.h"
#include "travel/moment.h"
#include "window/form1.h"
#include "window/layout.h"
#include "window/messages.h"

#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>
#include <memory>

using namespace jikuvane;
using namespace jikuvane::test;

namespace {

// The build tree's folder of compiled translations, so the tests read the file just built and need
// no installation.
const QString kBuilt = QStringLiteral(JIKUVANE_BUILD_TRANSLATIONS);

// Takes the window's messages as plain text, in the order they come, so that a test can compare
// them and nothing waits for a user. Both kinds of message go into the one list, and a refused
// restore at closing is answered with staying open.
struct QuietPresenter : MessagePresenter {
    QStringList informed;
    void inform(const Message& message) override { informed << message.text; }
    CloseChoice askRestoreRefusedAtClose(const Message& message) override {
        informed << message.text;
        return CloseChoice::StayOpen;
    }
};

// The room a control gives its caption: a label its whole box, a button what its style leaves
// for the caption inside the box.
QSize captionRoom(QWidget* widget, const FormControl& control) {
    // The box comes from the layout table and not from the widget's present size, so the window
    // need not be shown or laid out first.
    const QSize box = pixelGeometry(control).size();
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        // initFrom fills in the widget's state and its present rectangle. The rectangle is then
        // replaced by the layout box, moved to the origin because a style measures in the widget's
        // own coordinates.
        QStyleOptionButton option;
        option.initFrom(button);
        option.rect = QRect(QPoint(), box);
        return button->style()
            ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
            .size();
    }
    return box;
}

// The size `text` takes in `font`: the lines' advance and ink, and the lines' height.
QSize textSize(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    // The rectangle is far larger than any caption here, and without a word-wrap flag the text
    // breaks at its newlines alone. "年\n年" is therefore measured as two lines high.
    const QRect lines =
        metrics.boundingRect(QRect(0, 0, 10'000, 10'000), Qt::AlignLeft | Qt::AlignTop, text);
    // The ink of a line can reach past its advance, as a slanted last letter does, so the widest
    // of all these measures counts.
    int width = lines.width();
    for (const QString& line : text.split(u'\n'))
        width = std::max(width, metrics.boundingRect(line).width());
    return {width, lines.height()};
}

// Whether `text` in `font` fits `room`, in width and in height.
bool fits(const QFont& font, const QString& text, QSize room) {
    // A text exactly as large as the room still fits.
    const QSize size = textSize(font, text);
    return size.width() <= room.width() && size.height() <= room.height();
}

// Removes the translators installed since `before` (a list of the application's translators).
void removeTranslatorsSince(const QList<QTranslator*>& before) {
    QCoreApplication& app = *QCoreApplication::instance();
    // Direct children of the application are searched, so english_, which has no parent, is left
    // alone. The search gives a list of its own, which stays valid while the translators in it are
    // deleted.
    for (QTranslator* t : app.findChildren<QTranslator*>(Qt::FindDirectChildrenOnly))
        if (!before.contains(t)) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
}

// Finds a control's layout entry by its exact name. An unknown name ends the whole program through
// qFatal, so a misspelt name in a data row cannot pass for a control that fits.
const FormControl& control(const char* name) {
    for (const FormControl& c : formControls())
        if (qstrcmp(c.name, name) == 0) return c;
    qFatal("no control %s", name);
}

}  // namespace

// The translators and the default locale belong to the whole process. Every test and data row
// therefore starts from Japanese: initTestCase sets it up, and cleanup puts it back after each
// row. A test that wants English calls speak(true) and sets the default locale itself, since the
// two are independent of each other.
class LanguageTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void chooses_data();
    void chooses();
    void installsEnglishAndJapanese_data();
    void installsEnglishAndJapanese();
    void englishWindow();
    void japaneseWindowStays();
    void momentRefusalsInEnglish_data();
    void momentRefusalsInEnglish();
    void wholeDateTimeFormat_data();
    void wholeDateTimeFormat();
    void dateTimeText_data();
    void dateTimeText();
    void formsLocale_data();
    void formsLocale();
    void datesOfTheSystemLocale();
    void captionsFit_data();
    void captionsFit();

  private:
    void speak(bool english);
    QTranslator english_;
    // Whether english_ is installed at the moment. Removing a translator that is not installed
    // gives false and would fail the check in speak.
    bool installed_ = false;
};

void LanguageTest::initTestCase() {
    // The time zone matters as much as the locale: localMoment reads its fields as local time, and
    // one refusal below depends on Tokyo being ahead of UTC.
    useJapan();
    // Checked apart from loading, so that a missing file is reported with the folder it was looked
    // for in.
    QVERIFY2(QFile::exists(kBuilt + QStringLiteral("/jikuvane_en.qm")), qPrintable(kBuilt));
    QVERIFY(english_.load(kBuilt + QStringLiteral("/jikuvane_en.qm")));
}

void LanguageTest::cleanup() {
    // Done here and not at the end of the tests, because a failed check leaves a test function at
    // once and would skip it there.
    speak(false);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
}

// Installs or removes the English translation. Asking for the language already in use changes
// nothing, so cleanup can call it after any test.
void LanguageTest::speak(bool english) {
    if (english && !installed_) QVERIFY(QCoreApplication::installTranslator(&english_));
    if (!english && installed_) QVERIFY(QCoreApplication::removeTranslator(&english_));
    installed_ = english;
}

void LanguageTest::chooses_data() {
    QTest::addColumn<QStringList>("uiLanguages");  // as QLocale::system() gives them
    QTest::addColumn<QString>("chosen");           // the file name, empty for Japanese
    const QString en = QStringLiteral("jikuvane_en.qm");
    QTest::newRow("en_US") << QStringList{"en-US", "en-Latn-US", "en"} << en;
    // No entry is plain "en", so the English file has to be found from a regional tag.
    QTest::newRow("en_GB, no bare language") << QStringList{"en-GB", "en-Latn-GB"} << en;
    QTest::newRow("ja_JP") << QStringList{"ja-JP", "ja-Jpan-JP", "ja"} << QString();
    QTest::newRow("LANGUAGE=ja over an English LANG")
        << QStringList{"ja", "ja-Jpan-JP", "ja-JP"} << QString();
    // Japanese ends the search although it yields no file name: the texts in the source are
    // Japanese already. Going on to the next entry would wrongly give English.
    QTest::newRow("Japanese before English") << QStringList{"ja", "en"} << QString();
    QTest::newRow("German: no translation")
        << QStringList{"de-DE", "de-Latn-DE", "de"} << QString();
    // German has no translation and, unlike Japanese, does not end the search. The three German
    // tags are passed over and "en" picks the file.
    QTest::newRow("LANGUAGE=de:en")
        << QStringList{"de", "de-Latn-DE", "de-DE", "en", "en-Latn-US", "en-US"} << en;
    QTest::newRow("C") << QStringList{"C"} << QString();
    QTest::newRow("nothing") << QStringList{} << QString();
}

void LanguageTest::chooses() {
    QFETCH(QStringList, uiLanguages);
    QFETCH(QString, chosen);
    // The build tree's folder first, and a second that holds a copy: the first one found wins.
    QTemporaryDir second;
    QVERIFY(QFile::copy(kBuilt + QStringLiteral("/jikuvane_en.qm"),
                        second.filePath(QStringLiteral("jikuvane_en.qm"))));
    // Both folders hold the file, so for "en-US" the path has to be the one in the build folder.
    const QString file = chooseTranslation(uiLanguages, {kBuilt, second.path()});
    QCOMPARE(file, chosen.isEmpty() ? QString() : kBuilt + u'/' + chosen);
    // A folder without the file is passed over.
    QTemporaryDir empty;
    // The same list with an empty folder in front: for "en-US" the path now has to be the one in
    // the second folder.
    const QString later = chooseTranslation(uiLanguages, {empty.path(), second.path()});
    QCOMPARE(later, chosen.isEmpty() ? QString() : second.filePath(chosen));
    // With no file in any folder the answer is empty, also where English is wanted.
    QCOMPARE(chooseTranslation(uiLanguages, {empty.path()}), QString());
}

void LanguageTest::installsEnglishAndJapanese_data() {
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("closeCaption");
    QTest::addColumn<QString>("qtCancel");  // what Qt calls its Cancel button
    QTest::newRow("English") << QStringList{"en-US", "en"} << "en"
                             << "Close"
                             << "Cancel";
    QTest::newRow("Japanese") << QStringList{"ja-JP", "ja"} << "ja"
                              << "閉じる"
                              << "キャンセル";
    // Qt's own texts follow the language the program chose and not the desktop's: on a German
    // desktop the Cancel button is Japanese like the captions beside it, so no dialog mixes
    // languages.
    QTest::newRow("German: Japanese") << QStringList{"de-DE", "de"} << "ja"
                                      << "閉じる"
                                      << "キャンセル";
}

void LanguageTest::installsEnglishAndJapanese() {
    QFETCH(QStringList, uiLanguages);
    QFETCH(QString, language);
    QFETCH(QString, closeCaption);
    QFETCH(QString, qtCancel);
    QCoreApplication& app = *QCoreApplication::instance();
    // Taken before the installation, so that the translators this row adds can be told from those
    // already there.
    const QList<QTranslator*> before = app.findChildren<QTranslator*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(installTranslations(app, uiLanguages, {kBuilt}), language);
    QCOMPARE(control("Command2").text(), closeCaption);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), qtCancel);
    removeTranslatorsSince(before);
    // Captions are translated when they are asked for: the control that gave the row's caption
    // above gives the Japanese one as soon as the translators are gone.
    QCOMPARE(control("Command2").text(), QStringLiteral("閉じる"));
}

// Goes through a whole journey in English: captions, live time, change, restore and a refusal.
// Translation and locale are set before the window is built, so that it has both from the start.
void LanguageTest::englishWindow() {
    speak(true);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Manual flow: the clock stands still between the steps, so the times below can be compared to
    // the second.
    SimulatedClockScope sim(localMoment(2001, 10, 13, 9, 5, 1));
    auto owned = std::make_unique<QuietPresenter>();
    // The window takes the presenter over. The bare pointer is for reading its messages and is
    // used while the window lives.
    QuietPresenter* presenter = owned.get();
    Form1 f(std::move(owned));
    const std::pair<QWidget*, QString> captions[] = {
        {f.Label1, "Current time"},
        {f.Label5, "Change date to"},
        {f.Label2, "Change time to"},
        {f.Label3, "Clock time"},
        {f.Label6, "Y"},
        {f.Label7, "M"},
        {f.Label8, "D"},
        {f.Label9, "h"},
        {f.Label10, "min"},
        {f.Command1, "Change"},
        {f.Command2, "Close"},
    };
    for (const auto& [widget, caption] : captions) {
        // QLabel and QPushButton have text() each on its own and not from a common base. Whatever
        // is not a label is cast to a button unchecked, so the table may hold these two kinds
        // only.
        const QString shown = qobject_cast<QLabel*>(widget)
                                  ? static_cast<QLabel*>(widget)->text()
                                  : static_cast<QPushButton*>(widget)->text();
        QCOMPARE(shown, caption);
    }
    QCOMPARE(f.windowTitle(), QStringLiteral("Jikuvane"));
    // No event loop runs here, so the tick is delivered by hand. The check also fails if the
    // window has not started its timer.
    QVERIFY(deliverTick(f.Timer1));
    QCOMPARE(f.Label11->text(), QStringLiteral("10/13/2001 9:05:01"));
    f.Combo1->setEditText(QStringLiteral("1999"));
    f.Combo2->setEditText(QStringLiteral("12"));
    f.Combo3->setEditText(QStringLiteral("31"));
    f.Combo4->setEditText(QStringLiteral("23"));
    f.Combo5->setEditText(QStringLiteral("59"));
    // One button does both: this click sets the clock to the picked moment and turns the caption
    // to Restore, and the next click brings the clock home and turns it back.
    f.Command1->click();
    QCOMPARE(f.Command1->text(), QStringLiteral("Restore"));
    QVERIFY(deliverTick(f.Timer1));
    // The pickers have no seconds, so the clock lands on second 00, though it stood at second 01
    // before.
    QCOMPARE(f.Label11->text(), QStringLiteral("12/31/1999 23:59:00"));
    f.Command1->click();
    QCOMPARE(f.Command1->text(), QStringLiteral("Change"));
    // A refusal in English, whole.
    f.Combo3->setEditText(QStringLiteral("32"));
    // Year and month still read 1999 and 12 from the journey, which is why the message names them.
    f.Command1->click();
    QCOMPARE(f.Command1->text(), QStringLiteral("Change"));
    // The whole list is compared, which also shows that the change and the restore before it gave
    // no message.
    QCOMPARE(presenter->informed, QStringList{QStringLiteral(
                                      "The clock could not be changed.\n"
                                      "Month 12 of 1999 has no day 32. Give a day from 1 to 31.")});
}

void LanguageTest::japaneseWindowStays() {
    SimulatedClockScope sim(localMoment(2001, 10, 13, 9, 5, 0));
    auto owned = std::make_unique<QuietPresenter>();
    QuietPresenter* presenter = owned.get();
    Form1 f(std::move(owned));
    QCOMPARE(f.Label1->text(), QStringLiteral("現在の時刻"));
    QCOMPARE(f.Label9->text(), QStringLiteral("時"));
    QCOMPARE(f.Command2->text(), QStringLiteral("閉じる"));
    QVERIFY(deliverTick(f.Timer1));
    QCOMPARE(f.Label11->text(), QStringLiteral("2001/10/13 9:05:00"));
    // One below the lowest year allowed. The other pickers are left as the window filled them.
    f.Combo1->setEditText(QStringLiteral("1969"));
    f.Command1->click();
    QCOMPARE(presenter->informed.size(), 1);
    QVERIFY2(presenter->informed[0].contains(
                 u"年の「1969」は範囲外です。1970から2099までの年を指定してください。"),
             qPrintable(presenter->informed[0]));
    // The same refusal in English.
    speak(true);
    // The same window refuses the same input, now in English: the text of a refusal is put
    // together when it occurs and not when the window is built.
    f.Command1->click();
    QCOMPARE(presenter->informed.size(), 2);
    QVERIFY2(presenter->informed[1].contains(
                 u"The year “1969” is out of range. Give a year from 1970 to 2099."),
             qPrintable(presenter->informed[1]));
}

void LanguageTest::momentRefusalsInEnglish_data() {
    QTest::addColumn<QStringList>("texts");  // year, month, day, hour, minute, maybe a second
    QTest::addColumn<QString>("refusal");    // the whole message
    // The messages hold curly quotes, so they are read as UTF-8.
    const auto row = [](const char* name, const QStringList& texts, const char* refusal) {
        QTest::newRow(name) << texts << QString::fromUtf8(refusal);
    };
    row("month 13", {"2001", "13", "1", "9", "5"},
        "The month “13” is out of range. Give a month from 1 to 12.");
    // The last day named is that of the given month: 30 for April, and 28 for February 2001, which
    // is no leap year.
    row("April 31", {"2001", "4", "31", "9", "5"},
        "Month 4 of 2001 has no day 31. Give a day from 1 to 30.");
    row("no 2001/02/29", {"2001", "2", "29", "9", "5"},
        "Month 2 of 2001 has no day 29. Give a day from 1 to 28.");
    row("hour 24", {"2001", "10", "13", "24", "5"},
        "The hour “24” is out of range. Give a hour from 0 to 23.");
    row("minute 60", {"2001", "10", "13", "9", "60"},
        "The minute “60” is out of range. Give a minute from 0 to 59.");
    row("second 60", {"2001", "10", "13", "9", "5", "60"},
        "The second “60” is out of range. Give a second from 0 to 59.");
    row("year 1969", {"1969", "10", "13", "9", "5"},
        "The year “1969” is out of range. Give a year from 1970 to 2099.");
    // A year with too many digits is reported as out of range, whereas a month with too many, in
    // the next row, is reported for its number of digits.
    row("year of five digits", {"10000", "10", "13", "9", "5"},
        "The year “10000” is out of range. Give a year from 1970 to 2099.");
    row("month of three digits", {"2001", "100", "13", "9", "5"},
        "The month “100” has the wrong number of digits.");
    // The sign is not a digit, so this is no number at all rather than an hour out of range.
    row("negative", {"2001", "10", "13", "-1", "5"},
        "The hour “-1” is not a number. Enter it in digits.");
    row("empty", {"", "10", "13", "9", "5"}, "No year is entered.");
    // The message quotes the text as typed, with its spaces.
    row("seconds through the minute", {"2001", "10", "13", "9", " 30: 45 "},
        "The minute “ 30: 45 ” is not a number. Enter it in digits.");
    // Each field is within its range, but midnight in Tokyo is nine hours before the epoch, which
    // is midnight UTC. The moment would be 32,400 seconds below zero.
    row("before the epoch", {"1970", "1", "1", "0", "0"},
        "1970/01/01 00:00 lies outside what the clock can take.");
}

// The refusals of a moment in English, word for word.
void LanguageTest::momentRefusalsInEnglish() {
    QFETCH(QStringList, texts);
    QFETCH(QString, refusal);
    speak(true);
    // value(5) gives an empty text where a row has five entries, while texts[5] would be out of
    // bounds. An empty second is accepted, unlike an empty year.
    const Moment moment =
        Moment::fromFields({texts[0], texts[1], texts[2], texts[3], texts[4]}, texts.value(5));
    // Has to come first, as a valid moment has no refusal to read in the next line.
    QVERIFY(!moment.valid());
    QCOMPARE(moment.refusal()->message(), refusal);
}

// The expected formats keep the locale's order and separators but have a four-digit year, hours
// counted to 24 and seconds. "M/d/yy h:mm AP" becomes "M/d/yyyy H:mm:ss": yy grows to yyyy, h
// turns into H, the marker goes with its space, and the seconds follow the minutes.
void LanguageTest::wholeDateTimeFormat_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("whole");
    QTest::newRow("ja_JP") << "yyyy/MM/dd H:mm"
                           << "yyyy/MM/dd H:mm:ss";
    QTest::newRow("en_US") << "M/d/yy h:mm AP"
                           << "M/d/yyyy H:mm:ss";
    QTest::newRow("ar_EG: marker at the end") << "d/M/yyyy h:mm ap"
                                              << "d/M/yyyy H:mm:ss";
    QTest::newRow("de_DE") << "dd.MM.yy HH:mm"
                           << "dd.MM.yyyy HH:mm:ss";
    // The seconds take the separator that stands before the minutes, here a point.
    QTest::newRow("fi_FI: the minutes' separator") << "d.M.yyyy H.mm"
                                                   << "d.M.yyyy H.mm.ss";
    QTest::newRow("ko_KR: marker before the hours") << "yy. M. d. AP h:mm"
                                                    << "yyyy. M. d. H:mm:ss";
    QTest::newRow("zh: marker A alone") << "yyyy/M/d Ah:mm"
                                        << "yyyy/M/d H:mm:ss";
    // The seconds belong directly behind the minutes, not at the end of the format, where the
    // quoted text stands.
    QTest::newRow("bg_BG: quoted text stays") << "d.MM.yy 'г'. H:mm 'ч'."
                                              << "d.MM.yyyy 'г'. H:mm:ss 'ч'.";
    QTest::newRow("quoted letters are no fields") << "'yy mm' yy H:mm"
                                                  << "'yy mm' yyyy H:mm:ss";
    // No second pair of seconds is added, but the year is still widened.
    QTest::newRow("seconds already") << "yy-MM-dd HH:mm:ss"
                                     << "yyyy-MM-dd HH:mm:ss";
}

void LanguageTest::wholeDateTimeFormat() {
    QFETCH(QString, format);
    QFETCH(QString, whole);
    QCOMPARE(WholeDateTimeFormat(format), whole);
}

void LanguageTest::dateTimeText_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<RealUsec>("moment");
    QTest::addColumn<QString>("text");
    const QLocale ja(QLocale::Japanese, QLocale::Japan);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    // The 900,000 microseconds are cut off, not rounded up to second 01. The moments are worked
    // out as the rows are made, which is after initTestCase has set the time zone.
    QTest::newRow("ja_JP") << ja << localMoment(2001, 10, 13, 9, 5, 0, 900'000)
                           << "2001/10/13 9:05:00";
    QTest::newRow("ja_JP evening")
        << ja << localMoment(1999, 12, 31, 23, 59, 59) << "1999/12/31 23:59:59";
    QTest::newRow("en_US") << us << localMoment(2001, 10, 13, 9, 5, 1) << "10/13/2001 9:05:01";
    QTest::newRow("en_US evening")
        << us << localMoment(1999, 12, 31, 23, 59, 59) << "12/31/1999 23:59:59";
    QTest::newRow("de_DE") << de << localMoment(2001, 10, 13, 9, 5, 1) << "13.10.2001 09:05:01";
}

void LanguageTest::dateTimeText() {
    QFETCH(QLocale, locale);
    QFETCH(RealUsec, moment);
    QFETCH(QString, text);
    // DateTimeText is given no locale and goes by the default one. cleanup sets that back after
    // the row.
    QLocale::setDefault(locale);
    QCOMPARE(DateTimeText(DateTime::at(moment)), text);
}

void LanguageTest::formsLocale_data() {
    QTest::addColumn<QString>("system");    // the system locale's name
    QTest::addColumn<QString>("language");  // the interface's
    QTest::addColumn<QString>("text");      // the date-time text in the locale chosen
    QTest::newRow("C, Japanese") << "C"
                                 << "ja"
                                 << "2001/10/13 9:05:00";
    QTest::newRow("POSIX, Japanese") << "POSIX"
                                     << "ja"
                                     << "2001/10/13 9:05:00";
    // C and POSIX say nothing of a user's date forms, so the interface's language decides: year
    // first for Japanese, month first as in the United States for English.
    QTest::newRow("C, English") << "C"
                                << "en"
                                << "10/13/2001 9:05:00";
    QTest::newRow("ja_JP") << "ja_JP"
                           << "ja"
                           << "2001/10/13 9:05:00";
    QTest::newRow("en_US") << "en_US"
                           << "en"
                           << "10/13/2001 9:05:00";
    // A locale of the user's own keeps its forms, also under a Japanese interface.
    QTest::newRow("de_DE, Japanese") << "de_DE"
                                     << "ja"
                                     << "13.10.2001 09:05:00";
    QTest::newRow("en_GB, Japanese") << "en_GB"
                                     << "ja"
                                     << "13/10/2001 09:05:00";
}

void LanguageTest::formsLocale() {
    QFETCH(QString, system);
    QFETCH(QString, language);
    QFETCH(QString, text);
    // The namespace has to be written out, because this test's own name hides the function it
    // tests.
    QLocale::setDefault(jikuvane::formsLocale(QLocale(system), language));
    QCOMPARE(DateTimeText(DateTime::at(localMoment(2001, 10, 13, 9, 5, 0))), text);
}

// The program's start as it is in this run's environment (ctest runs this program once in
// Japanese and once with no locale set at all): the Japanese interface shows Japanese dates.
void LanguageTest::datesOfTheSystemLocale() {
    const QLocale system = QLocale::system();
    // The expected texts hold for these two alone: a German system, for example, keeps its own
    // date forms, and an English one would give "en" as the language.
    if (system.language() != QLocale::C && system.language() != QLocale::Japanese)
        QSKIP("the system locale of this run has date forms of its own");
    QLocale::setDefault(system);  // as the program starts
    QCoreApplication& app = *QCoreApplication::instance();
    const QList<QTranslator*> before = app.findChildren<QTranslator*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(installTranslations(app, system.uiLanguages(), {kBuilt}), QStringLiteral("ja"));
    // The translators may go before the date is checked, as its form depends on the locale and not
    // on them.
    removeTranslatorsSince(before);
    QCOMPARE(DateTimeText(DateTime::at(localMoment(2001, 10, 13, 9, 5, 0))),
             QStringLiteral("2001/10/13 9:05:00"));
}

void LanguageTest::captionsFit_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("text");  // empty: the control's caption
    QTest::addColumn<bool>("fit");
    for (bool english : {false, true}) {
        const char* language = english ? "en" : "ja";
        for (const FormControl& c : formControls()) {
            // Controls that are neither a label nor a button have no caption to measure and get no
            // row.
            if (!std::holds_alternative<QLabel * Form1::*>(c.member) &&
                !std::holds_alternative<QPushButton * Form1::*>(c.member))
                continue;
            QTest::addRow("%s %s", language, c.name)
                << QByteArray(c.name) << english << QString() << true;
        }
        // The captions that come while the program runs: the restore button, and the widest
        // date-time of the live labels.
        QTest::addRow("%s Command1 restore", language)
            << QByteArray("Command1") << english << QStringLiteral("<restore>") << true;
        // The texts in angle brackets stand for captions that captionsFit works out itself, since
        // they need the row's language in force and the widget's font, and neither is there while
        // the rows are made.
        for (const char* live : {"Label4", "Label11"})
            QTest::addRow("%s %s widest time", language, live)
                << QByteArray(live) << english << QStringLiteral("<widest>") << true;
    }
    // The measure itself refuses what is too long or too high.
    QTest::newRow("too long for the close button")
        << QByteArray("Command2") << true << QStringLiteral("Close the window") << false;
    QTest::newRow("too long for a unit")
        << QByteArray("Label10") << true << QStringLiteral("minutes") << false;
    QTest::newRow("too long for a row caption")
        << QByteArray("Label1") << true << QStringLiteral("Current date and time") << false;
    // Two lines of one character each, so that the height is put to the test and not just the
    // width.
    QTest::newRow("too high for a unit")
        << QByteArray("Label6") << false << QStringLiteral("年\n年") << false;
}

void LanguageTest::captionsFit() {
    QFETCH(QByteArray, name);
    QFETCH(bool, english);
    QFETCH(QString, text);
    QFETCH(bool, fit);
    // Language, locale and clock are in place before the window is built, so that its captions and
    // live labels are those of the row.
    speak(english);
    QLocale::setDefault(english ? QLocale(QLocale::English, QLocale::UnitedStates)
                                : QLocale(QLocale::Japanese, QLocale::Japan));
    SimulatedClockScope sim(localMoment(2001, 10, 13, 9, 5, 0));
    Form1 f(std::make_unique<QuietPresenter>());
    const FormControl& c = control(name.constData());
    // Relies on each widget having its control's name as its object name.
    auto* widget = f.findChild<QWidget*>(QString::fromLatin1(name));
    QVERIFY(widget);
    if (text.isEmpty()) {
        // Looked up after speak, so it is the caption in the row's language.
        text = c.text();
        // The window shows the caption as measured.
        if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), text);
        if (auto* button = qobject_cast<QPushButton*>(widget)) QCOMPARE(button->text(), text);
    } else if (text == u"<restore>") {
        text = QCoreApplication::translate("jikuvane::Form1", "元に戻す");
        // A text without a translation comes back unchanged, so in English this fails if the entry
        // is missing instead of measuring the Japanese caption.
        QCOMPARE(text, english ? QStringLiteral("Restore") : QStringLiteral("元に戻す"));
    } else if (text == u"<widest>") {
        // Every digit at its widest place, with the longer of the two halves of the day.
        QString widest;
        // Tries 54 moments, all with two digits for month, day and hour, so that no text is
        // shorter than it could be. Digits may differ in width, so several values are tried: day
        // 28, for example, brings the year 2008.
        for (int month : {10, 11, 12})
            for (int day : {10, 20, 28})
                for (int hour : {10, 11, 12, 20, 22, 23}) {
                    const QString t = DateTimeText(
                        DateTime::at(localMoment(2000 + day % 10, month, day, hour, 58, 58)));
                    // Compared in the label's own font. The search starts from an empty text of no
                    // width, so the first moment replaces it.
                    if (QFontMetrics(widget->font()).horizontalAdvance(t) >
                        QFontMetrics(widget->font()).horizontalAdvance(widest))
                        widest = t;
                }
        // Guards the measure: an empty text would fit any box and prove nothing.
        QVERIFY(widest.contains(english ? u"/20" : u"20"));
        text = widest;
    }
    const QSize room = captionRoom(widget, c);
    const QSize size = textSize(widget->font(), text);
    // Compared with the expected answer, so a row of a text too large passes exactly when the
    // measure refuses it. The message gives both sizes, to show by how many pixels a caption
    // misses.
    QVERIFY2(fits(widget->font(), text, room) == fit,
             qPrintable(QStringLiteral("%1 in %2: %3 px wide, %4 px high; room %5 x %6")
                            .arg(text, QString::fromLatin1(name))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(room.width())
                            .arg(room.height())));
}

// Widgets and font metrics need a full QApplication, which the guiless main does not create.
QTEST_MAIN(LanguageTest)
#include "test_language.moc"
