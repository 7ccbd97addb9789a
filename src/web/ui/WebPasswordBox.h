#pragma once
// The web view's password in the settings window: typed, then stored as its hash only.

#include <QWidget>
#include <filesystem>

class QLineEdit;

namespace pt::ui {

/// A label, a password field ("WebPassword") and a button ("WebPasswordButton") that stores the typed password's
/// salted hash in system.ini [web] at once, as --web-password does, and empties the field. The running web view
/// takes the new password at its next login.
class WebPasswordBox : public QWidget {
public:
    static constexpr int kHeight = 50;

    WebPasswordBox(std::filesystem::path programFolder, QWidget* parent = nullptr);

    /// The button: stores the password; an empty one or a failed write is told in a message box.
    void store();

private:
    std::filesystem::path m_programFolder;
    QLineEdit* m_password;
};

} // namespace pt::ui
