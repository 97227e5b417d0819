/*
 * Binds each icon and logo name declared in the header to a span of bytes fixed for the program's
 * lifetime. Thirteen icons and the wordmark pair a linked byte array with its size object. The two
 * plain logo marks come from accessors instead. Because the sizes are not compile-time constants,
 * these spans are set during start-up, so their order against initialisers in other files is not
 * fixed.
 */
#include "ui/kit/assets.hpp"

#include "ui/runtime/embedded.hpp"

#include <cstddef>

extern "C" {
// C linkage keeps these symbol names exactly as written, with no C++ name mangling. Each data
// array is paired with a size object that holds its length in bytes.
extern const unsigned char kestrune_icon_account_data[];
extern const std::size_t kestrune_icon_account_size;
extern const unsigned char kestrune_icon_add_data[];
extern const std::size_t kestrune_icon_add_size;
extern const unsigned char kestrune_icon_check_data[];
extern const std::size_t kestrune_icon_check_size;
extern const unsigned char kestrune_icon_close_data[];
extern const std::size_t kestrune_icon_close_size;
extern const unsigned char kestrune_icon_copy_data[];
extern const std::size_t kestrune_icon_copy_size;
extern const unsigned char kestrune_icon_download_data[];
extern const std::size_t kestrune_icon_download_size;
extern const unsigned char kestrune_icon_exit_data[];
extern const std::size_t kestrune_icon_exit_size;
extern const unsigned char kestrune_icon_friends_data[];
extern const std::size_t kestrune_icon_friends_size;
extern const unsigned char kestrune_icon_home_data[];
extern const std::size_t kestrune_icon_home_size;
extern const unsigned char kestrune_icon_megaphone_data[];
extern const std::size_t kestrune_icon_megaphone_size;
extern const unsigned char kestrune_icon_servers_data[];
extern const std::size_t kestrune_icon_servers_size;
extern const unsigned char kestrune_icon_settings_data[];
extern const std::size_t kestrune_icon_settings_size;
extern const unsigned char kestrune_icon_trash_data[];
extern const std::size_t kestrune_icon_trash_size;
extern const unsigned char kestrune_logo_wordmark_white_data[];
extern const std::size_t kestrune_logo_wordmark_white_size;
}

namespace kestrune::ui {

// The span length comes from the matching size object because the array type is incomplete here.
// Mixing one image's data with another's size would build a span over the wrong range.
const EmbeddedImage ICON_ACCOUNT{kestrune_icon_account_data, kestrune_icon_account_size};
const EmbeddedImage ICON_ADD{kestrune_icon_add_data, kestrune_icon_add_size};
const EmbeddedImage ICON_CHECK{kestrune_icon_check_data, kestrune_icon_check_size};
const EmbeddedImage ICON_CLOSE{kestrune_icon_close_data, kestrune_icon_close_size};
const EmbeddedImage ICON_COPY{kestrune_icon_copy_data, kestrune_icon_copy_size};
const EmbeddedImage ICON_DOWNLOAD{kestrune_icon_download_data, kestrune_icon_download_size};
const EmbeddedImage ICON_EXIT{kestrune_icon_exit_data, kestrune_icon_exit_size};
const EmbeddedImage ICON_FRIENDS{kestrune_icon_friends_data, kestrune_icon_friends_size};
const EmbeddedImage ICON_HOME{kestrune_icon_home_data, kestrune_icon_home_size};
const EmbeddedImage ICON_MEGAPHONE{kestrune_icon_megaphone_data, kestrune_icon_megaphone_size};
const EmbeddedImage ICON_SERVERS{kestrune_icon_servers_data, kestrune_icon_servers_size};
const EmbeddedImage ICON_SETTINGS{kestrune_icon_settings_data, kestrune_icon_settings_size};
const EmbeddedImage ICON_TRASH{kestrune_icon_trash_data, kestrune_icon_trash_size};

// These two marks are copied from what the embedded runtime accessors return, not built from the
// arrays above. Only the wordmark uses a linked array.
const EmbeddedImage LOGO_WHITE_MARK = icon_white_png();
const EmbeddedImage LOGO_DARK_MARK = icon_dark_png();
const EmbeddedImage LOGO_WHITE_WORDMARK{kestrune_logo_wordmark_white_data, kestrune_logo_wordmark_white_size};

}  // namespace kestrune::ui
