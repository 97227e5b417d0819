#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fs.hpp"
#include "platform/desktop.hpp"
#include "platform/single_instance.hpp"
#include "support/console_capture.hpp"
#include "support/name_squatter.hpp"
#include "support/temp_env.hpp"

#include <atomic>
#include <optional>
#include <regex>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

void write_script(const fs::path& path, const std::string& body) {
    write_text(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

// gsettings stand-ins on an otherwise empty PATH.
TEST(SystemTheme, ReadsTheColorSchemeAndFallsBackToDark) {
    struct Case {
        const char* name;
        const char* script;  // nullptr: no gsettings at all
        bool dark;
    };
    const Case cases[] = {
        {"no gsettings", nullptr, true},
        {"prefer-dark", "echo \"'prefer-dark'\"", true},
        {"prefer-light", "echo \"'prefer-light'\"", false},
        {"no preference", "echo \"'default'\"", true},
        {"unknown schema", "echo 'No such schema' >&2; exit 1", true},
        {"light answer but failed", "echo \"'prefer-light'\"; exit 1", true},
        {"empty answer", "true", true},
        {"hangs", "exec /bin/sleep 600", true},
    };
    for (const auto& c : cases) {
        TempDir bin;
        if (c.script) {
            // Answers only the exact question, so a wrong argv reads as a failure.
            write_script(bin / "gsettings", "[ \"$*\" = 'get org.gnome.desktop.interface color-scheme' ] || exit 2\n" +
                                                std::string(c.script) + "\n");
        }
        ScopedEnv path("PATH", bin.path().c_str());
        EXPECT_EQ(system_uses_dark_theme(300ms), c.dark) << c.name;
    }
}

TEST(OpenUrl, HandsOnlyWebAddressesToXdgOpen) {
    TempDir bin;
    fs::path record = bin / "opened";
    write_script(bin / "xdg-open", "printf '%s|' \"$@\" >> '" + record.string() + "'\n");
    ScopedEnv path("PATH", bin.path().c_str());

    struct Case {
        std::string url;
        bool opened;
    };
    const Case cases[] = {
        {"https://kestrune.example/download", true},
        {"HTTP://kestrune.example/a b", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"https://kestrune.example/\nx", false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove(record, ec);
        kestrune::testing::ErrorLines error_lines;
        open_url(c.url);
        std::string err = error_lines.take();
        if (c.opened) {
            EXPECT_EQ(read_text(record), c.url + "|") << c.url;
            EXPECT_EQ(err, "") << c.url;
        } else {
            EXPECT_FALSE(fs::exists(record)) << c.url;
            EXPECT_EQ(err, "Failed to open URL " + c.url + ": only http and https addresses are opened\n");
        }
    }
}

// What the caller learns, so that a press that opened nothing can say why.
TEST(OpenUrl, SaysHowTheHandOverEnded) {
    struct Case {
        const char* what;
        const char* script;  // nullptr: no xdg-open on PATH
        UrlOpened outcome;
        const char* err;
    };
    const Case cases[] = {
        {"opened", "exit 0\n", UrlOpened::Yes, ""},
        {"no opener", nullptr, UrlOpened::NoOpener,
         "Failed to open URL https://kestrune.example/: xdg-open was not found\n"},
        {"refused", "exit 4\n", UrlOpened::Failed,
         "Failed to open URL https://kestrune.example/: xdg-open ended with status 4\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir bin;
        if (c.script)
            write_script(bin / "xdg-open", c.script);
        ScopedEnv path("PATH", bin.path().c_str());
        kestrune::testing::ErrorLines error_lines;
        EXPECT_EQ(open_url("https://kestrune.example/"), c.outcome);
        EXPECT_EQ(error_lines.take(), c.err);
    }
    EXPECT_EQ(open_url("file:///etc/passwd"), UrlOpened::NotAWebAddress);
}

TEST(SingleInstance, SecondHolderIsRefusedAndAsksTheFirstToShow) {
    TempDir dir;
    std::atomic<int> shown{0};
    {
        SingleInstance first(dir.path());
        ASSERT_EQ(first.try_lock().value(), InstanceLock::Acquired);
        // Before the first one listens, a request simply fails.
        SingleInstance second(dir.path());
        EXPECT_EQ(second.try_lock().value(), InstanceLock::HeldByAnother);
        EXPECT_FALSE(second.request_show(1s));

        EXPECT_TRUE(first.serve_show_requests([&] { ++shown; }));
        EXPECT_TRUE(second.request_show());
        EXPECT_TRUE(second.request_show());
        EXPECT_EQ(shown.load(), 2);
        EXPECT_EQ(fs::status(first.lock_path()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    // The lock and the socket's name went with the first holder: the next
    // one gets both, and a later start reaches it.
    SingleInstance third(dir.path());
    EXPECT_EQ(third.try_lock().value(), InstanceLock::Acquired);
    EXPECT_FALSE(third.request_show(1s));
    EXPECT_TRUE(third.serve_show_requests([&] { ++shown; }));
    SingleInstance fourth(dir.path());
    EXPECT_EQ(fourth.try_lock().value(), InstanceLock::HeldByAnother);
    EXPECT_TRUE(fourth.request_show());
    EXPECT_EQ(shown.load(), 3);
}

// Any failure other than another holder is an error, never a launcher that
// runs without the lock (the tests run as root, so modes alone prove nothing).
TEST(SingleInstance, ALockThatCannotBeSetUpIsAnError) {
    struct Case {
        const char* folder;  // the lock's folder, below the test's root
        void (*prepare)(const fs::path& root);
        const char* reason;
    };
    const auto file_named_lock = [](const fs::path& root) { write_text(root / "lock", "x"); };
    const Case cases[] = {
        {"lock", file_named_lock, "Not a directory"},
        {"lock/below", file_named_lock, "Failed to create directory"},
        {"lock", [](const fs::path& root) { fs::create_directories(root / "lock" / SINGLE_INSTANCE_LOCK_NAME); },
         "Is a directory"},
        {"lock",
         [](const fs::path& root) {
             fs::create_directories(root / "lock");
             fs::create_symlink(root / "elsewhere", root / "lock" / SINGLE_INSTANCE_LOCK_NAME);
         },
         "symbolic links"},
    };
    for (const auto& c : cases) {
        TempDir root;
        c.prepare(root.path());
        SingleInstance instance(root / c.folder);
        auto lock = instance.try_lock();
        ASSERT_FALSE(lock) << c.reason;
        EXPECT_NE(lock.error().find(c.reason), std::string::npos) << lock.error();
    }
}

// A later start meets the running launcher whatever its environment says
// and whichever path leads it to the data folder: the socket's name is read
// from the data folder, never made from a path or the environment.
TEST(SingleInstance, EveryWayToTheDataFolderReachesTheHolder) {
    TempDir home, runtimes;
    const fs::path data = home / "data";
    fs::create_directories(data);
    fs::create_directory_symlink(data, home / "link");
    fs::create_directory_symlink(home.path(), home / "parent");
    const fs::path long_runtime = runtimes / std::string(120, 'r');  // past a socket path's 107 bytes
    fs::create_directories(long_runtime);
    std::atomic<int> shown{0};
    std::optional<SingleInstance> first;
    {
        ScopedEnv env("XDG_RUNTIME_DIR", long_runtime.c_str());
        first.emplace(data);
        ASSERT_EQ(first->try_lock().value(), InstanceLock::Acquired);
        ASSERT_TRUE(first->serve_show_requests([&] { ++shown; }));
    }
    const std::string name = first->socket_name();
    EXPECT_TRUE(name.starts_with("@KestruneLauncher-" + std::to_string(::geteuid()) + "-")) << name;

    struct Case {
        const char* start;
        fs::path data;
        const char* runtime_dir;
    };
    const Case cases[] = {
        {"the same runtime folder, too long for a socket path", data, long_runtime.c_str()},
        {"a runtime folder that cannot be written", data, "/proc"},
        {"another runtime folder", data, runtimes.path().c_str()},
        {"no runtime folder", data, nullptr},
        {"a link to the data folder", home / "link", nullptr},
        {"a link above the data folder", home / "parent" / "data", nullptr},
        {"the folder spelt another way", data / "." / "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtime_dir);
        const int before = shown.load();
        SingleInstance later(c.data);
        EXPECT_EQ(later.try_lock().value(), InstanceLock::HeldByAnother);
        EXPECT_EQ(later.socket_name(), name);
        EXPECT_TRUE(later.request_show());
        EXPECT_EQ(shown.load(), before + 1);
    }
    // Nothing was put in a runtime folder.
    EXPECT_TRUE(fs::is_empty(long_runtime));
}

// Two launchers on two data folders: each later start reaches the launcher
// of its own folder, whichever of the two started last, and a start for a
// folder without a launcher reaches none.
TEST(SingleInstance, EachDataFolderHasItsOwnShowSocket) {
    TempDir first_data, second_data, third_data;
    std::atomic<int> first_shown{0}, second_shown{0};
    SingleInstance first(first_data.path());
    ASSERT_EQ(first.try_lock().value(), InstanceLock::Acquired);
    first.serve_show_requests([&] { ++first_shown; });
    SingleInstance second(second_data.path());
    ASSERT_EQ(second.try_lock().value(), InstanceLock::Acquired);
    second.serve_show_requests([&] { ++second_shown; });
    EXPECT_NE(first.socket_name(), second.socket_name());

    struct Case {
        const char* start;
        fs::path data;
        int first, second;  // the windows shown so far
    };
    const Case cases[] = {
        {"a later start for the first folder", first_data.path(), 1, 0},
        {"a later start for the second folder", second_data.path(), 1, 1},
        {"the first folder again", first_data.path(), 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        SingleInstance later(c.data);
        EXPECT_EQ(later.try_lock().value(), InstanceLock::HeldByAnother);
        EXPECT_TRUE(later.request_show());
        EXPECT_EQ(first_shown.load(), c.first);
        EXPECT_EQ(second_shown.load(), c.second);
    }
    SingleInstance lone(third_data.path());
    ASSERT_EQ(lone.try_lock().value(), InstanceLock::Acquired);
    EXPECT_FALSE(lone.request_show(1s));
    EXPECT_EQ(first_shown.load() + second_shown.load(), 3);

    // An older launcher's name fits a socket address whatever the numbers;
    // a newer start still makes it the same way, to reach such a launcher.
    constexpr std::uint64_t most = ~std::uint64_t{0};
    EXPECT_LE(show_socket_name({most, most}, ~std::uint32_t{0}).size(), 62u);
    EXPECT_EQ(show_socket_name({0x803, 0x1f2e}, 1000), "KestruneLauncher-1000-803-1f2e");
}

// The names another program could know before a launcher binds its own (the
// one an earlier launcher wrote down, the one older versions made from the
// lock file) are taken: each holder draws a fresh name, no one can guess it,
// and later starts read it from a file only the user can read.
TEST(SingleInstance, NamesTakenAheadLeaveTheHolderReachable) {
    TempDir dir;
    const std::string uid = std::to_string(::geteuid());
    write_text(dir / std::string(SINGLE_INSTANCE_LOCK_NAME), "");
    struct stat st {};
    ASSERT_EQ(::stat((dir / std::string(SINGLE_INSTANCE_LOCK_NAME)).c_str(), &st), 0);
    const std::string earlier = "KestruneLauncher-" + uid + "-" + std::string(32, '0');
    write_text(dir / std::string(SHOW_SOCKET_NAME_FILE), earlier);
    testing::NameSquatter on_earlier(earlier), on_older(show_socket_name({st.st_dev, st.st_ino}, ::geteuid()));
    ASSERT_TRUE(on_earlier.bound() && on_older.bound());

    std::atomic<int> shown{0};
    std::string before;
    for (int holder = 0; holder < 2; ++holder) {
        SCOPED_TRACE(holder);
        SingleInstance first(dir.path());
        ASSERT_EQ(first.try_lock().value(), InstanceLock::Acquired);
        ASSERT_TRUE(first.serve_show_requests([&] { ++shown; }));
        const std::string name = first.socket_name();
        EXPECT_TRUE(std::regex_match(name, std::regex("@KestruneLauncher-" + uid + "-[0-9a-f]{32}"))) << name;
        EXPECT_NE(name, before);
        before = name;
        EXPECT_EQ(read_text(first.name_path()), name.substr(1));
        EXPECT_EQ(fs::status(first.name_path()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        SingleInstance later(dir.path());
        EXPECT_EQ(later.try_lock().value(), InstanceLock::HeldByAnother);
        const Status asked = later.request_show();
        EXPECT_TRUE(asked) << asked.error();
        EXPECT_EQ(later.socket_name(), name);
        EXPECT_EQ(shown.load(), holder + 1);
    }
}

// When the name a later start reads leads to another user's socket, or there
// is no name to read, the later start says which.
TEST(SingleInstance, ANameHeldByAnotherUserIsNamedSo) {
    TempDir dir;
    // The running launcher as a later start sees it: the folder locked and a
    // name written down.
    int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
    const std::string name = "KestruneLauncher-" + std::to_string(::geteuid()) + "-" + std::string(32, 'a');
    write_text(dir / std::string(SHOW_SOCKET_NAME_FILE), name);
    SingleInstance later(dir.path());
    EXPECT_EQ(later.try_lock().value(), InstanceLock::HeldByAnother);
    EXPECT_EQ(later.socket_name(), "@" + name);
    {
        // Taking another user's id needs root (which the tests run as in CI).
        testing::NameSquatter other(name, 65534);
        if (other.bound()) {
            const Status asked = later.request_show(1s);
            ASSERT_FALSE(asked);
            EXPECT_EQ(asked.error(), "@" + name + " is held by another user (uid 65534), not by the running launcher");
        } else {
            std::printf("[  skipped ] another user's socket: no right to take another user's id here\n");
        }
    }
    const Status unanswered = later.request_show(1s);
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error(), "no answer on @" + name);
    const std::string unknown = "its socket's name is unknown: ";
    const std::string path = later.name_path().string();
    struct Case {
        std::optional<std::string> contents;  // nothing: no file
        std::string error;
    };
    const Case cases[] = {
        {std::nullopt, unknown + "cannot open " + path + ": No such file or directory"},
        {"", unknown + path + " holds no socket name"},
        {"two words", unknown + path + " holds no socket name"},
        {std::string(108, 'x'), unknown + "cannot read " + path + ": larger than 107 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        fs::remove(later.name_path());
        if (c.contents)
            write_text(later.name_path(), *c.contents);
        const Status asked = later.request_show(1s);
        ASSERT_FALSE(asked);
        EXPECT_EQ(asked.error(), c.error);
    }
    ::close(folder);
}

}  // namespace
}  // namespace kestrune
