// The embedded images the views show: white 50x50 icons (inverted for the
// light theme through cached_icon_handle) and the logo marks. The bytes live
// as long as the program, so their address identifies them in the caches.
// Initialised before main: use them from functions, not static initialisers.
#pragma once

#include <cstdint>
#include <span>

namespace kestrune::ui {

using EmbeddedImage = std::span<const std::uint8_t>;

extern const EmbeddedImage ICON_ACCOUNT;
extern const EmbeddedImage ICON_ADD;
extern const EmbeddedImage ICON_CHECK;
extern const EmbeddedImage ICON_CLOSE;
extern const EmbeddedImage ICON_COPY;
extern const EmbeddedImage ICON_DOWNLOAD;
extern const EmbeddedImage ICON_EXIT;
extern const EmbeddedImage ICON_FRIENDS;
extern const EmbeddedImage ICON_HOME;
extern const EmbeddedImage ICON_MEGAPHONE;
extern const EmbeddedImage ICON_SERVERS;
extern const EmbeddedImage ICON_SETTINGS;
extern const EmbeddedImage ICON_TRASH;

// 250x250: the white mark for dark backgrounds, the dark one for light.
extern const EmbeddedImage LOGO_WHITE_MARK;
extern const EmbeddedImage LOGO_DARK_MARK;
// The white mark with the product name, 2:1 for sharpness when drawn.
extern const EmbeddedImage LOGO_WHITE_WORDMARK;

}  // namespace kestrune::ui
