/*
 * Keeps per server id what is known of its icon and moves it through four states. A redraw's
 * handle call answers from the map when it can, otherwise reads the cached file once, otherwise
 * marks the id Pending and queues a request to a worker that the first send creates. The worker
 * reports back through callbacks that hold only the Shared block. on_icon stores a Shown handle,
 * and on_done turns a still-pending id into Failed with a retry time. Map access goes through
 * Shared's reader-writer lock, while the sender has its own mutex.
 */
#include "ui/server_icons/server_icons.hpp"

#include "common/thread.hpp"

namespace kestrune::ui {

namespace {

kit::Pixels to_kit(imaging::Pixels pixels) {
    return kit::Pixels{pixels.width, pixels.height, std::move(pixels.rgba)};
}

// Any exception from spawning becomes false, so a failed thread start never escapes into send.
bool start_detached_worker(std::function<void()> body) {
    try {
        spawn_detached(std::string(SERVER_ICON_WORKER_NAME), std::move(body));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// The loader refills pixels after the picture store drops them, from the cached file when the id
// names one, or else from an in-memory PNG. The pixels passed in are kept at once, so the first
// draw needs no reload.
kit::ImageHandle ServerIconStore::Shared::shown(const std::filesystem::path& folder,
                                                const std::string& id,
                                                imaging::Pixels pixels) {
    kit::ImageHandle::Loader load;
    if (server_icon_file(folder, id)) {
        load = [folder, id]() -> std::optional<kit::Pixels> {
            auto again = read_cached_server_icon(folder, id);
            // A file that has vanished or no longer reads yields no pixels.
            if (!again)
                return std::nullopt;
            return to_kit(std::move(*again));
        };
    } else {
        // An id that cannot name a file keeps its icon as a small PNG in
        // memory instead.
        auto png = imaging::encode_png(pixels);
        auto bytes =
            std::make_shared<const std::vector<std::uint8_t>>(png ? std::move(*png) : std::vector<std::uint8_t>());
        load = [bytes] { return kit::decode_image(*bytes, imaging::PictureKind::ServerIcon); };
    }
    kit::ImageHandle icon = kit::ImageHandle::from_loader(std::move(load), pictures);
    icon.keep(to_kit(std::move(pixels)));
    return icon;
}

// Overwrites any earlier state, Failed and NoFile included, and drops the url because a Shown
// entry does not use it.
void ServerIconStore::Shared::insert(const std::string& id, kit::ImageHandle handle) {
    std::unique_lock guard(lock);
    Icon& icon = icons[id];
    icon.state = State::Shown;
    icon.handle = std::move(handle);
    icon.url.reset();
}

// Only a Pending id becomes Failed, so a Shown icon delivered before this call is left alone. With
// a retry_after of 5 minutes at time t, retry_at becomes t plus 5 minutes.
void ServerIconStore::Shared::done(const std::string& id) {
    std::unique_lock guard(lock);
    auto it = icons.find(id);
    if (it == icons.end() || it->second.state != State::Pending)
        return;  // shown: it arrived
    it->second.state = State::Failed;
    it->second.retry_at = now() + retry_after;
}

ServerIconStore::ServerIconStore() : ServerIconStore(Options{}) {}

// Options may arrive with empty callbacks or no picture store, so defaults fill them. The values
// are copied into Shared because the worker's callbacks see only Shared.
ServerIconStore::ServerIconStore(Options options) : options_(std::move(options)), shared_(std::make_shared<Shared>()) {
    if (!options_.start_worker)
        options_.start_worker = start_detached_worker;
    if (!options_.pictures)
        options_.pictures = kit::picture_store();
    if (!options_.now)
        options_.now = std::chrono::steady_clock::now;
    shared_->pictures = options_.pictures;
    shared_->retry_after = options_.retry_after;
    shared_->now = options_.now;
}

// The outer nullopt tells handle to look further. An empty inner value means show nothing now, and
// a handle means show it. A Failed id is asked again only for a new url or once retry_at has
// passed.
std::optional<std::optional<kit::ImageHandle>> ServerIconStore::known(const std::string& id,
                                                                      const std::optional<std::string>& url) const {
    std::shared_lock guard(shared_->lock);
    auto it = shared_->icons.find(id);
    if (it == shared_->icons.end())
        return std::nullopt;
    const Icon& icon = it->second;
    switch (icon.state) {
        case State::Shown:
            return icon.handle;
        case State::Pending:
            return std::optional<kit::ImageHandle>();
        case State::Failed:
            // Nothing changed since it failed: not asked again yet.
            if (!url || (url == icon.url && options_.now() < icon.retry_at))
                return std::optional<kit::ImageHandle>();
            return std::nullopt;
        case State::NoFile:
            if (!url)
                return std::optional<kit::ImageHandle>();
            return std::nullopt;
    }
    // Reached only for a State value outside the four cases.
    return std::nullopt;
}

std::optional<kit::ImageHandle> ServerIconStore::handle(const std::string& id, const std::optional<std::string>& url) {
    if (auto answer = known(id, url))
        return *answer;
    // Any map entry, including NoFile or Failed, means the disk was already read for this id.
    bool looked = false;
    {
        std::shared_lock guard(shared_->lock);
        looked = shared_->icons.count(id) > 0;
    }
    // The disk once per id: a file that is not there now will only come
    // from this store's own downloads, which hand their icon over directly.
    if (!looked) {
        const std::filesystem::path folder = options_.folder();
        if (auto pixels = read_cached_server_icon(folder, id)) {
            // The handle is built outside the map lock, and the lock is taken only to store it.
            kit::ImageHandle icon = shared_->shown(folder, id, std::move(*pixels));
            std::unique_lock guard(shared_->lock);
            Icon& known_icon = shared_->icons[id];
            if (known_icon.state == State::Shown)
                return known_icon.handle;  // the worker got there first
            known_icon = Icon{State::Shown, icon, std::nullopt, {}};
            return icon;
        }
    }
    {
        std::unique_lock guard(shared_->lock);
        // operator[] creates a NoFile entry for a new id, so later calls skip the disk. Without a
        // url that entry stays NoFile.
        Icon& icon = shared_->icons[id];
        // The worker may have stored this icon, or another redraw queued it,
        // since the first look: asking again would fetch it twice.
        if (icon.state == State::Shown)
            return icon.handle;
        if (icon.state == State::Pending || !url)
            return std::nullopt;
        icon.state = State::Pending;
        icon.url = url;
    }
    // Sent after the map lock is released, so the worker's callbacks can take it.
    send(ServerIconRequest{id, *url});
    return std::nullopt;
}

bool ServerIconStore::pending(const std::string& id) const {
    std::shared_lock guard(shared_->lock);
    auto it = shared_->icons.find(id);
    return it != shared_->icons.end() && it->second.state == State::Pending;
}

void ServerIconStore::send(ServerIconRequest request) {
    std::lock_guard guard(worker_lock_);
    // The first request creates the channel and starts the worker. Later requests reuse the same
    // sender.
    if (!worker_) {
        auto [sender, receiver] = make_server_icon_channel();
        ServerIconWorkerOptions worker;
        worker.folder = options_.folder();
        worker.timeout = options_.timeout;
        worker.max_body_bytes = options_.max_body_bytes;
        // The callbacks capture the shared_ptr rather than this, so they stay valid after the
        // store is gone.
        worker.on_icon = [shared = shared_, folder = worker.folder](const std::string& id, imaging::Pixels pixels) {
            shared->insert(id, shared->shown(folder, id, std::move(pixels)));
        };
        worker.on_done = [shared = shared_](const std::string& id) { shared->done(id); };
        // Kept even when no thread started: later sends then fail quietly.
        worker_ = std::move(sender);
        options_.start_worker([receiver = std::move(receiver), worker = std::move(worker)]() mutable {
            run_server_icon_worker(std::move(receiver), worker);
        });
    }
    (void)worker_->send(std::move(request));
}

ServerIconStore& server_icon_store() {
    // A function-local static, so the store is created once even if several threads ask first. It
    // is never deleted.
    static ServerIconStore* store = new ServerIconStore();
    return *store;
}

std::optional<kit::ImageHandle> server_icon_handle(const std::string& id, const std::optional<std::string>& url) {
    return server_icon_store().handle(id, url);
}

}  // namespace kestrune::ui
