// A PNG of 64 x 64 pixels costs the same to decode whatever its image data
// would inflate to: a plain skin (the baseline), then 64 MiB, 512 MiB and
// 1 GiB of zeros behind the same header. Median time of a few decodes, and
// the most memory one decode took above what was resident before it.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "image_fixtures/image_fixtures.hpp"
#include "imaging/imaging.hpp"
#include "support/memory_probe.hpp"

namespace {

using namespace kestrune;
using Clock = std::chrono::steady_clock;

void measure(const std::string& name, const testing::Bytes& png) {
    std::vector<double> ms;
    std::int64_t taken = 0;
    for (int i = 0; i < 9; ++i) {
        testing::reset_peak_resident();
        const std::int64_t before = testing::resident_bytes();
        const auto start = Clock::now();
        auto pixels = imaging::decode_image(png);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        taken = std::max(taken, testing::peak_resident_bytes() - before);
        if (!pixels) {
            fmt::print("{}: {}\n", name, pixels.error());
            return;
        }
    }
    std::sort(ms.begin(), ms.end());
    fmt::print("{:<28} {:>9} bytes  median {:>8.3f} ms  peak +{:.1f} MiB\n", name, png.size(), ms[ms.size() / 2],
               static_cast<double>(taken) / (1 << 20));
}

}  // namespace

int main() {
    measure("skin 64 x 64 (baseline)", testing::png_layout_bytes(64, 64, {}));
    measure("picture 1024 x 1024", testing::png_layout_bytes(1024, 1024, {}));
    constexpr std::uint64_t MiB = 1 << 20;
    for (const std::uint64_t inflated : {64 * MiB, 512 * MiB, 1024 * MiB})
        measure(fmt::format("64 x 64 inflating to {} MiB", inflated / MiB), testing::png_inflate_bomb(inflated));
    return 0;
}
