#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "messages.h"
#include "settingsstore.h"
#include "tolvar/controlcm.h"
#include "tolvar/portlist.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class RotationController;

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
};

// Form1: port, seconds, house and unit range, and the Begin, Stop and Exit
// buttons that run the camera rotation.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(MainWindowServices services = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    RotationController& rotation() { return *m_rotation; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void optCom_Click(int index);
    void cmdStart_Click();
    void cmdStop_Click();
    void rotationFailed(int number, const QString& description);

private:
    void buildControls();
    void refreshPortToolTips();
    // Checks the house and unit codes; sets blnError (after its message) when one is refused.
    void ValidateUnits();
    std::optional<int> intervalMs();
    // Shows why an entry is refused and puts the focus on it.
    void refuse(const QString& message, QLineEdit* box);
    void showStopped();
    void loadSettings();
    void SaveSettings();

    std::unique_ptr<tolvar::controlcm> ctrEngine;
    std::function<std::vector<tolvar::PortInfo>()> m_listPorts;
    std::unique_ptr<Messages> m_messages;
    SettingsStore m_settings;
    RotationController* m_rotation = nullptr;
    bool m_centred = false;
    bool blnError = false;

    QButtonGroup* m_portGroup = nullptr;
    std::array<QRadioButton*, kPortOptions> optCom{};
    QLineEdit* txtInterval = nullptr;
    QLineEdit* txtHouseCode = nullptr;
    QLineEdit* txtStart = nullptr;
    QLineEdit* txtEnd = nullptr;
    QPushButton* cmdStart = nullptr;
    QPushButton* cmdStop = nullptr;
    QPushButton* cmdExit = nullptr;
};
