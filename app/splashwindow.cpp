#include "splashwindow.h"

#include <QLabel>
#include <QScreen>

#include "designfont.h"
#include "picture.h"
#include "rotavue/version.h"
#include "twips.h"

SplashWindow::SplashWindow(QWidget* parent)
    // Window managers give a splash screen no title bar and no task-bar entry,
    // but most give it no border either: the fixed dialog frame is drawn here.
    : QFrame(parent, Qt::SplashScreen | Qt::FramelessWindowHint), Timer1(this) {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowIcon(applicationIcon());
    setCursor(Qt::WaitCursor);
    setFont(designFont(8.25));
    setFrameStyle(QFrame::WinPanel | QFrame::Raised);
    const Twips tw(*this);
    setFixedSize(tw(4500), tw(4800));

    // The designed places are inside the border, and what runs past its far
    // side (the picture does) is cut off there.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setGeometry(contentsRect());

    auto* Image1 = new QLabel(client);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(tw.rect(0, 0, 4500, 4500));
    Image1->setPixmap(
        renderPicture(QStringLiteral(":/images/splash.svg"), Image1->size(), devicePixelRatioF()));

    // Labels keep their designed place but are moved left where the
    // fallback font would push their text past the window's edge.
    auto label = [&](const char* name, const QString& text, QRect geometry, const QFont& font) {
        auto* l = new QLabel(text, client);
        l->setObjectName(QLatin1String(name));
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setFont(font);
        const int textWidth = l->sizeHint().width();
        if (geometry.left() + textWidth > client->width() - 4)
            geometry.moveLeft(std::max(0, client->width() - 4 - textWidth));
        l->setGeometry(geometry);
        return l;
    };
    QLabel* Label3 = label("Label3", tr("Zandrel's Rotavue"), tw.rect(120, 120, 4215, 495),
                           designFont(18, true));
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label("Label4", tr("version %1").arg(QStringLiteral(ROTAVUE_VERSION)),
          tw.rect(3240, 480, 1695, 255), font());
    // The maker's web address, once the project has a home page.
    label("Label1", QString(), tw.rect(1920, 4200, 3735, 255), font());
    label("Label2", tr("Loading... Please Wait"), tw.rect(0, 4560, 3015, 375),
          designFont(QStringLiteral("Verdana"), 8.25));

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setSingleShot(true);
    Timer1.setInterval(kShowMs);
    connect(&Timer1, &QTimer::timeout, this, &SplashWindow::timeUp);
}

void SplashWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    Timer1.start();
}
