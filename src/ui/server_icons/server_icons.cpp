#include "ui/server_icons/server_icons.hpp"

#include "common/thread.hpp"

namespace kestrune::ui {

namespace {

kit::ImageHandle handle_of(imaging::Pixels pixels) {
    return kit::ImageHandle::from_pixels(kit::Pixels{pixels.width, pixels.height, std::move(pixels.rgba)});
}

bool start_detached_worker(std::function<void()> body) {
    try {
        spawn_detached(std::string(SERVER_ICON_WORKER_NAME), std::move(body));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void ServerIconStore::Shared::insert(const std::string& id, kit::ImageHandle handle) {
    std::unique_lock guard(cache_lock);
    cache.insert_or_assign(id, std::move(handle));
}

void ServerIconStore::Shared::done(const std::string& id) {
    std::lock_guard guard(pending_lock);
    pending.erase(id);
}

ServerIconStore::ServerIconStore() : ServerIconStore(Options{}) {}

ServerIconStore::ServerIconStore(Options options) : options_(std::move(options)), shared_(std::make_shared<Shared>()) {
    if (!options_.start_worker)
        options_.start_worker = start_detached_worker;
}

std::optional<kit::ImageHandle> ServerIconStore::handle(const std::string& id, const std::optional<std::string>& url) {
    {
        std::shared_lock guard(shared_->cache_lock);
        if (auto it = shared_->cache.find(id); it != shared_->cache.end())
            return it->second;
    }
    if (auto pixels = read_cached_server_icon(options_.folder(), id)) {
        kit::ImageHandle icon = handle_of(std::move(*pixels));
        shared_->insert(id, icon);
        return icon;
    }
    if (!url)
        return std::nullopt;
    {
        std::lock_guard guard(shared_->pending_lock);
        if (!shared_->pending.insert(id).second)
            return std::nullopt;
    }
    // The worker may have stored this icon and cleared its mark between the
    // first look into the cache and the mark above: asking again would fetch
    // it twice.
    {
        std::shared_lock guard(shared_->cache_lock);
        if (auto it = shared_->cache.find(id); it != shared_->cache.end()) {
            kit::ImageHandle icon = it->second;
            guard.unlock();
            shared_->done(id);
            return icon;
        }
    }
    send(ServerIconRequest{id, *url});
    return std::nullopt;
}

bool ServerIconStore::pending(const std::string& id) const {
    std::lock_guard guard(shared_->pending_lock);
    return shared_->pending.count(id) > 0;
}

void ServerIconStore::send(ServerIconRequest request) {
    std::lock_guard guard(worker_lock_);
    if (!worker_) {
        auto [sender, receiver] = make_server_icon_channel();
        ServerIconWorkerOptions worker;
        worker.folder = options_.folder();
        worker.timeout = options_.timeout;
        worker.max_body_bytes = options_.max_body_bytes;
        worker.on_icon = [shared = shared_](const std::string& id, imaging::Pixels pixels) {
            shared->insert(id, handle_of(std::move(pixels)));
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
    static ServerIconStore* store = new ServerIconStore();
    return *store;
}

std::optional<kit::ImageHandle> server_icon_handle(const std::string& id, const std::optional<std::string>& url) {
    return server_icon_store().handle(id, url);
}

}  // namespace kestrune::ui
