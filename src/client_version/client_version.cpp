// Index:
//   1. UTF-8 classification (lossy decoding, validity)
//   2. The version pattern and the source line rule
//   3. Reading the jar entry (libarchive), bounded
//   4. The answer cache (path, size, modification time)
//   5. detect_client_version
#include "client_version/client_version.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>

#include "common/fs.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// 1. UTF-8 classification
// ---------------------------------------------------------------------------

// Length of the valid UTF-8 sequence at `pos`, or 0 when the bytes there are
// not one (the caller then treats one byte as a replacement character).
size_t utf8_sequence_length(std::string_view s, size_t pos) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (pos + length > s.size())
        return 0;
    if (byte(pos + 1) < low || byte(pos + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF)
            return 0;
    return length;
}

bool is_valid_utf8(std::string_view s) {
    for (size_t pos = 0; pos < s.size();) {
        size_t length = utf8_sequence_length(s, pos);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

// One ASCII byte per character of the lossily decoded text, enough for the
// version pattern: ASCII stays as it is, any other character becomes "_" (a
// word character that is no letter or digit of the pattern: nearly all
// non-ASCII text in a class file is letters), an invalid byte becomes " "
// (the replacement character is no word character).
std::string pattern_shadow(std::string_view bytes) {
    std::string shadow;
    shadow.reserve(bytes.size());
    for (size_t pos = 0; pos < bytes.size();) {
        size_t length = utf8_sequence_length(bytes, pos);
        if (length == 0) {
            shadow.push_back(' ');
            pos += 1;
        } else {
            shadow.push_back(length == 1 ? bytes[pos] : '_');
            pos += length;
        }
    }
    return shadow;
}

// ---------------------------------------------------------------------------
// 2. The version pattern and the source line rule
// ---------------------------------------------------------------------------

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_alnum(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_word(char c) {
    return is_alnum(c) || c == '_';
}

constexpr std::array<std::string_view, 3> kNeverTaken = {"1.8.9", "1.1.0", "0.0.0"};

// End of the pattern \b\d+\.\d+\.\d+(-[a-zA-Z0-9]+)?\b starting at `start`,
// or 0 when it does not match there. Greedy runs are the only choice that can
// succeed: a shorter run leaves a digit or letter where "." or \b must follow.
size_t match_version_at(std::string_view s, size_t start) {
    auto at = [&](size_t i) { return i < s.size() ? s[i] : '\0'; };
    if (!is_digit(at(start)) || (start > 0 && is_word(s[start - 1])))
        return 0;
    size_t pos = start;
    for (int number = 0; number < 3; ++number) {
        if (number > 0) {
            if (at(pos) != '.')
                return 0;
            ++pos;
        }
        size_t digits = pos;
        while (is_digit(at(pos)))
            ++pos;
        if (pos == digits)
            return 0;
    }
    if (at(pos) == '-' && is_alnum(at(pos + 1))) {
        size_t end = pos + 1;
        while (is_alnum(at(end)))
            ++end;
        if (!is_word(at(end)))
            return end;
    }
    return is_word(at(pos)) ? 0 : pos;
}

std::string_view trim_chars(std::string_view text, std::string_view chars) {
    size_t first = text.find_first_not_of(chars);
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

// ---------------------------------------------------------------------------
// 3. Reading the jar entry
// ---------------------------------------------------------------------------

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

std::optional<std::string> read_version_entry(const fs::path& jar) {
    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    if (!reader)
        return std::nullopt;
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), jar.c_str(), 64 * 1024) != ARCHIVE_OK)
        return std::nullopt;
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        const char* name = archive_entry_pathname(entry);
        if (!name || std::string_view(name) != CLIENT_VERSION_CLASS_ENTRY)
            continue;
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > la_int64_t(MAX_VERSION_SOURCE_BYTES))
            return std::nullopt;
        std::string data;
        char buffer[16 * 1024];
        for (;;) {
            la_ssize_t n = archive_read_data(reader.get(), buffer, sizeof buffer);
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                return data;
            // The announced size can lie (or be absent in a streamed entry).
            if (data.size() + size_t(n) > MAX_VERSION_SOURCE_BYTES)
                return std::nullopt;
            data.append(buffer, size_t(n));
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// 4. The answer cache
// ---------------------------------------------------------------------------

struct FileStamp {
    off_t size = 0;
    timespec mtime{};
    bool operator==(const FileStamp& o) const {
        return size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

std::optional<FileStamp> stamp_of(const fs::path& path) {
    struct stat st {};
    // Only regular files: opening a FIFO planted at a jar's path would block
    // the GUI thread, and nothing else can hold a version anyway.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStamp{st.st_size, st.st_mtim};
}

// The About tab asks on every frame; a file is read again only when its size
// or modification time changed.
class AnswerCache {
  public:
    using Loader = std::optional<std::string> (*)(const fs::path&);

    std::optional<std::string> get(const fs::path& path, Loader load) {
        auto stamp = stamp_of(path);
        if (!stamp)
            return std::nullopt;
        std::error_code ec;
        std::string key = fs::absolute(path, ec).lexically_normal().string();
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto found = entries_.find(key);
            if (found != entries_.end() && found->second.stamp == *stamp)
                return found->second.answer;
        }
        std::optional<std::string> answer = load(path);
        std::lock_guard<std::mutex> guard(lock_);
        // Paths come from a handful of fixed places; the bound only guards
        // against a caller that keeps inventing new ones.
        if (entries_.size() >= 64)
            entries_.clear();
        entries_[key] = Entry{*stamp, answer};
        return answer;
    }

  private:
    struct Entry {
        FileStamp stamp;
        std::optional<std::string> answer;
    };
    std::mutex lock_;
    std::map<std::string, Entry> entries_;
};

std::optional<std::string> load_jar_version(const fs::path& jar) {
    auto entry = read_version_entry(jar);
    return entry ? find_client_version(*entry) : std::nullopt;
}

// None also when the file cannot be read or is not UTF-8: either ends the search.
// What stands at the name may change after its stamp was taken: read without
// waiting, and no further than a source can be.
std::optional<std::string> load_source_version(const fs::path& source) {
    auto text = read_small_file(source, MAX_VERSION_SOURCE_BYTES);
    if (!text || !is_valid_utf8(*text))
        return std::nullopt;
    return source_client_version(*text);
}

AnswerCache& jar_cache() {
    static AnswerCache cache;
    return cache;
}

AnswerCache& source_cache() {
    static AnswerCache cache;
    return cache;
}

bool path_exists(const fs::path& path) {
    return stamp_of(path).has_value();
}

}  // namespace

std::string_view client_version_fallback(bool is_beta) {
    return is_beta ? "v1.0.8-beta (Not downloaded)" : "v1.0.8 (Not downloaded)";
}

std::optional<std::string> find_client_version(std::string_view text) {
    const std::string shadow = pattern_shadow(text);
    for (size_t pos = 0; pos < shadow.size();) {
        size_t end = match_version_at(shadow, pos);
        if (end == 0) {
            ++pos;
            continue;
        }
        std::string_view version = std::string_view(shadow).substr(pos, end - pos);
        bool skipped = false;
        for (auto never : kNeverTaken)
            skipped = skipped || version == never;
        if (!skipped)
            return std::string(version);
        pos = end;
    }
    return std::nullopt;
}

std::optional<std::string> source_client_version(std::string_view source) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    while (!source.empty()) {
        size_t newline = source.find('\n');
        std::string_view line = source.substr(0, newline);
        source = newline == std::string_view::npos ? std::string_view{} : source.substr(newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t equals = line.find('=');
        if (line.find("CLIENT_VERSION") == std::string_view::npos || equals == std::string_view::npos)
            continue;
        std::string_view value = line.substr(equals + 1);
        value = value.substr(0, value.find('='));
        value = trim_chars(value, kBlanks);
        value = trim_chars(value, ";");
        value = trim_chars(value, "\"");
        value = trim_chars(value, "'");
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> read_jar_client_version(const fs::path& jar) {
    return jar_cache().get(jar, load_jar_version);
}

// ---------------------------------------------------------------------------
// 5. detect_client_version
// ---------------------------------------------------------------------------

std::string detect_client_version(bool is_beta, const ClientVersionRoots& roots) {
    const fs::path installed = roots.data_dir / "mods" / (is_beta ? CLIENT_BETA_JAR_NAME : CLIENT_JAR_NAME);
    const fs::path developer = roots.working_dir / "Minecraft-Mixin";
    const fs::path exported = developer / "exported_jar" / "Kestrune.jar";
    const fs::path source = developer / "src" / "main" / "java" / "net" / "halvorn" / "kestrune" / "ClientCore.java";

    for (const fs::path& jar : {installed, exported}) {
        if (!path_exists(jar))
            continue;
        if (auto version = read_jar_client_version(jar))
            return "v" + *version;
    }
    if (path_exists(source)) {
        if (auto version = source_cache().get(source, load_source_version))
            return "v" + *version;
    }
    return std::string(client_version_fallback(is_beta));
}

std::string detect_client_version(bool is_beta) {
    std::error_code ec;
    fs::path working = fs::current_path(ec);
    return detect_client_version(is_beta, ClientVersionRoots{app_data_dir(APP_DIR_NAME), ec ? fs::path(".") : working});
}

}  // namespace kestrune
