#pragma once

#include <QString>

class QWidget;

// Where the application's messages go. The program shows modal boxes; tests
// record the texts instead of waiting for someone to press OK.
class Messages {
public:
    enum class Icon { None, Warning };
    virtual ~Messages() = default;
    // Returns once the user has acknowledged the message.
    virtual void show(QWidget* parent, const QString& text, Icon icon) = 0;
};

// A modal box titled "rotavue" with an OK button.
class ModalMessages final : public Messages {
public:
    void show(QWidget* parent, const QString& text, Icon icon) override;
};

// "Error N has occured." and the description on the next line: the form every
// failure the program did not expect is reported in.
QString errorMessage(int number, const QString& description);
