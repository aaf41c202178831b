#include "formsettings.h"

#include <QLineEdit>

#include "common/numbers.h"
#include "messages.h"
#include "portoptions.h"
#include "rotationcontroller.h"

void FormSettings::load(const FormControls& form, PortOptions& ports,
                        RotationController& rotation) const {
    // All five fields are read before any is applied; a failure while applying
    // leaves the fields before it applied, as a user would have typed them.
    try {
        const SettingsRecord record = m_store.load();
        if (const int number = savedPortNumber(record)) ports.choose(number);
        form.txtInterval->setText(QString::fromStdString(record.interval));
        // The house box keeps its own text; the next Begin takes the code from it again.
        rotation.setHouseCode(QString::fromStdString(record.houseCode));
        form.txtStart->setText(QString::fromStdString(record.start));
        form.txtEnd->setText(QString::fromStdString(record.end));
    } catch (const SettingsError& e) {
        report(e);
    }
}

void FormSettings::save(const FormControls& form, const RotationController& rotation) const {
    SettingsValues values;
    values.comPort = rotation.port();
    values.interval = common::lenientNumber(form.txtInterval->text().toStdString());
    values.houseCode = rotation.houseCode().toStdString();
    values.start = common::lenientNumber(form.txtStart->text().toStdString());
    values.end = common::lenientNumber(form.txtEnd->text().toStdString());
    try {
        m_store.save(values);
    } catch (const SettingsError& e) {
        // The user's choices are lost unless they hear of it; the old file is intact.
        report(e);
    }
}

void FormSettings::report(const SettingsError& e) const {
    m_messages.show(&m_window, errorMessage(e.number(), QString::fromStdString(e.what())),
                    Messages::Icon::None);
}
