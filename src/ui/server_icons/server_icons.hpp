// Icons of the server cards. The view asks for every visible card on every
// redraw, so the common path is one read-locked map lookup; the disk is read
// only until an icon is in memory, and downloads happen on one thread of
// their own ("kestrune-icon-worker"), one at a time for the whole process.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "server_browser/server_icons.hpp"
#include "ui/kit/image.hpp"

namespace kestrune::ui {

// The card's icon from the process-wide store, or nothing while there is
// none yet (a download for the url is then queued, once per id at a time).
// Never blocks on the network. UI thread.
std::optional<kit::ImageHandle> server_icon_handle(const std::string& id, const std::optional<std::string>& url);

// The state behind server_icon_handle: the memory cache (id to handle), the
// set of ids with a queued or running download, and the sending end of the
// worker's channel, started by the first request. Tests make their own.
class ServerIconStore {
  public:
    // Starts the worker's body on a thread of its own; false when no thread
    // could be made (the requests then stay queued and their ids pending).
    using WorkerStarter = std::function<bool(std::function<void()> body)>;

    struct Options {
        // Read on each cache miss, so the store follows the data folder.
        std::function<std::filesystem::path()> folder = server_icon_dir;
        WorkerStarter start_worker;  // empty: a detached "kestrune-icon-worker"
        std::chrono::milliseconds timeout = SERVER_ICON_TIMEOUT;
        std::size_t max_body_bytes = SERVER_ICON_MAX_BYTES;
    };

    ServerIconStore();
    explicit ServerIconStore(Options options);

    std::optional<kit::ImageHandle> handle(const std::string& id, const std::optional<std::string>& url);
    bool pending(const std::string& id) const;

  private:
    // Shared with the worker thread, which may outlive the store.
    struct Shared {
        mutable std::shared_mutex cache_lock;
        std::unordered_map<std::string, kit::ImageHandle> cache;
        mutable std::mutex pending_lock;
        std::unordered_set<std::string> pending;

        void insert(const std::string& id, kit::ImageHandle handle);
        void done(const std::string& id);
    };

    void send(ServerIconRequest request);

    Options options_;
    std::shared_ptr<Shared> shared_;
    std::mutex worker_lock_;
    std::optional<ServerIconSender> worker_;
};

// The process-wide store (never torn down: the worker may outlive main).
ServerIconStore& server_icon_store();

}  // namespace kestrune::ui
