/*
 * Hands out the linked-in icon images and icon font as spans straight over bytes declared with C
 * linkage, copying nothing.
 */
#include "ui/runtime/embedded.hpp"

extern "C" {
// Each array is paired with its own size, as the bytes carry no terminator to count by.
extern const unsigned char kestrune_icon_white_data[];
extern const std::size_t kestrune_icon_white_size;
extern const unsigned char kestrune_icon_dark_data[];
extern const std::size_t kestrune_icon_dark_size;
extern const unsigned char kestrune_fa_solid_data[];
extern const std::size_t kestrune_fa_solid_size;
}

namespace kestrune::ui {

// The bytes have static storage, so the returned span stays valid for the whole program.
std::span<const std::uint8_t> icon_white_png() {
    return {kestrune_icon_white_data, kestrune_icon_white_size};
}

std::span<const std::uint8_t> icon_dark_png() {
    return {kestrune_icon_dark_data, kestrune_icon_dark_size};
}

std::span<const std::uint8_t> icon_font_ttf() {
    return {kestrune_fa_solid_data, kestrune_fa_solid_size};
}

}  // namespace kestrune::ui
