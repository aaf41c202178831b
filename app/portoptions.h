#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <vector>

#include "settingsfile.h"
#include "tolvar/portlist.h"

class QButtonGroup;
class QRadioButton;

// The Com Port options: the one chosen, and the serial device each stands
// for, which its tool tip names as it is when the tip shows (adapters come
// and go).
class PortOptions : public QObject {
    Q_OBJECT

public:
    using PortLister = std::function<std::vector<tolvar::PortInfo>()>;

    PortOptions(const std::array<QRadioButton*, kPortOptions>& options, PortLister listPorts,
                QObject* parent);

    // Checks the option of port `number` (1 to kPortOptions) as a click would.
    void choose(int number);
    // The device port `number` stands for now; "" when the computer has none.
    QString device(int number) const;

signals:
    // An option was clicked or chosen: port `number`, from 1.
    void chosen(int number);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshToolTips();

    std::array<QRadioButton*, kPortOptions> m_options;
    PortLister m_listPorts;
    QButtonGroup* m_group;
};
