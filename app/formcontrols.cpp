#include "formcontrols.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "designfont.h"
#include "picture.h"
#include "selectalllineedit.h"
#include "twips.h"

namespace {

// The form's width in twips; labels may not run past it.
constexpr int kFormWidth = 7170;
constexpr int kFormHeight = 5235;

// Makes the controls in the order the Tab key visits them, each at its
// designed spot in twips.
class FormBuilder {
    Q_DECLARE_TR_FUNCTIONS(FormBuilder)

public:
    explicit FormBuilder(QWidget& form) : m_form(form), m_tw(form) {}

    void window() const;
    void banner() const;
    void portOptions(FormControls& controls) const;
    void entries(FormControls& controls) const;
    void status(FormControls& controls) const;
    void buttons(FormControls& controls) const;

private:
    // Places a control at its designed spot and size. Labels and option
    // buttons grow (never shrink) to what their text needs in the font at
    // hand, since the design's font is narrower than the usual fallback;
    // `rightLimit` keeps such a label clear of the box beside it by moving it
    // left.
    void place(QWidget* w, int left, int top, int width = 0, int height = 0,
               int rightLimit = kFormWidth - 60) const {
        QRect r = m_tw.rect(left, top, width, height);
        if (qobject_cast<QLabel*>(w) || qobject_cast<QRadioButton*>(w)) {
            r.setSize(r.size().expandedTo(w->sizeHint()));
            if (r.right() > m_tw(rightLimit)) r.moveRight(m_tw(rightLimit));
        }
        w->setGeometry(r);
    }
    static QLabel* label(QWidget* parent, const char* name, const QString& text) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    }
    QLineEdit* textBox(const char* name, const QString& text, int top) const {
        QLineEdit* box = new SelectAllLineEdit(text, &m_form);
        box->setObjectName(QLatin1String(name));
        place(box, 5400, top, 495, 375);
        return box;
    }
    // A right-aligned caption whose access key jumps to the unit box beside it.
    QLineEdit* unitRow(const char* labelName, const QString& caption, const char* boxName,
                       const QString& text, int top) const {
        QLabel* name = label(&m_form, labelName, caption);
        name->setAlignment(Qt::AlignRight | Qt::AlignTop);
        place(name, 3960, top, 0, 0, 5340);
        QLineEdit* box = textBox(boxName, text, top);
        name->setBuddy(box);
        return box;
    }
    QPushButton* button(const char* name, const QString& text, int left, int width) const {
        auto* b = new QPushButton(text, &m_form);
        b->setObjectName(QLatin1String(name));
        place(b, left, 4680, width, 375);
        return b;
    }

    QWidget& m_form;
    const Twips m_tw;
};

void FormBuilder::window() const {
    m_form.setObjectName(QStringLiteral("Form1"));
    m_form.setWindowTitle(tr("Zandrel's Rotavue - X10 Camera Rotation"));
    m_form.setWindowIcon(applicationIcon());
    m_form.setFont(designFont(8.25));
    m_form.setFixedSize(m_tw(kFormWidth), m_tw(kFormHeight));
}

// The white panel at the top: the question, what to fill in, and the banner.
void FormBuilder::banner() const {
    auto* Frame1 = new QWidget(&m_form);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setAutoFillBackground(true);
    Frame1->setBackgroundRole(QPalette::Base);
    Frame1->setGeometry(m_tw.rect(0, 0, 7215, 975));

    QLabel* Label5 = label(Frame1, "Label5", tr("Read for automatic camera rotation?"));
    Label5->setFont(designFont(8.25, true));
    place(Label5, 120, 120, 3615, 255);
    QLabel* Label4 =
        label(Frame1, "Label4",
              tr("Choose your comport, the duration between each camera, the house code, and the "
                 "starting and ending unit codes. "));
    Label4->setWordWrap(true);
    Label4->setGeometry(m_tw.rect(360, 360, 5295, 495));
    QLabel* Image1 = label(Frame1, "Image1", QString());
    // The picture is 1590 x 1500 twips; the panel shows its top 975.
    Image1->setGeometry(m_tw.rect(5640, 0, 1590, 975));
    Image1->setPixmap(renderPicture(QStringLiteral(":/images/banner.svg"), Image1->size(),
                                    m_form.devicePixelRatioF()));
}

void FormBuilder::portOptions(FormControls& controls) const {
    place(label(&m_form, "Label6", tr("Select Your Com Port:")), 240, 1560);
    for (int i = 0; i < kPortOptions; ++i) {
        auto* option = new QRadioButton(tr("Com Port &%1").arg(i + 1), &m_form);
        option->setObjectName(QStringLiteral("optCom(%1)").arg(i));
        place(option, 480, 1920 + 360 * i, 1095, 195);
        controls.optCom[static_cast<std::size_t>(i)] = option;
    }
}

void FormBuilder::entries(FormControls& controls) const {
    QLabel* Label3 = label(&m_form, "Label3", tr("Select the Number of Seconds for Each Camera:"));
    Label3->setAlignment(Qt::AlignRight | Qt::AlignTop);
    place(Label3, 2925, 1560);
    controls.txtInterval = textBox("txtInterval", QStringLiteral("5"), 1920);

    place(label(&m_form, "Label8", tr("Select House Code to Use:")), 3360, 2640, 0, 0, 5340);
    controls.txtHouseCode = textBox("txtHouseCode", QStringLiteral("A"), 2640);

    controls.txtStart =
        unitRow("Label1", tr("&Starting Unit Code:"), "txtStart", QStringLiteral("1"), 3120);
    controls.txtEnd =
        unitRow("Label2", tr("&Ending Unit Code:"), "txtEnd", QStringLiteral("2"), 3600);
}

void FormBuilder::status(FormControls& controls) const {
    controls.Label7 = label(&m_form, "Label7", tr("Click Begin to start rotating your cameras."));
    place(controls.Label7, 120, 4200);

    auto* Line1 = new QWidget(&m_form);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setAutoFillBackground(true);
    Line1->setBackgroundRole(QPalette::Mid);
    Line1->setGeometry(0, m_tw(4440), m_tw(7200), 1);
}

// Begin waits for a port to be chosen, Stop for a rotation to run.
void FormBuilder::buttons(FormControls& controls) const {
    controls.cmdStart = button("cmdStart", tr("&Begin"), 3120, 1095);
    controls.cmdStart->setDefault(true);
    controls.cmdStart->setEnabled(false);
    controls.cmdStop = button("cmdStop", tr("&Stop"), 4200, 1095);
    controls.cmdStop->setEnabled(false);
    controls.cmdExit = button("cmdExit", tr("E&xit"), 5640, 1215);
    // A button with the focus takes Enter itself, as in a dialog; everywhere
    // else Enter reaches the window, which presses Begin.
    controls.cmdStop->setAutoDefault(true);
    controls.cmdExit->setAutoDefault(true);
}

}  // namespace

FormControls buildFormControls(QWidget& form) {
    const FormBuilder builder(form);
    FormControls controls;
    builder.window();
    builder.banner();
    builder.portOptions(controls);
    builder.entries(controls);
    builder.status(controls);
    builder.buttons(controls);
    return controls;
}
