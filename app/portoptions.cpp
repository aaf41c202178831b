#include "portoptions.h"

#include <QButtonGroup>
#include <QEvent>
#include <QRadioButton>

PortOptions::PortOptions(const std::array<QRadioButton*, kPortOptions>& options,
                         PortLister listPorts, QObject* parent)
    : QObject(parent),
      m_options(options),
      m_listPorts(std::move(listPorts)),
      m_group(new QButtonGroup(this)) {
    for (int i = 0; i < kPortOptions; ++i) {
        QRadioButton* option = m_options[static_cast<std::size_t>(i)];
        option->installEventFilter(this);
        m_group->addButton(option, i);
    }
    connect(m_group, &QButtonGroup::idClicked, this, [this](int index) { emit chosen(index + 1); });
    refreshToolTips();
}

void PortOptions::choose(int number) {
    m_options[static_cast<std::size_t>(number - 1)]->setChecked(true);
    emit chosen(number);
}

QString PortOptions::device(int number) const {
    const auto ports = m_listPorts();
    const auto index = static_cast<std::size_t>(number) - 1;
    return index < ports.size() ? QString::fromStdString(ports[index].device) : QString();
}

void PortOptions::refreshToolTips() {
    const auto ports = m_listPorts();
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        if (i < ports.size()) {
            const auto& p = ports[i];
            QString tip = QString::fromStdString(p.device);
            if (!p.description.empty())
                tip += QStringLiteral(" (%1)").arg(QString::fromStdString(p.description));
            m_options[i]->setToolTip(tip);
        } else {
            m_options[i]->setToolTip(tr("No serial port %1 on this computer").arg(i + 1));
        }
    }
}

bool PortOptions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) refreshToolTips();
    return QObject::eventFilter(watched, event);
}
