// The window under the offscreen platform: its controls, keyboard order, start-up and close.

#include "app/language.h"
#include "isolation.h"
#include "platform/runtime.h"
#include "platform/timedated/timedated.h"
#include "settings/journey.h"
#include "settings/position.h"
#include "testsupport.h"
#include "window/form1.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <deque>
#include <functional>
#include <utility>

using namespace jikuvane;
using namespace jikuvane::test;

namespace {

struct FakePresenter : MessagePresenter {
    QStringList informed;
    QList<std::optional<RuntimeError::Kind>> refusals;  // of each message informed
    QStringList asked;
    std::deque<CloseChoice> answers;
    std::function<void()> whileInforming;  // runs as if from the dialog's event loop
    std::function<void()> whileAsking;
    void inform(const Message& message) override {
        informed << message.text;
        refusals << message.refusal;
        if (whileInforming) std::exchange(whileInforming, nullptr)();
    }
    CloseChoice askRestoreRefusedAtClose(const Message& message) override {
        asked << message.text;
        if (whileAsking) std::exchange(whileAsking, nullptr)();
        if (answers.empty()) return CloseChoice::StayOpen;
        const CloseChoice c = answers.front();
        answers.pop_front();
        return c;
    }
};

// Counts the paints of the widgets it is installed on, and keeps the text each label last
// painted.
struct PaintCounter : QObject {
    QHash<QObject*, int> paints;
    QHash<QObject*, QString> paintedTexts;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints[watched];
            if (auto* label = qobject_cast<QLabel*>(watched)) paintedTexts[label] = label->text();
        }
        return false;
    }
};

// A window on a simulated clock with dialogs answered by the test; its ends are counted.
struct Window {
    explicit Window(RealUsec now = localMoment(2024, 7, 5, 9, 5, 30))
        : Window(std::make_unique<SimulatedClock>(now)) {}
    explicit Window(std::unique_ptr<SimulatedClock> clock) : sim(std::move(clock)) {
        auto owned = std::make_unique<FakePresenter>();
        presenter = owned.get();
        form = std::make_unique<Form1>(std::move(owned));
        QObject::connect(form.get(), &Form1::programEnded, form.get(), [this] { ++ends; });
    }
    // Shows the window and waits until it is the active window, as a user finds it.
    bool showActive() {
        form->show();
        return QTest::qWaitForWindowActive(form.get());
    }
    // Shows the window and waits until every control on it has been painted, as a user first
    // sees it.
    bool showPainted() {
        const QList<QWidget*> widgets = form->findChildren<QWidget*>();
        for (QWidget* widget : widgets) widget->installEventFilter(&painted);
        form->show();
        return QTest::qWaitForWindowExposed(form.get()) && waitPainted();
    }
    // Waits until every control has been painted, each label with the text it holds now (the
    // window's timer runs on meanwhile, and a tick changes the live labels' texts).
    bool waitPainted() {
        const QList<QWidget*> widgets = form->findChildren<QWidget*>();
        const bool done = QTest::qWaitFor([&] {
            return std::all_of(widgets.begin(), widgets.end(), [&](QWidget* widget) {
                const auto* label = qobject_cast<QLabel*>(widget);
                return !widget->isVisible() ||
                       (painted.paints.value(widget) > 0 &&
                        (!label || painted.paintedTexts.value(widget) == label->text()));
            });
        });
        QCoreApplication::processEvents();
        return done;
    }
    // The clock's next set waits until answer(). A window that waited for it inside its
    // handler would not return from the handler: the set is then answered after two seconds,
    // so that the test fails instead of hanging.
    void holdSets() {
        sim->holdSets(true);
        QTimer::singleShot(2000, form.get(), [this] {
            if (sim->setHeld()) sim->answerHeldSet();
        });
    }
    // Presses Command1 with the clock's sets held: the press is under way, waiting on the
    // clock, when this returns.
    void pressHeld() {
        holdSets();
        QTest::mouseClick(form->Command1, Qt::LeftButton);
    }
    // Answers the held set and waits until the press has ended.
    bool answer() {
        sim->holdSets(false);
        sim->answerHeldSet();
        return QTest::qWaitFor([this] { return !form->travel().busy(); });
    }
    void pick(const QStringList& t) {
        QComboBox* combos[] = {form->Combo1, form->Combo2, form->Combo3, form->Combo4,
                               form->Combo5};
        for (int i = 0; i < 5; ++i) combos[i]->setEditText(t[i]);
    }
    SimulatedClockScope sim;
    FakePresenter* presenter = nullptr;
    std::unique_ptr<Form1> form;
    int ends = 0;
    PaintCounter painted;  // from showPainted() on
};

QSettings store() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, kApplication, kApplication);
}

void saveRecord(const QVariant& x, const QVariant& y) {
    QSettings s = store();
    s.clear();
    if (x.isValid()) s.setValue(QStringLiteral("Basyo/last_X"), x);
    if (y.isValid()) s.setValue(QStringLiteral("Basyo/last_Y"), y);
}

// One tick of Timer1, as the event loop delivers it.
void tick(Form1& form) { QVERIFY(deliverTick(form.Timer1)); }

QWidget* focusedControl() {
    QWidget* w = QApplication::focusWidget();
    // An editable picker holds the focus in its line edit.
    if (w && qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget()))
        return w->parentWidget();
    return w;
}

QAccessibleInterface* accessibleOf(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// The interfaces of the accessibility tree under `root`, `root` first, as a screen reader
// walks it.
QList<QAccessibleInterface*> accessibleTree(QAccessibleInterface* root) {
    QList<QAccessibleInterface*> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        for (int c = 0; c < tree[i]->childCount(); ++c)
            if (QAccessibleInterface* child = tree[i]->child(c)) tree << child;
    return tree;
}

// The interface that stands for `object` in the tree under `root`; null where the tree does
// not reach it.
QAccessibleInterface* inAccessibleTree(QAccessibleInterface* root, const QObject* object) {
    for (QAccessibleInterface* i : accessibleTree(root))
        if (i->object() == object) return i;
    return nullptr;
}

// What the tree says labels `object`: the objects of its Label relations.
QObjectList accessibleLabels(QAccessibleInterface* i) {
    QObjectList labels;
    for (const auto& [label, relation] : i->relations(QAccessible::Label))
        labels << label->object();
    return labels;
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { useJapan(); }
    void init() { QVERIFY(clearIsolatedSettings()); }
    void controls_data();
    void controls();
    void frameAndStacking();
    void faceIsTheFirstInstalled();
    void tabOrder();
    void startupPlace_data();
    void startupPlace();
    void startupPickers_data();
    void startupPickers();
    void startupStepFailuresStayInTheirStep();
    void skippedStepsAreLoggedWhenAsked_data();
    void skippedStepsAreLoggedWhenAsked();
    void ticksAndTravel();
    void typingChangesOnlyTheText_data();
    void typingChangesOnlyTheText();
    void typedYearIsWhatThePressReads();
    void noTickUnderAPressDialog();
    void close_data();
    void close();
    void refusedRestoreAtClose_data();
    void refusedRestoreAtClose();
    void positionNotSavedStillEnds();
    void placeSurvivesTheNextStart();
    void offScreenPlaceKeptUntilMoved_data();
    void offScreenPlaceKeptUntilMoved();
    void closeDuringAPressWaitsForIt();
    void signalDuringAPressMessage();
    void signalDuringTheCloseQuestion_data();
    void signalDuringTheCloseQuestion();
    void closeMessageSaysEachThingOnce();
    void pressUnderWay_data();
    void pressUnderWay();
    void refusalAfterAHeldSet_data();
    void refusalAfterAHeldSet();
    void closeWaitsForItsRestore_data();
    void closeWaitsForItsRestore();
    void keyboardFindsCommand1AfterAPress();
    void startupWorkOnARecordKeepsTheWindowBusy();
    void lateRestoreKeepsTheWindowBusy();
    void qtTextsAreJapanese();
    void startupTakesUpAJourney();
    void startupDropsUnusableJourney_data();
    void startupDropsUnusableJourney();
    void startupWindsUpAnUnfinishedChange_data();
    void startupWindsUpAnUnfinishedChange();
    void messagesSayWhetherTheyRefuse();
    void messageIconFollowsTheKind_data();
    void messageIconFollowsTheKind();
    void failingTickIsToldOnce();
    void endIsTheWindowsOwn();
    void liveTextRepaintsOnlyItsLabel();
    void newSecondPaintsBothLiveLabelsAtOnce();
    void pickerListsWaitToBeAskedFor();
    void accessiblePickers_data();
    void accessiblePickers();
    void accessibleLiveTexts_data();
    void accessibleLiveTexts();
    void accessibleTreeNamesEveryControl();
};

void WindowTest::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("color");  // invalid: the button-text colour
    QTest::addColumn<bool>("centred");
    QTest::addColumn<QRect>("twips");
    const QColor white(255, 255, 255), none;
    auto row = [](const char* n, const char* cap, QColor c, bool centre, QRect r) {
        QTest::newRow(n) << n << QString::fromUtf8(cap) << c << centre << r;
    };
    row("Label1", "現在の時刻", QColor(0, 255, 255), false, {120, 120, 1335, 375});
    row("Label4", "現在の時刻", white, true, {1680, 120, 2295, 255});
    row("Label5", "変更の日付設定", QColor(255, 0, 0), false, {120, 480, 1935, 375});
    row("Label6", "年", white, false, {2640, 480, 375, 255});
    row("Label7", "月", white, false, {3480, 480, 375, 255});
    row("Label8", "日", none, false, {4320, 480, 375, 255});
    row("Label2", "変更の時刻設定", QColor(255, 0, 255), false, {120, 840, 1935, 375});
    row("Label9", "時", white, false, {2640, 840, 375, 255});
    row("Label10", "分", white, false, {3480, 840, 375, 255});
    row("Label3", "変更後の時刻", QColor(0, 255, 0), false, {120, 1200, 1695, 375});
    row("Label11", "現在の時刻", white, true, {1680, 1200, 2295, 255});
    row("Combo1", "", none, false, {1680, 360, 855, 315});
    row("Combo2", "", none, false, {2880, 360, 615, 315});
    row("Combo3", "", none, false, {3720, 360, 615, 315});
    row("Combo4", "", none, false, {1920, 720, 615, 315});
    row("Combo5", "", none, false, {2880, 720, 615, 315});
    row("Command1", "変更", none, false, {0, 1440, 3735, 375});
    row("Command2", "閉じる", none, false, {3720, 1440, 855, 375});
}

void WindowTest::controls() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QColor, color);
    QFETCH(bool, centred);
    QFETCH(QRect, twips);
    Window w;
    auto* widget = w.form->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(),
             QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));
    QVERIFY(widget->isEnabled());
    // The face in use shows Japanese.
    const auto japanese = [](const QFont& font) {
        const QString family = QFontInfo(font).family();
        return QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese);
    };
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->palette().color(QPalette::WindowText),
                 color.isValid() ? color : w.form->palette().color(QPalette::ButtonText));
        QCOMPARE(bool(label->alignment() & Qt::AlignHCenter), centred);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        // The live labels fill their box with the window's black, the others let it through.
        const bool live = name == u"Label4" || name == u"Label11";
        QCOMPARE(label->autoFillBackground(), live);
        QCOMPARE(label->palette().color(QPalette::Window), QColor(0, 0, 0));
        // The face the layout was drawn for where it is installed, else an installed one.
        const QString face = label->font().families().value(0);
        QVERIFY2(face == u"ＭＳ Ｐゴシック" ||
                     (!QFontDatabase::hasFamily(QStringLiteral("ＭＳ Ｐゴシック")) &&
                      QFontDatabase::hasFamily(face)),
                 qPrintable(face));
        QCOMPARE(label->font().pointSizeF(), 9.75);
        QCOMPARE(label->font().weight(), QFont::Bold);
        QVERIFY2(japanese(label->font()), qPrintable(QFontInfo(label->font()).family()));
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        QVERIFY(combo->isEditable());
        QCOMPARE(combo->font().weight(), QFont::Normal);
        QCOMPARE(combo->font().pointSizeF(), 9.75);
        QVERIFY(!combo->font().italic() && !combo->font().underline() &&
                !combo->font().strikeOut());
        QCOMPARE(combo->insertPolicy(), QComboBox::NoInsert);
    } else {
        auto* button = qobject_cast<QPushButton*>(widget);
        QVERIFY(button);
        QCOMPARE(button->text(), caption);
        QVERIFY(!button->isDefault() && !button->autoDefault());
        QVERIFY2(japanese(button->font()), qPrintable(QFontInfo(button->font()).family()));
    }
}

// The live labels' boxes reach into the row below; a change of their text repaints the
// label, never the pickers and buttons there.
void WindowTest::liveTextRepaintsOnlyItsLabel() {
    Window w(localMoment(2024, 7, 5, 9, 5, 30));
    Form1& f = *w.form;
    // The first paint of every control, and the first tick's texts, are over before counting.
    QVERIFY(w.showPainted());
    tick(f);
    QVERIFY(w.waitPainted());
    PaintCounter counter;
    const QList<QWidget*> widgets = f.findChildren<QWidget*>();
    for (QWidget* widget : widgets) widget->installEventFilter(&counter);
    f.setEstimateCaption(QStringLiteral("2024/07/05 9:05:31"));
    f.setClockCaption(QStringLiteral("2001/10/13 9:05:01"));
    QTRY_VERIFY(counter.paints.value(f.Label4) > 0 && counter.paints.value(f.Label11) > 0);
    QCoreApplication::processEvents();
    for (QWidget* widget : widgets) {
        if (widget == f.Label4 || widget == f.Label11) continue;
        QVERIFY2(counter.paints.value(widget) == 0,
                 qPrintable(QStringLiteral("%1 (%2) repainted")
                                .arg(widget->objectName(), widget->metaObject()->className())));
    }
}

// At home the estimate takes the clock's new second one tick after the clock (it shows the last
// tick's estimate): the two live labels are painted together, in one repaint, on that tick.
void WindowTest::newSecondPaintsBothLiveLabelsAtOnce() {
    Window w(localMoment(2024, 7, 5, 9, 5, 30, 999'600));
    Form1& f = *w.form;
    QVERIFY(w.showPainted());
    // The first two ticks' texts are painted before counting.
    tick(f);
    tick(f);
    QVERIFY(w.waitPainted());
    QCOMPARE(f.Label11->text(), QStringLiteral("2024/07/05 9:05:30"));
    // The repaints (update requests of the window) in which each live label was painted.
    struct RepaintCounter : QObject {
        Form1* form = nullptr;
        int repaints = 0;
        QHash<QObject*, QList<int>> paintedIn;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched == form && event->type() == QEvent::UpdateRequest) ++repaints;
            if (watched != form && event->type() == QEvent::Paint)
                paintedIn[watched].append(repaints);
            return false;
        }
    } counter;
    counter.form = &f;
    f.installEventFilter(&counter);
    f.Label4->installEventFilter(&counter);
    f.Label11->installEventFilter(&counter);
    w.sim->advance(500);
    tick(f);
    // The clock's text is the new second at once.
    QCOMPARE(f.Label11->text(), QStringLiteral("2024/07/05 9:05:31"));
    QCOMPARE(f.Label4->text(), QStringLiteral("2024/07/05 9:05:30"));
    QCoreApplication::processEvents();
    tick(f);
    QCOMPARE(f.Label4->text(), QStringLiteral("2024/07/05 9:05:31"));
    QTRY_VERIFY(!counter.paintedIn.value(f.Label4).isEmpty() &&
                !counter.paintedIn.value(f.Label11).isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(counter.paintedIn.value(f.Label11), counter.paintedIn.value(f.Label4));
    QCOMPARE(counter.paintedIn.value(f.Label11).size(), 1);
}

// The window's face is the first wanted face that Qt's font database holds, asked one face at
// a time as Qt asks (the whole list where none is installed).
void WindowTest::faceIsTheFirstInstalled() {
    QStringList expected = wantedJapaneseFaces();
    for (const QString& face : wantedJapaneseFaces())
        if (QFontDatabase::hasFamily(face)) {
            expected = QStringList{face};
            break;
        }
    QCOMPARE(japaneseFaces(), expected);
}

void WindowTest::frameAndStacking() {
    Window w;
    Form1& f = *w.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Jikuvane"));
    QCOMPARE(f.windowType(), Qt::Tool);
    QVERIFY(f.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(f.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(f.minimumSize(), QSize(304, 123));
    QCOMPARE(f.maximumSize(), QSize(304, 123));
    QCOMPARE(f.palette().color(QPalette::Window), QColor(0, 0, 0));
    QVERIFY(f.autoFillBackground());
    QCOMPARE(f.Timer1->interval(), 1);
    QVERIFY(f.Timer1->isActive());

    // Children from the bottom of the stack to the top.
    QStringList stack;
    for (QObject* child : f.children())
        if (child->isWidgetType() || child == f.Timer1) stack << child->objectName();
    const QStringList topFirst{"Command2", "Combo5", "Combo4",   "Timer1",  "Combo3",
                               "Combo2",   "Combo1", "Command1", "Label11", "Label10",
                               "Label9",   "Label8", "Label7",   "Label6",  "Label5",
                               "Label4",   "Label3", "Label2",   "Label1"};
    QStringList bottomFirst(topFirst.rbegin(), topFirst.rend());
    QCOMPARE(stack, bottomFirst);
    // Where Command1 and Command2 overlap, Command2 is on top.
    QCOMPARE(f.childAt(QPoint(248, 100)), f.Command2);
}

void WindowTest::tabOrder() {
    Window w;
    Form1& f = *w.form;
    QVERIFY(w.showActive());
    QCOMPARE(focusedControl(), f.Command1);
    const QList<QWidget*> forward{f.Combo1, f.Combo2,   f.Combo3,  f.Combo4,
                                  f.Combo5, f.Command2, f.Command1};
    for (QWidget* next : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusedControl(), next);
    }
    for (auto it = forward.rbegin() + 1; it != forward.rend(); ++it) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(focusedControl(), *it);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(focusedControl(), f.Command1);

    // Away: the pickers are passed over.
    w.pick(kPickedTexts);
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(f.travel().travelStage(), 0);
    f.Command1->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusedControl(), f.Command2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusedControl(), f.Command1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(focusedControl(), f.Command2);
}

void WindowTest::startupPlace_data() {
    QTest::addColumn<QVariant>("savedX");
    QTest::addColumn<QVariant>("savedY");
    QTest::addColumn<int>("x");  // -1: the default place (see startupPlace)
    QTest::addColumn<int>("y");
    const QVariant none;
    QTest::newRow("first run") << none << none << -1 << -1;
    QTest::newRow("both") << QVariant("1500") << QVariant("900") << 100 << 60;
    // A lone edge is no place: the window system places the window.
    QTest::newRow("only last_X") << QVariant("1500") << none << -1 << -1;
    QTest::newRow("only last_Y") << none << QVariant("900") << -1 << -1;
    QTest::newRow("left not a number") << QVariant("links") << QVariant("900") << -1 << -1;
    QTest::newRow("empty left") << QVariant("") << QVariant("900") << -1 << -1;
    QTest::newRow("negative, partly on the screen")
        << QVariant("-1215") << QVariant("-600") << -81 << -40;
    QTest::newRow("fraction") << QVariant("1507.5") << QVariant("15") << 101 << 1;
    QTest::newRow("NaN") << QVariant("nan") << QVariant("900") << -1 << -1;
    QTest::newRow("infinite") << QVariant("1500") << QVariant("-inf") << -1 << -1;
    QTest::newRow("1e30") << QVariant("1e30") << QVariant("900") << -1 << -1;
    QTest::newRow("beyond 16 bits") << QVariant("1500") << QVariant("600000") << -1 << -1;
    // Off every screen (a screen that is gone, a larger scale factor): the window system
    // places the window.
    QTest::newRow("right of the screen") << QVariant("60000") << QVariant("900") << -1 << -1;
    QTest::newRow("below the screen") << QVariant("1500") << QVariant("60000") << -1 << -1;
    QTest::newRow("left of the screen") << QVariant("-30000") << QVariant("900") << -1 << -1;
    QTest::newRow("above the screen") << QVariant("1500") << QVariant("-30000") << -1 << -1;
}

void WindowTest::startupPlace() {
    QFETCH(QVariant, savedX);
    QFETCH(QVariant, savedY);
    QFETCH(int, x);
    QFETCH(int, y);
    saveRecord(savedX, savedY);
    const QString before = QString::fromUtf8([] {
        QFile f(store().fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    Window w;
    if (x == -1) {
        // Nothing applied: the window system places the window.
        QCOMPARE(y, -1);
        QVERIFY(!w.form->testAttribute(Qt::WA_Moved));
    } else {
        QCOMPARE(w.form->pos(), QPoint(x, y));
    }
    QCOMPARE(w.form->travel().travelStage(), -1);
    QCOMPARE(w.form->Combo1->currentText(), QStringLiteral("2024"));
    // Start-up writes nothing.
    QFile after(store().fileName());
    QCOMPARE(after.open(QIODevice::ReadOnly) ? QString::fromUtf8(after.readAll()) : QString(),
             before);
}

void WindowTest::startupPickers_data() {
    QTest::addColumn<QList<int>>("now");  // y, mo, d, h, mi
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("July, five past")
        << QList<int>{2024, 7, 5, 9, 5} << QStringList{"2024", "07", "05", "09", "5"};
    QTest::newRow("full hour, new year")
        << QList<int>{2027, 1, 1, 0, 0} << QStringList{"2027", "01", "01", "00", "0"};
    QTest::newRow("year inside the list")
        << QList<int>{1995, 11, 23, 23, 59} << QStringList{"1995", "11", "23", "23", "59"};
}

void WindowTest::startupPickers() {
    QFETCH(QList<int>, now);
    QFETCH(QStringList, texts);
    Window w(localMoment(now[0], now[1], now[2], now[3], now[4], 42));
    const QList<QComboBox*> combos{w.form->Combo1, w.form->Combo2, w.form->Combo3, w.form->Combo4,
                                   w.form->Combo5};
    const int first[] = {1990, 1, 1, 0, 0};
    const int count[] = {21, 12, 31, 24, 60};
    for (int i = 0; i < 5; ++i) {
        QComboBox* c = combos[i];
        QCOMPARE(c->currentText(), texts[i]);
        QCOMPARE(c->currentIndex(), -1);
        QCOMPARE(c->count(), count[i]);
        for (int k = 0; k < c->count(); ++k)
            QCOMPARE(c->itemText(k), QString::number(first[i] + k));
    }
    QCOMPARE(w.form->Combo1->findText(QStringLiteral("2024")), -1);  // no item for the present year
}

namespace {
// A clock whose n-th reading fails.
class FailingReadClock : public SimulatedClock {
  public:
    FailingReadClock(RealUsec start, int failAt) : SimulatedClock(start), failAt_(failAt) {}
    RealUsec realtime() const override {
        if (++reads_ == failAt_)
            throw RuntimeError(RuntimeError::Kind::ClockRefused, QStringLiteral("読めません"));
        return SimulatedClock::realtime();
    }

  private:
    int failAt_;
    mutable int reads_ = 0;
};
}  // namespace

void WindowTest::startupStepFailuresStayInTheirStep() {
    // The second clock reading (the month) fails; every other step still runs.
    ClockScope clock(std::make_unique<FailingReadClock>(localMoment(2024, 7, 5, 9, 5), 2));
    saveRecord("1500", "900");
    Form1 form(std::make_unique<FakePresenter>());
    QCOMPARE(form.Combo1->currentText(), QStringLiteral("2024"));
    QCOMPARE(form.Combo2->currentText(), QStringLiteral("Combo1"));
    QCOMPARE(form.Combo3->currentText(), QStringLiteral("05"));
    QCOMPARE(form.Combo5->currentText(), QStringLiteral("5"));
    QCOMPARE(form.Combo2->count(), 12);
    QCOMPARE(form.pos(), QPoint(100, 60));
}

namespace {
// The messages of the program's own logging categories while it lives, with the rules it
// sets (none: the defaults).
class LogCapture {
  public:
    explicit LogCapture(const QString& rules) {
        QLoggingCategory::setFilterRules(rules);
        captured_ = &lines;
        previous_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext& context, const QString& message) {
                const QString category = QString::fromLatin1(context.category);
                if (category.startsWith(QLatin1String("jikuvane.")))
                    *captured_ << category + QStringLiteral(": ") + message;
            });
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        captured_ = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList lines;

  private:
    static inline QStringList* captured_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};
}  // namespace

void WindowTest::skippedStepsAreLoggedWhenAsked_data() {
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QStringList>("logged");
    const QString month = QStringLiteral(
        "jikuvane.window: Start-up: filling in the month failed: 読めません, ignoring");
    const QString left = QStringLiteral(
        "jikuvane.settings: Applying the saved left edge failed: 「links」は数値ではありません。, "
        "ignoring");
    QTest::newRow("off by default") << QString() << QStringList();
    QTest::newRow("every room") << QStringLiteral("jikuvane.*=true") << QStringList{left, month};
    QTest::newRow("the window only")
        << QStringLiteral("jikuvane.window.info=true") << QStringList{month};
    QTest::newRow("another room only") << QStringLiteral("jikuvane.travel=true") << QStringList();
}

void WindowTest::skippedStepsAreLoggedWhenAsked() {
    // A start whose saved left edge is no number and whose month cannot be read: the window
    // skips both steps without a word to the user, and the log says what failed and why.
    QFETCH(QString, rules);
    QFETCH(QStringList, logged);
    ClockScope clock(std::make_unique<FailingReadClock>(localMoment(2024, 7, 5, 9, 5), 2));
    saveRecord("links", "900");
    LogCapture log(rules);
    auto presenter = std::make_unique<FakePresenter>();
    const FakePresenter* told = presenter.get();
    Form1 form(std::move(presenter));
    QCOMPARE(form.Combo2->currentText(), QStringLiteral("Combo1"));
    QCOMPARE(form.Combo3->currentText(), QStringLiteral("05"));
    QCOMPARE(told->informed, QStringList());
    QCOMPARE(log.lines, logged);
}

void WindowTest::ticksAndTravel() {
    Window w(localMoment(2024, 7, 5, 9, 5, 30));
    Form1& f = *w.form;
    QCOMPARE(f.Label4->text(), QStringLiteral("現在の時刻"));
    tick(f);
    QCOMPARE(f.Label4->text(), QString());
    QCOMPARE(f.Label11->text(), QStringLiteral("2024/07/05 9:05:30"));
    w.pick(kPickedTexts);
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(w.sim->realtime(), pickedMoment());
    QCOMPARE(f.Command1->text(), QStringLiteral("元に戻す"));
    QCOMPARE(f.Label11->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // What a screen reader says instead of the red.
    QVERIFY2(f.Label11->accessibleDescription().contains(QStringLiteral("変更中")),
             qPrintable(f.Label11->accessibleDescription()));
    QVERIFY(!f.Combo1->isEnabled() && !f.Combo5->isEnabled());
    w.sim->advance(2 * kSecond);
    tick(f);
    tick(f);
    QCOMPARE(f.Label11->text(), QStringLiteral("2001/10/13 9:05:02"));
    QCOMPARE(f.Label4->text(), QStringLiteral("2024/07/05 9:05:32"));
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(w.sim->realtime(), localMoment(2024, 7, 5, 9, 5, 32));
    QCOMPARE(f.Command1->text(), QStringLiteral("変更"));
    QCOMPARE(f.Label11->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    QVERIFY(!f.Label11->accessibleDescription().contains(QStringLiteral("変更中")));
    QVERIFY(f.Combo1->isEnabled() && f.Combo5->isEnabled());

    // A refused change says why in a message and leaves the window at home.
    w.pick({"2001", "2", "29", "9", "5"});
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(w.presenter->informed.size(), 1);
    QVERIFY2(w.presenter->informed[0].contains(u"29日"), qPrintable(w.presenter->informed[0]));
    QCOMPARE(f.Command1->text(), QStringLiteral("変更"));
    QVERIFY(f.Combo1->isEnabled());
}

void WindowTest::typingChangesOnlyTheText_data() {
    QTest::addColumn<QString>("picker");
    QTest::addColumn<int>("chosen");  // the list item chosen before typing, -1 for none
    QTest::addColumn<QString>("typed");
    QTest::newRow("year 2") << "Combo1" << -1 << "2";
    QTest::newRow("year 1") << "Combo1" << -1 << "1";
    QTest::newRow("year 20") << "Combo1" << -1 << "20";
    QTest::newRow("month 1") << "Combo2" << -1 << "1";
    QTest::newRow("day 3") << "Combo3" << -1 << "3";
    QTest::newRow("hour 2") << "Combo4" << -1 << "2";
    QTest::newRow("minute 5") << "Combo5" << -1 << "5";
    QTest::newRow("year 2 over the item 1995") << "Combo1" << 5 << "2";
    QTest::newRow("day 3 over the item 30") << "Combo3" << 29 << "3";
    QTest::newRow("minute 4 over the item 45") << "Combo5" << 45 << "4";
}

void WindowTest::typingChangesOnlyTheText() {
    QFETCH(QString, picker);
    QFETCH(int, chosen);
    QFETCH(QString, typed);
    Window w;
    Form1& f = *w.form;
    QVERIFY(w.showActive());
    auto* combo = f.findChild<QComboBox*>(picker);
    QVERIFY(combo);
    combo->setFocus();
    if (chosen >= 0) {
        // Chosen from the list as the user does: the arrow keys walk the items.
        combo->setCurrentIndex(chosen - 1);
        QTest::keyClick(combo->lineEdit(), Qt::Key_Down);
        QCOMPARE(combo->currentIndex(), chosen);
        QCOMPARE(combo->currentText(), combo->itemText(chosen));
    }
    QTest::keyClick(combo->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(combo->lineEdit(), typed);
    QCOMPARE(combo->currentText(), typed);
    QTest::keyClick(combo->lineEdit(), Qt::Key_Tab);
    QVERIFY(!combo->hasFocus());
    QCOMPARE(combo->currentText(), typed);
    // And that is what a press reads: the moment of the start-up's texts with this one typed.
    std::array<QString, 5> texts{"2024", "07", "05", "09", "5"};
    texts[size_t(picker.back().digitValue() - 1)] = typed;
    const Moment expected = Moment::fromFields(texts);
    const Moment read = f.pickedMoment();
    QCOMPARE(read.valid(), expected.valid());
    if (expected.valid())
        QCOMPARE(read.usec(), expected.usec());
    else
        QCOMPARE(read.refusal()->message(), expected.refusal()->message());
}

void WindowTest::typedYearIsWhatThePressReads() {
    Window w(localMoment(2024, 7, 5, 9, 5, 30));
    Form1& f = *w.form;
    QVERIFY(w.showActive());
    f.Combo1->setFocus();
    QTest::keyClick(f.Combo1->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(f.Combo1->lineEdit(), QStringLiteral("2"));
    QTest::keyClick(f.Combo1->lineEdit(), Qt::Key_Tab);
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    // The year 0002 is refused; the clock stays where it was.
    QCOMPARE(w.presenter->informed.size(), 1);
    QVERIFY2(w.presenter->informed[0].contains(u"年の「2」は範囲外です"),
             qPrintable(w.presenter->informed[0]));
    QCOMPARE(f.travel().travelStage(), -1);
    QCOMPARE(w.sim->realtime(), localMoment(2024, 7, 5, 9, 5, 30));
}

void WindowTest::noTickUnderAPressDialog() {
    Window w(localMoment(2024, 7, 5, 9, 5, 30));
    Form1& f = *w.form;
    f.show();
    tick(f);
    const QString shown = f.Label11->text();
    QCOMPARE(shown, QStringLiteral("2024/07/05 9:05:30"));
    w.pick({"2001", "2", "30", "9", "5"});
    QString underDialog;
    // While the refusal's message box is open, the timer keeps firing: none of its ticks runs.
    QSignalSpy fired(f.Timer1, &QTimer::timeout);
    w.presenter->whileInforming = [&] {
        w.sim->advance(2 * kSecond);
        // The timer fires under the dialog's event loop.
        fired.clear();
        QTRY_VERIFY(!fired.isEmpty());
        tick(f);
        underDialog = f.Label11->text();
    };
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(w.presenter->informed.size(), 1);
    QCOMPARE(underDialog, shown);
    // Once the press is over, the ticks go on.
    QTRY_COMPARE(f.Label11->text(), QStringLiteral("2024/07/05 9:05:32"));
}

void WindowTest::close_data() {
    QTest::addColumn<bool>("away");
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("home, Command2") << false << false;
    QTest::newRow("home, close box") << false << true;
    QTest::newRow("away, Command2") << true << false;
    QTest::newRow("away, close box") << true << true;
}

void WindowTest::close() {
    QFETCH(bool, away);
    QFETCH(bool, closeBox);
    Window w(localMoment(2024, 7, 5, 9, 5, 30));
    Form1& f = *w.form;
    f.move(200, 150);
    f.show();
    RealUsec real = w.sim->realtime();
    if (away) {
        w.pick(kPickedTexts);
        QTest::mouseClick(f.Command1, Qt::LeftButton);
        QCOMPARE(f.travel().travelStage(), 0);
    }
    w.sim->advance(1500'000);
    real += 1500'000;
    const size_t setsBefore = w.sim->sets().size();
    if (closeBox)
        QVERIFY(f.close());
    else
        QTest::mouseClick(f.Command2, Qt::LeftButton);
    QCOMPARE(w.ends, 1);
    QVERIFY(f.ended());
    QVERIFY(!f.Timer1->isActive());
    QCOMPARE(f.travel().travelStage(), -1);
    QCOMPARE(w.sim->realtime(), real);
    QCOMPARE(w.sim->sets().size(), setsBefore + (away ? 1 : 0));
    QCOMPARE(store().value("Basyo/last_X").toString(), QStringLiteral("3000"));
    QCOMPARE(store().value("Basyo/last_Y").toString(), QStringLiteral("2250"));
    // Whatever comes after the end runs nothing again.
    f.close();
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QCOMPARE(w.ends, 1);
    QVERIFY(w.presenter->informed.isEmpty());
}

void WindowTest::refusedRestoreAtClose_data() {
    QTest::addColumn<int>("answer");  // the user's answer to the dialog
    QTest::addColumn<bool>("ended");
    QTest::addColumn<int>("stage");
    QTest::newRow("stay open") << int(MessagePresenter::CloseChoice::StayOpen) << false << 0;
    QTest::newRow("retry") << int(MessagePresenter::CloseChoice::Retry) << true << -1;
    QTest::newRow("quit leaving the clock")
        << int(MessagePresenter::CloseChoice::QuitLeavingClock) << true << 0;
}

void WindowTest::refusedRestoreAtClose() {
    QFETCH(int, answer);
    QFETCH(bool, ended);
    QFETCH(int, stage);
    Window w;
    Form1& f = *w.form;
    f.show();
    w.pick(kPickedTexts);
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    const RealUsec real = w.sim->realtime() - pickedMoment() + localMoment(2024, 7, 5, 9, 5, 30);
    w.sim->refuseSets(
        1, RuntimeError(RuntimeError::Kind::NoRight, QStringLiteral("認証が拒否されました")));
    w.presenter->answers = {MessagePresenter::CloseChoice(answer)};
    QCOMPARE(f.close(), ended);
    QCOMPARE(w.presenter->asked.size(), 1);
    QVERIFY(w.presenter->asked[0].contains(u"認証が拒否されました"));
    QVERIFY(w.presenter->informed.isEmpty());  // one dialog, not two
    QCOMPARE(f.ended(), ended);
    QCOMPARE(f.travel().travelStage(), stage);
    QCOMPARE(store().contains("Basyo/last_X"), ended);
    if (stage == -1) QCOMPARE(w.sim->realtime(), real);
    if (!ended) {
        // Still open and away: a press now restores.
        QVERIFY(f.isVisible());
        QCOMPARE(f.Command1->text(), QStringLiteral("元に戻す"));
        QTest::mouseClick(f.Command1, Qt::LeftButton);
        QCOMPARE(f.travel().travelStage(), -1);
        QCOMPARE(w.sim->realtime(), real);
    }
}

void WindowTest::positionNotSavedStillEnds() {
    Window w;
    QTemporaryDir dir;
    QFile blocker(dir.filePath(kApplication));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        SettingsFolderScope blocked(dir.path());
        QTest::mouseClick(w.form->Command2, Qt::LeftButton);
    }
    QCOMPARE(w.presenter->informed.size(), 1);
    QVERIFY(w.presenter->informed[0].contains(u"位置を保存できませんでした"));
    QCOMPARE(w.ends, 1);
}

void WindowTest::offScreenPlaceKeptUntilMoved_data() {
    QTest::addColumn<bool>("moved");
    QTest::newRow("not moved: the saved place stays for its screen") << false;
    QTest::newRow("moved by the user: the new place is saved") << true;
}

void WindowTest::offScreenPlaceKeptUntilMoved() {
    QFETCH(bool, moved);
    saveRecord(QVariant("60000"), QVariant("900"));
    Window w;
    QVERIFY(!w.form->testAttribute(Qt::WA_Moved));
    QVERIFY(w.showPainted());
    if (moved) w.form->move(50, 40);
    QVERIFY(w.form->CloseProgram());
    QCOMPARE(store().value("Basyo/last_X").toString(), moved ? QStringLiteral("750") : "60000");
    QCOMPARE(store().value("Basyo/last_Y").toString(), moved ? QStringLiteral("600") : "900");
}

void WindowTest::placeSurvivesTheNextStart() {
    {
        Window w;
        w.form->move(-40, 77);  // partly beyond the left border
        w.form->show();
        QVERIFY(w.form->CloseProgram());
    }
    QCOMPARE(store().value("Basyo/last_X").toString(), QStringLiteral("-600"));
    Window again;
    QCOMPARE(again.form->pos(), QPoint(-40, 77));
}

void WindowTest::closeDuringAPressWaitsForIt() {
    Window w;
    Form1& f = *w.form;
    f.show();
    w.pick({"2001", "2", "30", "9", "5"});
    bool closedAtOnce = true;
    int endsDuringThePress = -1;
    // A close request arrives while the refusal's message box is open.
    w.presenter->whileInforming = [&] {
        closedAtOnce = f.CloseProgram();
        QTest::mouseClick(f.Command1, Qt::LeftButton);  // and the press is not run again
        endsDuringThePress = w.ends;
    };
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QVERIFY(!closedAtOnce);
    QCOMPARE(endsDuringThePress, 0);
    QCOMPARE(w.presenter->informed.size(), 1);
    QTRY_COMPARE(w.ends, 1);
    QVERIFY(f.ended());
}

void WindowTest::signalDuringAPressMessage() {
    Window w;
    Form1& f = *w.form;
    f.show();
    w.pick({"2001", "2", "30", "9", "5"});
    int endsDuringThePress = -1;
    w.presenter->whileInforming = [&] {
        f.endOnSignal(SIGTERM);
        endsDuringThePress = w.ends;
    };
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    // The press's message was the last one shown; the close ran as soon as the press ended.
    QCOMPARE(endsDuringThePress, 0);
    QCOMPARE(w.ends, 1);
    QCOMPARE(w.presenter->informed.size(), 1);
    QVERIFY(store().contains("Basyo/last_X"));
}

void WindowTest::signalDuringTheCloseQuestion_data() {
    QTest::addColumn<int>("refusals");  // restores refused in a row
    QTest::addColumn<int>("stage");
    QTest::newRow("the second try restores") << 1 << -1;
    QTest::newRow("refused again: the clock stays") << 2 << 0;
}

void WindowTest::signalDuringTheCloseQuestion() {
    QFETCH(int, refusals);
    QFETCH(int, stage);
    Window w;
    Form1& f = *w.form;
    f.show();
    w.pick(kPickedTexts);
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(f.travel().travelStage(), 0);
    w.sim->refuseSets(refusals, RuntimeError(RuntimeError::Kind::NoRight,
                                             QStringLiteral("認証が拒否されました")));
    // The signal comes while the question of the refused restore is open; it answers nothing.
    w.presenter->whileAsking = [&] { f.endOnSignal(SIGTERM); };
    f.close();
    QCOMPARE(w.ends, 1);
    QCOMPARE(w.presenter->asked.size(), 1);
    QVERIFY(w.presenter->informed.isEmpty());  // a refusal after the signal goes to stderr
    QCOMPARE(f.travel().travelStage(), stage);
    QVERIFY(store().contains("Basyo/last_X"));
}

void WindowTest::closeMessageSaysEachThingOnce() {
    Window w;
    Form1& f = *w.form;
    f.show();
    w.pick(kPickedTexts);
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(f.travel().travelStage(), 0);
    // The record cannot be removed, with the settings store's own words for it.
    struct StuckRecord : SettingsJourneyStore {
        void remove() override {
            throw RuntimeError(RuntimeError::Kind::Store,
                               QStringLiteral("時計を戻すための記録を削除できませんでした。"));
        }
    } stuck;
    f.travel().setJourneyStore(&stuck);
    QVERIFY(f.close());
    QCOMPARE(f.travel().travelStage(), -1);
    QVERIFY(!w.presenter->informed.isEmpty());
    for (const QString& text : w.presenter->informed) {
        const QStringList lines = text.split(u'\n');
        QVERIFY2(lines.filter(QStringLiteral("記録")).size() <= 1, qPrintable(text));
        QCOMPARE(QSet<QString>(lines.begin(), lines.end()).size(), lines.size());
    }
}

void WindowTest::pressUnderWay_data() {
    QTest::addColumn<bool>("restoring");  // the set under way is the restore, else the change
    // What comes while it waits: nothing, a second click, or a close request.
    QTest::addColumn<QString>("request");
    for (const bool restoring : {false, true})
        for (const char* request :
             {"nothing", "click", "close box", "Command2", "signal", "session end"})
            QTest::addRow("%s, %s", restoring ? "restore" : "change", request)
                << restoring << QString::fromLatin1(request);
}

// While a change or restore waits on the clock (an authentication dialog, for minutes), the
// window goes on painting and answering: Command1 is disabled, no tick runs, and a close
// request waits until the set has been answered, then brings the clock home and ends.
void WindowTest::pressUnderWay() {
    QFETCH(bool, restoring);
    QFETCH(QString, request);
    Window w(localMoment(2024, 7, 5, 9, 5, 30));
    Form1& f = *w.form;
    f.move(200, 150);
    QVERIFY(w.showPainted());
    RealUsec real = w.sim->realtime();
    w.pick(kPickedTexts);
    if (restoring) {
        QTest::mouseClick(f.Command1, Qt::LeftButton);
        QCOMPARE(f.travel().travelStage(), 0);
    }
    tick(f);
    const QString clockShown = f.Label11->text();
    const size_t setsBefore = w.sim->sets().size();

    w.pressHeld();
    QVERIFY(w.sim->setHeld());
    QVERIFY(f.travel().busy());
    QVERIFY(!f.Command1->isEnabled());
    // No tick inside the press: the clock's text stays as it was while time runs on.
    w.sim->advance(2 * kSecond);
    real += 2 * kSecond;
    tick(f);
    tick(f);
    QCOMPARE(f.Label11->text(), clockShown);

    const bool closes = request != u"nothing" && request != u"click";
    if (request == u"click") {
        QTest::mouseClick(f.Command1, Qt::LeftButton);
        f.Command1->click();
    } else if (request == u"close box") {
        QVERIFY(!f.close());
    } else if (request == u"Command2") {
        QTest::mouseClick(f.Command2, Qt::LeftButton);
    } else if (request == u"signal" || request == u"session end") {
        f.endOnSignal(request == u"signal" ? SIGTERM : 0);
        // Nobody may be there to answer: the wait gives up soon.
        QCOMPARE(w.sim->gaveUpAfterMs(), Timedated::kUnattendedWaitMs);
    }
    QCOMPARE(w.ends, 0);
    QVERIFY(f.isVisible());
    QVERIFY(w.sim->setHeld());

    QVERIFY(w.answer());
    QTRY_COMPARE(w.ends, closes ? 1 : 0);
    QCOMPARE(f.ended(), closes);
    // The press ran once; a close after a change brought the clock home.
    const bool away = !restoring && !closes;
    QCOMPARE(f.travel().travelStage(), away ? 0 : -1);
    QCOMPARE(w.sim->sets().size(), setsBefore + 1 + (closes && !restoring ? 1 : 0));
    if (!away) QCOMPARE(w.sim->realtime(), real);
    QVERIFY(w.presenter->informed.isEmpty());
    if (closes) {
        QCOMPARE(store().value("Basyo/last_X").toString(), QStringLiteral("3000"));
        QVERIFY(!f.Timer1->isActive());
        return;
    }
    // Open: the button is back, and the ticks go on.
    QVERIFY(f.Command1->isEnabled());
    QCOMPARE(f.Command1->text(), away ? QStringLiteral("元に戻す") : QStringLiteral("変更"));
    tick(f);
    QCOMPARE(f.Label11->text(),
             away ? QStringLiteral("2001/10/13 9:05:00") : QStringLiteral("2024/07/05 9:05:32"));
}

void WindowTest::refusalAfterAHeldSet_data() {
    QTest::addColumn<bool>("restoring");
    QTest::newRow("change refused") << false;
    QTest::newRow("restore refused") << true;
}

// A set refused after its wait (the authentication was refused) says why, gives the button
// back and leaves the journey where it was: the user can go on.
void WindowTest::refusalAfterAHeldSet() {
    QFETCH(bool, restoring);
    Window w(localMoment(2024, 7, 5, 9, 5, 30));
    Form1& f = *w.form;
    QVERIFY(w.showPainted());
    w.pick(kPickedTexts);
    if (restoring) QTest::mouseClick(f.Command1, Qt::LeftButton);
    const int stage = f.travel().travelStage();
    QCOMPARE(stage, restoring ? 0 : -1);
    w.sim->refuseSets(
        1, RuntimeError(RuntimeError::Kind::NoRight, QStringLiteral("認証が拒否されました")));
    w.pressHeld();
    QVERIFY(w.sim->setHeld());
    QVERIFY(!f.Command1->isEnabled());
    QVERIFY(w.presenter->informed.isEmpty());
    QVERIFY(w.answer());
    QTRY_COMPARE(w.presenter->informed.size(), 1);
    QVERIFY2(w.presenter->informed[0].contains(u"認証が拒否されました"),
             qPrintable(w.presenter->informed[0]));
    QCOMPARE(w.presenter->refusals[0], std::optional(RuntimeError::Kind::NoRight));
    QVERIFY(f.Command1->isEnabled());
    QCOMPARE(f.travel().travelStage(), stage);
    QCOMPARE(f.Command1->text(), restoring ? QStringLiteral("元に戻す") : QStringLiteral("変更"));
    QCOMPARE(f.Combo1->isEnabled(), !restoring);
    // The next press does what the refused one would have.
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(f.travel().travelStage(), restoring ? -1 : 0);
    QCOMPARE(w.presenter->informed.size(), 1);
    QCOMPARE(w.ends, 0);
}

void WindowTest::closeWaitsForItsRestore_data() {
    QTest::addColumn<QString>("request");  // what comes while the restore waits
    QTest::newRow("nothing") << "nothing";
    QTest::newRow("Command2 again") << "Command2";
    QTest::newRow("close box again") << "close box";
    QTest::newRow("signal") << "signal";
}

// A close while away restores the clock, and that restore may wait on the clock: the close
// waits for it with the window painting and answering, Command1 disabled and no tick; a
// second close request adds nothing, and the program ends once the clock is home.
void WindowTest::closeWaitsForItsRestore() {
    QFETCH(QString, request);
    Window w(localMoment(2024, 7, 5, 9, 5, 30));
    Form1& f = *w.form;
    f.move(200, 150);
    QVERIFY(w.showPainted());
    RealUsec real = w.sim->realtime();
    w.pick(kPickedTexts);
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(f.travel().travelStage(), 0);
    tick(f);
    const QString clockShown = f.Label11->text();
    const size_t setsBefore = w.sim->sets().size();

    w.holdSets();
    QVERIFY(!f.close());
    QVERIFY(w.sim->setHeld());
    QVERIFY(f.closing());
    QVERIFY(!f.Command1->isEnabled());
    w.sim->advance(kSecond);
    real += kSecond;
    tick(f);
    QCOMPARE(f.Label11->text(), clockShown);
    if (request == u"Command2")
        QTest::mouseClick(f.Command2, Qt::LeftButton);
    else if (request == u"close box")
        QVERIFY(!f.close());
    else if (request == u"signal")
        f.endOnSignal(SIGTERM);
    QCOMPARE(w.ends, 0);
    QVERIFY(f.isVisible());

    QVERIFY(w.answer());
    QTRY_COMPARE(w.ends, 1);
    QVERIFY(f.ended());
    QCOMPARE(f.travel().travelStage(), -1);
    QCOMPARE(w.sim->realtime(), real);
    QCOMPARE(w.sim->sets().size(), setsBefore + 1);
    QCOMPARE(store().value("Basyo/last_X").toString(), QStringLiteral("3000"));
    QVERIFY(w.presenter->informed.isEmpty() && w.presenter->asked.isEmpty());
}

// Command1 is disabled while its press is under way, and so loses the focus; the keyboard finds
// it on Command1 again afterwards, so that a second Space restores (and does not press whatever
// control the focus would have gone on to, such as 閉じる).
void WindowTest::keyboardFindsCommand1AfterAPress() {
    Window w(localMoment(2024, 7, 5, 9, 5, 30));
    Form1& f = *w.form;
    QVERIFY(w.showActive());
    QCOMPARE(focusedControl(), f.Command1);
    w.pick(kPickedTexts);
    w.holdSets();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(w.sim->setHeld());
    QVERIFY(!f.Command1->isEnabled());
    // Meanwhile no other control has it (a picker would show its text selected, and take
    // what is typed).
    QCOMPARE(focusedControl(), nullptr);
    QVERIFY(w.answer());
    QCOMPARE(f.travel().travelStage(), 0);
    QTRY_COMPARE(focusedControl(), f.Command1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(f.travel().travelStage(), -1);
    QCOMPARE(focusedControl(), f.Command1);
    QCOMPARE(w.ends, 0);
}

namespace {
// A clock on which turning time sync back on waits until answer(), as a call to the time
// service does; the event loop runs on meanwhile.
class HeldTimeSyncClock : public SimulatedClock {
  public:
    using SimulatedClock::SimulatedClock;
    Task<void> finishRestore() override {
        co_await Wait{*this};
        co_await SimulatedClock::finishRestore();
    }
    bool held() const { return bool(held_); }
    void answer() {
        if (const std::coroutine_handle<> waiting = std::exchange(held_, {}))
            QTimer::singleShot(0, this, [waiting] { waiting.resume(); });
    }
    // A window that waited for the time service inside its handler would not come back to the
    // test: the wait is answered after two seconds all the same, so that the test fails
    // instead of hanging.
    void answerLater() {
        QTimer::singleShot(2000, this, [this] { answer(); });
    }

  private:
    struct Wait {
        HeldTimeSyncClock& clock;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { clock.held_ = waiting; }
        void await_resume() const noexcept {}
    };
    std::coroutine_handle<> held_;
};
}  // namespace

// A record of a journey from before a restart, with time sync to turn back on: that waits on
// the time service, after the window shows, and the window is busy with it meanwhile (Command1
// disabled, a close waits); then the notice is told and the close runs.
void WindowTest::startupWorkOnARecordKeepsTheWindowBusy() {
    SettingsJourneyStore().save({1, 2, QStringLiteral("another-boot"), true});
    auto owned = std::make_unique<HeldTimeSyncClock>(localMoment(2024, 7, 5, 9, 5, 30));
    HeldTimeSyncClock* clock = owned.get();
    Window w(std::move(owned));
    Form1& form = *w.form;
    clock->answerLater();
    form.show();
    QTRY_VERIFY(clock->held());
    QVERIFY(!form.Command1->isEnabled());
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    QVERIFY(!form.close());
    QCOMPARE(w.ends, 0);
    QVERIFY(form.isVisible());
    QVERIFY(w.presenter->informed.isEmpty());
    clock->answer();
    QTRY_COMPARE(w.ends, 1);
    QCOMPARE(w.presenter->informed.size(), 1);
    QVERIFY2(w.presenter->informed[0].contains(u"自動時刻合わせを再開しました"),
             qPrintable(w.presenter->informed[0]));
    QCOMPARE(form.travel().travelStage(), -1);
    QVERIFY(clock->sets().empty());
    QCOMPARE(clock->finished(), 1);
    QVERIFY(!store().childGroups().contains(QStringLiteral("Journey")));
}

// A restore that the time service carried out after the program had stopped waiting for it (a
// late answer) is finished from the event loop: time sync goes back on, which waits on the time
// service. The window is busy with it as with a press of its own: Command1 is disabled, and a
// close waits for it and then ends without touching the clock again.
void WindowTest::lateRestoreKeepsTheWindowBusy() {
    const RealUsec real = localMoment(2024, 7, 5, 9, 5, 30);
    auto owned = std::make_unique<HeldTimeSyncClock>(real);
    HeldTimeSyncClock* clock = owned.get();
    Window w(std::move(owned));
    Form1& form = *w.form;
    clock->answerLater();
    form.show();
    w.pick(kPickedTexts);
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    QCOMPARE(form.travel().travelStage(), 0);
    QVERIFY(form.Command1->isEnabled());
    // The restore that was given up on lands: the clock reads the real time again.
    clock->outsideStep(real - clock->realtime());
    Q_EMIT clock->answeredLate(true);
    QVERIFY(clock->held());
    QCOMPARE(form.travel().state(), JourneyState::Restoring);
    QVERIFY(!form.Command1->isEnabled());
    QVERIFY(!form.close());
    QCOMPARE(w.ends, 0);
    clock->answer();
    QTRY_COMPARE(w.ends, 1);
    QCOMPARE(form.travel().travelStage(), -1);
    QCOMPARE(clock->finished(), 1);
    QCOMPARE(clock->sets().size(), size_t(1));  // the change only
    QVERIFY(w.presenter->informed.isEmpty() && w.presenter->asked.isEmpty());
}

void WindowTest::qtTextsAreJapanese() {
    QVERIFY(installQtTexts(*QCoreApplication::instance(), QStringLiteral("ja")));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Jikuvane"), QStringLiteral("本文"));
    box.setDetailedText(QStringLiteral("details"));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.show();
    QStringList texts;
    for (const QPushButton* button : box.findChildren<QPushButton*>()) texts << button->text();
    box.hide();
    // Every button Qt made speaks Japanese: no Latin letter but an accelerator's and "OK",
    // which Japanese writes so too.
    QCOMPARE(texts.size(), 3);
    for (const QString& text : texts) {
        QString letters = text;
        letters.remove(QRegularExpression(QStringLiteral("\\(&[A-Z]\\)|&|^OK$")));
        QVERIFY2(!letters.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                 qPrintable(texts.join(u'|')));
    }
}

void WindowTest::startupTakesUpAJourney() {
    const RealUsec real = localMoment(2024, 7, 5, 9, 5, 30);
    SimulatedClockScope probe(real);  // only for the elapsed clock's reading
    const ElapsedUsec elapsedThen = probe->elapsed() - 90 * kSecond;
    SettingsJourneyStore().save({real - 90 * kSecond, elapsedThen, currentBootId(), false});
    Window w(localMoment(2001, 10, 13, 9, 6, 30));  // the clock as the dead run left it
    Form1& f = *w.form;
    QCOMPARE(f.travel().travelStage(), 0);
    QCOMPARE(f.Command1->text(), QStringLiteral("元に戻す"));
    QVERIFY(!f.Combo1->isEnabled() && !f.Combo5->isEnabled());
    QCOMPARE(f.Label11->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QVERIFY(f.startupMessages().isEmpty());
    w.sim->advance(kSecond);
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(f.travel().travelStage(), -1);
    QCOMPARE(w.sim->realtime(), real + kSecond);
    QVERIFY(!SettingsJourneyStore().load());
}

void WindowTest::startupDropsUnusableJourney_data() {
    QTest::addColumn<QString>("key");  // the key to spoil ("-key": remove it), "" for none
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("resumed");  // time sync was resumed
    QTest::newRow("earlier boot, time sync was on") << ""
                                                    << "1" << true;
    QTest::newRow("earlier boot, time sync was off") << ""
                                                     << "0" << false;
    QTest::newRow("missing key") << "-elapsed_at_change_usec"
                                 << "" << false;
    QTest::newRow("not a number") << "real_at_change_usec"
                                  << "gestern" << false;
    QTest::newRow("10 KB value") << "real_at_change_usec" << QString(10240, u'9') << false;
}

void WindowTest::startupDropsUnusableJourney() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, resumed);
    if (key.isEmpty()) {
        SettingsJourneyStore().save({1, 2, QStringLiteral("another-boot"), value == u"1"});
    } else {
        SettingsJourneyStore().save({1, 2, currentBootId(), true});
        QSettings s = store();
        if (key.startsWith(u'-'))
            s.remove(QStringLiteral("Journey/") + key.mid(1));
        else
            s.setValue(QStringLiteral("Journey/") + key, value);
    }
    Window w;
    QCOMPARE(w.form->travel().travelStage(), -1);
    QCOMPARE(w.form->Command1->text(), QStringLiteral("変更"));
    QVERIFY(w.form->Combo1->isEnabled());
    QCOMPARE(w.form->startupMessages().size(), 1);
    // Nothing in the constructor calls the time service: time sync goes back on, and the
    // record goes after it, when the message is told.
    QCOMPARE(w.sim->finished(), 0);
    // The message reaches the user once the window shows.
    w.form->show();
    QTRY_COMPARE(w.presenter->informed.size(), 1);
    QCOMPARE(w.presenter->informed[0], w.form->startupMessages()[0]);
    QCOMPARE(w.presenter->informed[0].contains(u"自動時刻合わせを再開しました"), resumed);
    QCOMPARE(w.sim->finished(), resumed ? 1 : 0);
    QVERIFY(w.sim->sets().empty());
    QVERIFY(!store().childGroups().contains(QStringLiteral("Journey")));
}

void WindowTest::startupWindsUpAnUnfinishedChange_data() {
    QTest::addColumn<bool>("shown");  // false: the window closes before it is ever shown
    QTest::newRow("shown") << true;
    QTest::newRow("closed unshown") << false;
}

void WindowTest::startupWindsUpAnUnfinishedChange() {
    QFETCH(bool, shown);
    const RealUsec real = localMoment(2024, 7, 5, 9, 5, 30);
    SimulatedClockScope probe(real);  // only for the elapsed clock's reading
    SettingsJourneyStore().save({real - 90 * kSecond, probe->elapsed() - 90 * kSecond,
                                 currentBootId(), true, JourneyStage::TimeSyncOff});
    Window w(real);
    QCOMPARE(w.form->travel().travelStage(), -1);
    QCOMPARE(w.sim->finished(), 0);
    QVERIFY(SettingsJourneyStore().load());
    if (shown) {
        w.form->show();
        QTRY_COMPARE(w.presenter->informed.size(), 1);
    } else {
        QVERIFY(w.form->CloseProgram());
        QCOMPARE(w.presenter->informed.size(), 1);
    }
    QVERIFY2(w.presenter->informed[0].contains(u"止めてあった自動時刻合わせを再開しました"),
             qPrintable(w.presenter->informed[0]));
    QCOMPARE(w.presenter->refusals[0], std::nullopt);
    QCOMPARE(w.sim->finished(), 1);
    QVERIFY(!SettingsJourneyStore().load());
}

void WindowTest::messagesSayWhetherTheyRefuse() {
    // A notice: the record of a journey from before the restart, time sync left alone.
    SettingsJourneyStore().save({1, 2, QStringLiteral("another-boot"), false});
    Window w;
    w.form->show();
    QTRY_COMPARE(w.presenter->informed.size(), 1);
    QCOMPARE(w.presenter->refusals[0], std::nullopt);
    // A refusal: a date that does not exist.
    w.pick({"2001", "2", "29", "9", "5"});
    QTest::mouseClick(w.form->Command1, Qt::LeftButton);
    QCOMPARE(w.presenter->informed.size(), 2);
    QCOMPARE(w.presenter->refusals[1], std::optional(RuntimeError::Kind::InvalidText));
}

void WindowTest::messageIconFollowsTheKind_data() {
    QTest::addColumn<std::optional<RuntimeError::Kind>>("refusal");
    QTest::addColumn<QMessageBox::Icon>("icon");
    using K = RuntimeError::Kind;
    QTest::newRow("notice") << std::optional<K>() << QMessageBox::Information;
    QTest::newRow("no setter here") << std::optional(K::Unavailable) << QMessageBox::Critical;
    for (K kind : {K::InvalidText, K::NoRight, K::ClockRefused, K::TimeSync, K::Store, K::Other})
        QTest::addRow("refusal %d", int(kind)) << std::optional(kind) << QMessageBox::Warning;
}

void WindowTest::messageIconFollowsTheKind() {
    QFETCH(std::optional<RuntimeError::Kind>, refusal);
    QFETCH(QMessageBox::Icon, icon);
    QCOMPARE(messageIcon({QStringLiteral("本文"), QString(), refusal}), icon);
}

namespace {
// A clock whose readings fail while `failing` is set.
class SwitchedReadClock : public SimulatedClock {
  public:
    using SimulatedClock::SimulatedClock;
    RealUsec realtime() const override {
        if (failing)
            throw RuntimeError(RuntimeError::Kind::ClockRefused, QStringLiteral("読めません"));
        return SimulatedClock::realtime();
    }
    bool failing = false;
};
}  // namespace

void WindowTest::failingTickIsToldOnce() {
    auto owned = std::make_unique<SwitchedReadClock>(localMoment(2024, 7, 5, 9, 5, 30));
    SwitchedReadClock* sim = owned.get();
    auto previous = swapClock(std::move(owned));
    {
        auto presenter = std::make_unique<FakePresenter>();
        FakePresenter* told = presenter.get();
        Form1 form(std::move(presenter));
        sim->failing = true;
        // The ticks that come while its message is open fail too; none of them says so again.
        told->whileInforming = [&] {
            for (int i = 0; i < 3; ++i) tick(form);
        };
        for (int i = 0; i < 3; ++i) tick(form);
        QCOMPARE(told->informed, QStringList{QStringLiteral("読めません")});
        QCOMPARE(told->refusals[0], std::optional(RuntimeError::Kind::ClockRefused));
        QVERIFY(!form.ended());
        // Once a tick succeeds, the next failure is told again.
        sim->failing = false;
        tick(form);
        QCOMPARE(form.Label11->text(), QStringLiteral("2024/07/05 9:05:30"));
        sim->failing = true;
        tick(form);
        QCOMPARE(told->informed.size(), 2);
    }
    swapClock(std::move(previous));
}

// The end of a window is its own: it says so to its owner, once, and leaves the event loop to
// it; a window that goes without closing ends nothing.
void WindowTest::endIsTheWindowsOwn() {
    QEventLoop loop;
    bool loopQuit = false;
    int ends = 0;
    bool ended = false;
    QTimer::singleShot(0, &loop, [&] {
        // Whatever happens here, the loop goes on to the next event, which leaves it.
        QTimer::singleShot(0, &loop, [&] { loop.exit(1); });
        { Window gone; }
        Window w;
        QObject::connect(w.form.get(), &Form1::programEnded, &loop, [&ends] { ++ends; });
        QTest::mouseClick(w.form->Command2, Qt::LeftButton);
        ended = w.form->ended();
        w.form->close();
    });
    // 1: the test left the loop; the window did not.
    loopQuit = loop.exec() == 1;
    QVERIFY(loopQuit);
    QVERIFY(ended);
    QCOMPARE(ends, 1);
}

// The pickers' drop-down lists are made when something asks for one, not at start nor by
// anything the window does by itself, home or away. A list made then is an editable picker's:
// with a scroll bar when it holds more than it shows, in the picker's font.
void WindowTest::pickerListsWaitToBeAskedFor() {
    Window w;
    Form1& f = *w.form;
    QVERIFY(w.showActive());
    const QList<QComboBox*> pickers = f.findChildren<QComboBox*>();
    QCOMPARE(pickers.size(), 5);
    const auto withList = [&pickers] {
        QStringList names;
        for (QComboBox* combo : pickers)
            if (combo->findChild<QAbstractItemView*>()) names << combo->objectName();
        return names;
    };
    QCOMPARE(withList(), QStringList());
    tick(f);
    for (QComboBox* combo : pickers) {
        combo->setFocus();
        QTest::keyClick(combo->lineEdit(), Qt::Key_Down);
    }
    w.pick(kPickedTexts);
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(f.travel().travelStage(), 0);
    tick(f);
    QCOMPARE(withList(), QStringList());
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(f.travel().travelStage(), -1);
    tick(f);
    QCOMPARE(withList(), QStringList());

    for (QComboBox* combo : pickers) {
        QAbstractItemView* list = combo->view();
        QCOMPARE(list->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(list->font(), combo->font());
    }
}

void WindowTest::accessiblePickers_data() {
    QTest::addColumn<QString>("picker");
    QTest::addColumn<QString>("unit");     // the label beside it, which labels it
    QTest::addColumn<QString>("caption");  // the caption of its row, which labels it too
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    // What first asks for the drop-down list: a screen reader walking the tree, one asking the
    // picker's state (expanded or not, as it does when the picker gets the focus), or the user
    // opening it.
    QTest::addColumn<QString>("listMadeBy");
    auto row = [](const char* picker, const char* unit, const char* caption, const char* name,
                  const char* description) {
        for (const char* madeBy : {"tree", "state", "opening"})
            QTest::addRow("%s %s", picker, madeBy)
                << picker << unit << caption << QString::fromUtf8(name)
                << QString::fromUtf8(description) << madeBy;
    };
    row("Combo1", "Label6", "Label5", "変更後の年",
        "時計を合わせる日付の年です。一覧から選ぶか、数字を入力します。");
    row("Combo2", "Label7", "Label5", "変更後の月",
        "時計を合わせる日付の月です。一覧から選ぶか、数字を入力します。");
    row("Combo3", "Label8", "Label5", "変更後の日",
        "時計を合わせる日付の日です。一覧から選ぶか、数字を入力します。");
    row("Combo4", "Label9", "Label2", "変更後の時",
        "時計を合わせる時刻の時です。一覧から選ぶか、数字を入力します。");
    row("Combo5", "Label10", "Label2", "変更後の分",
        "時計を合わせる時刻の分です。秒は 0 になります。一覧から選ぶか、数字を入力します。");
}

// A screen reader on a picker hears what it holds, not only the number in it: its text field,
// where the focus is, has the picker's name and description, the unit beside it and the caption
// of its row label it (and the caption says it labels the picker), and the value stays the picker's
// text. The drop-down list has the picker's name too, however it comes to be made.
void WindowTest::accessiblePickers() {
    QFETCH(QString, picker);
    QFETCH(QString, unit);
    QFETCH(QString, caption);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, listMadeBy);
    Window w;
    Form1& f = *w.form;
    QVERIFY(w.showActive());
    auto* combo = f.findChild<QComboBox*>(picker);
    auto* unitLabel = f.findChild<QLabel*>(unit);
    auto* captionLabel = f.findChild<QLabel*>(caption);
    QVERIFY(combo && unitLabel && captionLabel);
    QVERIFY(!combo->findChild<QAbstractItemView*>());
    if (listMadeBy == u"state") {
        QVERIFY(!accessibleOf(combo)->state().expanded);
    } else if (listMadeBy == u"opening") {
        combo->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
        QTRY_VERIFY(combo->view()->isVisible());
        combo->hidePopup();
        QTRY_VERIFY(!combo->view()->isVisible());
    }
    QAccessibleInterface* window = accessibleOf(&f);
    QVERIFY(window);

    QAccessibleInterface* box = inAccessibleTree(window, combo);
    QVERIFY(box);
    QCOMPARE(box->role(), QAccessible::ComboBox);
    QCOMPARE(box->text(QAccessible::Description), description);
    QCOMPARE(accessibleLabels(box), (QObjectList{unitLabel, captionLabel}));
    QCOMPARE(accessibleOf(unitLabel)->text(QAccessible::Name), unitLabel->text());
    QAccessibleInterface* captionBox = inAccessibleTree(window, captionLabel);
    QVERIFY(captionBox);
    QCOMPARE(captionBox->role(), QAccessible::StaticText);
    QCOMPARE(captionBox->text(QAccessible::Name), captionLabel->text());
    QObjectList labelled;
    for (const auto& [control, relation] : captionBox->relations(QAccessible::Labelled))
        labelled << control->object();
    QVERIFY2(labelled.contains(combo),
             qPrintable(caption + QStringLiteral(" labels no ") + picker));
    // The caption labels the pickers of its row, those only, and nothing labels the caption.
    const QStringList row = caption == u"Label5" ? QStringList{"Combo1", "Combo2", "Combo3"}
                                                 : QStringList{"Combo4", "Combo5"};
    QObjectList rowPickers;
    for (const QString& p : row) rowPickers << f.findChild<QComboBox*>(p);
    QCOMPARE(labelled, rowPickers);
    QVERIFY(captionBox->relations(QAccessible::Label).isEmpty());

    QAccessibleInterface* field = inAccessibleTree(box, combo->lineEdit());
    QVERIFY(field);
    QCOMPARE(field->role(), QAccessible::EditableText);
    QCOMPARE(field->text(QAccessible::Name), name);
    QCOMPARE(field->text(QAccessible::Description), description);
    // Made by now, by the walk if by nothing before it.
    auto* madeList = combo->findChild<QAbstractItemView*>();
    QVERIFY(madeList);
    QAccessibleInterface* list = inAccessibleTree(box, madeList);
    QVERIFY(list);
    QCOMPARE(list->text(QAccessible::Name), name);

    combo->setEditText(QStringLiteral("7"));
    QCOMPARE(box->text(QAccessible::Value), QStringLiteral("7"));
    QCOMPARE(field->text(QAccessible::Value), QStringLiteral("7"));
    QCOMPARE(field->text(QAccessible::Name), name);

    // What the tree says has the focus, once the picker has it.
    combo->setFocus();
    QAccessibleInterface* focused = window->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->object(), combo->lineEdit());
    QCOMPARE(focused->text(QAccessible::Name), name);
}

void WindowTest::accessibleLiveTexts_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("labelledBy");  // empty: nothing labels it
    QTest::addColumn<QString>("description");
    // At home, after a tick; the estimate shows nothing there and takes its row's caption.
    QTest::addColumn<QString>("homeName");
    QTest::addColumn<QString>("awayName");  // away, two seconds after the change
    QTest::addColumn<QString>("awayDescription");
    auto row = [](const char* control, const char* label, const char* description, const char* home,
                  const char* away, const char* awayDescription = nullptr) {
        QTest::newRow(control) << control << label << QString::fromUtf8(description)
                               << QString::fromUtf8(home) << QString::fromUtf8(away)
                               << QString::fromUtf8(awayDescription ? awayDescription
                                                                    : description);
    };
    row("Form1", "", "コンピューターの時計を選んだ日時に変更し、元に戻します。", "Jikuvane",
        "Jikuvane");
    row("Label4", "Label1",
        "本当の日時です。時計を変更している間は、"
        "変更したときの本当の日時に、それから経った時間を足した見積もりを表示します。",
        "現在の時刻", "2024/07/05 9:05:32");
    row("Label11", "Label3",
        "コンピューターの時計の日時です。時計を変更している間は赤で表示します。",
        "2024/07/05 9:05:30", "2001/10/13 9:05:02",
        // Said, not only shown in red: the clock is away.
        "コンピューターの時計の日時です。時計は変更中で、本当の日時ではありません（赤で表示していま"
        "す）。");
    row("Command1", "",
        "選んだ日時に時計を変更します。変更している間は、時計を本当の日時に戻します。", "変更",
        "元に戻す");
    row("Command2", "", "時計を変更している間は元に戻してから、プログラムを終了します。", "閉じる",
        "閉じる");
}

// The live displays and the buttons are named by what they show, at home and away, and say
// what they are in their description.
void WindowTest::accessibleLiveTexts() {
    QFETCH(QString, control);
    QFETCH(QString, labelledBy);
    QFETCH(QString, description);
    QFETCH(QString, homeName);
    QFETCH(QString, awayName);
    QFETCH(QString, awayDescription);
    Window w(localMoment(2024, 7, 5, 9, 5, 30));
    Form1& f = *w.form;
    QObject* object = control == u"Form1" ? &f : f.findChild<QObject*>(control);
    QVERIFY(object);
    QAccessibleInterface* window = accessibleOf(&f);
    QAccessibleInterface* i = inAccessibleTree(window, object);
    QVERIFY(i);
    QCOMPARE(i->text(QAccessible::Description), description);
    const QObjectList labels =
        labelledBy.isEmpty() ? QObjectList{} : QObjectList{f.findChild<QLabel*>(labelledBy)};
    QCOMPARE(accessibleLabels(i), labels);

    tick(f);
    QCOMPARE(i->text(QAccessible::Name), homeName);
    w.pick(kPickedTexts);
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(f.travel().travelStage(), 0);
    w.sim->advance(2 * kSecond);
    tick(f);
    tick(f);
    QCOMPARE(i->text(QAccessible::Name), awayName);
    QCOMPARE(i->text(QAccessible::Description), awayDescription);
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(f.travel().travelStage(), -1);
    QCOMPARE(i->text(QAccessible::Description), description);
}

// At home and away, every part of the window in the tree has a name (the estimate, blank at
// home, is named by its row's caption then), every control is in the tree, and every part that
// takes input says what it does.
void WindowTest::accessibleTreeNamesEveryControl() {
    Window w(localMoment(2024, 7, 5, 9, 5, 30));
    Form1& f = *w.form;
    QAccessibleInterface* window = accessibleOf(&f);
    QVERIFY(window);
    const auto checkTree = [&](const char* where) {
        QSet<QString> reached;
        for (QAccessibleInterface* i : accessibleTree(window)) {
            const QString what =
                QString::fromLatin1(where) + u' ' +
                (i->object() ? i->object()->objectName() + u' ' +
                                   QString::fromLatin1(i->object()->metaObject()->className())
                             : QStringLiteral("item of ") + i->parent()->text(QAccessible::Name));
            QVERIFY2(!i->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(what));
            if (i->object()) reached << i->object()->objectName();
            const QAccessible::Role role = i->role();
            if (role == QAccessible::ComboBox || role == QAccessible::EditableText ||
                role == QAccessible::Button)
                QVERIFY2(!i->text(QAccessible::Description).isEmpty(), qPrintable(what));
        }
        for (const FormControl& control : formControls())
            if (!std::holds_alternative<QTimer * Form1::*>(control.member))
                QVERIFY2(reached.contains(QString::fromLatin1(control.name)), control.name);
    };
    tick(f);
    QCOMPARE(f.Label4->text(), QString());
    checkTree("home");
    if (QTest::currentTestFailed()) return;
    w.pick(kPickedTexts);
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QCOMPARE(f.travel().travelStage(), 0);
    tick(f);
    tick(f);
    checkTree("away");
}

QTEST_MAIN(WindowTest)
#include "test_window.moc"
