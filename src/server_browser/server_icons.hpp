// Server icons on disk and their download thread. The icons live in
// <data folder>/cache/server_icons as "<server id>.png", whatever their
// format; the in-memory cache of image handles sits with the views.
//
// Index:
//   bytes and files     is_accepted_icon_bytes, server_icon_dir, server_icon_file, read_cached_server_icon,
//                       decode_server_icon
//   request channel     ServerIconRequest, ServerIconSender, ServerIconReceiver, make_server_icon_channel
//   worker              ServerIconWorkerOptions, run_server_icon_worker
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "imaging/imaging.hpp"

namespace kestrune {

inline constexpr std::string_view SERVER_ICON_WORKER_NAME = "kestrune-icon-worker";
inline constexpr std::string_view SERVER_ICON_USER_AGENT = "Kestrune Server Discovery";
inline constexpr std::chrono::seconds SERVER_ICON_TIMEOUT{6};
// Icons are a few kilobytes; a larger answer is not an icon.
inline constexpr std::size_t SERVER_ICON_MAX_BYTES = 4 * 1024 * 1024;

// ---------------------------------------------------------------------------
// Bytes and files

// At least 8 bytes that begin like a PNG, a JPEG or a WebP file.
bool is_accepted_icon_bytes(std::span<const std::uint8_t> bytes);

// <data folder>/cache/server_icons (not created here).
std::filesystem::path server_icon_dir();

// "<id>.png" in the folder when the id is safe as a file name: ASCII letters,
// digits, "-", "_" and ".", not starting with ".", at most 251 characters.
// Ids come from the remote list: any other id is kept in memory only.
std::optional<std::filesystem::path> server_icon_file(const std::filesystem::path& folder, std::string_view id);

// The icon stored for this id, decoded. A file that is not an accepted,
// decodable image is deleted; a missing or unreadable one gives nothing.
std::optional<imaging::Pixels> read_cached_server_icon(const std::filesystem::path& folder, std::string_view id);

// The bytes as an icon: accepted, and decoded within a server icon's bounds
// (refused undecoded beyond them, scaled down to 64 x 64).
std::optional<imaging::Pixels> decode_server_icon(std::span<const std::uint8_t> bytes);

// ---------------------------------------------------------------------------
// Request channel: unbounded, many senders, one receiver.

struct ServerIconRequest {
    std::string key;  // the server's id
    std::string url;  // the image address, already rewritten
};

class ServerIconReceiver;

namespace detail {
// One end of a channel, shared by that end's copies; the last copy to go
// closes the end.
struct ServerIconChannelEnd;
}  // namespace detail

class ServerIconSender {
  public:
    // False once the receiver is gone.
    bool send(ServerIconRequest request) const;

  private:
    friend std::pair<ServerIconSender, ServerIconReceiver> make_server_icon_channel();
    std::shared_ptr<detail::ServerIconChannelEnd> end_;
};

class ServerIconReceiver {
  public:
    // The next request in arrival order; nothing once every sender is gone
    // and the queue is empty. Blocks until then.
    std::optional<ServerIconRequest> receive();

  private:
    friend std::pair<ServerIconSender, ServerIconReceiver> make_server_icon_channel();
    std::shared_ptr<detail::ServerIconChannelEnd> end_;
};

std::pair<ServerIconSender, ServerIconReceiver> make_server_icon_channel();

// ---------------------------------------------------------------------------
// Worker

struct ServerIconWorkerOptions {
    std::filesystem::path folder;
    std::chrono::milliseconds timeout = SERVER_ICON_TIMEOUT;
    std::size_t max_body_bytes = SERVER_ICON_MAX_BYTES;
    // An icon that arrived, on the worker's thread.
    std::function<void(const std::string& key, imaging::Pixels pixels)> on_icon;
    // Every request ends here, whatever happened to it.
    std::function<void(const std::string& key)> on_done;
};

// Takes requests one at a time until every sender is gone. An id whose file
// holds an icon is handed to on_icon from there; otherwise the url is
// fetched, and an accepted, decodable answer is written to the id's file (at
// the size kept) and handed to on_icon. A failure only ends in on_done
// without on_icon: whoever asked decides when to ask again.
void run_server_icon_worker(ServerIconReceiver receiver, const ServerIconWorkerOptions& options);

}  // namespace kestrune
