/*
 * Ties three labels of the window to background requests to the vendor's site. Each request copies
 * what it needs and runs through m_jobs with the shell's limits plus m_jobs' cancel flag. Its
 * result comes back to a callback that updates the labels and emits a done signal. The update
 * check starts Timer2, which blinks Label2 once a second. Once the banner list arrives, it builds
 * a BannerRotation and starts Timer3; each tick fetches one banner, decodes it on the worker and
 * shows it in Image2, with its link in Label3.
 */
#include "app/ui/WebShell.h"

#include "app/UpdateCheck.h"
#include "app/ui/Desktop.h"

#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <iostream>

namespace pt::ui {
namespace {

struct TickResult {
    std::size_t index = 0;
    BannerTick tick;
    QImage image;
};

} // namespace

WebShell::WebShell(QLabel* label2, QLabel* image2, QLabel* label3)
    : m_label2(label2), m_image2(image2), m_label3(label3), m_limits(shellLimits()), m_browsers(defaultBrowserList()),
      m_timer2(new QTimer(this)), m_timer3(new QTimer(this)), m_jobs(this) {
    m_timer2->setObjectName("Timer2");
    m_timer2->setInterval(1000);
    connect(m_timer2, &QTimer::timeout, this, &WebShell::Timer2Timer);
    m_timer3->setObjectName("Timer3");
    m_timer3->setInterval(30000);
    connect(m_timer3, &QTimer::timeout, this, &WebShell::Timer3Timer);
    // The event filter turns a mouse release on either label into Label2Click or Image2Click.
    m_label2->installEventFilter(this);
    m_image2->installEventFilter(this);
}

WebShell::~WebShell() {
    m_label2->removeEventFilter(this);
    m_image2->removeEventFilter(this);
}

QStringList WebShell::defaultBrowserList() {
#ifdef _WIN32
    return {QStringLiteral("C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe"),
            QStringLiteral("C:\\Program Files (x86)\\Mozilla Firefox\\firefox.exe"),
            QStringLiteral("C:\\Program files (x86)\\Opera\\opera.exe"),
            QStringLiteral("C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"),
            QStringLiteral("C:\\Program Files\\Mozilla Firefox\\firefox.exe"),
            QStringLiteral("C:\\Program Files\\Opera\\launcher.exe"),
            QStringLiteral("C:\\Program Files\\Internet Explorer\\iexplore.exe")};
#else
    return {QStringLiteral("/usr/bin/google-chrome"),    QStringLiteral("/usr/bin/firefox"),
            QStringLiteral("/usr/bin/firefox-esr"),      QStringLiteral("/usr/bin/chromium"),
            QStringLiteral("/usr/bin/chromium-browser"), QStringLiteral("/usr/bin/opera"),
            QStringLiteral("/usr/bin/epiphany")};
#endif
}

void WebShell::startUpdateCheck() {
    m_timer2->start();
    if (m_addresses.vendor.empty())
        return;
    // The job runs on a worker thread, so it gets its own copies of the limits (carrying m_jobs'
    // cancel flag) and of the addresses. Its waits go through m_jobs' pause.
    auto limits = m_limits;
    limits.cancel = m_jobs.cancelFlag();
    const WebAddresses addresses = m_addresses;
    const BackgroundJobs* jobs = &m_jobs;
    m_jobs.run<bool>(
        [addresses, limits, jobs] {
            return newerVersionAnnounced(addresses, limits,
                                         [jobs](std::chrono::milliseconds time) { return jobs->pause(time); });
        },
        [this](bool announced) {
            // Runs on the window's thread. The notice is shown only when a newer version is
            // announced, and updateCheckDone is emitted either way.
            if (announced) {
                m_label2->setText(QStringLiteral("Обнаружена новая версия"));
                m_label2->adjustSize();
                m_label2->show();
            }
            emit updateCheckDone();
        });
}

void WebShell::startBanner() {
    // The advertising link stays in Label3 until a tick brings its own, so a banner click before
    // that opens it. With no rotation, Timer3 ticks do nothing until the new list arrives.
    m_label3->setText(QString::fromStdString(m_addresses.advert));
    m_lines.clear();
    m_rotation.reset();
    if (m_addresses.bannerList.empty())
        return;
    auto limits = m_limits;
    limits.cancel = m_jobs.cancelFlag();
    const std::string address = m_addresses.bannerList;
    m_jobs.run<std::optional<std::vector<std::string>>>(
        [address, limits] { return fetchBannerList(address, limits); },
        [this](std::optional<std::vector<std::string>> lines) { showBannerList(std::move(lines)); });
}

void WebShell::showBannerList(std::optional<std::vector<std::string>> lines) {
    // A failed list fetch leaves the rotation empty and Timer3 stopped. Otherwise the rotation is
    // built from the number of lines, and the first tick comes one interval (30 s) later.
    if (!lines)
        return;
    m_lines = std::move(*lines);
    m_rotation.emplace(m_lines.size());
    m_timer3->start();
}

void WebShell::Timer2Timer() {
    // m_noticeRed starts true, so the first tick turns the notice black, the second red, and so on
    // once a second.
    m_noticeRed = !m_noticeRed;
    m_label2->setStyleSheet(m_noticeRed ? QStringLiteral("color: red") : QStringLiteral("color: black"));
}

void WebShell::Timer3Timer() {
    // A tick still waiting on the network is not doubled.
    if (!m_rotation || m_tickRunning)
        return;
    // When there is no index to draw, the tick ends at once and still emits bannerTickDone.
    auto index = m_rotation->draw();
    if (!index) {
        emit bannerTickDone();
        return;
    }
    // The flag is set before the job starts and cleared only in its callback, so while a fetch is
    // slow, later timer ticks return early instead of starting a second one.
    m_tickRunning = true;
    auto limits = m_limits;
    limits.cancel = m_jobs.cancelFlag();
    const std::vector<std::string> lines = m_lines;
    const std::size_t at = *index;
    m_jobs.run<TickResult>(
        [lines, at, limits] {
            TickResult result;
            result.index = at;
            // A fetch error is only logged. The result goes back with the index alone, so the
            // callback clears the running flag and emits bannerTickDone without changing the
            // banner.
            try {
                result.tick = fetchBannerTick(lines, at, limits);
            } catch (const std::exception& e) {
                std::cerr << "pagetally-server: баннер: " << e.what() << std::endl;
                return result;
            }
            if (result.tick.picture) {
                const auto& bytes = *result.tick.picture;
                // Decoding on the worker keeps the window's thread free. A picture that is not
                // JPEG leaves the image null and is logged with its list line.
                result.image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()),
                                          "JPEG");
                if (result.image.isNull())
                    std::cerr << "pagetally-server: картинка баннера " << lines[at] << " - не картинка JPEG"
                              << std::endl;
            }
            return result;
        },
        [this](TickResult result) {
            m_tickRunning = false;
            if (result.tick.link)
                m_label3->setText(QString::fromStdString(*result.tick.link));
            // Only a decoded picture is shown and reported to the rotation as shown. A larger
            // picture is scaled down to fit the label, keeping its proportions: 600x200 into
            // 300x300 gives 300x100. A smaller one is never enlarged.
            if (!result.image.isNull()) {
                QPixmap pixmap = QPixmap::fromImage(result.image);
                if (pixmap.width() > m_image2->width() || pixmap.height() > m_image2->height())
                    pixmap = pixmap.scaled(m_image2->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
                m_image2->setPixmap(pixmap);
                m_rotation->shown(result.index);
            }
            emit bannerTickDone();
        });
}

void WebShell::Label2Click() {
    Desktop::open(QString::fromStdString(m_addresses.vendor));
}

void WebShell::Image2Click() {
    // The link comes from the network and is handed to a browser as its only argument: only a web address is,
    // so a line such as "--some-switch" can never reach the browser as an option.
    const QString link = m_label3->text();
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        url.host().isEmpty() || !link.startsWith(url.scheme() + QLatin1String("://"), Qt::CaseInsensitive))
        return;
    // If no entry in the list is an existing executable file, the click does nothing.
    for (const QString& browser : m_browsers) {
        QFileInfo info(browser);
        if (info.isFile() && info.isExecutable()) {
            Desktop::startBrowser(browser, link);
            return;
        }
    }
}

void WebShell::N14Click() {
    Desktop::open(QString::fromStdString(m_addresses.vendor));
}

void WebShell::N15Click() {
    Desktop::open(QString::fromStdString(m_addresses.helpPage()));
}

bool WebShell::eventFilter(QObject* watched, QEvent* event) {
    // A mouse release on either label is consumed after handling, so the label does not process it
    // too; every other event passes through.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == m_label2) {
            Label2Click();
            return true;
        }
        if (watched == m_image2) {
            Image2Click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pt::ui
