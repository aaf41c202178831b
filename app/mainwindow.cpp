#include "mainwindow.h"

#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <cerrno>

#include "beginchecks.h"
#include "common/text.h"
#include "portoptions.h"
#include "statusline.h"
#include "tolvar/controlcm.h"

MainWindow::MainWindow(MainWindowServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ctrEngine(services.engine ? std::move(services.engine)
                                : std::make_unique<tolvar::controlcm>()),
      m_messages(services.messages ? std::move(services.messages)
                                   : std::make_unique<ModalMessages>()),
      m_form(buildFormControls(*this)),
      m_settings(services.settingsPath.empty()
                     ? SettingsStore()
                     : SettingsStore(QFile::decodeName(services.settingsPath.c_str())),
                 *m_messages, *this) {
    AlarmClock& clock = services.clock ? *services.clock : QtAlarmClock::instance();
    m_stack = std::make_unique<RotationStack>(*ctrEngine, clock);
    m_transmitter = &m_stack->transmitter();
    m_rotation = &m_stack->rotation();
    // The window has no dwell or skips of its own: those the bus sets end
    // with the rotation.
    m_rotation->setConfiguredDwell({});
    m_rotation->setConfiguredSkipped({});
    connect(m_rotation, &RotationController::rotationFailed, this, &MainWindow::rotationFailed);
    // A command sent over the bus while stopped opens the port chosen here,
    // by its number, as Begin would.
    m_transmitter->setRequestPort([this](PortChoice& port) {
        if (m_rotation->port() == 0) return tr("Choose a Com Port first.");
        port = PortChoice{m_rotation->port(), {}};
        return QString();
    });
    m_ports = new PortOptions(
        m_form.optCom,
        services.listPorts ? std::move(services.listPorts)
                           : PortOptions::PortLister([] { return tolvar::listSerialPorts(); }),
        this);
    connectControls();
    m_settings.load(m_form, *m_ports, *m_rotation);
    connect(m_rotation, &RotationController::changed, this, &MainWindow::rotationChanged);
    if (services.bus) {
        m_busObject = new RotationBusObject(*m_rotation, *this, this);
        m_onBus = m_busObject->registerOn(*services.bus);
    }
}

MainWindow::~MainWindow() {
    // Before the rotation it serves goes.
    delete m_busObject;
}

void MainWindow::connectControls() {
    connect(m_ports, &PortOptions::chosen, this, &MainWindow::portChosen);
    connect(m_form.cmdStart, &QPushButton::clicked, this, &MainWindow::cmdStart_Click);
    connect(m_form.cmdStop, &QPushButton::clicked, this, &MainWindow::cmdStop_Click);
    connect(m_form.cmdExit, &QPushButton::clicked, this, &QWidget::close);

    m_rotation->setUnitTexts(m_form.txtStart->text(), m_form.txtEnd->text());
    // The rotation reads the unit boxes at every step, as they stand then.
    for (QLineEdit* box : {m_form.txtStart, m_form.txtEnd}) {
        connect(box, &QLineEdit::textChanged, this, [this] {
            m_rotation->setUnitTexts(m_form.txtStart->text(), m_form.txtEnd->text());
        });
    }
    // The seconds the next Begin takes, for the bus to show before it; a
    // running rotation keeps those it began with.
    connect(m_form.txtInterval, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (const auto interval = intervalMs(text)) m_rotation->setInterval(*interval);
    });
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Begin is the default button, but outside a QDialog nothing routes Enter
    // to it. Text boxes and option buttons pass Enter on to here.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier) {
        if (m_form.cmdStart->isEnabled()) m_form.cmdStart->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_centred) return;
    m_centred = true;
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void MainWindow::portChosen(int number) {
    m_rotation->setPort(static_cast<std::int16_t>(number));
    m_form.cmdStart->setEnabled(true);
}

void MainWindow::refuse(const QString& message, QLineEdit* box) {
    m_messages->show(this, message, Messages::Icon::None);
    box->setFocus();
}

std::optional<BeginRefusal> MainWindow::ValidateUnits() {
    m_rotation->setHouseCode(m_form.txtHouseCode->text());
    auto refusal =
        checkUnits(m_form.txtHouseCode->text(), m_form.txtStart->text(), m_form.txtEnd->text());
    if (refusal) blnError = true;
    return refusal;
}

void MainWindow::cmdStart_Click() { beginRotation(Refusals::Shown); }

void MainWindow::start(std::function<void(const Refusal& why)> done) {
    const Refusal why = beginRotation(Refusals::Returned, done);
    if (why && done) done(why);
}

void MainWindow::stop() {
    // Stop can only be pressed while a rotation runs; from the bus, a stopped
    // window stays exactly as it is.
    if (m_form.cmdStop->isEnabled()) cmdStop_Click();
}

Refusal MainWindow::beginRotation(Refusals refusals, std::function<void(const Refusal&)> done) {
    auto refuseWith = [&](const Refusal& refusal, QLineEdit* box) {
        if (refusals == Refusals::Shown) refuse(refusal.text, box);
        return refusal;
    };
    // The bus may ask whenever it likes; the window asks only while Begin can be pressed.
    if (!m_form.cmdStart->isEnabled()) {
        return refuseWith(m_rotation->port() == 0
                              ? Refusal(RefusalKind::NoPort, tr("Choose a Com Port first."))
                              : Refusal(RefusalKind::NotNow, alreadyRunning()),
                          m_form.txtInterval);
    }
    if (const auto refusal = ValidateUnits()) {
        blnError = false;
        return refuseWith(refusal->refusal(), boxFor(refusal->field));
    }
    const auto interval = intervalMs(m_form.txtInterval->text());
    if (!interval) return refuseWith(secondsRefusal(), m_form.txtInterval);
    m_rotation->setInterval(*interval);
    // The rotation's own checks, every camera skipped among them.
    if (const auto refusal = m_rotation->startRefusal()) {
        return refuseWith(refusal->refusal(), boxFor(refusal->field));
    }

    m_form.cmdStop->setEnabled(true);
    m_form.cmdExit->setEnabled(false);
    m_form.cmdStart->setEnabled(false);

    m_rotation->setDevice(m_ports->device(m_rotation->port()));
    // Over the bus a port that will not open is the answer, and nothing
    // starts: nobody sits at the window to see a rotation sending nothing.
    if (refusals == Refusals::Returned) {
        QPointer<MainWindow> self(this);
        m_rotation->start([self, done = std::move(done)](const Refusal& why) {
            if (self && why) self->showStopped();
            if (done) done(why);
        });
        return {};
    }
    return m_rotation->begin([this](int number, const QString& description) {
        QString text = tr("Error initializing TOLVAR") + QStringLiteral("\n") + description;
        if (number == EACCES)
            text += QStringLiteral("\n") +
                    tr("To use serial ports, %1.").arg(QLatin1String(common::kDialoutHint));
        m_messages->show(this, text, Messages::Icon::Warning);
    });
}

QLineEdit* MainWindow::boxFor(BeginField field) const {
    switch (field) {
        case BeginField::HouseCode:
            return m_form.txtHouseCode;
        case BeginField::StartUnit:
            return m_form.txtStart;
        case BeginField::EndUnit:
            return m_form.txtEnd;
        case BeginField::Seconds:
        case BeginField::Rotation:
            break;
    }
    return m_form.txtInterval;
}

void MainWindow::showStopped() {
    m_form.cmdStart->setEnabled(true);
    m_form.cmdStop->setEnabled(false);
    m_form.cmdExit->setEnabled(true);
}

void MainWindow::cmdStop_Click() {
    showStopped();
    QPointer<MainWindow> self(this);
    m_rotation->stop([self](int number, const QString& failure) {
        if (self && !failure.isEmpty())
            self->m_messages->show(self, errorMessage(number, failure), Messages::Icon::None);
    });
}

void MainWindow::rotationFailed(int number, const QString& description) {
    showStopped();
    m_messages->show(this, errorMessage(number, description), Messages::Icon::None);
}

// Keeps the status line up to date, and the buttons right when the rotation
// stops on its own (every camera skipped).
void MainWindow::rotationChanged(const RotationSnapshot& now) {
    const auto state = now.state;
    if (state == RotationController::State::Stopped && m_shownState != state &&
        m_form.cmdStop->isEnabled()) {
        showStopped();
    }
    m_shownState = state;
    m_form.Label7->setText(StatusLine::text(now));
    m_form.Label7->adjustSize();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // No close box, but the window manager can still ask (Alt+F4): that is
    // Exit while Exit can be pressed, and refused while cameras rotate.
    if (!m_form.cmdExit->isEnabled()) {
        event->ignore();
        return;
    }
    m_settings.save(m_form, *m_rotation);
    event->accept();
}
