/*
 * Maps an endpoints file's keys onto the Endpoints and GameFilePins records, checks each value,
 * and keeps a single copy for the whole process. kFields ties each address key to its Endpoints
 * member through a pointer-to-member, so one table serves both the loader and the check that every
 * address is local. pin_field does the same for pin keys and attaches a validator to each key.
 * load_endpoints_file walks the keys in sorted order and stops at the first fault, and it accepts
 * pins and percents only when every address is on a loopback host. The process-wide record is
 * built once, on first use, from KESTRUNE_ENDPOINTS.
 */
#include "net/endpoints.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "common/text.hpp"
#include "config/properties.hpp"
#include "net/http.hpp"

namespace kestrune::net {

// Index
//   Addresses            the Endpoints fields and the allowed schemes
//   Pins                 the pin keys and the forms of their values
//   The file             load_endpoints_file
//   The process-wide records

// ---------------------------------------------------------------------------
// Addresses

namespace {

// Pairs a key name with a pointer-to-member, so endpoints.*member reads or writes that string in
// any Endpoints record.
struct Field {
    const char* name;
    std::string Endpoints::*member;
};

// Holds every single-string address key. library_mirrors is a vector and is handled separately. A
// new Endpoints string field needs a row here before the file can set it and before
// every_address_on_this_machine counts it.
const Field kFields[] = {
    {"microsoft_login", &Endpoints::microsoft_login},
    {"microsoft_device_page", &Endpoints::microsoft_device_page},
    {"xbox_user_auth", &Endpoints::xbox_user_auth},
    {"xsts", &Endpoints::xsts},
    {"game_services", &Endpoints::game_services},
    {"session_server", &Endpoints::session_server},
    {"name_lookup", &Endpoints::name_lookup},
    {"textures", &Endpoints::textures},
    {"avatars", &Endpoints::avatars},
    {"skins", &Endpoints::skins},
    {"vendor_objects", &Endpoints::vendor_objects},
    {"vendor_metadata", &Endpoints::vendor_metadata},
    {"vendor_assets", &Endpoints::vendor_assets},
    {"vendor_libraries_repo", &Endpoints::vendor_libraries_repo},
    {"ornithe_repo", &Endpoints::ornithe_repo},
    {"fabric_repo", &Endpoints::fabric_repo},
    {"modrinth_api", &Endpoints::modrinth_api},
    {"modrinth_cdn", &Endpoints::modrinth_cdn},
    {"github_api", &Endpoints::github_api},
    {"github_downloads", &Endpoints::github_downloads},
    {"adoptium_api", &Endpoints::adoptium_api},
    {"kestrune_api", &Endpoints::kestrune_api},
    {"kestrune_websocket", &Endpoints::kestrune_websocket},
    {"kestrune_cdn", &Endpoints::kestrune_cdn},
    {"kestrune_site", &Endpoints::kestrune_site},
    {"server_mappings", &Endpoints::server_mappings},
    {"paste_api", &Endpoints::paste_api},
};

}  // namespace

// Only the scheme and host are looked at; a path or port on the address does not change the
// answer.
bool is_allowed_base_url(const std::string& url) {
    auto parts = parse_url(url);
    if (!parts)
        return false;
    if (parts->scheme == "https" || parts->scheme == "wss")
        return true;
    return (parts->scheme == "http" || parts->scheme == "ws") && is_loopback_host(parts->host);
}

// Any scheme passes here as long as the address parses and its host is loopback, and an empty
// mirror list passes std::all_of vacuously.
bool every_address_on_this_machine(const Endpoints& endpoints) {
    auto local = [](const std::string& url) {
        auto parts = parse_url(url);
        return parts && is_loopback_host(parts->host);
    };
    for (const auto& f : kFields)
        if (!local(endpoints.*(f.member)))
            return false;
    return std::all_of(endpoints.library_mirrors.begin(), endpoints.library_mirrors.end(), local);
}

// ---------------------------------------------------------------------------
// Pins

namespace {

constexpr std::string_view PIN_PREFIX = "pin.";

bool all_of(std::string_view text, bool (*allowed)(char)) {
    return std::all_of(text.begin(), text.end(), allowed);
}

// Relies on hex_value returning a negative number for any character that is not a hex digit.
bool is_hex(char c) {
    return hex_value(c) >= 0;
}

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '+';
}

bool is_path_char(char c) {
    return is_name_char(c) || c == '/' || c == '%' || c == '~';
}

// What a pin's value must look like; the text after "must be" on refusal.
struct PinForm {
    bool (*valid)(std::string_view);
    const char* description;
};

// digest_or_empty<64> accepts "" or exactly 64 hex characters, so 63 or 65 are refused.
// sha1_required has no empty form, so the client jar and the asset index always need a digest.
template <size_t Length>
bool digest_or_empty(std::string_view v) {
    return v.empty() || (v.size() == Length && all_of(v, is_hex));
}
bool sha1_required(std::string_view v) {
    return v.size() == 40 && all_of(v, is_hex);
}
// Accepts 1 to 64 letters, digits, '-' or '_'; the '.' and '+' that is_name_char allows are
// excluded here.
bool project_id(std::string_view v) {
    return !v.empty() && v.size() <= 64 && all_of(v, [](char c) { return is_name_char(c) && c != '.' && c != '+'; });
}
// The name becomes a file in mods/: a plain jar name, nothing that walks.
bool jar_name(std::string_view v) {
    // "mod-1.0.jar" passes. ".jar" fails the length test (size 4), ".x.jar" fails the leading-dot
    // test, and "a/b.jar" fails the character test because '/' is not a name character.
    return v.size() > 4 && v.front() != '.' && v.ends_with(".jar") && v.find("..") == std::string_view::npos &&
           all_of(v, is_name_char);
}
bool content_path(std::string_view v) {
    // "/data/x/y.jar" is accepted. "data/y.jar" is refused for lacking a leading '/', and
    // "/a/../b" for containing "..". '%' is allowed, so an encoded segment passes.
    return v.empty() || (v.front() == '/' && v.find("..") == std::string_view::npos && all_of(v, is_path_char));
}
bool github_owner_or_empty(std::string_view v) {
    // Accepts up to 39 letters, digits or '-', and also empty; where the dashes sit is not
    // checked.
    return v.size() <= 39 && all_of(v, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}
bool release_tag(std::string_view v) {
    // "v2.6.28-1" passes; ".." anywhere is refused, even inside "v1..2".
    return !v.empty() && v.find("..") == std::string_view::npos && all_of(v, is_name_char);
}

// Each description is the text that follows "must be" in the refusal message.
const PinForm SHA1{sha1_required, "40 hex digits"};
const PinForm SHA256{digest_or_empty<64>, "64 hex digits or empty"};
const PinForm SHA512{digest_or_empty<128>, "128 hex digits or empty"};
const PinForm PROJECT_ID{project_id, "a Modrinth project id or slug"};
const PinForm JAR_NAME{jar_name, "a plain .jar file name"};
const PinForm CONTENT_PATH{content_path, "an absolute path on the content host or empty"};
const PinForm OWNER{github_owner_or_empty, "a GitHub account name or empty"};
const PinForm TAG{release_tag, "a release tag"};

// The row's name in pin keys: its file-name prefix without the final "-".
std::string row_name(const ModrinthMod& mod) {
    // The prefix "wexa-" gives "wexa", so that row's keys read "pin.modrinth.wexa.project_id". A
    // prefix without a trailing '-' is used as it is.
    std::string name = mod.prefix;
    if (!name.empty() && name.back() == '-')
        name.pop_back();
    return name;
}

// The field that a pin key (without "pin.") names, and the form of its value.
std::optional<std::pair<std::string*, PinForm>> pin_field(GameFilePins& pins, std::string_view key) {
    // The returned pointers point into the caller's pins, so writing through them changes
    // result.pins in place. They stay valid only while that record and its rows are not resized.
    const std::pair<std::string_view, std::pair<std::string*, PinForm>> fixed[] = {
        {"client_jar_sha1", {&pins.client_jar_sha1, SHA1}},
        {"asset_index_sha1", {&pins.asset_index_sha1, SHA1}},
        {"replaymod_owner", {&pins.replaymod_owner, OWNER}},
        {"replaymod_fallback_file", {&pins.replaymod_fallback.file_name, JAR_NAME}},
        {"replaymod_fallback_tag", {&pins.replaymod_fallback.tag, TAG}},
        {"replaymod_fallback_sha256", {&pins.replaymod_fallback.sha256, SHA256}},
    };
    for (const auto& [name, field] : fixed)
        if (key == name)
            return field;
    // Only the rows already in pins.modrinth_mods can match: a file can change a row but cannot
    // add one. When two rows share a name, the first row's fields are the ones set.
    for (auto& mod : pins.modrinth_mods) {
        const std::string row = "modrinth." + row_name(mod) + ".";
        if (!key.starts_with(row))
            continue;
        const std::pair<std::string_view, std::pair<std::string*, PinForm>> fields[] = {
            {"project_id", {&mod.project_id, PROJECT_ID}},
            {"fallback_file", {&mod.fallback_file, JAR_NAME}},
            {"fallback_path", {&mod.fallback_path, CONTENT_PATH}},
            {"fallback_sha512", {&mod.fallback_sha512, SHA512}},
        };
        for (const auto& [name, field] : fields)
            if (key.substr(row.size()) == name)
                return field;
    }
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// The file

namespace {

// Allows up to three digits, checked before std::stoi so the conversion cannot throw. "050" gives
// 50, "0" and "101" fail the range check, and "+5", " 5" and "1000" fail the digit or length test.
Result<int> parse_percent(const std::string& text) {
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](unsigned char c) {
            return std::isdigit(c) != 0;
        }))
        return make_error("a whole number from 1 to 100");
    const int percent = std::stoi(text);
    if (percent < 1 || percent > 100)
        return make_error("a whole number from 1 to 100");
    return percent;
}

}  // namespace

Result<OutsideWorld> load_endpoints_file(const std::filesystem::path& path) {
    auto map = read_properties(path);
    if (!map)
        return make_error(fmt::format("cannot read endpoints file {}: {}", path.string(), map.error()));
    // Sorted, so that a file with several faults always names the same one.
    std::map<std::string, std::string> entries(map->begin(), map->end());
    OutsideWorld result;
    bool saw_pin = false;
    // The first percent key read, for the error below.
    std::string percent_key;
    for (const auto& [key, value] : entries) {
        // Both percent keys share one parse. When both are present, percent_key keeps
        // "caps_percent", because it sorts first.
        if (key == "timeouts_percent" || key == "caps_percent") {
            if (percent_key.empty())
                percent_key = key;
            auto percent = parse_percent(value);
            if (!percent)
                return make_error(
                    fmt::format("endpoints file: {}: refused value {:?} ({})", key, value, percent.error()));
            (key == "caps_percent" ? result.caps_percent : result.timeouts_percent) = *percent;
            continue;
        }
        if (key.starts_with(PIN_PREFIX)) {
            saw_pin = true;
            // The "pin." prefix is removed before the lookup, so "pin.client_jar_sha1" looks up
            // "client_jar_sha1"; an unmatched pin key is refused as unknown.
            auto field = pin_field(result.pins, std::string_view(key).substr(PIN_PREFIX.size()));
            if (!field)
                return make_error(fmt::format("endpoints file: unknown key {}", key));
            // Each value is checked here, before the loopback rule below, so a malformed pin is
            // named even when that rule would refuse the file too.
            if (!field->second.valid(value))
                return make_error(fmt::format("endpoints file: {}: refused value {:?} (must be {})", key, value,
                                              field->second.description));
            *field->first = value;
            continue;
        }
        if (key == "library_mirrors") {
            std::vector<std::string> mirrors;
            std::istringstream words(value);
            for (std::string word; words >> word;) {
                if (!is_allowed_base_url(word))
                    return make_error(fmt::format("endpoints file: library_mirrors: refused address {}", word));
                if (word.back() != '/')
                    word.push_back('/');
                mirrors.push_back(word);
            }
            result.endpoints.library_mirrors = std::move(mirrors);
            continue;
        }
        const Field* field = nullptr;
        for (const auto& f : kFields)
            if (key == f.name)
                field = &f;
        if (!field)
            return make_error(fmt::format("endpoints file: unknown key {}", key));
        // Single addresses are stored exactly as written, with no '/' added, so a "_repo" value
        // needs its own trailing '/'.
        if (!is_allowed_base_url(value))
            return make_error(fmt::format("endpoints file: {}: refused address {}", key, value));
        result.endpoints.*(field->member) = value;
    }
    // Other digests are only for a world of local fakes: with any address
    // still out there, a changed pin would let that host's files through.
    if (saw_pin && !every_address_on_this_machine(result.endpoints))
        return make_error("endpoints file: pin.* keys need every address on this machine (127.0.0.1)");
    // A shortened time-out would fail a real host that is merely far away, a
    // lowered cap one whose files are merely large.
    if (!percent_key.empty() && !every_address_on_this_machine(result.endpoints))
        return make_error(
            fmt::format("endpoints file: {} needs every address on this machine (127.0.0.1)", percent_key));
    return result;
}

// ---------------------------------------------------------------------------
// The process-wide records

namespace {

const Result<OutsideWorld>& process_outside_world() {
    // A static local is initialised once, even under concurrent first calls. The variable is read
    // at the first call only, so later changes to it are not seen; an unset or empty variable
    // gives the defaults.
    static const Result<OutsideWorld> world = []() -> Result<OutsideWorld> {
        const char* file = std::getenv("KESTRUNE_ENDPOINTS");
        if (!file || !*file)
            return OutsideWorld{};
        return load_endpoints_file(file);
    }();
    return world;
}

const OutsideWorld& process_outside_world_or_exit() {
    const auto& world = process_outside_world();
    // std::_Exit ends the process at once without running atexit handlers or static destructors,
    // so the message is flushed to stderr first.
    if (!world) {
        std::fprintf(stderr, "%s\n", world.error().c_str());
        std::fflush(stderr);
        std::_Exit(2);
    }
    return *world;
}

}  // namespace

Status load_process_outside_world() {
    const auto& world = process_outside_world();
    if (!world)
        return make_error(world.error());
    // The file's percents reach the net layer only through this function; endpoints() and
    // game_file_pins() never apply them.
    set_timeouts_percent(world->timeouts_percent);
    set_caps_percent(world->caps_percent);
    return {};
}

// The first call may load the file, and a bad file ends the process instead of falling back to the
// defaults.
const Endpoints& endpoints() {
    return process_outside_world_or_exit().endpoints;
}

const GameFilePins& game_file_pins() {
    return process_outside_world_or_exit().pins;
}

}  // namespace kestrune::net
