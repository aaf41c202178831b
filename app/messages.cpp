/*
 * Blocks the caller on a modal box and composes the text for numbered errors.
 */
#include "messages.h"

#include <QMessageBox>

void ModalMessages::show(QWidget* parent, const QString& text, Icon icon) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("rotavue"));
    box.setText(text);
    box.setIcon(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    // Runs a nested event loop, so timers still fire while the box is open.
    box.exec();
}

QString errorMessage(int number, const QString& description) {
    return QStringLiteral("Error %1 has occured.\r\n%2").arg(number).arg(description);
}
