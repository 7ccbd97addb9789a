#pragma once
// The desktop's handlers: opening a web address or a local file, and starting a browser program. Every such
// call of the program goes through here, so that tests can see them without a browser opening.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace pt::ui {

class Desktop {
public:
    /// What a test hook receives: "open TARGET", "start PROGRAM TARGET" or "beep"; it answers whether the call
    /// succeeded.
    using Hook = std::function<bool(const QString& call)>;

    /// Opens a web address ("http://...", "https://...") or a local file path with the default handler, in a
    /// normal window. An empty target does nothing. False when no program took it.
    static bool open(const QString& target);
    /// Starts a browser program with the address as its only argument; false when it could not be started.
    static bool startBrowser(const QString& program, const QString& address);

    /// A short system beep.
    static void beep();

    /// Tests: record the calls instead of making them. An empty hook makes real calls again.
    static void setHook(Hook hook);
};

/// A test helper: records every desktop call while it lives; opening succeeds or fails as told.
class DesktopRecorder {
public:
    explicit DesktopRecorder(bool opens = true);
    ~DesktopRecorder();
    const std::vector<QString>& calls() const { return m_calls; }

private:
    std::vector<QString> m_calls;
};

} // namespace pt::ui
