#pragma once
// Text from outside (names, comments, paths, messages built from them) in widgets that would take it for rich text.
// A name such as <img src="file:/dev/zero"> must show as those characters, never make Qt load a file.

#include <QString>

namespace pt::ui {

/// For a tooltip: the text as a paragraph of rich text with every character escaped, lines kept, not wrapped.
QString plainToolTip(const QString& text);
/// For a label that only takes rich text (chart legends, axis labels): the text with <, >, & and quotes escaped.
QString escapedText(const QString& text);

} // namespace pt::ui
