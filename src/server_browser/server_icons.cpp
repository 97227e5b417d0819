/*
 * Keeps server icons in a file cache named by server id and fetches missing ones on a worker
 * thread. Callers push id and url pairs through the channel made by make_server_icon_channel.
 * run_server_icon_worker drains it and tries the id's cached file first. Otherwise it downloads,
 * checks and decodes the bytes, writes a reduced copy to the file and reports the pixels through
 * on_icon, then on_done. Both channel ends share one queue guarded by a mutex; closing one end
 * sets a flag the other side checks, and that is how the worker loop ends.
 */
#include "server_browser/server_icons.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "net/http.hpp"

namespace kestrune {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Bytes and files

bool is_accepted_icon_bytes(std::span<const std::uint8_t> bytes) {
    // The length check runs before sniffing, so fewer than 8 bytes are refused without being
    // looked at.
    return bytes.size() >= 8 && imaging::sniff_image_format(bytes).ok();
}

fs::path server_icon_dir() {
    return app_data_dir(APP_DIR_NAME) / "cache" / "server_icons";
}

std::optional<fs::path> server_icon_file(const fs::path& folder, std::string_view id) {
    constexpr std::size_t MAX_ID_LENGTH = 255 - 4;  // room for ".png" in a file name
    // Refusing a leading dot also rules out "." and ".." and hidden names; with the character list
    // below there is no path separator, so the result stays inside folder.
    if (id.empty() || id.size() > MAX_ID_LENGTH || id.front() == '.')
        return std::nullopt;
    for (char c : id) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        if (!safe)
            return std::nullopt;
    }
    return folder / fmt::format("{}.png", id);
}

std::optional<imaging::Pixels> decode_server_icon(std::span<const std::uint8_t> bytes) {
    // Sniffing first means bytes of any other format never reach the decoder.
    if (!is_accepted_icon_bytes(bytes))
        return std::nullopt;
    auto pixels = imaging::decode_picture(bytes, imaging::PictureKind::ServerIcon);
    if (!pixels)
        return std::nullopt;
    return std::move(*pixels);
}

std::optional<imaging::Pixels> read_cached_server_icon(const fs::path& folder, std::string_view id) {
    auto file = server_icon_file(folder, id);
    if (!file)
        return std::nullopt;
    // A file no download could have written is not read whole.
    auto data = read_small_file(*file, SERVER_ICON_MAX_BYTES);
    if (!data)
        return std::nullopt;
    auto pixels = decode_server_icon(std::span(reinterpret_cast<const std::uint8_t*>(data->data()), data->size()));
    // A removal error is ignored through ec; a file that cannot be removed fails to decode again
    // on its next read.
    if (!pixels) {
        std::error_code ec;
        fs::remove(*file, ec);
    }
    return pixels;
}

// ---------------------------------------------------------------------------
// Request channel

namespace {
// The single queue both channel ends point at; the two flags are set only under lock, each by the
// destructor of the matching end.
struct ServerIconQueue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<ServerIconRequest> requests;
    bool senders_gone = false;
    bool receiver_gone = false;
};
}  // namespace

namespace detail {
struct ServerIconChannelEnd {
    ServerIconChannelEnd(std::shared_ptr<ServerIconQueue> q, bool sending) : queue(std::move(q)), sender(sending) {}
    ServerIconChannelEnd(const ServerIconChannelEnd&) = delete;
    ServerIconChannelEnd& operator=(const ServerIconChannelEnd&) = delete;
    // Runs when the last copy of this end's shared_ptr is released. A closing sender wakes the
    // receiver so a blocked receive can return nothing; a closing receiver drops the queued
    // requests, since nothing will take them.
    ~ServerIconChannelEnd() {
        std::lock_guard guard(queue->lock);
        if (sender) {
            queue->senders_gone = true;
            queue->arrived.notify_all();
        } else {
            queue->receiver_gone = true;
            queue->requests.clear();
        }
    }

    std::shared_ptr<ServerIconQueue> queue;
    bool sender;
};
}  // namespace detail

bool ServerIconSender::send(ServerIconRequest request) const {
    // A default-constructed sender has no end and refuses every request.
    if (!end_)
        return false;
    auto& queue = *end_->queue;
    std::lock_guard guard(queue.lock);
    if (queue.receiver_gone)
        return false;
    queue.requests.push_back(std::move(request));
    queue.arrived.notify_one();
    return true;
}

std::optional<ServerIconRequest> ServerIconReceiver::receive() {
    if (!end_)
        return std::nullopt;
    auto& queue = *end_->queue;
    std::unique_lock guard(queue.lock);
    // Queued requests are still handed out after the senders close; only an empty queue with
    // senders_gone ends the stream.
    queue.arrived.wait(guard, [&] { return !queue.requests.empty() || queue.senders_gone; });
    if (queue.requests.empty())
        return std::nullopt;
    ServerIconRequest request = std::move(queue.requests.front());
    queue.requests.pop_front();
    return request;
}

std::pair<ServerIconSender, ServerIconReceiver> make_server_icon_channel() {
    auto queue = std::make_shared<ServerIconQueue>();
    ServerIconSender sender;
    // Each side gets its own end object, so all sender copies share one and releasing them never
    // sets the receiver's flag.
    sender.end_ = std::make_shared<detail::ServerIconChannelEnd>(queue, true);
    ServerIconReceiver receiver;
    receiver.end_ = std::make_shared<detail::ServerIconChannelEnd>(queue, false);
    return {std::move(sender), std::move(receiver)};
}

// ---------------------------------------------------------------------------
// Worker

namespace {

void fetch_icon(const ServerIconRequest& request, const ServerIconWorkerOptions& options) {
    // An id that maps to no file name is still fetched and handed to on_icon, but never cached.
    auto file = server_icon_file(options.folder, request.key);
    // Asked for while its file was written: no need to fetch it again. A bad
    // file is deleted by the read and fetched again.
    if (file) {
        if (auto pixels = read_cached_server_icon(options.folder, request.key)) {
            if (options.on_icon)
                options.on_icon(request.key, std::move(*pixels));
            return;
        }
    }
    net::HttpRequest get;
    get.url = request.url;
    get.headers = {{"User-Agent", std::string(SERVER_ICON_USER_AGENT)}};
    get.timeout = options.timeout;
    // The connect timeout never exceeds the whole request's timeout.
    get.connect_timeout = std::min<std::chrono::milliseconds>(get.connect_timeout, options.timeout);
    get.max_body_bytes = options.max_body_bytes;
    auto response = net::send(get);
    // Network errors and answers outside 2xx end quietly; whoever asked only sees on_done.
    if (!response || !response->is_success())
        return;
    const auto body = std::span(reinterpret_cast<const std::uint8_t*>(response->body.data()), response->body.size());
    auto pixels = decode_server_icon(body);
    if (!pixels)
        return;
    // Kept at the size it is drawn from: a large logo is not decoded again
    // from its full size on every later read.
    if (file) {
        // The write's result is ignored: the decoded pixels still reach on_icon, and a later
        // request for this id downloads again.
        const auto kept = imaging::kept_picture_bytes(body, *pixels);
        // Over whatever stands at the name, a folder too, or the icon would
        // be fetched again on every look.
        (void)write_file_atomic_over_folder(*file,
                                            std::string_view(reinterpret_cast<const char*>(kept.data()), kept.size()));
    }
    if (options.on_icon)
        options.on_icon(request.key, std::move(*pixels));
}

}  // namespace

void run_server_icon_worker(ServerIconReceiver receiver, const ServerIconWorkerOptions& options) {
    // The folder is created once, before the first request; fetch_icon does not create it.
    ensure_dir(options.folder);
    // Ends only when receive gives nothing, that is once every sender copy is gone and the queue
    // is drained.
    while (auto request = receiver.receive()) {
        // The id must leave the pending set whatever happens, or its card
        // would never ask again.
        try {
            // Anything thrown, on_icon included, is swallowed so that on_done still runs and the
            // loop goes on.
            fetch_icon(*request, options);
        } catch (...) {
        }
        if (options.on_done)
            options.on_done(request->key);
    }
}

}  // namespace kestrune
