#pragma once
// The window's ties to the vendor's site: the update check and its blinking notice (Label2, Timer2), the banner
// (Image2, the link in Label3, Timer3) and the menu links. Every request runs on a worker thread, within the
// shell's limits, and its result comes back to the window's thread; with empty addresses nothing is asked.

#include "app/Banner.h"
#include "app/WebAddresses.h"
#include "app/ui/BackgroundJobs.h"

#include <QObject>
#include <QStringList>
#include <optional>

class QLabel;
class QTimer;

namespace pt::ui {

class WebShell : public QObject {
    Q_OBJECT
public:
    /// label2: the new-version notice; image2: the banner picture; label3: the current banner link.
    WebShell(QLabel* label2, QLabel* image2, QLabel* label3);
    ~WebShell() override;

    void setAddresses(const WebAddresses& addresses) { m_addresses = addresses; }
    /// The network limits of every request (tests shorten them).
    void setLimits(const net::TransferLimits& limits) { m_limits = limits; }

    /// Start-up step 3: probes the vendor's site and the version file; shows the notice when the site says this
    /// version is not the newest. Timer2 blinks the notice from now on.
    void startUpdateCheck();
    /// Start-up step 4: the link becomes the advertising link; when the banner list answers, it is fetched and
    /// Timer3 starts (30 s).
    void startBanner();

    void Timer2Timer();
    void Timer3Timer();
    void Label2Click();
    void Image2Click();
    void N14Click();
    void N15Click();

    /// The browsers that a banner click tries, in order; the first that exists is started with the link.
    static QStringList defaultBrowserList();
    void setBrowserList(QStringList browsers) { m_browsers = std::move(browsers); }

    const std::vector<std::string>& bannerList() const { return m_lines; }
    /// True while the update check, the banner list or a banner tick is being fetched.
    bool busy() const { return m_jobs.running() > 0; }
    QTimer* timer2() const { return m_timer2; }
    QTimer* timer3() const { return m_timer3; }

signals:
    /// A banner tick has ended (whatever it showed).
    void bannerTickDone();
    /// The update check has ended.
    void updateCheckDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showBannerList(std::optional<std::vector<std::string>> lines);

    QLabel* m_label2;
    QLabel* m_image2;
    QLabel* m_label3;
    WebAddresses m_addresses;
    net::TransferLimits m_limits;
    QStringList m_browsers;
    QTimer* m_timer2;
    QTimer* m_timer3;
    bool m_noticeRed = true;
    std::vector<std::string> m_lines;
    std::optional<BannerRotation> m_rotation;
    bool m_tickRunning = false;
    BackgroundJobs m_jobs; // last: goes first, so no job outlives what it reports to
};

} // namespace pt::ui
