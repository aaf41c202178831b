#pragma once

#include <QDBusConnection>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "beginchecks.h"
#include "formcontrols.h"
#include "formsettings.h"
#include "messages.h"
#include "rotationbusobject.h"
#include "rotationcontroller.h"
#include "rotationstack.h"
#include "tolvar/controlcm.h"
#include "tolvar/portlist.h"
#include "transmitter.h"

class PortOptions;
class QLineEdit;

// What the main window uses from the outside world; anything left empty gets
// the real thing. Tests hand in an engine on a fake port, a fixed port list
// and recorded messages.
struct MainWindowServices {
    std::unique_ptr<tolvar::controlcm> engine;
    std::function<std::vector<tolvar::PortInfo>()> listPorts;
    std::unique_ptr<Messages> messages;
    // One stngs.dat for reading and writing; empty: the XDG lookup (the user's
    // configuration folder, then the system's defaults).
    std::filesystem::path settingsPath;
    // Where to offer the rotation to rotavuectl and scripts; none: nowhere.
    // The program gives the session bus; the window works as before when the
    // bus is missing or another rotation holds the name.
    std::optional<QDBusConnection> bus;
    // The rotation's alarms and the time the status line shows; none: Qt's
    // timers and the wall clock.
    AlarmClock* clock = nullptr;
};

// Form1: port, seconds, house and unit range, and the Begin, Stop and Exit
// buttons that run the camera rotation.
class MainWindow : public QWidget, private RotationFrontEnd {
    Q_OBJECT

public:
    explicit MainWindow(MainWindowServices services = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    RotationController& rotation() { return *m_rotation; }
    Transmitter& transmitter() { return *m_transmitter; }
    // Whether the rotation is on the bus (the name was free).
    bool onBus() const { return m_onBus; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void portChosen(int number);
    void cmdStart_Click();
    void cmdStop_Click();
    void rotationFailed(int number, const QString& description);
    void rotationChanged(const RotationSnapshot& now);

private:
    // What the controls do, and how the rotation hears of the boxes.
    void connectControls();
    // How Begin reports a refusal: in a message box with the focus on the
    // entry to correct, or only to its caller (a Start over the bus).
    enum class Refusals { Shown, Returned };
    // Begin, from the button or the bus. Returns "" or why it refused; from
    // the bus, `done` hears once the port has opened or failed to.
    Refusal beginRotation(Refusals refusals, std::function<void(const Refusal&)> done = {});
    // RotationFrontEnd: the bus's Start and Stop act as Begin and Stop.
    void start(std::function<void(const Refusal& why)> done) override;
    void stop() override;
    // Checks the house and unit codes; sets blnError when one is refused.
    std::optional<BeginRefusal> ValidateUnits();
    // The entry a refusal puts the focus on.
    QLineEdit* boxFor(BeginField field) const;
    // Shows why an entry is refused and puts the focus on it.
    void refuse(const QString& message, QLineEdit* box);
    void showStopped();

    // The engine outlives the transmitter, whose thread drives it, and the
    // transmitter the rotation.
    std::unique_ptr<tolvar::controlcm> ctrEngine;
    std::unique_ptr<RotationStack> m_stack;
    Transmitter* m_transmitter = nullptr;
    RotationController* m_rotation = nullptr;
    std::unique_ptr<Messages> m_messages;
    FormControls m_form;
    PortOptions* m_ports = nullptr;
    FormSettings m_settings;
    RotationBusObject* m_busObject = nullptr;
    bool m_onBus = false;
    RotationController::State m_shownState = RotationController::State::Stopped;
    bool m_centred = false;
    bool blnError = false;
};
