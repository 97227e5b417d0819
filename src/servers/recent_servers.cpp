/*
 * Builds the recent-servers list from two servers.dat files, the app's own and the game's.
 * read_servers_dat reads a capped file and gunzips it when it starts with the gzip magic.
 * parse_servers_nbt then walks the root compound, reading only the "servers" list and skipping
 * everything else at depths that count the root, the list and each server compound.
 * load_recent_servers merges the own file first, drops repeated addresses regardless of case and
 * stops at MAX_RECENT_SERVERS. Names lose each "&" or "§" marker together with the character after
 * it.
 */
#include "servers/recent_servers.hpp"

#include <zlib.h>

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "security/base64.hpp"
#include "servers/nbt.hpp"
#include "strings/unicode_case.hpp"
#include "strings/utf8.hpp"

namespace kestrune {

// Index
//   Names
//   servers.dat       file, gzip, NBT root and server compounds
//   Recent servers    both files, de-duplicated, at most ten in all

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Names

std::string clean_server_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    // Set by a marker so that the code point after it is dropped too; a marker at the very end
    // drops nothing more.
    bool drop_next = false;
    std::size_t pos = 0;
    // Code points, not bytes: "§" is two bytes, and the character it removes
    // may be several.
    while (pos < name.size()) {
        const std::size_t start = pos;
        char32_t cp = 0;
        // An invalid byte is stepped over alone; cp only steers the checks below, and the raw byte
        // itself is copied to out unchanged.
        if (!decode_utf8(name, pos, cp)) {
            pos = start + 1;
            cp = 0xFFFD;
        }
        if (drop_next) {
            drop_next = false;
            continue;
        }
        // "§aHello &lWorld" becomes "Hello World": each marker and the letter after it are
        // removed.
        if (cp == U'&' || cp == U'§') {
            drop_next = true;
            continue;
        }
        out.append(name.substr(start, pos - start));
    }
    std::string_view trimmed = trim_unicode_white_space(out);
    // A name that is empty or only white space after cleaning takes the default name.
    return trimmed.empty() ? std::string("Minecraft Server") : std::string(trimmed);
}

// ---------------------------------------------------------------------------
// servers.dat

namespace {

constexpr std::string_view ICON_DATA_PREFIX = "data:image/png;base64,";

Result<std::string> gunzip(std::string_view compressed, std::size_t max_bytes) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer rather than a zlib
    // one.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return make_error("cannot start gzip decompression");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    zs.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // A small file may inflate to gigabytes: stop at the cap.
        if (out.size() >= max_bytes + 1) {
            inflateEnd(&zs);
            return make_error(fmt::format("servers.dat holds more than {} bytes of data", max_bytes));
        }
        // Chunks are at most 64 KiB and never pass max_bytes + 1 in total: with max_bytes 100000
        // and 70000 bytes out, the chunk is 30001.
        const std::size_t chunk = std::min<std::size_t>(64 * 1024, max_bytes + 1 - out.size());
        const std::size_t before = out.size();
        out.resize(before + chunk);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        zs.avail_out = static_cast<uInt>(chunk);
        status = inflate(&zs, Z_NO_FLUSH);
        out.resize(before + chunk - zs.avail_out);
        // No progress with all input consumed means the stream ended before its trailer.
        if (status == Z_BUF_ERROR && zs.avail_in == 0) {
            inflateEnd(&zs);
            return make_error("cannot decompress servers.dat: unexpected end of gzip data");
        }
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            std::string reason = zs.msg ? zs.msg : "broken gzip data";
            inflateEnd(&zs);
            return make_error(fmt::format("cannot decompress servers.dat: {}", reason));
        }
    }
    inflateEnd(&zs);
    // The stream can end on the chunk that reached max_bytes + 1, which the check at the top of
    // the loop never sees.
    if (out.size() > max_bytes)
        return make_error(fmt::format("servers.dat holds more than {} bytes of data", max_bytes));
    return out;
}

struct ServerFields {
    std::string name;
    std::string ip;
    std::optional<std::vector<std::uint8_t>> icon;
};

std::optional<std::vector<std::uint8_t>> decode_icon(std::string_view text) {
    // The data-URL prefix is optional; bare Base64 text is accepted too.
    if (text.starts_with(ICON_DATA_PREFIX))
        text.remove_prefix(ICON_DATA_PREFIX.size());
    auto bytes = base64_decode(trim_unicode_white_space(text));
    // An undecodable icon is not an error: the server is kept without one.
    if (!bytes)
        return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// One element of the "servers" list; `depth` counts the containers around
// the compound's own tags.
Status read_server(NbtCursor& cursor, int depth, std::vector<RecentServer>& out) {
    ServerFields fields;
    Status read = nbt_read_compound(cursor, [&](std::uint8_t type, const std::string& name) -> Status {
        const bool known = name == "ip" || name == "name" || name == "icon";
        // Other names, and these names with a type other than string, are skipped, so an "ip"
        // stored as a number is ignored.
        if (type != NBT_STRING || !known)
            return nbt_skip_tag(cursor, type, depth);
        auto value = nbt_read_string(cursor);
        if (!value)
            return make_error(value.error());
        if (name == "ip") {
            fields.ip = std::move(*value);
        } else if (name == "name") {
            fields.name = std::move(*value);
        } else if (auto icon = decode_icon(*value)) {
            fields.icon = std::move(icon);
        }
        return {};
    });
    if (!read)
        return read;
    std::string_view ip = trim_unicode_white_space(fields.ip);
    // An entry whose address is blank after trimming is dropped; the stored ip is the trimmed
    // text.
    if (!ip.empty())
        out.push_back(RecentServer{clean_server_name(fields.name), std::string(ip), std::move(fields.icon)});
    return {};
}

// The payload of a list tag found in the root compound.
Status read_server_list(NbtCursor& cursor, std::vector<RecentServer>& out) {
    auto head = nbt_read_list_head(cursor);
    if (!head)
        return make_error(head.error());
    // A "servers" list of other elements adds nothing but must still be skipped; depth 2 counts
    // the root and the list.
    if (head->element != NBT_COMPOUND)
        return nbt_skip_list_elements(cursor, head->element, head->count, 2);
    const std::int32_t count = head->count;
    if (count <= 0)
        return {};
    if (static_cast<std::uint64_t>(count) > cursor.left())  // each compound takes its End byte at least
        return make_error(NBT_UNEXPECTED_EOF);
    for (std::int32_t i = 0; i < count; ++i) {
        // Depth 3 counts the root, the list and the server compound around its tags.
        if (Status read = read_server(cursor, 3, out); !read)
            return read;
    }
    return {};
}

}  // namespace

Result<std::vector<RecentServer>> parse_servers_nbt(std::span<const std::uint8_t> data) {
    NbtCursor cursor{data};
    auto root = nbt_read_u8(cursor);
    if (!root)
        return make_error(root.error());
    if (*root != NBT_COMPOUND)
        return make_error("Root tag is not TAG_Compound");
    if (auto name = nbt_read_string(cursor); !name)
        return make_error(name.error());
    std::vector<RecentServer> servers;
    Status read = nbt_read_compound(cursor, [&](std::uint8_t type, const std::string& name) {
        // Every list named "servers" is read, so two such lists both add entries; other tags are
        // skipped at depth 1.
        return type == NBT_LIST && name == "servers" ? read_server_list(cursor, servers)
                                                     : nbt_skip_tag(cursor, type, 1);
    });
    if (!read)
        return make_error(read.error());
    return servers;
}

Result<std::vector<RecentServer>> read_servers_dat(const fs::path& path) {
    // The game writes this file and anyone may put anything at its name; it
    // is read on the window's thread before the first frame.
    auto file = read_small_file(path, SERVERS_DAT_MAX_BYTES);
    if (!file)
        return make_error(file.error());
    // A file under two bytes, an empty one included, gives no servers rather than an error.
    if (file->size() < 2)
        return std::vector<RecentServer>{};
    std::string data;
    // The gzip magic bytes 1F 8B select decompression; anything else is parsed as raw NBT.
    if (static_cast<unsigned char>((*file)[0]) == 0x1F && static_cast<unsigned char>((*file)[1]) == 0x8B) {
        auto inflated = gunzip(*file, SERVERS_DAT_MAX_BYTES);
        if (!inflated)
            return make_error(inflated.error());
        data = std::move(*inflated);
    } else {
        data = std::move(*file);
    }
    return parse_servers_nbt(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

// ---------------------------------------------------------------------------
// Recent servers

namespace {

// Appends the file's servers whose address was not seen yet, until the list
// holds MAX_RECENT_SERVERS.
void add_servers_from(const fs::path& file, std::vector<RecentServer>& list, std::unordered_set<std::string>& seen) {
    std::error_code ec;
    // A missing file, or one that fails to read or parse, adds nothing and reports nothing.
    if (!fs::exists(file, ec))
        return;
    auto servers = read_servers_dat(file);
    if (!servers)
        return;
    for (RecentServer& server : *servers) {
        // Checked before each entry, so no file pushes the list past the cap.
        if (list.size() >= MAX_RECENT_SERVERS)
            return;
        // The key is the trimmed, lower-cased address, so "Host.Example " and "host.example" count
        // once and the first one seen is kept.
        std::string key = unicode_lower(trim_unicode_white_space(server.ip));
        if (key.empty() || !seen.insert(std::move(key)).second)
            continue;
        list.push_back(std::move(server));
    }
}

}  // namespace

std::vector<RecentServer> load_recent_servers(const fs::path& own_file, const fs::path& game_file) {
    std::vector<RecentServer> list;
    std::unordered_set<std::string> seen;
    add_servers_from(own_file, list, seen);
    // The own file goes first, so its entry wins over the game's for the same address.
    if (list.size() < MAX_RECENT_SERVERS)
        add_servers_from(game_file, list, seen);
    return list;
}

std::vector<RecentServer> load_recent_servers() {
    return load_recent_servers(app_data_dir(APP_DIR_NAME) / "servers.dat", app_data_dir("minecraft") / "servers.dat");
}

}  // namespace kestrune
