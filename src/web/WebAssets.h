#pragma once
// The web view's pages, style sheet and script, built into the program from src/web/assets.

#include <optional>
#include <string_view>
#include <utility>

namespace pt::web {

/// The bytes of an asset by its file name ("app.js"), or nothing.
std::optional<std::string_view> asset(std::string_view name);

} // namespace pt::web
