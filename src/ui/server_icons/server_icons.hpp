// Icons of the server cards. The view asks for every visible card on every
// redraw, so the common path is one read-locked map lookup; the disk is read
// once per icon until it is known, and downloads happen on one thread of
// their own ("kestrune-icon-worker"), one at a time for the whole process.
//
// What the map keeps per id is small: a handle whose pixels live in the
// picture store, bounded in bytes, and are read from the icon's file again
// when they come back into view after the store let them go. A download
// that failed (refused, missing, broken, too large, timed out) is asked
// again only after SERVER_ICON_RETRY_AFTER, or for another address.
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

#include "common/retry.hpp"
#include "server_browser/server_icons.hpp"
#include "ui/kit/image.hpp"

namespace kestrune::ui {

inline constexpr std::chrono::minutes SERVER_ICON_RETRY_AFTER = FAILED_FETCH_RETRY_AFTER;

// The card's icon from the process-wide store, or nothing while there is
// none (a download for the url is then queued, once per id at a time, and
// not again soon after it failed). Never blocks on the network. UI thread.
std::optional<kit::ImageHandle> server_icon_handle(const std::string& id, const std::optional<std::string>& url);

// The state behind server_icon_handle: what is known of each id (its icon,
// a download under way, a failure and when to try again, no file and no
// address) and the sending end of the worker's channel, started by the
// first request. Tests make their own.
class ServerIconStore {
  public:
    // Starts the worker's body on a thread of its own; false when no thread
    // could be made (the requests then stay queued and their ids pending).
    using WorkerStarter = std::function<bool(std::function<void()> body)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        // Read on each id's first look, so the store follows the data folder.
        std::function<std::filesystem::path()> folder = server_icon_dir;
        WorkerStarter start_worker;  // empty: a detached "kestrune-icon-worker"
        std::chrono::milliseconds timeout = SERVER_ICON_TIMEOUT;
        std::size_t max_body_bytes = SERVER_ICON_MAX_BYTES;
        std::chrono::milliseconds retry_after = SERVER_ICON_RETRY_AFTER;
        Clock now = std::chrono::steady_clock::now;
        std::shared_ptr<kit::PictureStore> pictures = kit::picture_store();
    };

    ServerIconStore();
    explicit ServerIconStore(Options options);

    std::optional<kit::ImageHandle> handle(const std::string& id, const std::optional<std::string>& url);
    bool pending(const std::string& id) const;

  private:
    enum class State { Shown, Pending, Failed, NoFile };
    struct Icon {
        State state = State::NoFile;
        kit::ImageHandle handle;                         // Shown
        std::optional<std::string> url;                  // Pending, Failed: the address asked
        std::chrono::steady_clock::time_point retry_at;  // Failed
    };

    // Shared with the worker thread, which may outlive the store.
    struct Shared {
        mutable std::shared_mutex lock;
        std::unordered_map<std::string, Icon> icons;
        std::shared_ptr<kit::PictureStore> pictures;
        std::chrono::milliseconds retry_after{};
        Clock now;

        // The handle of an icon just read or fetched, its pixels kept.
        kit::ImageHandle shown(const std::filesystem::path& folder, const std::string& id, imaging::Pixels pixels);
        void insert(const std::string& id, kit::ImageHandle handle);
        void done(const std::string& id);
    };

    // What the map says for an id without looking further; nothing when it
    // does not know yet or may ask again.
    std::optional<std::optional<kit::ImageHandle>> known(const std::string& id,
                                                         const std::optional<std::string>& url) const;
    void send(ServerIconRequest request);

    Options options_;
    std::shared_ptr<Shared> shared_;
    std::mutex worker_lock_;
    std::optional<ServerIconSender> worker_;
};

// The process-wide store (never torn down: the worker may outlive main).
ServerIconStore& server_icon_store();

}  // namespace kestrune::ui
