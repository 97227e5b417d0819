// A text frame of the social connection, read with the bound of every field
// whose form has one (records/field_bounds.hpp): a frame holding an id, a
// time or a uuid longer than its form can be is malformed and refused whole,
// as a frame that is no JSON is; nothing of it reaches the window.
//
// The fields go by their keys, whatever the frame's type: every frame of the
// protocol means the same by "id", "senderUuid" or "createdAt". A staff
// alert and a ban record may also come as arrays of their values, bounded by
// place. Texts (a message, an alert, a reason) and names are not bounded
// here: the window cuts those.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "records/field_bounds.hpp"

namespace kestrune::records {

// The bound of a string value under `key` in a frame, when its form has one.
std::optional<TextBound> frame_field_bound(std::string_view key);

// Why a parsed frame is refused: its first field over the bound of its form,
// described ("\"id\" of 300 bytes is longer than an id can be (256 bytes)");
// nothing when every field is within.
std::optional<std::string> frame_field_over_bound(const nlohmann::json& frame);

struct SocialFrameRead {
    nlohmann::json value;                // a discarded value when refused or not JSON
    std::optional<std::string> refusal;  // why a frame that may be JSON was refused
};

// Reads one text frame. A long text under a bounded key refuses the frame
// before it is decoded; otherwise the frame is parsed and then checked, and
// a refused frame's tree is let go before this returns.
SocialFrameRead read_social_frame(std::string_view text);

}  // namespace kestrune::records
