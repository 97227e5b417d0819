// A window the tests can read: when KESTRUNE_UI_DUMP names a file, the
// running launcher rewrites it after every frame whose drawn elements
// changed, listing each drawn element that has a test id or a text. End-to-
// end tests find elements there and click their centres (tests/support).
//
// The file is one JSON array, one element per line, replaced atomically
// (written beside it, then renamed), so a reader sees a whole frame or the
// previous one:
//
//   [
//   {"kind":"button","id":"close","text":"","x":852,"y":0,"w":48,"h":34,"enabled":true,"visible":true},
//   {"kind":"text","id":"","text":"Kestrune","x":14,"y":8,"w":78,"h":21,"enabled":false,"visible":true},
//   {"kind":"button","id":"server-card:7","text":"","x":96,"y":540,"w":600,"h":24,"enabled":true,
//    "visible":true,"full":{"x":96,"y":540,"w":600,"h":80}}
//   ]
//
// (the last element is one line in the file, broken here to fit).
//
// kind: the element's kind ("button", "text", "text_input", "pick_list",
// "pick_list_option", "toggler", "slider", "mouse_area", "image", ...);
// id: its test id ("" when none); text: what it shows (a text, a field's
// value, a pick list's choice, a toggler's label, a progress bar's filled
// fraction as "0.250"); x, y, w, h: the part of it in view, in window pixels
// after scrolling: its rectangle cut to the window, to every scroll area
// around it and away from every scroll area drawn over it (a scroll area is
// drawn over what lies under it and takes the clicks there), so that its
// centre is a point of it a click reaches (a row cut by the bottom of a list
// ends at the list's edge); full: its whole rectangle, only for an element
// cut that way; enabled: an interactive element that reacts to input;
// visible: some of it is in view (an element wholly scrolled out or wholly
// under a scroll area drawn over it is listed with false and its whole
// rectangle);
// text_bytes: only for a text longer than DUMPED_TEXT_BYTES, of which the
// file holds the start (whole characters): how long the whole text is;
// id_bytes: the same for a test id (one made of what a server sent, such as
// an alert's id, can be that long): the file holds its start.
// Elements come in drawing order: a later one lies on top of an earlier one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "ui/runtime/frame.hpp"

namespace kestrune::ui {

inline constexpr const char* UI_DUMP_VARIABLE = "KESTRUNE_UI_DUMP";
inline constexpr std::size_t DUMPED_TEXT_BYTES = DRAWN_TEXT_BYTES;

// The file's contents for these items (those without id and text left out,
// but for images when `with_images`: a tool that looks at the picture wants
// every icon).
std::string ui_dump_json(const std::vector<DrawnItem>& items, bool with_images = false);

class UiDumpWriter {
  public:
    explicit UiDumpWriter(std::filesystem::path path) : path_(std::move(path)) {}

    // A writer for the file the environment names; none when it names none.
    static std::optional<UiDumpWriter> from_environment();

    // Rewrites the file when an element it lists differs from the last write.
    Status write(const std::vector<DrawnItem>& items);

    const std::filesystem::path& path() const { return path_; }

  private:
    // What the file says of one element.
    struct Listed {
        std::string_view kind;
        std::string id;  // its start, as the file holds it
        std::size_t id_bytes = 0;
        std::string text;
        std::size_t text_bytes = 0;
        Rect rect, full;
        bool enabled = false;
        bool visible = false;
    };
    bool same_as_listed(const std::vector<DrawnItem>& items) const;

    std::filesystem::path path_;
    bool written_ = false;
    // The elements of the last write: most frames draw the same ones, and
    // comparing them costs far less than writing the file's text anew.
    std::vector<Listed> listed_;
};

}  // namespace kestrune::ui
