/*
 * Reads the JSON the launcher writes about the elements it drew and answers queries on it.
 * read_ui_dump turns the file into DumpedElement values and caches them per path. UiDump reads the
 * file again on every query and picks the last visible match. The wait variants repeat that
 * through wait_until until a match appears or the limit passes, and click_element hands an
 * element's centre to xdotool.
 */
#include "support/ui_dump.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/temp_env.hpp"
#include "support/window_probe.hpp"

namespace kestrune::testing {

namespace {

template <class Pred>
std::optional<DumpedElement> topmost(const std::vector<DumpedElement>& all, Pred pred) {
    // Walks from the end, so of several visible matches the last one listed is returned; hidden
    // elements are never returned.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->visible && pred(*it))
            return *it;
    }
    return std::nullopt;
}

template <class Find>
std::optional<DumpedElement> poll(Find find, std::chrono::seconds limit) {
    std::optional<DumpedElement> found;
    // found is reassigned at each check, so after a timeout it holds the last failed lookup, which
    // is empty. A zero limit never calls find at all.
    wait_until([&] { return (found = find()).has_value(); }, limit);
    return found;
}

std::vector<DumpedElement> elements_of(const nlohmann::json& json) {
    std::vector<DumpedElement> out;
    for (const auto& e : json) {
        // One entry that is not an object empties the whole result.
        if (!e.is_object())
            return {};
        DumpedElement d;
        // Missing keys fall back to empty text, zero and false, so an element without "visible" is
        // never found.
        d.kind = e.value("kind", "");
        d.id = e.value("id", "");
        d.text = e.value("text", "");
        d.x = e.value("x", 0.0f);
        d.y = e.value("y", 0.0f);
        d.w = e.value("w", 0.0f);
        d.h = e.value("h", 0.0f);
        d.enabled = e.value("enabled", false);
        d.visible = e.value("visible", false);
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace

std::vector<DumpedElement> read_ui_dump(const std::filesystem::path& path) {
    std::vector<DumpedElement> out;
    std::error_code ec;
    // A missing file is answered without touching the cache.
    if (!std::filesystem::exists(path, ec))
        return out;
    std::string text = read_text(path);
    // The window rewrites the file only when its frame changed, and a road
    // polls it many times a second (the sanitizer build parses slowly): the
    // elements of a file read before are kept while its text is the same.
    static std::mutex lock;
    static std::map<std::filesystem::path, std::pair<std::string, std::vector<DumpedElement>>> read_before;
    {
        std::lock_guard guard(lock);
        // This is a hit only when the text matches the last read of this path byte for byte. The
        // lock is dropped before parsing, so a slow parse holds no other caller up.
        if (auto it = read_before.find(path); it != read_before.end() && it->second.first == text)
            return it->second.second;
    }
    // With exceptions off, a parse error gives a discarded value, which is not an array. A
    // half-written file therefore yields no elements and is cached that way against its text.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_array())
        out = elements_of(json);
    std::lock_guard guard(lock);
    // Replaces the path's earlier entry, so each path keeps only its latest text.
    read_before[path] = {std::move(text), out};
    return out;
}

std::optional<DumpedElement> UiDump::find(std::string_view id) const {
    return topmost(elements(), [&](const DumpedElement& e) { return e.id == id; });
}

std::optional<DumpedElement> UiDump::find_text(std::string_view text) const {
    return topmost(elements(), [&](const DumpedElement& e) { return e.text == text; });
}

std::optional<DumpedElement> UiDump::wait_for(std::string_view id, std::chrono::seconds limit) const {
    return poll([&] { return find(id); }, limit);
}

std::optional<DumpedElement> UiDump::wait_for_text(std::string_view text, std::chrono::seconds limit) const {
    return poll([&] { return find_text(text); }, limit);
}

bool UiDump::wait_until_gone(std::string_view id, std::chrono::seconds limit) const {
    return wait_until([&] { return !find(id).has_value(); }, limit);
}

void click_element(const std::string& window_id, const DumpedElement& element) {
    // Coordinates are rounded to whole pixels: x 10 and w 31 give a centre of 25.5, sent as 26.
    // xdotool's error output is discarded.
    run_command(fmt::format("xdotool mousemove --window {} {} {} sleep 0.2 click 1 2>/dev/null", window_id,
                            std::lround(element.centre_x()), std::lround(element.centre_y())));
}

}  // namespace kestrune::testing
