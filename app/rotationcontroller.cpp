#include "rotationcontroller.h"

#include "common/numbers.h"
#include "tolvar/controlcm.h"

namespace {

constexpr int kSwitchOnDelayMs = 500;
constexpr int kDefaultIntervalMs = 5000;

double number(const QString& text) { return common::lenientNumber(text.toStdString()); }
double number(const std::string& text) { return common::lenientNumber(text); }

}  // namespace

RotationController::RotationController(tolvar::controlcm& engine, QObject* parent)
    : QObject(parent), ctrEngine(engine), Timer1(this), Timer3(this) {
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer3.setObjectName(QStringLiteral("Timer3"));
    // A coarse timer may fire 5% late: a quarter of a second on a 5 s camera.
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer3.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(kDefaultIntervalMs);
    Timer3.setInterval(kSwitchOnDelayMs);
    connect(&Timer1, &QTimer::timeout, this, &RotationController::switchOffTick);
    connect(&Timer3, &QTimer::timeout, this, &RotationController::switchOnTick);
}

void RotationController::setUnitTexts(const QString& startText, const QString& endText) {
    m_startText = startText;
    m_endText = endText;
}

std::int16_t RotationController::openTransmitter() {
    ctrEngine.comport(intComPort);
    return ctrEngine.Init();
}

QString RotationController::transmitterError() const {
    return QString::fromUtf8(ctrEngine.lastError());
}

void RotationController::startRotation(int intervalMs) {
    Timer1.setInterval(intervalMs);
    DC = common::numberText(number(m_startText));
    Timer1.start();
}

int RotationController::stop(QString* failure) {
    Timer1.stop();
    Timer3.stop();
    try {
        ctrEngine.ResetCom();
    } catch (const tolvar::Error& e) {
        if (failure) *failure = QString::fromUtf8(e.what());
        return e.code();
    }
    return 0;
}

void RotationController::switchOffTick() {
    // The camera before the first is the last one. Numbers are compared, not
    // texts: a starting code typed as "01" must still switch off the last unit.
    const double unit = number(m_startText) == number(DC) ? number(m_endText) : number(DC) - 1;
    if (!send(common::numberText(unit), tolvar::kCommandOff)) return;
    Timer3.start();
    Timer1.stop();
}

void RotationController::switchOnTick() {
    if (!send(DC, tolvar::kCommandOn)) return;
    // The full interval runs from here, after the send.
    Timer1.start();
    DC = common::numberText(number(DC) + 1);
    if (number(m_endText) < number(DC)) DC = common::numberText(number(m_startText));
    Timer3.stop();
}

bool RotationController::send(const std::string& unit, std::int16_t command) {
    try {
        ctrEngine.Exec(strHouseCode, unit, command);
        return true;
    } catch (const tolvar::Error& e) {
        fail(e.code(), QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        fail(TOLVAR_ERR_FAIL, QString::fromUtf8(e.what()));
    }
    return false;
}

void RotationController::fail(int number, const QString& description) {
    // Halt the timers before anyone shows a message: the failing tick's timer
    // is still armed, and would tick again under a modal box.
    stop();
    emit rotationFailed(number, description);
}
