#pragma once

#include <array>

#include "settingsfile.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// The controls of Form1 the window works with, by their designed names.
struct FormControls {
    std::array<QRadioButton*, kPortOptions> optCom{};
    QLineEdit* txtInterval = nullptr;
    QLineEdit* txtHouseCode = nullptr;
    QLineEdit* txtStart = nullptr;
    QLineEdit* txtEnd = nullptr;
    // The status line under the entries.
    QLabel* Label7 = nullptr;
    QPushButton* cmdStart = nullptr;
    QPushButton* cmdStop = nullptr;
    QPushButton* cmdExit = nullptr;
};

// Gives `form` Form1's name, title, icon, font and size, and its controls with
// their designed texts, places and first states, in the designed tab order.
// Connects nothing: what the controls do is the window's.
FormControls buildFormControls(QWidget& form);
