#pragma once

#include "platform/settingsstore.h"
#include "platform/task.h"
#include "settings/journey.h"
#include "settings/position.h"
#include "travel/controller.h"
#include "travel/journey.h"
#include "window/layout.h"
#include "window/messages.h"

#include <QWidget>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace jikuvane {

// The one window: pickers for the moment, the change button, the two live displays.
class Form1 : public QWidget, public TravelControls, public WindowPlace {
    Q_OBJECT

  public:
    // `presenter` shows the window's dialogs; null means message boxes.
    explicit Form1(std::unique_ptr<MessagePresenter> presenter = nullptr);
    ~Form1() override;

    TravelController& travel() { return travel_; }
    bool ended() const { return state_ == State::Ended; }
    // A close is under way, or waits for the work under way to end.
    bool closing() const { return state_ == State::Closing || closeQueued_; }

    // The controls, under their names.
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;
    QComboBox* Combo3 = nullptr;
    QComboBox* Combo4 = nullptr;
    QComboBox* Combo5 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QTimer* Timer1 = nullptr;

    // Restores a clock that is away, saves the place and ends the program. The close runs on
    // while the restore waits on the clock; while a change or restore (or start-up's work) is
    // under way it waits for that to end first. True when the program has ended on return;
    // false while the close still runs or waits, or when the user chose to keep the window open
    // after a refused restore.
    bool CloseProgram();

    // A signal or the end of the session: nobody may be at the screen to answer. Open message
    // boxes close, every later message goes to stderr, waits on the clock give up soon, and the
    // close runs as CloseProgram does (after the change or restore under way, if one is).
    void endOnSignal(int signal);

    // Brings the window to the front (a second start of the program asks for it).
    void bringToFront();

    // Marks the frame (no taskbar button, close box only) before each time it is mapped.
    void setVisible(bool visible) override;

    // What start-up has to tell the user (a journey record it could not take up); shown once
    // the window is on the screen, when the work that waits for them is done.
    QStringList startupMessages() const;

    // TravelControls: the moment is read from the five pickers at the press, checked here.
    Moment pickedMoment() const override;
    void showHome() override;
    void showAway() override;
    void setEstimateCaption(const QString& text) override;
    void setClockCaption(const QString& text) override;
    void reportRefusal(const QString& what, const RuntimeError& error) override;

    // WindowPlace: the outer left and top edge in twips.
    float leftTwips() const override;
    float topTwips() const override;
    void setLeftTwips(float twips) override;
    void setTopTwips(float twips) override;
    bool placeKnown() const override;

  Q_SIGNALS:
    // The close has run to its end: the clock is home (or left away by the user's choice), the
    // place is saved, the timer stopped and the window hidden. Nothing of the window runs any
    // more; its owner ends the program.
    void programEnded();

  protected:
    void closeEvent(QCloseEvent* event) override;  // Unload
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // From the layout table, bottom of the stacking order first.
    void createControls();
    QLabel* createControl(QLabel* Form1::*, const FormControl& control);
    QComboBox* createControl(QComboBox* Form1::*, const FormControl& control);
    QPushButton* createControl(QPushButton* Form1::*, const FormControl& control);
    QTimer* createControl(QTimer* Form1::*, const FormControl& control);
    void setKeyboardOrder();
    // Names and descriptions for screen readers, in the window's language.
    void setAccessibleTexts();
    void connectEvents();
    // The handled events of the controls.
    void onCommand1Click();  // TravelPress
    void onCommand2Click();  // CloseProgram
    void onTimer1Tick();     // TravelTick
    void Load();
    void takeUpSavedJourney();
    // Finishes and tells what start-up has to tell, once the window is on the screen (or as it
    // closes, should it close first).
    Task<void> tellStartupNotices();
    // CloseProgram's work, from the state the window was in.
    Task<void> closeProgram();
    // The first step of a close while away: restores the clock, asking what to do should the
    // restore be refused. False: the user keeps the window open.
    Task<bool> bringClockHomeAtClose();
    // Ends the window at once: the timer stops, the window hides, programEnded() goes out, and
    // nothing of the window runs after it.
    void EndProgram();
    // The five pickers, year first.
    std::array<QComboBox*, 5> pickers() const;
    // The looks of the journey: pickers open or shut, the clock's colour, Command1's caption.
    void showJourney(bool away);
    // Puts a window not yet shown at the saved place once both edges are known, unless that
    // place lies wholly off every screen: then the window system places it.
    void takeSavedPlace();
    static int pixelsFromTwips(float twips);
    // Shows a message, or with nobody to answer writes it to stderr.
    void tell(const Message& message);

    // Runs a handler's work; what it throws is told through the presenter and never reaches
    // Qt's event loop. False when it threw.
    bool guarded(const std::function<void()>& work);
    // Tells what a handler's work threw (null: nothing).
    void tellFailure(std::exception_ptr failure);

    // Work on the journey is under way: a change or a restore (the window's own press, or one
    // that a late answer of the clock started), or start-up's work on a journey record. Command1
    // is disabled meanwhile, and a close waits for it.
    bool journeyBusy() const;
    // No tick runs inside a press (its dialogs and its waits on the clock included), nor while
    // the message of a failed tick is open.
    bool ticksHeld() const;
    // Command1 follows journeyBusy(); a close that waited runs once nothing is under way: at
    // once (`closeNow`, at the end of the window's own work), else from the event loop (the
    // journey's state changed inside the controller's own work).
    void settle(bool closeNow);

    // Where the window is in its life.
    enum class State {
        Starting,  // created, not yet shown; the start-up messages wait for the first show
        Open,
        Closing,  // CloseProgram is under way
        Ended,    // EndProgram has run: nothing runs any more
    };

    TravelController travel_{*this};
    SettingsJourneyStore journeys_;
    // Without a settings store no journey can be recorded, and none begins.
    JourneyService journey_{travel_, haveSettingsStore() ? &journeys_ : nullptr};
    std::unique_ptr<MessagePresenter> presenter_;
    // What start-up has to tell. Work that waits for its message (turning time sync back on,
    // a call to the time service, then dropping the record) finishes it when it is told.
    struct StartupNotice {
        Message message;
        std::optional<RecordReading> recover;  // the record still to act on
    };
    std::vector<StartupNotice> startupNotices_;
    size_t startupNoticesTold_ = 0;
    State state_ = State::Starting;
    // The state a close under way came from, and goes back to should the window stay open.
    State beforeClose_ = State::Starting;
    // The window's press is under way: from the click until its messages are told.
    bool pressing_ = false;
    // Start-up's notices are being finished and told (from the first show).
    bool startingUp_ = false;
    // The message of a failed tick is open.
    bool tickTelling_ = false;
    // Command1 had the focus when it was disabled: it gets it back when it is enabled again.
    bool refocusCommand1_ = false;
    // The saved edges in pixels, until the window takes them (both are needed: a lone edge is
    // no place, and the window system places the window).
    std::optional<int> savedLeft_, savedTop_;
    // The saved place lay off every screen: the window system placed the window, and the close
    // leaves the saved place in the file (the screen may come back) unless the user has moved
    // the window since. `systemPlace_` is where the window system put it.
    bool keepSavedPlace_ = false;
    std::optional<QPoint> systemPlace_;
    // A close asked for while the journey was busy or a tick's message open: it runs when that
    // is over.
    bool closeQueued_ = false;
    // Nobody may be at the screen (a signal, the end of the session): messages go to stderr,
    // and a refused restore at the close is tried once more instead of asking.
    bool unattended_ = false;
    // The last tick failed and said so; later failures are quiet until a tick succeeds.
    bool tickFailing_ = false;
    // The clock's new text waits for the next tick to be painted (see setClockCaption).
    bool clockPaintHeld_ = false;
    void releaseClockPaint();
    // Refusals met while closing, shown by the close dialog instead of each on its own.
    std::vector<std::pair<QString, RuntimeError>> closeRefusals_;
};

}  // namespace jikuvane
