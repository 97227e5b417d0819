#include "ui/runtime/ui_dump.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/fs.hpp"

namespace kestrune::ui {

namespace {

// Rectangles are whole pixels once drawn; whole numbers read best.
nlohmann::json pixels(float v) {
    float r = std::round(v);
    if (std::fabs(r - v) < 0.001f)
        return static_cast<long long>(r);
    return v;
}

// A text of a megabyte (a chat message) would be escaped and compared on
// every frame, and synced to disk whenever the frame changed: its start, in
// whole characters, is enough to tell it apart. A test id made of what a
// server sent (an alert's id) is cut the same way.
std::string_view dumped_text(std::string_view text) {
    if (text.size() <= DUMPED_TEXT_BYTES)
        return text;
    std::size_t cut = DUMPED_TEXT_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

bool listed(const DrawnItem& item, bool with_images) {
    return !item.test_id.empty() || !item.text.empty() || (with_images && std::string_view(item.kind) == "image");
}

bool same_rect(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

}  // namespace

std::string ui_dump_json(const std::vector<DrawnItem>& items, bool with_images) {
    std::string out = "[\n";
    bool first = true;
    for (const auto& item : items) {
        if (!listed(item, with_images))
            continue;
        nlohmann::ordered_json line = {
            {"kind", item.kind},        {"id", dumped_text(item.test_id)}, {"text", dumped_text(item.text)},
            {"x", pixels(item.rect.x)}, {"y", pixels(item.rect.y)},        {"w", pixels(item.rect.w)},
            {"h", pixels(item.rect.h)}, {"enabled", item.enabled},         {"visible", item.visible},
        };
        if (const std::size_t bytes = std::max(item.text_bytes, item.text.size()); bytes > DUMPED_TEXT_BYTES)
            line["text_bytes"] = bytes;
        if (item.test_id.size() > DUMPED_TEXT_BYTES)
            line["id_bytes"] = item.test_id.size();
        // A cut element names its whole rectangle too (its own size, where a
        // reader wants to know what scrolling would bring into view).
        const Rect& full = item.full;
        if (item.visible && full.w > 0 && full.h > 0 &&
            (full.x != item.rect.x || full.y != item.rect.y || full.w != item.rect.w || full.h != item.rect.h))
            line["full"] = {{"x", pixels(full.x)}, {"y", pixels(full.y)}, {"w", pixels(full.w)}, {"h", pixels(full.h)}};
        if (!first)
            out += ",\n";
        first = false;
        // A text that is not valid UTF-8 is written with replacement marks.
        out += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    out += first ? "]\n" : "\n]\n";
    return out;
}

std::optional<UiDumpWriter> UiDumpWriter::from_environment() {
    const char* path = std::getenv(UI_DUMP_VARIABLE);
    if (!path || !*path)
        return std::nullopt;
    return UiDumpWriter(path);
}

bool UiDumpWriter::same_as_listed(const std::vector<DrawnItem>& items) const {
    std::size_t at = 0;
    for (const auto& item : items) {
        if (!listed(item, false))
            continue;
        if (at == listed_.size())
            return false;
        const Listed& was = listed_[at++];
        if (was.kind != item.kind || was.id != dumped_text(item.test_id) || was.id_bytes != item.test_id.size() ||
            was.text != dumped_text(item.text) || was.text_bytes != std::max(item.text_bytes, item.text.size()) ||
            !same_rect(was.rect, item.rect) || !same_rect(was.full, item.full) || was.enabled != item.enabled ||
            was.visible != item.visible)
            return false;
    }
    return at == listed_.size();
}

Status UiDumpWriter::write(const std::vector<DrawnItem>& items) {
    if (written_ && same_as_listed(items))
        return {};
    if (auto st = write_file_atomic(path_, ui_dump_json(items), 0644); !st)
        return st;
    written_ = true;
    listed_.clear();
    for (const auto& item : items)
        if (listed(item, false))
            listed_.push_back({item.kind, std::string(dumped_text(item.test_id)), item.test_id.size(),
                               std::string(dumped_text(item.text)), std::max(item.text_bytes, item.text.size()),
                               item.rect, item.full, item.enabled, item.visible});
    return {};
}

}  // namespace kestrune::ui
