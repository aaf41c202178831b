#pragma once

#include <QLineEdit>

// A text box that selects its whole text whenever it gets the focus, so that
// typing replaces the value.
class SelectAllLineEdit : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        selectAll();
    }
};
