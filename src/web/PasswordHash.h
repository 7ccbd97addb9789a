#pragma once
// The web view's password, kept only as a salted, slow hash.

#include <string>
#include <string_view>

namespace pt::web {

/// "pbkdf2-sha256$ITERATIONS$SALT$HASH" (salt and hash in hexadecimal): PBKDF2-HMAC-SHA256 over the password with
/// a fresh random salt of 16 bytes.
std::string hashPassword(std::string_view password);
/// Whether the password gives the stored hash. A stored text of any other form matches no password.
bool passwordMatches(std::string_view password, std::string_view stored);
/// SHA-256 of the text, in hexadecimal: a quick fingerprint of a password already checked against its hash.
std::string quickDigest(std::string_view text);
/// Random bytes from the system's generator, in hexadecimal (2 characters a byte).
std::string randomHex(std::size_t bytes);

} // namespace pt::web
