#pragma once

#include "formcontrols.h"
#include "settingsstore.h"

class Messages;
class PortOptions;
class RotationController;
class QWidget;

// stngs.dat and the form: what the last Exit saved is put back at the start,
// and what the form holds is saved at Exit. A file that cannot be read or
// written is reported in a message over `window`, never thrown.
class FormSettings {
public:
    FormSettings(SettingsStore store, Messages& messages, QWidget& window)
        : m_store(std::move(store)), m_messages(messages), m_window(window) {}

    // The port is chosen as a click would choose it, and the boxes are filled
    // as if typed, so the rotation hears of each as it does of the user's.
    void load(const FormControls& form, PortOptions& ports, RotationController& rotation) const;
    void save(const FormControls& form, const RotationController& rotation) const;

private:
    void report(const SettingsError& e) const;

    SettingsStore m_store;
    Messages& m_messages;
    QWidget& m_window;
};
