#include "window/form1.h"

#include "platform/logging.h"
#include "platform/palette.h"
#include "platform/settingsstore.h"
#include "platform/timedated/timedated.h"
#include "window/frame.h"
#include "window/layout.h"
#include "window/pickerbox.h"
#include "window/rowcaption.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMoveEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <type_traits>
#include <variant>

namespace jikuvane {

namespace {

QFont controlFont(bool bold) {
    QFont font;
    font.setFamilies(japaneseFaces());
    font.setPointSizeF(9.75);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// Start-up runs every step to its end; a step that fails is skipped without a word to the
// user, and logged (what failed and why) when jikuvane.window is on.
void step(const char* what, const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        logIgnored(lcWindow(), QStringLiteral("Start-up: %1 failed").arg(QLatin1String(what)));
    }
}

// Runs `task`, which does not wait, and rethrows what it threw; should it wait all the same, it
// goes on from the event loop and what it throws then is logged.
template <typename T>
void runWithoutWaiting(Task<T> task, const char* what) {
    struct Outcome {
        bool ended = false;
        std::exception_ptr failure;
    };
    auto outcome = std::make_shared<Outcome>();
    start(std::move(task), [outcome, what](std::exception_ptr failure) {
        outcome->ended = true;
        outcome->failure = failure;
    });
    if (!outcome->ended) {
        logIgnored(lcWindow(), QStringLiteral("Start-up: %1 waits").arg(QLatin1String(what)));
        return;
    }
    if (outcome->failure) std::rethrow_exception(outcome->failure);
}

// Appends an item without choosing it: the picker keeps showing its text.
void appendItem(QComboBox* combo, int n) {
    const QString text = combo->currentText();
    const int index = combo->currentIndex();
    combo->addItem(QString::number(n));
    if (combo->currentIndex() != index) {
        combo->setCurrentIndex(index);
        combo->setEditText(text);
    }
}

// The window's timer runs its handler straight from the timer event: at a thousand ticks a
// second the delivery of a signal costs more than the tick itself. Whatever else listens to
// timeout() still hears it.
class TickTimer final : public QTimer {
  public:
    TickTimer(QObject* parent, std::function<void()> tick)
        : QTimer(parent), tick_(std::move(tick)) {}

  protected:
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() == timerId()) {
            static const QMetaMethod timeout = QMetaMethod::fromSignal(&QTimer::timeout);
            tick_();
            if (!isSignalConnected(timeout)) return;
        }
        QTimer::timerEvent(event);
    }

  private:
    std::function<void()> tick_;
};

}  // namespace

Form1::Form1(std::unique_ptr<MessagePresenter> presenter)
    : QWidget(nullptr,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(std::move(presenter)) {
    if (!presenter_) presenter_ = std::make_unique<MessageBoxPresenter>(this);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Jikuvane"));
    setFixedSize(kInnerWidthTwips / kTwipsPerPixel, kInnerHeightTwips / kTwipsPerPixel);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0));
    setPalette(palette);
    setAutoFillBackground(true);

    createControls();
    setKeyboardOrder();
    setAccessibleTexts();
    connectEvents();

    Load();
}

Form1::~Form1() = default;

void Form1::createControls() {
    for (const FormControl& control : formControls()) {
        QWidget* widget = std::visit(
            [&](auto member) -> QWidget* {
                auto* created = createControl(member, control);
                this->*member = created;
                if constexpr (std::is_same_v<decltype(created), QTimer*>)
                    return nullptr;
                else
                    return created;
            },
            control.member);
        if (!widget) continue;
        widget->setObjectName(QString::fromLatin1(control.name));
        widget->setGeometry(pixelGeometry(control));
        widget->setProperty("tabIndex", control.tabIndex);
    }
}

QLabel* Form1::createControl(QLabel* Form1::*, const FormControl& control) {
    auto* label = new QLabel(control.text(), this);
    label->setFont(controlFont(true));
    label->setAlignment((control.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    label->setFocusPolicy(Qt::NoFocus);
    // The live labels change every second. Transparent, each change would repaint the window
    // and every control their boxes touch; filled with the window's own black they look the
    // same and repaint only themselves.
    label->setAutoFillBackground(control.live);
    if (control.live) {
        // A change of the text repaints the label's contents, and every control stacked on top
        // of them. The box reaches into the row below, where the text never goes: the contents
        // stop above the first control on top that the box runs into (the box, filled with the
        // window's own black, looks the same there), so that a change repaints what the text
        // covers only.
        const QRect box = pixelGeometry(control);
        int bottom = box.bottom();
        const std::vector<FormControl>& controls = formControls();
        for (auto other = controls.begin() + (&control - controls.data()) + 1;
             other != controls.end(); ++other) {
            if (std::holds_alternative<QTimer * Form1::*>(other->member)) continue;
            const QRect overlap = box & pixelGeometry(*other);
            if (!overlap.isEmpty()) bottom = std::min(bottom, overlap.top() - 1);
        }
        label->setContentsMargins(0, 0, 0, box.bottom() - bottom);
    }
    setTextColor(label,
                 control.color.isValid() ? control.color : palette().color(QPalette::ButtonText));
    return label;
}

QComboBox* Form1::createControl(QComboBox* Form1::*, const FormControl& control) {
    auto* combo = new PickerBox(this, controlFont(false));
    combo->setInsertPolicy(QComboBox::NoInsert);
    // What the user types is the text, as typed: no completion from the list (which would turn
    // a typed 2 into 2000).
    combo->setCompleter(nullptr);
    combo->setEditText(QString::fromUtf8(control.caption));
    return combo;
}

QPushButton* Form1::createControl(QPushButton* Form1::*, const FormControl& control) {
    auto* button = new QPushButton(control.text(), this);
    QFont font = QApplication::font();
    font.setFamilies(japaneseFaces());
    button->setFont(font);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QTimer* Form1::createControl(QTimer* Form1::*, const FormControl& control) {
    auto* timer = new TickTimer(this, [this] { onTimer1Tick(); });
    timer->setObjectName(QString::fromLatin1(control.name));
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(kTimerIntervalMs);
    return timer;
}

void Form1::setKeyboardOrder() {
    // Command1, the five pickers, Command2, and round again.
    setTabOrder(Command1, Combo1);
    setTabOrder(Combo1, Combo2);
    setTabOrder(Combo2, Combo3);
    setTabOrder(Combo3, Combo4);
    setTabOrder(Combo4, Combo5);
    setTabOrder(Combo5, Command2);
    Command1->setFocus();
}

void Form1::setAccessibleTexts() {
    setAccessibleDescription(tr("コンピューターの時計を選んだ日時に変更し、元に戻します。"));
    // The caption of each row of pickers labels all of them, with the unit beside each.
    labelRow(Label5, {Combo1, Combo2, Combo3});
    labelRow(Label2, {Combo4, Combo5});
    // On Linux a picker's own accessible name is its text ("2026"): screen readers name it by
    // the label that labels it, its unit beside it, and by the name of its text field, which
    // holds the focus. The list that drops down gets the name too.
    const struct {
        QComboBox* picker;
        QLabel* unit;
        QString name;
        QString description;
    } pickers[] = {
        {Combo1, Label6, tr("変更後の年"),
         tr("時計を合わせる日付の年です。一覧から選ぶか、数字を入力します。")},
        {Combo2, Label7, tr("変更後の月"),
         tr("時計を合わせる日付の月です。一覧から選ぶか、数字を入力します。")},
        {Combo3, Label8, tr("変更後の日"),
         tr("時計を合わせる日付の日です。一覧から選ぶか、数字を入力します。")},
        {Combo4, Label9, tr("変更後の時"),
         tr("時計を合わせる時刻の時です。一覧から選ぶか、数字を入力します。")},
        {Combo5, Label10, tr("変更後の分"),
         tr("時計を合わせる時刻の分です。秒は 0 になります。一覧から選ぶか、数字を入力します。")},
    };
    for (const auto& p : pickers) {
        p.picker->setAccessibleName(p.name);
        p.picker->setAccessibleDescription(p.description);
        p.picker->lineEdit()->setAccessibleName(p.name);
        p.picker->lineEdit()->setAccessibleDescription(p.description);
        // The list gets the name when it is made (the pickers are PickerBoxes).
        if (auto* box = qobject_cast<PickerBox*>(p.picker)) box->setListAccessibleName(p.name);
        // No mnemonic in the unit's text: the buddy only makes it the picker's label.
        p.unit->setBuddy(p.picker);
    }
    // The live labels are named by what they show, the date-time; the caption of their row
    // labels them, and names the estimate while it is blank (before the first tick).
    Label1->setBuddy(Label4);
    Label3->setBuddy(Label11);
    Label4->setAccessibleDescription(
        tr("本当の日時です。時計を変更している間は、"
           "変更したときの本当の日時に、それから経った時間を足した見積もりを表示します。"));
    Label11->setAccessibleDescription(
        tr("コンピューターの時計の日時です。時計を変更している間は赤で表示します。"));
    // The buttons are named by their captions, which change with the journey.
    Command1->setAccessibleDescription(
        tr("選んだ日時に時計を変更します。変更している間は、時計を本当の日時に戻します。"));
    Command2->setAccessibleDescription(
        tr("時計を変更している間は元に戻してから、プログラムを終了します。"));
}

void Form1::connectEvents() {
    // The handled events; nothing else of the controls is wired.
    connect(Command1, &QPushButton::clicked, this, &Form1::onCommand1Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::onCommand2Click);
    // While a change or restore is under way, Command1 is disabled and a close waits.
    connect(&travel_, &TravelController::stateChanged, this, [this] { settle(false); });
    // Running from creation; its first tick comes from the event loop, after start-up.
    Timer1->start();
}

void Form1::onCommand1Click() {
    // Nothing presses again while a press is under way (Command1 is disabled then), nor while
    // the window closes or after it has.
    if (journeyBusy() || (state_ != State::Starting && state_ != State::Open)) return;
    pressing_ = true;
    settle(false);
    // The event loop runs on while the press waits on the clock; its end comes back here.
    start(travel_.TravelPress(), [this](std::exception_ptr failure) {
        tellFailure(failure);
        pressing_ = false;
        settle(true);
    });
}

void Form1::onCommand2Click() {
    guarded([this] { CloseProgram(); });
}

void Form1::onTimer1Tick() {
    releaseClockPaint();
    // The timer fires while a press waits on the clock or shows a dialog; a tick never runs
    // inside a press, so those ticks are dropped and the next one after it runs.
    if (ticksHeld() || state_ == State::Ended) return;
    std::exception_ptr failure;
    try {
        travel_.TravelTick();
        tickFailing_ = false;
        return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Said once, not a thousand times a second, until a tick succeeds again.
    if (std::exchange(tickFailing_, true)) {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            logIgnored(lcWindow(), QStringLiteral("A tick failed again, said already"));
        }
        return;
    }
    // Its message holds the ticks, and a close, until it is answered.
    tickTelling_ = true;
    tellFailure(failure);
    tickTelling_ = false;
    settle(true);
}

bool Form1::guarded(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (...) {
        tellFailure(std::current_exception());
    }
    return false;
}

void Form1::tellFailure(std::exception_ptr failure) {
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const RuntimeError& error) {
        tell(Message::about(QString(), error));
    } catch (const std::exception& error) {
        tell({tr("思いがけない問題が起きました。"), QString::fromLocal8Bit(error.what()),
              RuntimeError::Kind::Other});
    } catch (...) {
        tell({tr("思いがけない問題が起きました。"), QString(), RuntimeError::Kind::Other});
    }
}

bool Form1::journeyBusy() const { return travel_.busy() || pressing_ || startingUp_; }

bool Form1::ticksHeld() const { return travel_.busy() || pressing_ || tickTelling_; }

void Form1::settle(bool closeNow) {
    const bool busy = journeyBusy();
    if (Command1->isEnabled() == busy) {
        // Disabled, the button would pass the focus on to the next control (a picker, its text
        // selected). The focus rests nowhere meanwhile and comes back to the button after the
        // press, so that the keyboard finds it where it pressed it.
        if (busy) {
            refocusCommand1_ = focusWidget() == Command1;
            if (refocusCommand1_) Command1->clearFocus();
        }
        Command1->setEnabled(!busy);
        if (!busy && std::exchange(refocusCommand1_, false)) Command1->setFocus();
    }
    if (!closeQueued_ || busy || tickTelling_) return;
    if (closeNow) {
        guarded([this] { CloseProgram(); });
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (closeQueued_ && !journeyBusy() && !tickTelling_) guarded([this] { CloseProgram(); });
    });
}

void Form1::Load() {
    const bool store = haveSettingsStore();
    if (store) step("placing the window", [this] { LoadWindowPosition(*this); });
    step("reading the clock", [this] { travel_.startAtHome(); });
    if (store) step("taking up the saved journey", [this] { takeUpSavedJourney(); });
    step("filling in the year",
         [this] { Combo1->setEditText(FormatValue(GetNow(), QStringLiteral("YYYY"))); });
    step("filling in the month",
         [this] { Combo2->setEditText(FormatValue(GetNow(), QStringLiteral("MM"))); });
    step("filling in the day",
         [this] { Combo3->setEditText(FormatValue(GetNow(), QStringLiteral("DD"))); });
    step("filling in the hour",
         [this] { Combo4->setEditText(FormatValue(GetNow(), QStringLiteral("HH"))); });
    step("filling in the minute", [this] {
        Combo5->setEditText(
            FormatValue(static_cast<long long>(MinuteOf(GetTimeOfDay())), QStringLiteral("#0")));
    });
    const struct {
        QComboBox* combo;
        int first, last;
    } lists[] = {
        {Combo1, 1990, 2010}, {Combo2, 1, 12}, {Combo3, 1, 31}, {Combo4, 0, 23}, {Combo5, 0, 59}};
    for (const auto& list : lists)
        for (int n = list.first; n <= list.last; ++n)
            step("filling a list", [&] { appendItem(list.combo, n); });
}

void Form1::takeUpSavedJourney() {
    const RecordReading reading = readJourneyRecord(&journeys_);
    switch (reading.finding) {
        case RecordReading::Finding::None:
            return;
        case RecordReading::Finding::Away:
            // The last run died while the clock was away: the window opens away (taking the
            // journey up sets nothing, and waits for nothing).
            runWithoutWaiting(journey_.recover(reading), "taking up the saved journey");
            return;
        default:
            // The rest waits for the window to show: it may call the time service.
            startupNotices_.push_back({Message(), reading});
    }
}

QStringList Form1::startupMessages() const {
    QStringList texts;
    for (const StartupNotice& notice : startupNotices_) texts << notice.message.text;
    return texts;
}

Task<void> Form1::tellStartupNotices() {
    while (startupNoticesTold_ < startupNotices_.size()) {
        const size_t told = startupNoticesTold_++;
        const std::optional<RecordReading> reading =
            std::exchange(startupNotices_[told].recover, std::nullopt);
        if (reading) {
            const JourneyService::Recovered recovered = co_await journey_.recover(*reading);
            startupNotices_[told].message = recovered.message;
        }
        tell(startupNotices_[told].message);
    }
}

void Form1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (state_ != State::Starting) return;
    state_ = State::Open;
    if (startupNoticesTold_ == startupNotices_.size()) return;
    // From the first show until the notices are told, the window is busy with the record:
    // Command1 is disabled and a close waits.
    startingUp_ = true;
    settle(false);
    QTimer::singleShot(0, this, [this] {
        start(tellStartupNotices(), [this](std::exception_ptr failure) {
            tellFailure(failure);
            startingUp_ = false;
            settle(true);
        });
    });
}

void Form1::setVisible(bool visible) {
    if (visible && !isVisible()) {
        // The native window exists from here on; the window manager reads its hints when it
        // is mapped, in QWidget::setVisible.
        create();
        markFrameForX11(windowHandle());
        if (keepSavedPlace_) windowHandle()->installEventFilter(this);
        QWidget::setVisible(true);
        // Some window managers give the focus on their own only to windows with a taskbar
        // button: a window that opens asks for it.
        activateWindow();
        return;
    }
    QWidget::setVisible(visible);
}

void Form1::bringToFront() {
    if (state_ == State::Ended) return;
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    // Whatever changed the window's state meanwhile, it still has no taskbar button.
    markFrameForX11(windowHandle());
    raise();
    activateWindow();
}

bool Form1::CloseProgram() {
    switch (state_) {
        case State::Ended:
            return true;
        case State::Closing:
            return false;
        case State::Starting:
        case State::Open:
            break;
    }
    if (journeyBusy() || tickTelling_) {
        // A close request (the close box, a signal, the session) while a press shows its
        // dialog or waits on the clock: the press finishes first, then the close runs.
        closeQueued_ = true;
        return false;
    }
    closeQueued_ = false;
    beforeClose_ = std::exchange(state_, State::Closing);
    start(closeProgram(), [this](std::exception_ptr failure) {
        if (failure && state_ == State::Closing) state_ = beforeClose_;
        tellFailure(failure);
        settle(true);
    });
    return state_ == State::Ended;
}

Task<void> Form1::closeProgram() {
    // Closed before it was ever shown: what start-up had to do and say is done first.
    if (beforeClose_ == State::Starting) co_await tellStartupNotices();
    if (journey_.state() != JourneyState::Home) {
        const bool home = co_await bringClockHomeAtClose();
        if (!home) {
            state_ = beforeClose_;
            co_return;
        }
    }
    if (!haveSettingsStore()) {
        tell({tr("設定を保存する場所（ホームフォルダー）が見つからないため、ウィンドウの位置は"
                 "保存しませんでした。次回は今の位置には開きません。"),
              QStringLiteral(
                  "HOME and XDG_CONFIG_HOME are not set and the password database names no "
                  "home folder"),
              RuntimeError::Kind::Store});
    } else {
        try {
            SaveWindowPosition(*this);
        } catch (const RuntimeError& error) {
            tell(Message::about(
                tr("ウィンドウの位置を保存できませんでした。次回は今の位置には開きません。"),
                error));
        }
    }
    EndProgram();
}

void Form1::EndProgram() {
    state_ = State::Ended;
    closeQueued_ = false;
    Timer1->stop();
    hide();
    Q_EMIT programEnded();
}

Task<bool> Form1::bringClockHomeAtClose() {
    // With nobody to answer, a restore refused before the signal is tried once more, one
    // refused after it is not: the clock then stays and the journey record with it.
    bool triedUnattended = false;
    for (;;) {
        closeRefusals_.clear();
        triedUnattended = triedUnattended || unattended_;
        co_await journey_.restore();
        if (journey_.state() == JourneyState::Home) break;
        Message message{tr("時計を元に戻せませんでした。"), QString(), RuntimeError::Kind::Other};
        if (!closeRefusals_.empty()) {
            const auto& [what, error] = closeRefusals_.back();
            message = Message::about(what, error);
        }
        auto choice = MessagePresenter::CloseChoice::StayOpen;
        if (!unattended_) choice = presenter_->askRestoreRefusedAtClose(message);
        if (unattended_) {
            // A signal came, perhaps while the question was open.
            if (!triedUnattended) continue;
            message.text +=
                u'\n' + tr("時計は変更したまま終了します。次に起動したときに元に戻せます。");
            tell(message);
            // Said already; the record stays for the next start.
            closeRefusals_.clear();
            break;
        }
        if (choice == MessagePresenter::CloseChoice::QuitLeavingClock) {
            // What goes wrong from here (dropping a record that cannot bring the clock home)
            // is said below.
            closeRefusals_.clear();
            co_await travel_.leaveClockAway();
            break;
        }
        if (choice == MessagePresenter::CloseChoice::StayOpen) {
            closeRefusals_.clear();
            co_return false;
        }
    }
    if (!closeRefusals_.empty()) {
        // Something after the restore, or after leaving the clock, failed: say so before
        // ending, each thing once.
        QStringList lines, details;
        for (const auto& [what, error] : closeRefusals_) {
            for (const QString& line : {what, error.message()})
                if (!line.isEmpty() && !lines.contains(line)) lines << line;
            if (!error.details().isEmpty() && !details.contains(error.details()))
                details << error.details();
        }
        tell({lines.join(u'\n'), details.join(u'\n'), closeRefusals_.front().second.kind()});
    }
    closeRefusals_.clear();
    co_return true;
}

void Form1::endOnSignal(int) {
    if (state_ == State::Ended) return;
    unattended_ = true;
    // A press waiting on timedated (an authentication dialog, for minutes perhaps) gives up
    // soon: it counts as not answered in time, the call stays watched, and the close runs.
    clock().giveUpWaitsAfter(Timedated::kUnattendedWaitMs);
    // A message open now would hold the close until somebody answers it; nobody may be there.
    closeOpenMessages();
    guarded([this] { CloseProgram(); });
}

void Form1::tell(const Message& message) {
    if (unattended_ || state_ == State::Ended)
        writeMessageToStderr(message.text, message.details);
    else
        presenter_->inform(message);
}

void Form1::closeEvent(QCloseEvent* event) {
    bool closed = state_ == State::Ended;
    if (!closed) guarded([&] { closed = CloseProgram(); });
    if (closed)
        event->accept();
    else
        event->ignore();
}

std::array<QComboBox*, 5> Form1::pickers() const {
    return {Combo1, Combo2, Combo3, Combo4, Combo5};
}

Moment Form1::pickedMoment() const {
    std::array<QString, 5> texts;
    const std::array<QComboBox*, 5> combos = pickers();
    for (size_t i = 0; i < combos.size(); ++i) texts[i] = combos[i]->currentText();
    return Moment::fromFields(texts);
}

void Form1::showJourney(bool away) {
    for (QComboBox* combo : pickers()) combo->setEnabled(!away);
    setTextColor(Label11, QColor(PaletteColor(away ? 12 : 15)));
    // A screen reader does not see the red: the clock's description says that it is away.
    Label11->setAccessibleDescription(
        away ? tr("コンピューターの時計の日時です。時計は変更中で、本当の日時ではありません（赤で"
                  "表示しています）。")
             : tr("コンピューターの時計の日時です。時計を変更している間は赤で表示します。"));
    Command1->setText(away ? tr("元に戻す") : tr("変更"));
}

void Form1::showHome() { showJourney(false); }

void Form1::showAway() { showJourney(true); }

void Form1::setEstimateCaption(const QString& text) { Label4->setText(text); }

void Form1::setClockCaption(const QString& text) {
    // The estimate above shows the last tick's estimate, so at home it takes the clock's new
    // second one tick after the clock. The clock's text is set now and painted on the next
    // tick (a millisecond later), with the estimate's: one repaint a second instead of two a
    // tick apart. Every tick releases it first, a dropped one too.
    if (!clockPaintHeld_ && Label11->text() != text) {
        Label11->setAttribute(Qt::WA_UpdatesDisabled);
        clockPaintHeld_ = true;
    }
    Label11->setText(text);
}

void Form1::releaseClockPaint() {
    if (!std::exchange(clockPaintHeld_, false)) return;
    // Paints the label with whatever else changes in this tick, as its new text would have.
    Label11->setAttribute(Qt::WA_UpdatesDisabled, false);
    Label11->update(Label11->contentsRect());
}

void Form1::reportRefusal(const QString& what, const RuntimeError& error) {
    if (state_ == State::Closing) {
        closeRefusals_.emplace_back(what, error);
        return;
    }
    tell(Message::about(what, error));
}

bool Form1::placeKnown() const {
    // A native Wayland client is not told where its window is; a window that the window system
    // placed instead of an off-screen saved place is not where the user would have it.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")) &&
           !keepSavedPlace_;
}

float Form1::leftTwips() const { return float(x()) * kTwipsPerPixel; }

float Form1::topTwips() const { return float(y()) * kTwipsPerPixel; }

int Form1::pixelsFromTwips(float twips) {
    // X11 window coordinates are 16-bit; a value beyond them is not a place.
    const double px = std::round(double(twips) / kTwipsPerPixel);
    if (!std::isfinite(px) || px < -32768 || px > 32767)
        throw RuntimeError(RuntimeError::Kind::InvalidText,
                           tr("ウィンドウをこの位置に置けません。"));
    return int(px);
}

void Form1::takeSavedPlace() {
    if (isVisible()) {
        // Already on the screen: an edge moves it along its own axis.
        move(savedLeft_.value_or(x()), savedTop_.value_or(y()));
        savedLeft_.reset();
        savedTop_.reset();
        return;
    }
    if (!savedLeft_ || !savedTop_) return;
    const QRect place(*savedLeft_, *savedTop_, width(), height());
    const QList<QScreen*> screens = QGuiApplication::screens();
    const bool onAScreen = std::any_of(screens.begin(), screens.end(), [&](const QScreen* screen) {
        return screen->geometry().intersects(place);
    });
    if (onAScreen)
        move(place.topLeft());
    else
        keepSavedPlace_ = true;
    savedLeft_.reset();
    savedTop_.reset();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    // Where the window is when it first shows on the screen is the window system's place.
    if (event->type() == QEvent::Expose && watched == windowHandle() && keepSavedPlace_ &&
        !systemPlace_ && windowHandle()->isExposed())
        systemPlace_ = pos();
    return QWidget::eventFilter(watched, event);
}

void Form1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A move after that is the user's: from then on the close saves the place.
    if (keepSavedPlace_ && systemPlace_ && pos() != *systemPlace_) keepSavedPlace_ = false;
}

void Form1::setLeftTwips(float twips) {
    savedLeft_ = pixelsFromTwips(twips);
    takeSavedPlace();
}

void Form1::setTopTwips(float twips) {
    savedTop_ = pixelsFromTwips(twips);
    takeSavedPlace();
}

}  // namespace jikuvane
