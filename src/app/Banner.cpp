/*
 * Splits a banner list into lines, fetches the list, chooses each tick's picture and fetches it.
 * The list alternates picture address and link, so pictures sit at even indices with their link
 * next. BannerRotation draws from 0 to n - 2 and drops odd draws and repeats of the index last
 * passed to shown(); fetchBannerTick then probes and downloads the chosen picture. Failures go to
 * standard error and yield empty results.
 */
#include "app/Banner.h"

#include "net/Http.h"

#include <iostream>

namespace pt {

std::vector<std::string> bannerLines(std::string_view body) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\r' && body[i] != '\n')
            continue;
        lines.emplace_back(body.substr(start, i - start));
        // CR LF is one line end: skipping the LF keeps it from ending an extra empty line, so
        // "a\r\nb" gives {a, b} while "a\n\nb" gives {a, "", b}.
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < body.size())
        lines.emplace_back(body.substr(start));
    return lines;
}

std::optional<std::vector<std::string>> fetchBannerList(const std::string& address, const net::TransferLimits& limits) {
    if (address.empty() || !net::probeUrl(address, limits))
        return std::nullopt;
    try {
        return bannerLines(net::httpDownload(address, limits));
    } catch (const std::exception& e) {
        std::cerr << "pagetally-server: список баннеров: " << e.what() << std::endl;
        return std::nullopt;
    }
}

BannerRotation::BannerRotation(std::size_t lineCount, std::uint32_t seed) : m_count(lineCount), m_random(seed) {}

long BannerRotation::drawOnce() {
    if (m_count == 0)
        return -1;
    if (m_count == 1)
        return 0;
    return std::uniform_int_distribution<long>(0, static_cast<long>(m_count) - 2)(m_random);
}

std::optional<std::size_t> BannerRotation::draw() {
    long index = drawOnce();
    if (index == m_lastShown)
        index = drawOnce();
    // An odd draw is a link line, not a picture. With one line the draw is 0, and the tick then
    // finds no link line after it.
    if (index < 0 || index % 2 != 0 || index == m_lastShown)
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

BannerTick fetchBannerTick(const std::vector<std::string>& lines, std::size_t index,
                           const net::TransferLimits& limits) {
    BannerTick tick;
    if (index >= lines.size() || !net::probeUrl(lines[index], limits))
        return tick;
    if (index + 1 >= lines.size())
        return tick;
    tick.link = lines[index + 1];
    try {
        tick.picture = net::httpDownload(lines[index], limits);
    } catch (const std::exception& e) {
        std::cerr << "pagetally-server: картинка баннера: " << e.what() << std::endl;
    }
    return tick;
}

} // namespace pt
