/*
 * Routes every message through a process-wide test hook when one is set, and otherwise builds a
 * modal Qt box whose text is forced to plain text. show() sends texts with at least kLongTextLines
 * line breaks to a resizable scrolling dialog. question(), confirm() and choose() share ask() and
 * differ only in their buttons and default. MessageRecorder sets both hooks when built and empties
 * them when destroyed, so boxes are answered silently only while it lives.
 */
#include "common/ui/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace pt::ui {
namespace {
// A function-local static exists from its first use, whatever order globals are built in, and
// setHook() writes to this same object.
MessageBox::Hook& hook() {
    static MessageBox::Hook h;
    return h;
}
MessageBox::ChoiceHook& choiceHook() {
    static MessageBox::ChoiceHook h;
    return h;
}

// A message of many lines (the report files a load passed over): its first line as the heading, the rest in a
// read-only scrolling area, in a box no taller than the screen's free area.
void showLong(QWidget* parent, const QString& text) {
    QDialog box(parent);
    box.setWindowTitle(QApplication::applicationName());
    box.setObjectName("LongMessage");
    // Only reached with at least kLongTextLines newlines, so lineEnd is a real index: the heading
    // stops before the first newline and the scrolling area starts after it.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    auto* heading = new QLabel(text.left(lineEnd), &box);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    auto* rest = new QPlainTextEdit(text.mid(lineEnd + 1), &box);
    rest->setObjectName("MessageText");
    rest->setReadOnly(true);
    rest->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(heading);
    layout->addWidget(rest, 1);
    layout->addWidget(buttons);
    QScreen* screen = parent ? parent->screen() : QApplication::primaryScreen();
    // Example: a free area of 1366x728 gives a 640x480 box; one of 600x400 gives 560x340, and the
    // maximum keeps the framed box inside it.
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 700);
    // Room for the frame the window manager adds.
    box.resize(std::min(640, free.width() - 40), std::min(480, free.height() - 60));
    box.setMaximumSize(free.width() - 20, free.height() - 40);
    box.exec();
}

QMessageBox::StandardButton ask(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // NoButton leaves the default to QMessageBox itself; confirm() passes No, so Enter answers no.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    if (buttons & QMessageBox::Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
} // namespace

void MessageBox::show(QWidget* parent, const QString& text) {
    if (hook()) {
        hook()(Kind::Information, text);
        return;
    }
    // Counts line breaks, not lines: 12 newlines (13 lines) already take the scrolling box.
    if (text.count(QLatin1Char('\n')) >= kLongTextLines) {
        showLong(parent, text);
        return;
    }
    QMessageBox box(QMessageBox::Information, QApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool MessageBox::question(QWidget* parent, const QString& text) {
    if (hook())
        return hook()(Kind::Question, text);
    return ask(parent, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) == QMessageBox::Yes;
}

bool MessageBox::confirm(QWidget* parent, const QString& text) {
    if (hook())
        return hook()(Kind::Question, text);
    return ask(parent, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

MessageBox::Answer MessageBox::choose(QWidget* parent, const QString& text) {
    // Only the choice hook is consulted, so a test that sets just the yes/no hook still gets a
    // real box here.
    if (choiceHook())
        return choiceHook()(text);
    switch (ask(parent, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    // Cancel, which ask() also makes the answer to Escape or to closing the box.
    default:
        return Answer::Cancel;
    }
}

void MessageBox::setHook(Hook h) {
    hook() = std::move(h);
}

void MessageBox::setChoiceHook(ChoiceHook h) {
    choiceHook() = std::move(h);
}

MessageRecorder::MessageRecorder(bool answer) : m_choice(answer ? MessageBox::Answer::Yes : MessageBox::Answer::No) {
    // The hooks capture this, so they must not outlive the recorder, and the destructor empties
    // them. Every kind, confirmations included, gets the same answer.
    MessageBox::setHook([this, answer](MessageBox::Kind, const QString& text) {
        m_messages.push_back(text);
        return answer;
    });
    MessageBox::setChoiceHook([this](const QString& text) {
        m_messages.push_back(text);
        return m_choice;
    });
}

MessageRecorder::~MessageRecorder() {
    // Empties the hooks instead of restoring earlier ones, so an inner recorder also ends an outer
    // one's capture.
    MessageBox::setHook({});
    MessageBox::setChoiceHook({});
}

} // namespace pt::ui
