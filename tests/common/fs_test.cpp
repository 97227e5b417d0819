#include "common/fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "support/console_capture.hpp"
#include "support/memory_probe.hpp"
#include "support/planted_files.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// The pid of a process that has ended: nothing can be writing its temporaries.
std::string ended_pid() {
    pid_t gone = ::fork();
    if (gone == 0)
        std::_Exit(0);
    ::waitpid(gone, nullptr, 0);
    return std::to_string(gone);
}

TEST(AppDataDir, Resolution) {
    testing::TempDir tmp;
    {
        testing::ScopedEnv appdata("APPDATA", (tmp.path() / "roaming").c_str());
        EXPECT_EQ(app_data_dir("kestrune"), tmp.path() / "roaming" / ".kestrune");
        EXPECT_EQ(app_data_dir("minecraft"), tmp.path() / "roaming" / ".minecraft");
    }
    testing::ScopedEnv no_appdata("APPDATA", nullptr);
    testing::ScopedEnv home("HOME", tmp.path().c_str());
    EXPECT_EQ(app_data_dir("kestrune"), tmp.path() / ".kestrune");
    EXPECT_FALSE(fs::exists(tmp.path() / ".kestrune"));
}

TEST(EnsureDir, CreatesPrivateFoldersAndLeavesFilesAlone) {
    testing::TempDir tmp;
    fs::path deep = tmp.path() / "a" / "b" / "c";
    ensure_dir(deep);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(fs::status(tmp.path() / "a").permissions() & fs::perms::all, fs::perms::owner_all);

    fs::path file = tmp.path() / "file";
    testing::write_text(file, "x");
    kestrune::testing::ErrorLines error_lines;
    ensure_dir(file);
    EXPECT_EQ(error_lines.take(), "");
    EXPECT_TRUE(fs::is_regular_file(file));

    ensure_dir(file / "below");
    EXPECT_EQ(error_lines.take().rfind("Failed to create directory " + (file / "below").string() + ": ", 0), 0u);
}

TEST(WritableDir, CreatesTheFolderOrSaysWhyNot) {
    testing::TempDir tmp;
    testing::write_text(tmp / "file", "x");
    struct Case {
        fs::path path;
        const char* error;  // nullptr: usable
    };
    const Case cases[] = {
        {tmp / "data" / ".kestrune", nullptr},
        {tmp.path(), nullptr},
        {tmp / "file", "is not a folder"},
        {tmp / "file" / ".kestrune", "Failed to create directory"},
        {"/proc/x/.kestrune", "Failed to create directory /proc/x/.kestrune: "},
    };
    for (const auto& c : cases) {
        Status usable = writable_dir(c.path);
        if (!c.error) {
            EXPECT_TRUE(usable) << c.path << ": " << usable.error();
            EXPECT_TRUE(fs::is_directory(c.path));
        } else {
            ASSERT_FALSE(usable) << c.path;
            EXPECT_NE(usable.error().find(c.error), std::string::npos) << usable.error();
        }
    }
}

// What a killed writer leaves: only our own pattern, only for a process that
// no longer runs, only regular files of that one folder.
TEST(StaleTemporaries, OnlyDeadWritersLeftoversGo) {
    const std::string dead = ended_pid();
    const std::string alive = std::to_string(::getpid());

    testing::TempDir tmp;
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {".launcher.properties.tmp-" + dead + "-0", true},
        {".accounts.properties.tmp-" + dead + "-25", true},
        {".a.tmp-b.tmp-" + dead + "-1", true},
        {".launcher.properties.tmp-" + alive + "-3", false},  // a writer at work
        {"launcher.properties", false},
        {"launcher.properties.tmp-" + dead + "-0", false},  // not hidden: not ours
        {".launcher.properties.tmp-" + dead + "-", false},
        {".launcher.properties.tmp-" + dead + "-x1", false},
        {".launcher.properties.tmp--1", false},
        {".launcher.properties.tmp-" + dead, false},
        {"..tmp-" + dead + "-0", false},
        {".notes.tmp-1x-0", false},
    };
    for (const auto& c : cases)
        testing::write_text(tmp / c.name, "partial");
    // A folder and a link of the pattern stay; so does a match one level down.
    fs::create_directory(tmp / (".runtime.tmp-" + dead + "-2"));
    fs::create_symlink(tmp / "launcher.properties", tmp / (".link.tmp-" + dead + "-4"));
    testing::write_text(tmp / "sub" / (".skins.json.tmp-" + dead + "-0"), "partial");

    EXPECT_EQ(remove_stale_temporaries(tmp.path()), 3);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(tmp / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(tmp / (".runtime.tmp-" + dead + "-2")));
    EXPECT_TRUE(fs::is_symlink(tmp / (".link.tmp-" + dead + "-4")));
    EXPECT_TRUE(fs::exists(tmp / "sub" / (".skins.json.tmp-" + dead + "-0")));
    EXPECT_EQ(remove_stale_temporaries(tmp / "missing"), 0);

    // The writer's own names are what the cleaner recognises.
    auto made = temp_path_beside(tmp / "launcher.properties").filename().string();
    EXPECT_EQ(temporary_file_owner(made), std::optional<long>(::getpid())) << made;
}

// Every folder written through temporaries is swept, and only at its top.
TEST(StaleTemporaries, EveryAtomicallyWrittenFolderOfTheDataFolder) {
    const std::string dead = ended_pid();
    testing::TempDir data;
    const char* folders[] = {"", "mods", "saved_skins", "avatars", "cache/server_icons", "runtime", "natives"};
    for (const char* folder : folders)
        testing::write_text(data / folder / (".x.tmp-" + dead + "-0"), "partial");
    testing::write_text(data / "libraries" / (".y.jar.tmp-" + dead + "-0"), "partial");
    EXPECT_EQ(remove_stale_temporaries_in_data_folder(data.path()), 7);
    for (const char* folder : folders)
        EXPECT_FALSE(fs::exists(data / folder / (".x.tmp-" + dead + "-0"))) << folder;
    EXPECT_TRUE(fs::exists(data / "libraries" / (".y.jar.tmp-" + dead + "-0")));  // a tree: swept apart
}

// The download trees: a killed download's temporary at any depth of the
// libraries and the assets goes, and so does a killed unpacking's runtime
// folder; a running download's, the finished files, what lies beside the
// trees and what a link leads to stay.
TEST(StaleTemporaries, TheDownloadTreesAtEveryDepth) {
    const std::string dead = ended_pid();
    const std::string alive = std::to_string(::getpid());
    testing::TempDir home;
    const fs::path data = home / ".kestrune", game = home / ".minecraft", elsewhere = home / "elsewhere";
    struct Case {
        fs::path file;
        bool removed;
    };
    const Case cases[] = {
        {data / "libraries" / ("." + std::string("top.jar.tmp-") + dead + "-0"), true},
        {data / "libraries/org/lwjgl/lwjgl/2.9.4" / (".lwjgl-2.9.4.jar.tmp-" + dead + "-12"), true},
        {game / "assets/objects/ab" / (".ab12cd.tmp-" + dead + "-3"), true},
        {game / "assets/indexes" / (".1.8.json.tmp-" + dead + "-0"), true},
        {data / "libraries/org/lwjgl" / (".lwjgl.jar.tmp-" + alive + "-1"), false},
        {game / "assets/objects/cd" / (".cd34ef.tmp-" + alive + "-2"), false},
        {data / "libraries/org/lwjgl/lwjgl/2.9.4/lwjgl-2.9.4.jar", false},
        {game / "assets/objects/ab/ab12cd", false},
        {game / "versions" / (".1.8.9.jar.tmp-" + dead + "-0"), false},  // not a tree of ours
        {elsewhere / (".linked.tmp-" + dead + "-0"), false},
        // Java runtimes being unpacked, or set aside while replaced.
        {data / "runtime" / (".jre25.tmp-" + dead + "-0") / "bin" / "java", true},
        {data / "runtime" / (".jre25.tmp-" + alive + "-1") / "bin" / "java", false},
        {data / "runtime" / "jre25" / "bin" / "java", false},
    };
    for (const auto& c : cases)
        testing::write_text(c.file, "partial");
    fs::create_directory_symlink(elsewhere, game / "assets" / "linked");
    fs::create_directory_symlink(elsewhere, data / "runtime" / (".jre17.tmp-" + dead + "-2"));

    EXPECT_EQ(remove_stale_download_temporaries(data, game), 5);
    EXPECT_FALSE(fs::exists(data / "runtime" / (".jre25.tmp-" + dead + "-0")));
    EXPECT_TRUE(fs::is_symlink(data / "runtime" / (".jre17.tmp-" + dead + "-2")));
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(c.file), !c.removed) << c.file;
    // No trees yet (a first start): nothing to do, and no folder made.
    testing::TempDir fresh;
    EXPECT_EQ(remove_stale_download_temporaries(fresh / ".kestrune", fresh / ".minecraft"), 0);
    EXPECT_FALSE(fs::exists(fresh / ".kestrune"));
}

// A swept folder that is a link (or lies below one) leads out of the data
// folder: the sweep leaves it, and whatever it leads to, alone and says so;
// the folders beside it are still swept.
TEST(StaleTemporaries, LinkedRootsAreLeftAlone) {
    const std::string dead = ended_pid();
    testing::TempDir home;
    const fs::path data = home / ".kestrune", game = home / ".minecraft";
    const fs::path linked_roots[] = {data / "libraries", data / "runtime", data / "natives", data / "cache",
                                     game / "assets"};
    std::vector<fs::path> outside;
    for (const auto& root : linked_roots) {
        const fs::path elsewhere = home / "elsewhere" / root.filename();
        // What a sweep that followed the link would take: files at the top
        // and one level down, a server icon, a whole runtime folder.
        for (const fs::path& file :
             {elsewhere / (".a.tmp-" + dead + "-0"), elsewhere / "org" / (".b.jar.tmp-" + dead + "-1"),
              elsewhere / "server_icons" / (".c.png.tmp-" + dead + "-2"),
              elsewhere / (".jre.tmp-" + dead + "-3") / "bin" / "java"}) {
            testing::write_text(file, "someone else's");
            outside.push_back(file);
        }
        fs::create_directories(root.parent_path());
        fs::create_directory_symlink(elsewhere, root);
    }
    const fs::path swept = data / "mods" / (".m.jar.tmp-" + dead + "-0");
    testing::write_text(swept, "partial");

    std::vector<fs::path> linked;
    EXPECT_EQ(remove_stale_temporaries_in_data_folder(data, &linked), 1);
    EXPECT_EQ(linked, (std::vector<fs::path>{data / "cache", data / "runtime", data / "natives"}));
    linked.clear();
    EXPECT_EQ(remove_stale_download_temporaries(data, game, &linked), 0);
    EXPECT_EQ(linked, (std::vector<fs::path>{data / "libraries", game / "assets", data / "runtime"}));
    for (const auto& file : outside)
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(swept));
    for (const auto& root : linked_roots)
        EXPECT_TRUE(fs::is_symlink(root)) << root;
}

// The game's folder kept on another disk or shared: `.minecraft` itself a
// link. What lies behind it, and behind a link inside a tree, is someone
// else's (a pid there may be another machine's): untouched, and each link
// is named for the log; the data folder's own trees are still swept.
TEST(StaleTemporaries, AGameFolderThatIsALinkIsLeftAlone) {
    const std::string dead = ended_pid();
    testing::TempDir home;
    const fs::path data = home / ".kestrune", game = home / ".minecraft", disk = home / "disk";
    const fs::path behind[] = {
        disk / "minecraft" / "assets" / (".top.tmp-" + dead + "-0"),
        disk / "minecraft" / "assets/objects/ab" / (".ab12cd.tmp-" + dead + "-1"),
        disk / "minecraft" / "assets/indexes" / (".1.8.json.tmp-" + dead + "-2"),
        disk / "org" / (".shared.jar.tmp-" + dead + "-3"),
    };
    for (const auto& file : behind)
        testing::write_text(file, "someone else's");
    fs::create_directory_symlink(disk / "minecraft", game);
    const fs::path swept = data / "libraries/net" / (".own.jar.tmp-" + dead + "-0");
    testing::write_text(swept, "partial");
    fs::create_directory_symlink(disk / "org", data / "libraries" / "org");

    std::vector<fs::path> linked;
    EXPECT_EQ(remove_stale_download_temporaries(data, game, &linked), 1);
    EXPECT_EQ(linked, (std::vector<fs::path>{data / "libraries" / "org", game}));
    for (const auto& file : behind)
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(swept));
    // The data folder may be a link itself: the lock covers what it leads to.
    fs::rename(data, home / "kept");
    fs::create_directory_symlink(home / "kept", data);
    testing::write_text(swept, "partial");
    linked.clear();
    EXPECT_EQ(remove_stale_download_temporaries(data, game, &linked), 1);
    EXPECT_FALSE(fs::exists(swept));
}

TEST(MakePrivateDir, TakesAwayGroupAndOthers) {
    testing::TempDir tmp;
    fs::create_directory(tmp / "open");
    fs::permissions(tmp / "open", fs::perms::all, fs::perm_options::replace);
    ASSERT_TRUE(make_private_dir(tmp / "open"));
    EXPECT_EQ(fs::status(tmp / "open").permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_TRUE(make_private_dir(tmp / "open"));
    testing::write_text(tmp / "file", "x");
    fs::permissions(tmp / "file", fs::perms::owner_read | fs::perms::group_read, fs::perm_options::replace);
    ASSERT_TRUE(make_private_dir(tmp / "file"));  // not a folder: left as it is
    EXPECT_EQ(fs::status(tmp / "file").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(make_private_dir(tmp / "missing"));
}

// What a user picks in a file dialog is read on the UI thread: nothing but a
// small regular file is read, and a FIFO without a writer does not block.
TEST(ReadSmallFile, OnlySmallRegularFiles) {
    testing::TempDir tmp;
    testing::write_text(tmp / "fits", std::string(16, 'x'));
    testing::write_text(tmp / "too-big", std::string(17, 'x'));
    fs::create_symlink(tmp / "fits", tmp / "link-to-fits");
    fs::create_symlink(tmp / "nowhere", tmp / "dangling");

    for (const char* name : {"fits", "link-to-fits"}) {
        auto fits = read_small_file(tmp / name, 16);
        ASSERT_TRUE(fits) << fits.error();
        EXPECT_EQ(*fits, std::string(16, 'x'));
    }
    FileRefusal why = FileRefusal::None;
    auto too_big = read_small_file(tmp / "too-big", 16, why);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(why, FileRefusal::TooLarge);
    EXPECT_EQ(too_big.error(), "cannot read " + (tmp / "too-big").string() + ": larger than 16 bytes");
    for (const char* name : {"missing", "dangling"}) {
        EXPECT_FALSE(read_small_file(tmp / name, 16, why)) << name;
        EXPECT_EQ(why, FileRefusal::Missing) << name;
    }
}

// Whatever is planted at a name, no reader waits, holds more than its bound,
// or reads anything but a regular file; the error says what stood there.
TEST(ReadSmallFile, PlantedFilesAreRefusedAtOnce) {
    const struct {
        testing::Planted kind;
        FileRefusal why;
        const char* says;
    } expected[] = {
        {testing::Planted::Fifo, FileRefusal::NotRegular, "a FIFO, not a regular file"},
        {testing::Planted::Folder, FileRefusal::NotRegular, "a folder, not a regular file"},
        {testing::Planted::LinkToDevZero, FileRefusal::NotRegular, "a character device, not a regular file"},
        {testing::Planted::Huge, FileRefusal::TooLarge, "larger than 4096 bytes"},
        {testing::Planted::Garbage, FileRefusal::None, ""},
    };
    const testing::PeakGrowth peak;
    for (const auto& c : testing::PLANTED_FILES) {
        SCOPED_TRACE(c.what);
        testing::TempDir tmp;
        const fs::path path = tmp / "file";
        testing::plant(path, c.kind);
        const auto& want =
            *std::find_if(std::begin(expected), std::end(expected), [&](const auto& e) { return e.kind == c.kind; });
        testing::HangGuard guard(c.what, 10);
        FileRefusal why = FileRefusal::Failed;
        auto small = read_small_file(path, 4096, why);
        EXPECT_EQ(why, want.why);
        EXPECT_EQ(small.ok(), !testing::unreadable(c.kind));
        if (!small) {
            EXPECT_NE(small.error().find(want.says), std::string::npos) << small.error();
        }
        // The unbounded reader, for the system's own files, never waits or
        // reads an endless device either (the huge file it would read whole).
        if (c.kind != testing::Planted::Huge) {
            EXPECT_EQ(read_file(path).ok(), !testing::unreadable(c.kind));
        }
    }
    if (const auto grown = peak.bytes()) {
        EXPECT_LT(*grown, std::int64_t{64} << 20);
    } else {
        GTEST_SKIP() << peak.why_unmeasured() << ": the memory the readers took was not checked (their waits "
                     << "and errors were)";
    }
}

// What cannot be read is moved out of the way, never over anything, and keeps
// what it holds.
TEST(MoveAside, FreesTheNameAndLosesNothing) {
    for (const auto& c : testing::PLANTED_FILES) {
        SCOPED_TRACE(c.what);
        testing::TempDir tmp;
        const fs::path path = tmp / "report.json";
        testing::plant(path, c.kind);
        auto first = move_aside(path);
        ASSERT_TRUE(first) << first.error();
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        EXPECT_TRUE(testing::still_planted(*first, c.kind));
        EXPECT_EQ(first->parent_path(), tmp.path());
        EXPECT_TRUE(first->filename().string().starts_with("report.json.unreadable-")) << *first;

        testing::plant(path, c.kind);
        auto second = move_aside(path);
        ASSERT_TRUE(second) << second.error();
        EXPECT_NE(*first, *second);
        EXPECT_TRUE(testing::still_planted(*first, c.kind));
        EXPECT_TRUE(testing::still_planted(*second, c.kind));
    }
    testing::TempDir tmp;
    auto missing = move_aside(tmp / "missing");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
}

TEST(WriteFileAtomic, ReplacesWholeFileWithMode) {
    testing::TempDir tmp;
    fs::path target = tmp.path() / "settings";
    testing::write_text(target, "old contents that are longer");
    ASSERT_TRUE(write_file_atomic(target, "new").ok());
    EXPECT_EQ(testing::read_text(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(tmp.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
    auto failed = write_file_atomic(tmp.path() / "missing" / "x", "y");
    EXPECT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("cannot create"), std::string::npos);
}

}  // namespace
}  // namespace kestrune
