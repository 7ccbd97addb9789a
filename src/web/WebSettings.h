#pragma once
// The web view's settings: system.ini section "web".

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pt::web {

inline constexpr std::string_view kSection = "web";

/// system.ini [web]: active (default false), port (default 8080; 0 lets the system choose), address (empty or
/// "all": every address), password_hash (the salted hash only, never the password), certificate and key (PEM
/// files; both given: HTTPS).
struct WebSettings {
    bool active = false;
    std::int32_t port = 8080;
    std::string address;
    std::string passwordHash;
    std::filesystem::path certificate;
    std::filesystem::path key;

    bool https() const { return !certificate.empty() || !key.empty(); }
    /// Missing keys keep their defaults; a relative certificate or key path is taken from the program folder.
    static WebSettings fromProgramFolder(const std::filesystem::path& programFolder);
};

/// Stores the hash of a new password in system.ini [web] password_hash. Raises pt::Error for an empty password
/// and when the file cannot be written.
void storePassword(const std::filesystem::path& programFolder, std::string_view password);

/// --web-password: the first line of the input is the password (its line end dropped).
std::string passwordFromInput(std::istream& in);

inline constexpr const char* kEmptyPassword = "Пароль веб-просмотра не может быть пустым";

} // namespace pt::web
