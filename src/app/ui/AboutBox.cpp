/*
 * Builds a fixed-size about dialog with the product name, the version and an icon painted in code.
 * Two labels act together as one link to the vendor's site. An event filter on both labels turns
 * the site label blue while the mouse is over either, and opens the vendor address when the mouse
 * button is released. showEvent centres the dialog on the primary screen before it appears.
 */
#include "app/ui/AboutBox.h"

#include "app/Startup.h"
#include "app/ui/Desktop.h"
#include "common/ui/Place.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace pt::ui {
namespace {

constexpr int kWidth = 281;
constexpr int kHeight = 173;

// The program's icon: a sheet coming out of a printer, drawn so that no picture file is needed.
QPixmap programIcon() {
    // The icon label below is given the same 65 by 57 size, so the drawing is shown at its own
    // scale.
    QPixmap pixmap(65, 57);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1f, 0x4e, 0x79), 2));
    p.setBrush(QColor(0x2e, 0x86, 0xc1));
    p.drawRoundedRect(4, 20, 57, 24, 4, 4);
    p.setBrush(Qt::white);
    p.drawRect(16, 4, 33, 20);
    p.drawRect(16, 38, 33, 16);
    p.setPen(QPen(QColor(0x1f, 0x4e, 0x79), 1));
    // Three lines, at y = 42, 46 and 50, mark the printed sheet coming out of the printer body.
    for (int y = 42; y < 52; y += 4)
        p.drawLine(20, y, 45, y);
    return pixmap;
}

} // namespace

AboutBox::AboutBox(const std::string& vendorUrl, QWidget* parent) : QDialog(parent), m_vendorUrl(vendorUrl) {
    setObjectName("AboutBox");
    setWindowTitle(QStringLiteral("О программе"));
    if (parent)
        setFont(parent->font());
    setFixedSize(kWidth, kHeight);

    auto* panel = place(new QFrame(this), "Panel1", 8, 8, 265, 133);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);

    auto* icon = place(new QLabel(panel), "ProgramIcon", 8, 8, 65, 57);
    icon->setPixmap(programIcon());
    icon->setScaledContents(true);
    place(new QLabel(QStringLiteral("pagetally server"), panel), "ProductName", 88, 16);
    place(new QLabel(QString::fromLatin1(kVersion), panel), "Version", 88, 40);
    m_site = place(new QLabel(QStringLiteral("Официальный сайт ") + QString::fromStdString(vendorUrl), panel),
                   "SiteLabel", 8, 80);
    m_credit = place(new QLabel(QStringLiteral("Разработчик: команда pagetally"), panel), "Label1", 8, 99);
    for (QLabel* label : {m_site, m_credit}) {
        label->setMouseTracking(true);
        // The hand cursor appears only when there is an address to open. The filter is installed
        // on both labels either way.
        label->setCursor(vendorUrl.empty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
        label->installEventFilter(this);
    }
    // Starts black, as when the mouse is outside both labels.
    setSiteColour(false);

    auto* ok = place(new QPushButton(QStringLiteral("OK"), this), "OKButton", 98, 148, 75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutBox::setSiteColour(bool blue) {
    QPalette palette = m_site->palette();
    palette.setColor(QPalette::WindowText, blue ? QColor(0, 0, 255) : QColor(Qt::black));
    m_site->setPalette(palette);
}

bool AboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_site || watched == m_credit) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::MouseMove:
            setSiteColour(true);
            break;
        case QEvent::Leave:
            setSiteColour(false);
            break;
        // Returning true consumes the release, so the label itself does not handle it further.
        case QEvent::MouseButtonRelease:
            Desktop::open(QString::fromStdString(m_vendorUrl));
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AboutBox::showEvent(QShowEvent* event) {
    // Centred on the screen, frame included.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        // availableGeometry leaves out the taskbars and docks, so the dialog centres in the usable
        // part of the screen.
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

} // namespace pt::ui
