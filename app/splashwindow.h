#pragma once

#include <QFrame>
#include <QTimer>

// frmSplash: shown while the program starts; after 3.5 s its timer says the
// main window may open.
class SplashWindow : public QFrame {
    Q_OBJECT

public:
    static constexpr int kShowMs = 3500;
    explicit SplashWindow(QWidget* parent = nullptr);

    QTimer& timer() { return Timer1; }

signals:
    void timeUp();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTimer Timer1;
};
