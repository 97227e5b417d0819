// What the page tests share: the accounts they sign in, the one message a
// press sends, and the state as at start in either layout.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ui/app/messages_visit.hpp"
#include "ui_views_main/view_fixture.hpp"

namespace kestrune::testing::pages {

inline constexpr const char* ME = "11111111-2222-3333-4444-555555555555";
inline constexpr const char* FRIEND = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

inline void signed_in(LauncherApp& a) {
    a.signed_in_ready = true;
    a.current_account = account(ME, "Steve");
}

template <class M>
const M& only(const std::vector<AppMessage>& messages) {
    static const M none{};
    EXPECT_TRUE(sends_only<M>(messages));
    return sends_only<M>(messages) ? get<M>(messages[0]) : none;
}

// The `on` value a switch's press sends: the opposite of what it shows.
inline std::optional<bool> toggled_to(const std::vector<AppMessage>& messages) {
    if (messages.size() != 1)
        return std::nullopt;
    return visit_message(
        [](const auto& m) -> std::optional<bool> {
            if constexpr (requires { m.on; })
                return m.on;
            else
                return std::nullopt;
        },
        messages[0]);
}

// The pixels under an element, to tell two drawings of it apart.
inline std::vector<std::uint8_t> pixels_of(const ViewFixture& f, const std::string& id) {
    std::vector<std::uint8_t> out;
    const auto* item = f.h.find(id);
    EXPECT_TRUE(item) << id;
    if (!item)
        return out;
    for (int y = static_cast<int>(item->rect.y); y < static_cast<int>(item->rect.y + item->rect.h); ++y)
        for (int x = static_cast<int>(item->rect.x); x < static_cast<int>(item->rect.x + item->rect.w); ++x) {
            auto p = f.h.pixel(x, y);
            out.insert(out.end(), p.begin(), p.end());
        }
    return out;
}

// A state as at start, drawn in the given layout.
inline void fresh(ViewFixture& f, bool legacy = false) {
    f.app = f.base.app();
    f.app.settings.legacyUi = legacy;
}

inline std::string in_layout(const char* name, bool legacy) {
    return std::string(name) + (legacy ? " (legacy)" : " (modern)");
}

inline int count_drawn(ViewFixture& f, std::string_view id) {
    int n = 0;
    for (const auto& item : f.h.core().drawn())
        n += item.test_id == id;
    return n;
}

inline std::string rfc3339(std::chrono::system_clock::time_point t) {
    const std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace kestrune::testing::pages
