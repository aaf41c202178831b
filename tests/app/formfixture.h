#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "fakecounter.h"
#include "mainwindow.h"
#include "manualclock.h"
#include "recordingport.h"
#include "rotationcontroller.h"
#include "scopedenvironment.h"
#include "sentframes.h"

// A message as the user would have seen it, and whether a rotation timer was
// armed behind it (which would let a handler run inside another).
struct ShownMessage {
    QString text;
    Messages::Icon icon;
    bool timerArmed;
};

class RecordedMessages : public Messages {
public:
    RecordedMessages(std::vector<ShownMessage>& log, std::function<bool()> timerArmed)
        : m_log(log), m_timerArmed(std::move(timerArmed)) {}
    void show(QWidget*, const QString& text, Icon icon) override {
        m_log.push_back({text, icon, m_timerArmed()});
    }

private:
    std::vector<ShownMessage>& m_log;
    std::function<bool()> m_timerArmed;
};

// Form1 on a recording port and a fast-stepping counter (a send costs a few
// thousand reads), with two ports present and every message recorded.
class FormFixture : public testing::Test {
protected:
    fakes::FakeCounter counter{0, 50};
    fakes::RecordingPort port{counter};
    std::vector<ShownMessage> messages;
    // The port list the window shows in its tooltips, handed in so that /sys is
    // never read. These device names are only displayed: the engine below
    // drives the recording port, and nothing here opens a device.
    std::vector<tolvar::PortInfo> ports = {{1, "/dev/ttyS0", ""},
                                           {2, "/dev/ttyUSB0", "FT232R USB UART"}};
    std::unique_ptr<MainWindow> form;
    // Configuration folders of the test's own, never the user's or the
    // system's: XDG_CONFIG_HOME and XDG_CONFIG_DIRS point at them, and HOME
    // too, so that a lookup that wrongly prefers HOME still lands here.
    std::filesystem::path configFolder;
    std::filesystem::path systemFolder;
    std::filesystem::path settingsPath;  // the user's file
    std::filesystem::path defaultsPath;  // the system's
    std::optional<ScopedEnvironment> configHome;
    std::optional<ScopedEnvironment> configDirs;
    std::optional<ScopedEnvironment> homeVariable;
    // The bus the window offers its rotation on; none unless a test asks.
    std::optional<QDBusConnection> bus;
    // The rotation's alarms and the time the window shows; Qt's timers and
    // the wall clock when a test sets realClock and makes the form anew.
    fakes::ManualClock clock;
    bool realClock = false;

    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '-';
        configFolder = std::filesystem::path(testing::TempDir()) / ("config-" + name);
        systemFolder = std::filesystem::path(testing::TempDir()) / ("system-" + name);
        std::filesystem::remove_all(configFolder);
        std::filesystem::remove_all(systemFolder);
        settingsPath = configFolder / "rotavue" / "stngs.dat";
        defaultsPath = systemFolder / "rotavue" / "stngs.dat";
        configHome.emplace("XDG_CONFIG_HOME", configFolder.c_str());
        configDirs.emplace("XDG_CONFIG_DIRS", systemFolder.c_str());
        homeVariable.emplace("HOME", configFolder.c_str());
        createForm();
        // Without a settings file every start reports it missing; the settings
        // tests look at that message, the others start from a clean slate.
        messages.clear();
    }

    void TearDown() override {
        form.reset();
        std::error_code ignored;
        // A test may have taken the write permission away to make saving fail.
        std::filesystem::permissions(settingsPath.parent_path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(configFolder, ignored);
        std::filesystem::remove_all(systemFolder, ignored);
    }

    void createForm() {
        MainWindowServices services;
        services.engine = std::make_unique<tolvar::controlcm>(port, counter);
        services.listPorts = [this] { return ports; };
        services.messages =
            std::make_unique<RecordedMessages>(messages, [this] { return timersArmed(); });
        services.bus = bus;
        services.clock = realClock ? nullptr : &clock;
        form = std::make_unique<MainWindow>(std::move(services));
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    template <typename T>
    T* child(const QString& name) {
        T* widget = form->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QLineEdit* box(const char* name) { return child<QLineEdit>(name); }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }
    QRadioButton* option(int index) {
        return child<QRadioButton>(QStringLiteral("optCom(%1)").arg(index));
    }
    bool timersArmed() { return clock.isActive("Timer1") || clock.isActive("Timer3"); }
    // Lets the transmitter's thread finish what it was handed.
    bool settle() { return fakes::settle(form->transmitter()); }
    // The rotation's steps, now: the alarm rings, and what it sends goes out.
    void switchOff() {
        EXPECT_TRUE(clock.ring("Timer1")) << "no switch-off is due";
        EXPECT_TRUE(settle());
    }
    void switchOn() {
        EXPECT_TRUE(clock.ring("Timer3")) << "no switch-on is due";
        EXPECT_TRUE(settle());
    }

    void fill(const QString& seconds, const QString& house, const QString& start,
              const QString& end) {
        box("txtInterval")->setText(seconds);
        box("txtHouseCode")->setText(house);
        box("txtStart")->setText(start);
        box("txtEnd")->setText(end);
    }
    void choosePort(int index) { option(index)->click(); }
    void begin() {
        button("cmdStart")->click();
        EXPECT_TRUE(settle());
    }
    std::vector<std::string> commands() { return fakes::commandsSent(port); }

    // Buttons as "Begin Stop Exit", a letter each: E enabled, - disabled.
    std::string buttonStates() {
        std::string states;
        for (const char* name : {"cmdStart", "cmdStop", "cmdExit"})
            states += button(name)->isEnabled() ? 'E' : '-';
        return states;
    }
};
