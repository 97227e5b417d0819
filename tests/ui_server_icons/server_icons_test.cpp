#include "ui/server_icons/server_icons.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "fakes/server_fakes.hpp"
#include "image_fixtures/image_fixtures.hpp"
#include "server_browser/server_list.hpp"
#include "support/planted_files.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using fakes::Reply;
using namespace std::chrono_literals;
using testing::Bytes;

// Waits for something the worker thread does; a generous limit only stops a
// broken build from hanging.
template <class Pred>
bool eventually(Pred pred) {
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
        if (pred())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A store whose worker thread is joined at the end of the test.
class ServerIcons : public ::testing::Test {
  protected:
    std::unique_ptr<ui::ServerIconStore> make_store() {
        ui::ServerIconStore::Options options;
        options.folder = [this] { return folder(); };
        options.start_worker = [this](std::function<void()> body) {
            threads.emplace_back(std::move(body));
            return true;
        };
        options.timeout = 5s;
        options.now = [this] { return start + std::chrono::minutes(minutes_passed.load()); };
        options.pictures = pictures;
        return std::make_unique<ui::ServerIconStore>(std::move(options));
    }
    // The worker finishes what is queued and ends once its channel has no sender.
    void drain() {
        store.reset();
        for (auto& t : threads)
            t.join();
        threads.clear();
    }
    void TearDown() override { drain(); }
    fs::path folder() const { return dir.path() / "cache" / "server_icons"; }
    std::string image_url(const std::string& path) const { return fakes.api.origin() + path; }
    Reply image(const Bytes& bytes) const { return Reply::bytes(testing::as_string(bytes)); }

    testing::TempDir dir;
    fakes::ServerBrowserFakes fakes;
    std::vector<std::thread> threads;
    // Read by the worker thread too.
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::atomic<std::chrono::minutes::rep> minutes_passed{0};
    std::shared_ptr<ui::kit::PictureStore> pictures =
        std::make_shared<ui::kit::PictureStore>(ui::kit::PICTURE_STORE_BYTES);
    std::unique_ptr<ui::ServerIconStore> store = make_store();
};

TEST_F(ServerIcons, ListIconsFillTheFolderAndTheNextRunDrawsFromDisk) {
    // A PNG and a JPEG on the mappings host (fetched through the API's image
    // proxy) and a WebP on another host; an inactive server and one without
    // images ask for nothing.
    const std::string list = fmt::format(
        "[{},{},{},{},{}]", fakes::server_entry_json("png-srv", "P", fakes.mappings_origin() + "/logos/p.png?v=1"),
        fakes::server_entry_json("jpeg-srv", "J", fakes.mappings_origin() + "/logos/j.png"),
        fakes::server_entry_json("webp-srv", "W", fakes.api.origin() + "/elsewhere/w.webp"),
        fakes::server_entry_json("off", "Off", fakes.mappings_origin() + "/logos/off.png", true),
        fakes::server_entry_json("plain", "Plain"));
    fakes.set_list(Reply::json(list));
    const Bytes png = testing::png_bytes(4, 4), jpeg = testing::jpeg_bytes(4, 4), webp = testing::webp_bytes(4, 4);
    fakes.api.on("GET", "/api/vuvad/cdn/logos/p.png", image(png));
    fakes.api.on("GET", "/api/vuvad/cdn/logos/j.png", image(jpeg));
    fakes.api.on("GET", "/elsewhere/w.webp", image(webp));

    auto servers = fetch_server_list(fakes.endpoints(), 5s);
    ASSERT_TRUE(servers.ok()) << servers.error();
    ASSERT_EQ(servers->size(), 4u);
    auto draw_all = [&](ui::ServerIconStore& icons) {
        std::size_t shown = 0;
        for (const auto& server : *servers)
            shown += icons.handle(server.id, server_image_url(server, fakes.endpoints())).has_value();
        return shown;
    };
    ASSERT_TRUE(eventually([&] { return draw_all(*store) == 3; }));
    EXPECT_EQ(files_in(folder()), (std::vector<std::string>{"jpeg-srv.png", "png-srv.png", "webp-srv.png"}));
    EXPECT_EQ(testing::read_text(folder() / "webp-srv.png"), testing::as_string(webp));
    for (const char* id : {"png-srv", "jpeg-srv", "webp-srv"}) {
        const auto pixels = store->handle(id, std::nullopt)->pixels();
        ASSERT_NE(pixels, nullptr) << id;
        EXPECT_EQ(pixels->width, 4) << id;
    }
    const auto requests = fakes.api.requests();
    ASSERT_EQ(requests.size(), 4u);  // the list and three icons
    for (const auto& r : requests) {
        if (r.path == "/api/vuvad/cdn/logos/p.png") {
            EXPECT_EQ(r.target, "/api/vuvad/cdn/logos/p.png?v=1");
        }
        if (r.path != "/api/vuvad/servers") {
            EXPECT_EQ(r.header("User-Agent"), "Kestrune Server Discovery") << r.path;
        }
    }
    EXPECT_EQ(fakes.mappings.requests().size(), 0u);

    // A new run: every icon comes from the folder, without a request.
    auto next_run = make_store();
    EXPECT_EQ(draw_all(*next_run), 3u);
    EXPECT_EQ(fakes.api.requests().size(), 4u);
}

TEST_F(ServerIcons, ManyRedrawsDuringOneSlowDownloadQueueOneRequest) {
    // A failing download leaves no file that would hide extra requests.
    Reply slow = Reply::not_found();
    slow.delay = 300ms;
    fakes.api.on("GET", "/slow.png", slow);
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(store->handle("slow", image_url("/slow.png")));
    EXPECT_TRUE(store->pending("slow"));
    drain();
    EXPECT_EQ(fakes.api.count("/slow.png"), 1u);
}

// An address that fails is an ordinary day: it costs one request, not one
// per frame. It is asked again once the retry period is over, or at once
// when the list names another address for the server.
TEST_F(ServerIcons, AFailedIconIsAskedOncePerRetryPeriod) {
    Bytes broken = testing::png_bytes(16, 16);
    broken.resize(broken.size() - 20);
    struct Case {
        const char* name;
        Reply reply;
    };
    const Case cases[] = {
        {"404", Reply::not_found()},
        {"gif", image(testing::gif_bytes())},
        {"broken png", image(broken)},
        {"png announcing 100000 x 100000", image(testing::png_announcing(100000, 100000))},
        {"1-bit png of 4096 x 4096", image(testing::png_one_bit(4096, 4096))},
        {"webp announcing 4096 x 4096", image(testing::webp_announcing(4096, 4096))},
        {"dropped",
         [] {
             Reply r = Reply::bytes("\x89PNG\r\n\x1a\n0123456789");
             r.drop = true;
             return r;
         }()},
    };
    auto redraw = [&](const std::string& id, const std::string& url) {
        for (int frame = 0; frame < 100; ++frame)
            ASSERT_FALSE(store->handle(id, url));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        minutes_passed = 0;
        const std::string path = fmt::format("/fail-{}.png", &c - cases);
        const std::string id = fmt::format("fail-{}", &c - cases);
        fakes.api.on("GET", path, c.reply);
        redraw(id, image_url(path));
        ASSERT_TRUE(eventually([&] { return !store->pending(id); }));
        redraw(id, image_url(path));
        EXPECT_FALSE(store->pending(id));
        EXPECT_EQ(fakes.api.count(path), 1u);

        minutes_passed = ui::SERVER_ICON_RETRY_AFTER.count() - 1;
        redraw(id, image_url(path));
        EXPECT_EQ(fakes.api.count(path), 1u);
        minutes_passed = ui::SERVER_ICON_RETRY_AFTER.count();
        redraw(id, image_url(path));
        ASSERT_TRUE(eventually([&] { return !store->pending(id); }));
        redraw(id, image_url(path));
        EXPECT_EQ(fakes.api.count(path), 2u);

        const std::string moved = path + "?moved";
        fakes.api.on("GET", path, image(testing::png_bytes(8, 8)));
        ASSERT_TRUE(eventually([&] { return store->handle(id, image_url(moved)).has_value(); }));
        EXPECT_EQ(fakes.api.count(path), 3u);
        EXPECT_TRUE(fs::exists(folder() / (id + ".png")));
    }
}

// The disk is read once per icon: a file missing now is not looked for on
// every frame (the store's own downloads hand their icons over directly).
TEST_F(ServerIcons, AMissOnDiskIsReadOnce) {
    EXPECT_FALSE(store->handle("later", std::nullopt));
    testing::write_text(folder() / "later.png", testing::as_string(testing::png_bytes(2, 2)));
    EXPECT_FALSE(store->handle("later", std::nullopt));
    EXPECT_FALSE(store->pending("later"));
    // Given an address, the worker finds the file before it asks the host.
    ASSERT_TRUE(eventually([&] { return store->handle("later", image_url("/later.png")).has_value(); }));
    EXPECT_EQ(fakes.api.count("/later.png"), 0u);
}

// Icons pass through a store bounded in bytes: those drawn least recently
// leave it, and come back from their files when drawn again.
TEST_F(ServerIcons, TheStoreStaysWithinItsBoundWhileIconsPassThrough) {
    constexpr std::size_t ICON_BYTES = 64 * 64 * 4;
    pictures = std::make_shared<ui::kit::PictureStore>(8 * ICON_BYTES);
    store = make_store();
    auto colour = [](int i) { return testing::Rgba{static_cast<std::uint8_t>(i), 7, 9, 255}; };
    for (int i = 0; i < 200; ++i)
        testing::write_text(folder() / fmt::format("s{}.png", i),
                            testing::as_string(testing::png_bytes(64, 64, colour(i))));
    std::vector<ui::kit::ImageHandle> shown;
    for (int i = 0; i < 200; ++i) {
        auto icon = store->handle(fmt::format("s{}", i), std::nullopt);
        ASSERT_TRUE(icon) << i;
        ASSERT_TRUE(icon->pixels()) << i;
        ASSERT_LE(pictures->bytes(), pictures->max_bytes()) << i;
        shown.push_back(*icon);
    }
    EXPECT_EQ(pictures->entries(), 8u);
    // The first one left long ago and is read again, the same handle.
    auto first = store->handle("s0", std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, shown[0]);
    auto pixels = first->pixels();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(testing::pixel_at(imaging::Pixels{pixels->width, pixels->height, pixels->rgba}, 5, 5), colour(0));
    EXPECT_LE(pictures->bytes(), pictures->max_bytes());
    EXPECT_TRUE(threads.empty()) << "nothing was downloaded";
}

TEST_F(ServerIcons, ABadCacheFileIsDeletedAndFetchedAgain) {
    testing::write_text(folder() / "gif-srv.png", testing::as_string(testing::gif_bytes()));
    const Bytes png = testing::png_bytes(2, 2);
    fakes.api.on("GET", "/g.png", image(png));
    EXPECT_FALSE(store->handle("gif-srv", image_url("/g.png")));
    ASSERT_TRUE(eventually([&] { return store->handle("gif-srv", std::nullopt).has_value(); }));
    EXPECT_EQ(testing::read_text(folder() / "gif-srv.png"), testing::as_string(png));
}

// A folder at an icon's name is moved aside with what it holds: the icon is
// kept on disk again instead of being fetched on every look.
TEST_F(ServerIcons, AFolderAtTheNameIsMovedAsideAndTheIconKept) {
    fs::create_directories(folder() / "dir-srv.png" / "inside");
    const Bytes png = testing::png_bytes(2, 2);
    fakes.api.on("GET", "/d.png", image(png));
    EXPECT_FALSE(store->handle("dir-srv", image_url("/d.png")));
    ASSERT_TRUE(eventually([&] { return fs::is_regular_file(folder() / "dir-srv.png"); }));
    EXPECT_EQ(testing::read_text(folder() / "dir-srv.png"), testing::as_string(png));
    const auto kept = testing::kept_aside(folder(), "dir-srv.png");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(fs::exists(kept[0] / "inside"));
}

TEST_F(ServerIcons, UnsafeIdsStayInMemory) {
    fakes.api.on("GET", "/e.png", image(testing::png_bytes(2, 2)));
    for (const std::string id : {"../evil", ".hidden", "a/b"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(eventually([&] { return store->handle(id, image_url("/e.png")).has_value(); }));
    }
    EXPECT_EQ(fakes.api.count("/e.png"), 3u);
    EXPECT_TRUE(files_in(folder()).empty());
    EXPECT_EQ(files_in(dir.path() / "cache"), std::vector<std::string>{"server_icons"});
}

TEST_F(ServerIcons, NoAddressNoRequest) {
    EXPECT_FALSE(store->handle("bare", std::nullopt));
    EXPECT_FALSE(store->pending("bare"));
    EXPECT_TRUE(threads.empty());
}

TEST(ServerIconHandle, ProcessWideStoreReadsTheDataFolder) {
    testing::ScopedHome home;
    testing::write_text(home.data_dir() / "cache" / "server_icons" / "global.png",
                        testing::as_string(testing::png_bytes(3, 3)));
    auto icon = ui::server_icon_handle("global", std::nullopt);
    ASSERT_TRUE(icon);
    fs::remove_all(home.data_dir() / "cache");
    auto again = ui::server_icon_handle("global", std::nullopt);  // from memory now
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *icon);
}

}  // namespace
}  // namespace kestrune
