#include "policy/policy.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "logger/logger.hpp"
#include "net/http.hpp"
#include "strings/utf8.hpp"

namespace kestrune {

// Index
//   Policy versions
//   Data export

// ---------------------------------------------------------------------------
// Policy versions

std::string_view policy_version_path(PolicyDocument document) {
    return document == PolicyDocument::Privacy ? "/privacy_version.txt" : "/tos_version.txt";
}

std::optional<std::int32_t> parse_policy_version(std::string_view body) {
    std::string_view text = trim_unicode_white_space(body);
    if (text.empty())
        return std::nullopt;
    // std::stoi would take "12abc" and from_chars refuses "+7": neither is the rule.
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

Result<std::int32_t> fetch_policy_version(PolicyDocument document, const net::Endpoints& endpoints) {
    net::HttpRequest request;
    request.url = endpoints.kestrune_site + std::string(policy_version_path(document));
    request.timeout = POLICY_VERSION_TIMEOUT;
    request.connect_timeout = POLICY_VERSION_TIMEOUT;
    auto response = net::send(request);
    if (!response)
        return make_error(response.error());
    // The status is not looked at: a version is a version, even on an error page.
    auto version = parse_policy_version(response->body);
    if (!version)
        return make_error("Invalid format");
    return *version;
}

// ---------------------------------------------------------------------------
// Data export

std::string data_export_body(const std::string& uuid, const std::string& token, const DataExportOptions& options) {
    // nlohmann's object keeps its keys sorted: the wire order.
    nlohmann::json body = {
        {"options", {{"cosmetics", options.cosmetics}, {"social", options.social}, {"telemetry", options.telemetry}}},
        {"token", token},
        {"uuid", uuid},
    };
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

FilePtr temporary_file() {
    return FilePtr(std::tmpfile(), &std::fclose);
}

std::uint64_t file_size(std::FILE* file) {
    if (::fseeko(file, 0, SEEK_END) != 0)
        return 0;
    const off_t size = ::ftello(file);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// How the answer in `answer` is saved: the size of its printed form when it
// is JSON and that form stays within the bound, nothing when it is saved as
// it came. The error when it is nested too deep.
Result<std::optional<std::uint64_t>> export_form(std::FILE* answer) {
    if (Status depth = check_export_depth(answer); !depth)
        return make_error(depth.error());
    const std::uint64_t size = file_size(answer);
    const std::uint64_t bound = size * DATA_EXPORT_MAX_PRINTED_RATIO;
    const std::optional<std::uint64_t> printed = pretty_printed_size(answer, bound);
    if (!printed)
        return std::optional<std::uint64_t>{};  // not JSON
    if (*printed > bound) {
        log("INFO", fmt::format("[Export] The printed copy of the {}-byte answer would pass {} times its size: "
                                "saved as it came",
                                size, DATA_EXPORT_MAX_PRINTED_RATIO));
        return std::optional<std::uint64_t>{};
    }
    return printed;
}

// Writes the answer to `path`, printed when `printed` says so and that much
// is free there, else as it came. The printed form goes straight into the
// temporary beside `path`: no second copy of the export anywhere.
Status save_export(const std::filesystem::path& path, std::FILE* answer, std::optional<std::uint64_t> printed) {
    if (printed) {
        std::error_code ec;
        const std::filesystem::space_info space =
            std::filesystem::space(path.has_parent_path() ? path.parent_path() : ".", ec);
        if (!ec && *printed > space.available) {
            log("INFO", fmt::format("[Export] The printed copy ({} bytes) is larger than the free space at {} "
                                    "({} bytes): saved as it came",
                                    *printed, path.string(), space.available));
            printed.reset();
        }
    }
    if (printed)
        return write_file_atomic_by(path, [&](const PieceWriter& write) { return pretty_print_json(answer, write); });
    std::rewind(answer);
    return write_file_atomic_from(path, answer);
}

// The answer goes to an unnamed temporary file while it arrives and stays
// there: a host streaming without end costs disk up to the cap, not memory,
// and a large answer is read back a chunk at a time. Nothing when the export
// could not be fetched.
std::optional<FilePtr> fetch_export(const net::HttpRequest& request) {
    FilePtr spool = temporary_file();
    if (!spool) {
        log("DEBUG", fmt::format("[Export] No temporary file for the answer: {}", std::strerror(errno)));
        return std::nullopt;
    }
    auto sink = [&](const char* data, std::size_t size) { return std::fwrite(data, 1, size, spool.get()) == size; };
    auto response = net::send_streaming(request, sink);
    if (!response || !response->is_success() || std::fflush(spool.get()) != 0)
        return std::nullopt;
    return spool;
}

}  // namespace

Result<std::string> export_file_text(const std::string& body) {
    FilePtr answer = temporary_file();
    if (!answer || std::fwrite(body.data(), 1, body.size(), answer.get()) != body.size() ||
        std::fflush(answer.get()) != 0)
        return make_error(fmt::format("No temporary file for the answer: {}", std::strerror(errno)));
    auto form = export_form(answer.get());
    if (!form)
        return make_error(form.error());
    if (!*form)
        return body;
    std::string text;
    if (!pretty_print_json(answer.get(), [&](std::string_view piece) {
            text.append(piece);
            return true;
        }))
        return body;
    return text;
}

std::optional<std::string> export_user_data(const std::string& uuid,
                                            const std::string& token,
                                            const std::string& failure_text,
                                            const DataExportOptions& options,
                                            const net::Endpoints& endpoints,
                                            const FileChooser& choose_file) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = endpoints.kestrune_api + std::string(DATA_EXPORT_PATH);
    request.headers = {{"content-type", "application/json"},
                       {"user-agent", fmt::format("Kestrune/{}", LAUNCHER_VERSION)}};
    request.body = data_export_body(uuid, token, options);
    request.timeout = std::chrono::milliseconds(0);
    // No total limit: a large export finishes as long as it moves; one that
    // trickles below 1 KiB/s for the stall time has stopped in all but name.
    request.low_speed_bytes = 1024;
    request.low_speed_time = DATA_EXPORT_STALL;
    request.max_body_bytes = DATA_EXPORT_MAX_BYTES;
    auto answer = fetch_export(request);
    if (!answer)
        return failure_text;
    auto form = export_form(answer->get());
    if (!form)
        return form.error();

    auto picked = choose_file(
        FileDialogRequest{true, "Export my data", {{"JSON", {"json"}}}, std::string(DATA_EXPORT_FILE_NAME)});
    if (!picked)
        return picked.error();
    if (!picked->has_value())
        return std::nullopt;
    // The user must learn that the data is not on disk: a failed save is no success.
    const std::filesystem::path& path = **picked;
    Status saved = save_export(path, answer->get(), *form);
    if (!saved)
        return fmt::format("Could not save {}: {}", path.string(), saved.error());
    return std::nullopt;
}

}  // namespace kestrune
