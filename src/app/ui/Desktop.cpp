/*
 * Sends each desktop action to Qt or, while a hook is set, to that hook as one line of text. The
 * hook is one static shared by all calls. DesktopRecorder sets it when made and clears it when
 * destroyed, so of two live recorders only the newer one records, and either destructor stops
 * recording.
 */
#include "app/ui/Desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace pt::ui {
namespace {
Desktop::Hook& hook() {
    static Desktop::Hook h;
    return h;
}
} // namespace

bool Desktop::open(const QString& target) {
    if (target.isEmpty())
        return false;
    if (hook())
        return hook()(QStringLiteral("open ") + target);
    const bool web = target.startsWith(QStringLiteral("http://")) || target.startsWith(QStringLiteral("https://"));
    return QDesktopServices::openUrl(web ? QUrl(target) : QUrl::fromLocalFile(target));
}

bool Desktop::startBrowser(const QString& program, const QString& address) {
    if (hook())
        return hook()(QStringLiteral("start ") + program + QStringLiteral(" ") + address);
    return QProcess::startDetached(program, {address});
}

void Desktop::beep() {
    if (hook()) {
        hook()(QStringLiteral("beep"));
        return;
    }
    QApplication::beep();
}

void Desktop::setHook(Hook h) {
    hook() = std::move(h);
}

DesktopRecorder::DesktopRecorder(bool opens) {
    Desktop::setHook([this, opens](const QString& call) {
        m_calls.push_back(call);
        // Only open calls can fail: with opens false they answer false, while start and beep calls
        // answer true.
        return opens || !call.startsWith(QStringLiteral("open "));
    });
}

DesktopRecorder::~DesktopRecorder() {
    Desktop::setHook({});
}

} // namespace pt::ui
