#include "window/form1.h"

#include "platform/settingsstore.h"
#include "window/frame.h"
#include "window/layout.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <functional>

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

// Start-up runs every step to its end; a step that fails is skipped without a word.
void step(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
    }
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
    // Without a settings store a journey goes unrecorded.
    travel_.setJourneyStore(haveSettingsStore() ? &journeys_ : nullptr);

    SetEndProgramHandler([this] {
        ended_ = true;
        Timer1->stop();
        hide();
        QCoreApplication::exit(0);
    });

    Load();
}

Form1::~Form1() = default;

void Form1::createControls() {
    const QColor buttonText = palette().color(QPalette::ButtonText);
    QFont buttonFont = QApplication::font();
    buttonFont.setFamilies(japaneseFaces());
    for (const FormControl& control : formControls()) {
        QWidget* widget = nullptr;
        switch (control.kind) {
            case FormControl::Kind::Label: {
                auto* label = new QLabel(control.caption, this);
                label->setFont(controlFont(true));
                label->setAlignment((control.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
                label->setFocusPolicy(Qt::NoFocus);
                // The two live labels change every second. Transparent, each change would
                // repaint the window and every control their boxes touch; filled with the
                // window's own black they look the same and repaint only themselves.
                const QByteArray name(control.name);
                label->setAutoFillBackground(name == "Label4" || name == "Label11");
                setTextColor(label, control.color.isValid() ? control.color : buttonText);
                widget = label;
                break;
            }
            case FormControl::Kind::Picker: {
                auto* combo = new QComboBox(this);
                combo->setEditable(true);
                combo->setInsertPolicy(QComboBox::NoInsert);
                // What the user types is the text, as typed: no completion from the list
                // (which would turn a typed 2 into 2000).
                combo->setCompleter(nullptr);
                combo->setFont(controlFont(false));
                combo->setEditText(control.caption);
                widget = combo;
                break;
            }
            case FormControl::Kind::Button: {
                auto* button = new QPushButton(control.caption, this);
                button->setFont(buttonFont);
                button->setAutoDefault(false);
                button->setDefault(false);
                widget = button;
                break;
            }
            case FormControl::Kind::Timer:
                Timer1 = new QTimer(this);
                Timer1->setObjectName(QString::fromLatin1(control.name));
                Timer1->setTimerType(Qt::PreciseTimer);
                Timer1->setInterval(kTimerIntervalMs);
                continue;
        }
        widget->setObjectName(QString::fromLatin1(control.name));
        widget->setGeometry(pixelGeometry(control));
        widget->setProperty("tabIndex", control.tabIndex);
    }

    const auto find = [this](const char* name) {
        return findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    };
    QLabel** labels[] = {&Label1, &Label2, &Label3, &Label4,  &Label5, &Label6,
                         &Label7, &Label8, &Label9, &Label10, &Label11};
    for (int i = 0; i < 11; ++i)
        *labels[i] = static_cast<QLabel*>(find(QStringLiteral("Label%1").arg(i + 1).toLatin1()));
    QComboBox** combos[] = {&Combo1, &Combo2, &Combo3, &Combo4, &Combo5};
    for (int i = 0; i < 5; ++i)
        *combos[i] = static_cast<QComboBox*>(find(QStringLiteral("Combo%1").arg(i + 1).toLatin1()));
    Command1 = static_cast<QPushButton*>(find("Command1"));
    Command2 = static_cast<QPushButton*>(find("Command2"));

    // Keyboard order: Command1, the five pickers, Command2, and round again.
    setTabOrder(Command1, Combo1);
    setTabOrder(Combo1, Combo2);
    setTabOrder(Combo2, Combo3);
    setTabOrder(Combo3, Combo4);
    setTabOrder(Combo4, Combo5);
    setTabOrder(Combo5, Command2);
    Command1->setFocus();

    // The handled events; nothing else of the controls is wired.
    connect(Command1, &QPushButton::clicked, this, [this] {
        // A dialog of a press runs its own event loop; nothing presses again meanwhile.
        if (pressing_) return;
        pressing_ = true;
        travel_.TravelPress();
        pressing_ = false;
        if (closeAfterPress_) CloseProgram();
    });
    connect(Command2, &QPushButton::clicked, this, [this] { CloseProgram(); });
    connect(Timer1, &QTimer::timeout, this, [this] {
        // A press's dialog runs an event loop of its own, in which the timer fires; a tick
        // never runs inside a press, so those ticks are dropped and the next one after it runs.
        if (!ended_ && !pressing_) travel_.TravelTick();
    });
    // Running from creation; its first tick comes from the event loop, after start-up.
    Timer1->start();
}

void Form1::Load() {
    const bool store = haveSettingsStore();
    if (store) step([this] { LoadWindowLeft(*this); });
    if (store) step([this] { LoadWindowTop(*this); });
    step([this] { travel_.TravelStage = -1; });
    if (store) step([this] { takeUpSavedJourney(); });
    step([this] { Combo1->setEditText(FormatValue(GetNow(), QStringLiteral("YYYY"))); });
    step([this] { Combo2->setEditText(FormatValue(GetNow(), QStringLiteral("MM"))); });
    step([this] { Combo3->setEditText(FormatValue(GetNow(), QStringLiteral("DD"))); });
    step([this] { Combo4->setEditText(FormatValue(GetNow(), QStringLiteral("HH"))); });
    step([this] {
        Combo5->setEditText(FormatValue(static_cast<long long>(MinuteOf(GetTimeOfDay())),
                                        QStringLiteral("#0")));
    });
    const struct {
        QComboBox* combo;
        int first, last;
    } lists[] = {{Combo1, 1990, 2010}, {Combo2, 1, 12}, {Combo3, 1, 31}, {Combo4, 0, 23},
                 {Combo5, 0, 59}};
    for (const auto& list : lists)
        for (int n = list.first; n <= list.last; ++n) step([&] { appendItem(list.combo, n); });
}

void Form1::takeUpSavedJourney() {
    std::optional<JourneyRecord> record;
    try {
        record = journeys_.load();
    } catch (const RuntimeError& error) {
        step([this] { journeys_.remove(); });
        startupMessages_ << error.message();
        return;
    }
    if (!record) return;
    if (!record->bootId.isEmpty() && record->bootId == currentBootId()) {
        // The last run died while the clock was away, or in the middle of a change.
        const QString text = travel_.takeUpJourney(*record);
        if (!text.isEmpty()) startupMessages_ << text;
        return;
    }
    // The machine has restarted since: the elapsed clock of that boot is gone, and with it the
    // way back to the real time.
    QString text = QStringLiteral(
        "前回、時計を変更したままプログラムが終了し、その後コンピューターが再起動されました。"
        "本当の時刻がわからないため、時計を自動では戻せません。"
        "時刻が同期されるまで、時計が正しくない可能性があります。");
    if (record->timeSyncWasOn) {
        try {
            clock().setTimeSyncWasOn(true);
            clock().finishRestore();
            text += QStringLiteral("\n自動時刻合わせを再開しました。");
        } catch (const RuntimeError& error) {
            text += u'\n' + error.message();
        }
    }
    step([this] { journeys_.remove(); });
    startupMessages_ << text;
}

void Form1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    if (!startupMessages_.isEmpty())
        QTimer::singleShot(0, this, [this] {
            for (const QString& text : startupMessages_) {
                if (ended_) return;
                tell(text, QString());
            }
        });
}

void Form1::setVisible(bool visible) {
    if (visible && !isVisible()) {
        // The native window exists from here on; the window manager reads its hints when it
        // is mapped, in QWidget::setVisible.
        create();
        markFrameForX11(windowHandle());
        QWidget::setVisible(true);
        // Some window managers give the focus on their own only to windows with a taskbar
        // button: a window that opens asks for it.
        activateWindow();
        return;
    }
    QWidget::setVisible(visible);
}

void Form1::bringToFront() {
    if (ended_) return;
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    // Whatever changed the window's state meanwhile, it still has no taskbar button.
    markFrameForX11(windowHandle());
    raise();
    activateWindow();
}

bool Form1::CloseProgram() {
    if (ended_) return true;
    if (closing_) return false;
    if (pressing_) {
        // A close request (the close box, a signal, the session) while a press shows its
        // dialog or waits on the clock: the press finishes first, then the close runs.
        closeAfterPress_ = true;
        return false;
    }
    closeAfterPress_ = false;
    closing_ = true;
    if (travel_.TravelStage != -1) {
        // With nobody to answer, a restore refused before the signal is tried once more, one
        // refused after it is not: the clock then stays and the journey record with it.
        bool triedUnattended = false;
        for (;;) {
            closeRefusals_.clear();
            triedUnattended = triedUnattended || unattended_;
            travel_.TravelPress();
            if (travel_.TravelStage == -1) break;
            QString text = QStringLiteral("時計を元に戻せませんでした。");
            QString details;
            if (!closeRefusals_.empty()) {
                const auto& [what, error] = closeRefusals_.back();
                text = what + u'\n' + error.message();
                details = error.details();
            }
            auto choice = MessagePresenter::CloseChoice::StayOpen;
            if (!unattended_) choice = presenter_->askRestoreRefusedAtClose(text, details);
            if (unattended_) {
                // A signal came, perhaps while the question was open.
                if (!triedUnattended) continue;
                tell(text + QStringLiteral("\n時計は変更したまま終了します。次に起動したときに元に戻せます。"),
                     details);
                // Said already; the record stays for the next start.
                closeRefusals_.clear();
                break;
            }
            if (choice == MessagePresenter::CloseChoice::QuitLeavingClock) {
                // What goes wrong from here (dropping a record that cannot bring the clock
                // home) is said below.
                closeRefusals_.clear();
                travel_.leaveClockAway();
                break;
            }
            if (choice == MessagePresenter::CloseChoice::StayOpen) {
                closeRefusals_.clear();
                closing_ = false;
                return false;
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
            tell(lines.join(u'\n'), details.join(u'\n'));
        }
        closeRefusals_.clear();
    }
    if (!haveSettingsStore()) {
        tell(QStringLiteral("設定を保存する場所（ホームフォルダー）が見つからないため、ウィンドウの位置は"
                            "保存しませんでした。次回は今の位置には開きません。"),
             QStringLiteral("HOME and XDG_CONFIG_HOME are not set and the password database names no "
                            "home folder"));
    } else {
        try {
            SaveWindowPosition(*this);
        } catch (const RuntimeError& error) {
            tell(QStringLiteral("ウィンドウの位置を保存できませんでした。次回は今の位置には開きません。\n") +
                     error.message(),
                 error.details());
        }
    }
    EndProgram();
    return true;
}

void Form1::endOnSignal(int) {
    if (ended_) return;
    unattended_ = true;
    // A message open now would hold the close until somebody answers it; nobody may be there.
    closeOpenMessages();
    CloseProgram();
}

void Form1::tell(const QString& text, const QString& details) {
    if (!unattended_ && !ended_) {
        // A close request held back while a press waited on the clock arrives now, before a
        // message box would block the window and Qt would drop the request.
        if (pressing_) QCoreApplication::processEvents();
    }
    if (unattended_ || ended_)
        writeMessageToStderr(text, details);
    else
        presenter_->inform(text, details);
}

void Form1::closeEvent(QCloseEvent* event) {
    if (ended_ || CloseProgram())
        event->accept();
    else
        event->ignore();
}

QComboBox* Form1::picker(Picker which) const {
    QComboBox* const combos[] = {Combo1, Combo2, Combo3, Combo4, Combo5};
    return combos[which];
}

QString Form1::pickerText(Picker which) const { return picker(which)->currentText(); }

void Form1::setPickerEnabled(Picker which, bool enabled) { picker(which)->setEnabled(enabled); }

void Form1::setClockColor(const QColor& color) { setTextColor(Label11, color); }

void Form1::setTravelCaption(const QString& caption) { Command1->setText(caption); }

void Form1::setEstimateCaption(const QString& text) { Label4->setText(text); }

void Form1::setClockCaption(const QString& text) { Label11->setText(text); }

void Form1::reportRefusal(const QString& what, const RuntimeError& error) {
    if (closing_) {
        closeRefusals_.emplace_back(what, error);
        return;
    }
    tell(what + u'\n' + error.message(), error.details());
}

bool Form1::placeKnown() const {
    // A native Wayland client is not told where its window is.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

float Form1::leftTwips() const { return float(x()) * kTwipsPerPixel; }

float Form1::topTwips() const { return float(y()) * kTwipsPerPixel; }

int Form1::pixelsFromTwips(float twips) {
    // X11 window coordinates are 16-bit; a value beyond them is not a place.
    const double px = std::round(double(twips) / kTwipsPerPixel);
    if (!std::isfinite(px) || px < -32768 || px > 32767)
        throw RuntimeError(RuntimeError::Kind::InvalidText,
                           QStringLiteral("ウィンドウをこの位置に置けません。"));
    return int(px);
}

QPoint Form1::defaultPlace() const {
    // Where the window system puts a new window of this size: the middle of the screen.
    if (testAttribute(Qt::WA_Moved) || isVisible()) return pos();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return pos();
    const QRect area = screen->availableGeometry();
    return area.center() - QPoint(width() / 2, height() / 2);
}

void Form1::setLeftTwips(float twips) {
    const int px = pixelsFromTwips(twips);
    move(px, defaultPlace().y());
}

void Form1::setTopTwips(float twips) {
    const int py = pixelsFromTwips(twips);
    move(defaultPlace().x(), py);
}

}  // namespace jikuvane
