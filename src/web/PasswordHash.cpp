/*
 * Stores and checks the web password as text of the form scheme$iterations$salt$hash. hashPassword
 * draws a fresh salt through randomHex, runs PBKDF2 and joins the parts. passwordMatches splits a
 * stored text back into the same four parts, rejects any malformed part, recomputes the hash with
 * the stored salt and count, and compares in constant time. quickDigest is a single SHA-256 pass.
 */
#include "web/PasswordHash.h"

#include "common/Error.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <charconv>
#include <optional>
#include <vector>

namespace pt::web {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr int kIterations = 100000;
constexpr std::size_t kHashBytes = 32;

// High nibble first, so the byte 0xab becomes "ab" and the result has two characters a byte.
std::string hex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xf];
    }
    return out;
}

// Any odd length or any pair that is not two hexadecimal digits yields nullopt rather than a
// partial result.
std::optional<std::vector<unsigned char>> unhex(std::string_view text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<unsigned char> out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned value = 0;
        const char* first = text.data() + 2 * i;
        if (std::from_chars(first, first + 2, value, 16).ptr != first + 2)
            return std::nullopt;
        out[i] = static_cast<unsigned char>(value);
    }
    return out;
}

// Always 32 output bytes, whatever the salt length; OpenSSL's failure becomes pt::Error.
std::vector<unsigned char> pbkdf2(std::string_view password, const std::vector<unsigned char>& salt, int iterations) {
    std::vector<unsigned char> out(kHashBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                          out.data()) != 1)
        throw Error("PBKDF2 failed");
    return out;
}

} // namespace

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> data(bytes);
    if (RAND_bytes(data.data(), static_cast<int>(data.size())) != 1)
        throw Error("Нет случайных чисел системы (OpenSSL RAND_bytes)");
    return hex(data.data(), data.size());
}

std::string hashPassword(std::string_view password) {
    // The hex text from randomHex always decodes, giving 16 salt bytes; the result reads like
    // pbkdf2-sha256$100000$ followed by 32 then 64 hex characters.
    const auto salt = *unhex(randomHex(16));
    const auto hash = pbkdf2(password, salt, kIterations);
    return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" + hex(salt.data(), salt.size()) + "$" +
           hex(hash.data(), hash.size());
}

bool passwordMatches(std::string_view password, std::string_view stored) {
    // scheme $ iterations $ salt $ hash
    std::string_view parts[4];
    for (int i = 0; i < 4; ++i) {
        // The first three parts end at the next '$'; the last takes the rest, so a hash containing
        // a '$' fails unhex below.
        const auto end = i < 3 ? stored.find('$') : stored.size();
        if (end == std::string_view::npos)
            return false;
        parts[i] = stored.substr(0, end);
        stored.remove_prefix(i < 3 ? end + 1 : end);
    }
    int iterations = 0;
    const auto [ptr, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    const auto salt = unhex(parts[2]);
    const auto hash = unhex(parts[3]);
    // The iteration bound keeps a stored text from demanding an unbounded computation; an empty
    // salt or a hash of other than 32 bytes also matches nothing.
    if (parts[0] != kScheme || ec != std::errc() || ptr != parts[1].data() + parts[1].size() || iterations < 1 ||
        iterations > 10'000'000 || !salt || salt->empty() || !hash || hash->size() != kHashBytes)
        return false;
    const auto computed = pbkdf2(password, *salt, iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return CRYPTO_memcmp(computed.data(), hash->data(), kHashBytes) == 0;
}

std::string quickDigest(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return hex(digest, sizeof digest);
}

} // namespace pt::web
