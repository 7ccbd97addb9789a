#pragma once
// Every message box of the program goes through here, so that tests can see and answer them. Texts are shown as
// plain text (they may hold names and paths from outside), and a long one in a scrolling area of a box that fits
// the screen.

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace pt::ui {

class MessageBox {
public:
    enum class Kind { Information, Question, Choice };
    /// The answers of choose().
    enum class Answer { Yes, No, Cancel };
    /// What a test hook receives; it returns the answer to a question (true = yes).
    using Hook = std::function<bool(Kind kind, const QString& text)>;
    /// What a test hook of choose() receives and returns.
    using ChoiceHook = std::function<Answer(const QString& text)>;

    /// A text of more lines than this is shown in a scrolling area.
    static constexpr int kLongTextLines = 12;

    /// Shows a message (modal) with an OK button.
    static void show(QWidget* parent, const QString& text);
    /// Asks a yes/no question (modal); true when the user answers yes.
    static bool question(QWidget* parent, const QString& text);
    /// Asks before something is wiped or recorded: a yes/no question whose default button is "No", so that Enter
    /// changes nothing. Tests answer it through the hook as a question.
    static bool confirm(QWidget* parent, const QString& text);
    /// Asks "Да" / "Нет" / "Отмена" ("Да" the default; Escape or closing the box is "Отмена").
    static Answer choose(QWidget* parent, const QString& text);

    /// Tests: answer boxes without showing them. An empty hook shows real boxes again.
    static void setHook(Hook hook);
    static void setChoiceHook(ChoiceHook hook);
};

/// A test helper: records every message and answers questions with a fixed answer while it lives; choose() gets
/// Yes or No after that answer unless a choice is set.
class MessageRecorder {
public:
    explicit MessageRecorder(bool answer = true);
    ~MessageRecorder();
    const std::vector<QString>& messages() const { return m_messages; }
    void clear() { m_messages.clear(); }
    void setChoice(MessageBox::Answer choice) { m_choice = choice; }

private:
    std::vector<QString> m_messages;
    MessageBox::Answer m_choice;
};

} // namespace pt::ui
