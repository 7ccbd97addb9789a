#pragma once
// The rotating banner: the banner list (picture address, link, picture address, link, ...), the draw of each
// tick, and what a tick fetches. The picture's decoding belongs to the window.

#include "net/TransferLimits.h"

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pt {

/// The lines of a banner list body, split at CR LF, LF and CR; a last line without a line end counts; an empty
/// body has no lines.
std::vector<std::string> bannerLines(std::string_view body);

/// The banner list from its address: nothing without an address, when the probe does not answer 200, or when the
/// download fails (the reason goes to standard error). A list larger than the limits' bytes is dropped.
std::optional<std::vector<std::string>> fetchBannerList(const std::string& address, const net::TransferLimits& limits);

/// The draw of each tick: an index from 0 to n - 2 (0 when n is 1, -1 when n is 0). A draw equal to the picture
/// shown last is drawn once more, and when that equals it too the tick shows nothing, so the same picture is not
/// fetched twice in a row.
class BannerRotation {
public:
    explicit BannerRotation(std::size_t lineCount, std::uint32_t seed = std::random_device{}());

    /// The picture line to show this tick, or nothing (an odd draw, or a repeat).
    std::optional<std::size_t> draw();
    /// The picture at this index was shown.
    void shown(std::size_t index) { m_lastShown = static_cast<long>(index); }

private:
    long drawOnce();

    std::size_t m_count;
    std::mt19937 m_random;
    long m_lastShown = -1;
};

/// What one tick got: the link (set as soon as the picture address answers and a link line follows it) and the
/// picture's bytes (when its download succeeded).
struct BannerTick {
    std::optional<std::string> link;
    std::optional<std::string> picture;
};

/// Probes the picture address at index; when it answers 200, takes the following line as the link and downloads
/// the picture (at most the limits' bytes). Failures end the tick with what it has.
BannerTick fetchBannerTick(const std::vector<std::string>& lines, std::size_t index, const net::TransferLimits& limits);

} // namespace pt
