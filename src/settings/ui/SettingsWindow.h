#pragma once
// The settings window: a view over the settings model.

#include "settings/SettingsModel.h"

#include <QDialog>
#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QShowEvent;

namespace pt::ui {

/// The settings window "Настройки" (TForm3). Its controls show the fields of a SettingsModel and forward every
/// change to it at once; "Сохранить и выйти" saves and hides, the close box hides without writing. Created once
/// at start-up; constructing it runs the model's load (an error is shown in a message box and the window is
/// still made). Show it modally with exec().
class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    SettingsWindow(SettingsModel& model, QWidget* parent = nullptr);

    SettingsModel& model() { return m_model; }

    /// "Сохранить и выйти": saves and hides; an error is shown and the window stays open.
    void Button1Click();
    /// "Обзор…" beside "Откуда брать данные": a folder chosen in a dialog becomes the data folder.
    void browseDataFolder();
    /// Where "Обзор…" asks for a folder (the folder shown in, the chosen one out, empty when cancelled); tests put
    /// in their own.
    void setFolderChooser(std::function<QString(const QString&)> chooser) { m_chooseFolder = std::move(chooser); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    /// Shows the model's values in the controls, without echoing them back to the model.
    void refresh();
    /// Runs a model operation; its error is shown in a message box. Returns false on error.
    bool runShowingErrors(const std::function<void()>& operation);
    /// "папки нет" beside the data folder's caption while the folder named does not exist.
    void showFolderState();
    /// No taller than the screen's free area with the frame; the page scrolls when it must.
    void fitToScreen();

    SettingsModel& m_model;
    std::array<QWidget*, kSettingsFieldCount> m_controls{};
    QScrollArea* m_scroll = nullptr;
    QWidget* m_page = nullptr;
    QLabel* m_missingFolder = nullptr;
    QPushButton* m_browse = nullptr;
    QLabel* m_pendingBuddy = nullptr;
    std::function<QString(const QString&)> m_chooseFolder;
};

} // namespace pt::ui
