#include "mainwindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <cerrno>

#include "beginchecks.h"
#include "common/numbers.h"
#include "common/text.h"
#include "designfont.h"
#include "picture.h"
#include "selectalllineedit.h"
#include "settingsfile.h"
#include "settingsstore.h"
#include "tolvar/controlcm.h"
#include "twips.h"

namespace {

// The form's width in twips; labels may not run past it.
constexpr int kFormWidth = 7170;
constexpr int kFormHeight = 5235;

}  // namespace

MainWindow::MainWindow(MainWindowServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ctrEngine(services.engine ? std::move(services.engine)
                                : std::make_unique<tolvar::controlcm>()),
      m_listPorts(services.listPorts ? std::move(services.listPorts)
                                     : std::function<std::vector<tolvar::PortInfo>()>(
                                           [] { return tolvar::listSerialPorts(); })),
      m_messages(services.messages ? std::move(services.messages)
                                   : std::make_unique<ModalMessages>()),
      m_settings(services.settingsPath.empty()
                     ? SettingsStore()
                     : SettingsStore(QFile::decodeName(services.settingsPath.c_str()))) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(tr("Zandrel's Rotavue - X10 Camera Rotation"));
    setWindowIcon(applicationIcon());
    setFont(designFont(8.25));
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
    buildControls();
    refreshPortToolTips();
    loadSettings();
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

void MainWindow::buildControls() {
    const Twips tw(*this);
    setFixedSize(tw(kFormWidth), tw(kFormHeight));

    // Places a control at its designed spot and size. Labels and option
    // buttons grow (never shrink) to what their text needs in the font at
    // hand, since the design's font is narrower than the usual fallback;
    // `rightLimit` keeps such a label clear of the box beside it by moving it left.
    auto place = [&](QWidget* w, int left, int top, int width = 0, int height = 0,
                     int rightLimit = kFormWidth - 60) {
        QRect r = tw.rect(left, top, width, height);
        if (qobject_cast<QLabel*>(w) || qobject_cast<QRadioButton*>(w)) {
            const QSize hint = w->sizeHint();
            r.setSize(r.size().expandedTo(hint));
            if (r.right() > tw(rightLimit)) r.moveRight(tw(rightLimit));
        }
        w->setGeometry(r);
    };
    auto label = [&](QWidget* parent, const char* name, const QString& text) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    };
    auto textBox = [&](const char* name, const QString& text) {
        QLineEdit* box = new SelectAllLineEdit(text, this);
        box->setObjectName(QLatin1String(name));
        return box;
    };

    auto* Frame1 = new QWidget(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setAutoFillBackground(true);
    Frame1->setBackgroundRole(QPalette::Base);
    Frame1->setGeometry(tw.rect(0, 0, 7215, 975));

    QLabel* Label5 = label(Frame1, "Label5", tr("Read for automatic camera rotation?"));
    Label5->setFont(designFont(8.25, true));
    place(Label5, 120, 120, 3615, 255);
    QLabel* Label4 =
        label(Frame1, "Label4",
              tr("Choose your comport, the duration between each camera, the house code, and the "
                 "starting and ending unit codes. "));
    Label4->setWordWrap(true);
    Label4->setGeometry(tw.rect(360, 360, 5295, 495));
    QLabel* Image1 = label(Frame1, "Image1", QString());
    // The picture is 1590 x 1500 twips; the panel shows its top 975.
    Image1->setGeometry(tw.rect(5640, 0, 1590, 975));
    Image1->setPixmap(
        renderPicture(QStringLiteral(":/images/banner.svg"), Image1->size(), devicePixelRatioF()));

    place(label(this, "Label6", tr("Select Your Com Port:")), 240, 1560);
    m_portGroup = new QButtonGroup(this);
    for (int i = 0; i < kPortOptions; ++i) {
        optCom[i] = new QRadioButton(tr("Com Port &%1").arg(i + 1), this);
        optCom[i]->setObjectName(QStringLiteral("optCom(%1)").arg(i));
        optCom[i]->installEventFilter(this);
        m_portGroup->addButton(optCom[i], i);
        place(optCom[i], 480, 1920 + 360 * i, 1095, 195);
    }
    connect(m_portGroup, &QButtonGroup::idClicked, this, &MainWindow::optCom_Click);

    QLabel* Label3 = label(this, "Label3", tr("Select the Number of Seconds for Each Camera:"));
    Label3->setAlignment(Qt::AlignRight | Qt::AlignTop);
    place(Label3, 2925, 1560);
    txtInterval = textBox("txtInterval", QStringLiteral("5"));
    place(txtInterval, 5400, 1920, 495, 375);

    place(label(this, "Label8", tr("Select House Code to Use:")), 3360, 2640, 0, 0, 5340);
    txtHouseCode = textBox("txtHouseCode", QStringLiteral("A"));
    place(txtHouseCode, 5400, 2640, 495, 375);

    // A right-aligned caption whose access key jumps to the unit box beside it.
    auto unitRow = [&](const char* labelName, const QString& caption, const char* boxName,
                       const QString& text, int top) {
        QLabel* name = label(this, labelName, caption);
        name->setAlignment(Qt::AlignRight | Qt::AlignTop);
        place(name, 3960, top, 0, 0, 5340);
        QLineEdit* box = textBox(boxName, text);
        place(box, 5400, top, 495, 375);
        name->setBuddy(box);
        return box;
    };
    txtStart = unitRow("Label1", tr("&Starting Unit Code:"), "txtStart", QStringLiteral("1"), 3120);
    txtEnd = unitRow("Label2", tr("&Ending Unit Code:"), "txtEnd", QStringLiteral("2"), 3600);

    Label7 = label(this, "Label7", tr("Click Begin to start rotating your cameras."));
    place(Label7, 120, 4200);

    auto* Line1 = new QWidget(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setAutoFillBackground(true);
    Line1->setBackgroundRole(QPalette::Mid);
    Line1->setGeometry(0, tw(4440), tw(7200), 1);

    auto button = [&](const char* name, const QString& text, int left, int width) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        place(b, left, 4680, width, 375);
        return b;
    };
    cmdStart = button("cmdStart", tr("&Begin"), 3120, 1095);
    cmdStart->setDefault(true);
    cmdStart->setEnabled(false);
    cmdStop = button("cmdStop", tr("&Stop"), 4200, 1095);
    cmdStop->setEnabled(false);
    cmdExit = button("cmdExit", tr("E&xit"), 5640, 1215);
    // A button with the focus takes Enter itself, as in a dialog; everywhere
    // else Enter reaches keyPressEvent and presses Begin.
    cmdStop->setAutoDefault(true);
    cmdExit->setAutoDefault(true);

    connect(cmdStart, &QPushButton::clicked, this, &MainWindow::cmdStart_Click);
    connect(cmdStop, &QPushButton::clicked, this, &MainWindow::cmdStop_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);

    m_rotation->setUnitTexts(txtStart->text(), txtEnd->text());
    // The rotation reads the unit boxes at every step, as they stand then.
    for (QLineEdit* box : {txtStart, txtEnd}) {
        connect(box, &QLineEdit::textChanged, this,
                [this] { m_rotation->setUnitTexts(txtStart->text(), txtEnd->text()); });
    }
    // The seconds the next Begin takes, for the bus to show before it; a
    // running rotation keeps those it began with.
    connect(txtInterval, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (const auto interval = intervalMs(text)) m_rotation->setInterval(*interval);
    });
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Begin is the default button, but outside a QDialog nothing routes Enter
    // to it. Text boxes and option buttons pass Enter on to here.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier) {
        if (cmdStart->isEnabled()) cmdStart->click();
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

void MainWindow::refreshPortToolTips() {
    const auto ports = m_listPorts();
    for (std::size_t i = 0; i < optCom.size(); ++i) {
        if (i < ports.size()) {
            const auto& p = ports[i];
            QString tip = QString::fromStdString(p.device);
            if (!p.description.empty())
                tip += QStringLiteral(" (%1)").arg(QString::fromStdString(p.description));
            optCom[i]->setToolTip(tip);
        } else {
            optCom[i]->setToolTip(tr("No serial port %1 on this computer").arg(i + 1));
        }
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Adapters come and go: name the device as it stands when the tip shows.
    if (event->type() == QEvent::ToolTip) refreshPortToolTips();
    return QWidget::eventFilter(watched, event);
}

void MainWindow::optCom_Click(int index) {
    m_rotation->setPort(static_cast<std::int16_t>(index + 1));
    cmdStart->setEnabled(true);
}

void MainWindow::refuse(const QString& message, QLineEdit* box) {
    m_messages->show(this, message, Messages::Icon::None);
    box->setFocus();
}

std::optional<BeginRefusal> MainWindow::ValidateUnits() {
    m_rotation->setHouseCode(txtHouseCode->text());
    auto refusal = checkUnits(txtHouseCode->text(), txtStart->text(), txtEnd->text());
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
    if (cmdStop->isEnabled()) cmdStop_Click();
}

Refusal MainWindow::beginRotation(Refusals refusals, std::function<void(const Refusal&)> done) {
    auto refuseWith = [&](const Refusal& refusal, QLineEdit* box) {
        if (refusals == Refusals::Shown) refuse(refusal.text, box);
        return refusal;
    };
    // The bus may ask whenever it likes; the window asks only while Begin can be pressed.
    if (!cmdStart->isEnabled()) {
        return refuseWith(m_rotation->port() == 0
                              ? Refusal(RefusalKind::NoPort, tr("Choose a Com Port first."))
                              : Refusal(RefusalKind::NotNow, alreadyRunning()),
                          txtInterval);
    }
    if (const auto refusal = ValidateUnits()) {
        blnError = false;
        return refuseWith(refusal->refusal(), boxFor(refusal->field));
    }
    const auto interval = intervalMs(txtInterval->text());
    if (!interval) return refuseWith(secondsRefusal(), txtInterval);
    m_rotation->setInterval(*interval);
    // The rotation's own checks, every camera skipped among them.
    if (const auto refusal = m_rotation->startRefusal()) {
        return refuseWith(refusal->refusal(), boxFor(refusal->field));
    }

    cmdStop->setEnabled(true);
    cmdExit->setEnabled(false);
    cmdStart->setEnabled(false);

    const auto ports = m_listPorts();
    const auto index = static_cast<std::size_t>(m_rotation->port()) - 1;
    m_rotation->setDevice(index < ports.size() ? QString::fromStdString(ports[index].device)
                                               : QString());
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
            return txtHouseCode;
        case BeginField::StartUnit:
            return txtStart;
        case BeginField::EndUnit:
            return txtEnd;
        case BeginField::Seconds:
        case BeginField::Rotation:
            break;
    }
    return txtInterval;
}

void MainWindow::showStopped() {
    cmdStart->setEnabled(true);
    cmdStop->setEnabled(false);
    cmdExit->setEnabled(true);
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

// The line under the controls says what is on and what comes next while a
// rotation runs, and shows its designed text otherwise. Also keeps the
// buttons right when the rotation stops on its own (every camera skipped).
void MainWindow::rotationChanged(const RotationSnapshot& now) {
    const auto state = now.state;
    if (state == RotationController::State::Stopped && m_shownState != state &&
        cmdStop->isEnabled()) {
        showStopped();
    }
    m_shownState = state;
    Label7->setText(statusText(now));
    Label7->adjustSize();
}

QString MainWindow::statusText(const RotationSnapshot& now) const {
    using State = RotationController::State;
    if (now.state == State::Stopped) return tr("Click Begin to start rotating your cameras.");
    QString text;
    if (now.camera)
        text = tr("Camera %1%2 is on.").arg(QLatin1Char(now.camera.house)).arg(now.camera.unit);
    if (now.alertUnit != 0) {
        return (text + QLatin1Char(' ') +
                tr("alert: %1%2").arg(QLatin1Char(now.house)).arg(now.alertUnit))
            .trimmed();
    }
    if (now.state == State::Paused) {
        return (text + QLatin1Char(' ') + tr("The rotation is paused.")).trimmed();
    }
    // Begin went on with a port that would not open: no camera follows.
    if (!now.portOpen) {
        return (text + QLatin1Char(' ') + tr("Nothing is sent: the port is not open.")).trimmed();
    }
    if (now.switchOnMs != 0 && now.nextUnit != 0) {
        const QString at =
            QDateTime::fromMSecsSinceEpoch(now.switchOnMs).toString(QStringLiteral("HH:mm:ss"));
        text += QLatin1Char(' ') +
                tr("%1%2 follows at %3.").arg(QLatin1Char(now.house)).arg(now.nextUnit).arg(at);
    }
    return text.trimmed();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // No close box, but the window manager can still ask (Alt+F4): that is
    // Exit while Exit can be pressed, and refused while cameras rotate.
    if (!cmdExit->isEnabled()) {
        event->ignore();
        return;
    }
    SaveSettings();
    event->accept();
}

void MainWindow::loadSettings() {
    // All five fields are read before any is applied; a failure while applying
    // leaves the fields before it applied, as a user would have typed them.
    try {
        const SettingsRecord record = m_settings.load();
        if (const int number = savedPortNumber(record)) {
            optCom[static_cast<std::size_t>(number - 1)]->setChecked(true);
            optCom_Click(number - 1);
        }
        txtInterval->setText(QString::fromStdString(record.interval));
        // The house box keeps its own text; the next Begin takes the code from it again.
        m_rotation->setHouseCode(QString::fromStdString(record.houseCode));
        txtStart->setText(QString::fromStdString(record.start));
        txtEnd->setText(QString::fromStdString(record.end));
    } catch (const SettingsError& e) {
        m_messages->show(this, errorMessage(e.number(), QString::fromStdString(e.what())),
                         Messages::Icon::None);
    }
}

void MainWindow::SaveSettings() {
    SettingsValues values;
    values.comPort = m_rotation->port();
    values.interval = common::lenientNumber(txtInterval->text().toStdString());
    values.houseCode = m_rotation->houseCode().toStdString();
    values.start = common::lenientNumber(txtStart->text().toStdString());
    values.end = common::lenientNumber(txtEnd->text().toStdString());
    try {
        m_settings.save(values);
    } catch (const SettingsError& e) {
        // The user's choices are lost unless they hear of it; the old file is intact.
        m_messages->show(this, errorMessage(e.number(), QString::fromStdString(e.what())),
                         Messages::Icon::None);
    }
}
