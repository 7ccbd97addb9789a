#pragma once
// Qt's own texts (the buttons of message boxes, the context menus of text fields) in Russian.

namespace pt::ui {

/// Installs Qt's Russian translation into the application; false when it is not installed on the system
/// (Debian's qt6-translations-l10n), in which case Qt's texts stay English.
bool installRussianTranslation();

} // namespace pt::ui
