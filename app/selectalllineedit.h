#pragma once

#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>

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
        m_selectOnPress = event->reason() == Qt::MouseFocusReason;
    }
    void focusOutEvent(QFocusEvent* event) override {
        m_selectOnPress = false;
        QLineEdit::focusOutEvent(event);
    }
    // A click gives the focus before the press arrives, and the press then
    // puts the cursor where it was clicked. Only the press that brought the
    // focus selects again; later clicks place the cursor as usual.
    void mousePressEvent(QMouseEvent* event) override {
        QLineEdit::mousePressEvent(event);
        if (m_selectOnPress) selectAll();
        m_selectOnPress = false;
    }

private:
    bool m_selectOnPress = false;
};
