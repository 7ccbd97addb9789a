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

void Desktop::open(const QString& target) {
    if (target.isEmpty())
        return;
    if (hook()) {
        hook()(QStringLiteral("open ") + target);
        return;
    }
    const bool web = target.startsWith(QStringLiteral("http://")) || target.startsWith(QStringLiteral("https://"));
    QDesktopServices::openUrl(web ? QUrl(target) : QUrl::fromLocalFile(target));
}

bool Desktop::startBrowser(const QString& program, const QString& address) {
    if (hook()) {
        hook()(QStringLiteral("start ") + program + QStringLiteral(" ") + address);
        return true;
    }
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

DesktopRecorder::DesktopRecorder() {
    Desktop::setHook([this](const QString& call) { m_calls.push_back(call); });
}

DesktopRecorder::~DesktopRecorder() {
    Desktop::setHook({});
}

} // namespace pt::ui
