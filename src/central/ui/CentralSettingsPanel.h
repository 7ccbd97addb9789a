#pragma once
// The settings window's section "Центральный сервер": where this office sends its history.

#include <QGroupBox>
#include <filesystem>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pt::ui {

/// The url and the office's name from system.ini [central], "Проверить" (on a worker thread: the server may
/// take seconds to answer) and its answer. save() writes the two fields.
class CentralSettingsPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit CentralSettingsPanel(std::filesystem::path systemIni, QWidget* parent = nullptr);

    /// The fields as system.ini holds them now.
    void reload();
    /// Writes the fields; raises when system.ini cannot be written.
    void save();
    /// "Проверить": the answer appears in the panel when it comes.
    void check();

private:
    std::filesystem::path m_systemIni;
    QLineEdit* m_url;
    QLineEdit* m_office;
    QPushButton* m_check;
    QLabel* m_answer;
};

} // namespace pt::ui
