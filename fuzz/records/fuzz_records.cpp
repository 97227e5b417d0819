// Feeds arbitrary bytes to every record reader, from text and from a parsed
// value. Besides the sanitizers it checks what must always hold: a text error
// names its position, and what the writers produce reads back unchanged.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/alert.hpp"
#include "records/auth_result.hpp"
#include "records/ban.hpp"
#include "records/outside_json.hpp"
#include "records/profile.hpp"
#include "records/saved_skin.hpp"
#include "records/server_list.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "fuzz_records: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// "... at line N column M" with N >= 1.
template <class R>
void expect_placed(const R& result) {
    if (result.ok())
        return;
    const std::string& e = result.error();
    const auto at = e.rfind(" at line ");
    const auto column = e.rfind(" column ");
    if (at == std::string::npos || column == std::string::npos || column < at || e.substr(at + 9, 1) == "0")
        fail("error without position", e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrune;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto auth = parse_auth_result(text);
    expect_placed(auth);
    if (auth.ok()) {
        const std::string line = write_auth_result(*auth);
        if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos)
            fail("line break in the sign-in line", line);
        auto back = parse_auth_result(line);
        if (!back.ok() || !(*back == *auth))
            fail("sign-in line does not read back", line);
    }

    auto ban = parse_ban_info(text);
    expect_placed(ban);
    if (ban.ok()) {
        (void)ban_reason_text(*ban);
        (void)to_string(effective_restrictions(*ban));
    }
    expect_placed(parse_game_profile(text));
    expect_placed(parse_server_list(text));

    auto skins = parse_saved_skins(text);
    expect_placed(skins);
    if (skins.ok()) {
        const std::string written = write_saved_skins_json(*skins);
        auto back = parse_saved_skins(written);
        if (!back.ok() || !(*back == *skins))
            fail("skins.json does not read back", written);
    }

    // Social frames and service answers are read as the launcher reads them:
    // half of a surrogate pair is mended to U+FFFD, in place, and only that.
    const auto mended = records::mend_lone_surrogates(text);
    if (mended) {
        if (mended->size() != text.size())
            fail("mending changed the length", *mended);
        if (records::mend_lone_surrogates(*mended))
            fail("mending left something to mend", *mended);
        if (!nlohmann::json::parse(text, nullptr, false).is_discarded() &&
            nlohmann::json::parse(*mended, nullptr, false).is_discarded())
            fail("mending broke a document", *mended);
    }
    const auto value = records::parse_outside_json(text);
    if (!value.is_discarded()) {
        (void)ban_info_from_json(value);
        (void)global_alert_from_json(value);
        if (value.is_array()) {
            for (const auto& element : value)
                (void)global_alert_from_json(element);
        }
    }
    return 0;
}
