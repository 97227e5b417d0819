// What a window shows on the test display, read back with xwd: for probing
// the colour where colour is the behaviour, and for a PNG of each step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

struct Pixel {
    int r = 0, g = 0, b = 0;
    // Perceived lightness, 0 to 255.
    double luma() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    Pixel at(int x, int y) const;
    // How many different colours the pixels take: a blank window has one.
    std::size_t colour_count() const;
    bool write_png(const std::filesystem::path& path) const;
};

// The window's pixels (an X window id as xdotool prints it); nothing when
// xwd fails or writes what this reader does not know (only 24/32-bit true
// colour is read, which is what Xvfb gives at depth 24). `scratch` is a
// file path the test owns, for xwd's output.
std::optional<Screenshot> capture_window(const std::string& window_id, const std::filesystem::path& scratch);

}  // namespace kestrune::testing
