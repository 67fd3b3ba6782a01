#pragma once

#include "settings/journey.h"
#include "settings/position.h"
#include "travel/controller.h"
#include "window/layout.h"
#include "window/messages.h"

#include <QWidget>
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
    bool ended() const { return ended_; }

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

    // Restores a clock that is away, saves the place and ends the program. Returns false only
    // when the user chose to keep the window open after a refused restore.
    bool CloseProgram();

    // A signal or the end of the session: nobody may be at the screen to answer. Open message
    // boxes close, every later message goes to stderr, and the close runs as CloseProgram does
    // (after the press under way, if one is).
    void endOnSignal(int signal);

    // Brings the window to the front (a second start of the program asks for it).
    void bringToFront();

    // Marks the frame (no taskbar button, close box only) before each time it is mapped.
    void setVisible(bool visible) override;

    // What start-up has to tell the user (a journey record it could not take up); shown once
    // the window is on the screen.
    const QStringList& startupMessages() const { return startupMessages_; }

    // TravelControls
    QString pickerText(Picker picker) const override;
    void setPickerEnabled(Picker picker, bool enabled) override;
    void setClockColor(const QColor& color) override;
    void setTravelCaption(const QString& caption) override;
    void setEstimateCaption(const QString& text) override;
    void setClockCaption(const QString& text) override;
    void reportRefusal(const QString& what, const RuntimeError& error) override;

    // WindowPlace: the outer left and top edge in twips.
    float leftTwips() const override;
    float topTwips() const override;
    void setLeftTwips(float twips) override;
    void setTopTwips(float twips) override;
    bool placeKnown() const override;

protected:
    void closeEvent(QCloseEvent* event) override;  // Unload
    void showEvent(QShowEvent* event) override;

private:
    // From the layout table, bottom of the stacking order first.
    void createControls();
    QLabel* createControl(QLabel* Form1::*, const FormControl& control);
    QComboBox* createControl(QComboBox* Form1::*, const FormControl& control);
    QPushButton* createControl(QPushButton* Form1::*, const FormControl& control);
    QTimer* createControl(QTimer* Form1::*, const FormControl& control);
    void setKeyboardOrder();
    void connectEvents();
    // The handled events of the controls.
    void onCommand1Click();  // TravelPress
    void onCommand2Click();  // CloseProgram
    void onTimer1Tick();     // TravelTick
    void Load();
    void takeUpSavedJourney();
    QComboBox* picker(Picker which) const;
    QPoint defaultPlace() const;
    static int pixelsFromTwips(float twips);
    // Shows a message, or with nobody to answer writes it to stderr.
    void tell(const QString& text, const QString& details);

    TravelController travel_{*this};
    SettingsJourneyStore journeys_;
    std::unique_ptr<MessagePresenter> presenter_;
    QStringList startupMessages_;
    bool shown_ = false;
    // Refusals met while closing, shown by the close dialog instead of each on its own.
    std::vector<std::pair<QString, RuntimeError>> closeRefusals_;
    bool closing_ = false;
    bool pressing_ = false;
    // A close asked for while a press was under way (its dialog, or its wait on the clock).
    bool closeAfterPress_ = false;
    bool unattended_ = false;
    bool ended_ = false;
};

}  // namespace jikuvane
