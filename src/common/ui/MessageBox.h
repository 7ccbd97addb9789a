#pragma once
// Every message box of the program goes through here, so that tests can see and answer them.

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace pt::ui {

class MessageBox {
public:
    enum class Kind { Information, Question };
    /// What a test hook receives; it returns the answer to a question (true = yes).
    using Hook = std::function<bool(Kind kind, const QString& text)>;

    /// Shows a message (modal) with an OK button.
    static void show(QWidget* parent, const QString& text);
    /// Asks a yes/no question (modal); true when the user answers yes.
    static bool question(QWidget* parent, const QString& text);
    /// Asks before something is wiped: a yes/no question whose default button is "No", so that Enter keeps
    /// everything. Tests answer it through the hook as a question.
    static bool confirm(QWidget* parent, const QString& text);

    /// Tests: answer boxes without showing them. An empty hook shows real boxes again.
    static void setHook(Hook hook);
};

/// A test helper: records every message and answers questions with a fixed answer while it lives.
class MessageRecorder {
public:
    explicit MessageRecorder(bool answer = true);
    ~MessageRecorder();
    const std::vector<QString>& messages() const { return m_messages; }
    void clear() { m_messages.clear(); }

private:
    std::vector<QString> m_messages;
};

} // namespace pt::ui
