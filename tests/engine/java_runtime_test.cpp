// Java 25: the banner check, the probe, the search order and the private runtime.
#include <fmt/format.h>

#include <fstream>

#include "engine/java_runtime.hpp"
#include "engine_test_support.hpp"
#include "support/console_capture.hpp"

namespace kestrune::testing {

namespace fs = std::filesystem;
using fakes::java_banner;
using fakes::Reply;
using fakes::write_fake_java;

// Each banner goes whole to java_banner_is_25. The cases pass "25", "25.0.1" and "25-ea", even
// after a leading _JAVA_OPTIONS notice. They refuse "21.0.4" and "250", the Java 8 banner whose VM
// line holds a build number starting with 25, the line without the quoted version form, and the
// empty string.
TEST(JavaBanner, AcceptsMajorVersion25Only) {
    struct Case {
        std::string banner;
        bool is_25;
    } cases[] = {
        {java_banner("25"), true},
        {java_banner("25.0.1"), true},
        {java_banner("25-ea"), true},
        {"Picked up _JAVA_OPTIONS: -Xmx1g\n" + java_banner("25.0.2"), true},
        {java_banner("21.0.4"), false},
        {java_banner("250"), false},
        // Java 8's banner carries "build 25.x" for its VM.
        {"java version \"1.8.0_251\"\nJava(TM) SE Runtime Environment (build 1.8.0_251-b08)\n"
         "Java HotSpot(TM) 64-Bit Server VM (build 25.251-b08, mixed mode)\n",
         false},
        {"openjdk 25.0.1 2025-10-21\n", false},
        {"", false},
    };
    // Streaming the banner into the failure message shows which case failed, since the cases carry
    // no name.
    for (const auto& c : cases)
        EXPECT_EQ(java_banner_is_25(c.banner), c.is_25) << c.banner;
}

// Each test gets a fresh home and temp folder. Fake java scripts are given probes.log, which
// probed() reads back line by line, so a test can check which programs were run.
class JavaTest : public ::testing::Test {
  protected:
    ScopedHome home;
    TempDir dir;
    fs::path data = home.data_dir();
    fs::path probes = dir / "probes.log";
    LauncherSettings settings;
    // The search gets dir/jvm as its only folder, which is why the vendor-style runtimes below are
    // placed there.
    JavaSearch search{{dir / "jvm"}, std::chrono::seconds(15)};
    // The Adoptium address points at a port from refused_port, so any download attempt fails to
    // connect instead of reaching a network.
    net::Endpoints offline = [] {
        net::Endpoints e;
        e.adoptium_api = fmt::format("http://127.0.0.1:{}", fakes::refused_port());
        return e;
    }();

    // Writes a fake java at folder/bin/java that answers with the banner for `version` and logs to
    // probes, and returns its path.
    fs::path java_at(const fs::path& folder, const std::string& version) {
        fs::path java = folder / "bin" / "java";
        write_fake_java(java, java_banner(version), probes);
        return java;
    }
    std::vector<std::string> probed() {
        std::vector<std::string> lines;
        std::ifstream in(probes);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Runs the whole lookup with the fixture's data folder, settings and search, against the given
    // endpoints.
    std::string find(const net::Endpoints& endpoints) {
        return find_or_install_java25(data, settings, endpoints, search);
    }
};

// is_java_25 runs the program and judges its banner; a missing file gives false rather than an
// error.
TEST_F(JavaTest, ProbeRunsTheProgramWithoutTheLauncherRenderVariables) {
    EXPECT_TRUE(is_java_25(java_at(dir / "a", "25.0.1")));
    EXPECT_FALSE(is_java_25(java_at(dir / "b", "21.0.4")));
    EXPECT_FALSE(is_java_25(dir / "missing" / "java"));

    // Answers 25 only when none of the three variables reached it.
    fs::path picky = dir / "picky" / "java";
    fs::create_directories(picky.parent_path());
    // ${VAR+x} expands to x for any set variable, even an empty one. So the script prints the 25
    // banner only when all three are unset. With all three set below, a true result shows that the
    // probe strips them from the child's environment.
    write_text(picky,
               "#!/bin/sh\n[ -z \"${WGPU_BACKEND+x}${LIBGL_ALWAYS_SOFTWARE+x}"
               "${WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS+x}\" ] && echo 'openjdk version \"25\"' >&2\n");
    // owner_all includes execute permission; without it the probe could not run the script and
    // would fail for an unrelated reason.
    fs::permissions(picky, fs::perms::owner_all);
    ScopedEnv wgpu("WGPU_BACKEND", "none");
    ScopedEnv gl("LIBGL_ALWAYS_SOFTWARE", "1");
    ScopedEnv webview("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--disable-gpu");
    EXPECT_TRUE(is_java_25(picky));
}

// The script prints a valid 25 banner and then sleeps. Under a 300 ms limit the answer must still
// be false, so a probe that times out fails even after a correct banner.
TEST_F(JavaTest, HangingProbeIsKilled) {
    fs::path hanging = dir / "hang" / "java";
    fs::create_directories(hanging.parent_path());
    write_text(hanging, "#!/bin/sh\necho 'openjdk version \"25\"' >&2\nexec sleep 600\n");
    fs::permissions(hanging, fs::perms::owner_all);
    EXPECT_FALSE(is_java_25(hanging, std::chrono::milliseconds(300)));
}

// A missing folder gives nothing. The name JAVA matches without regard to case, and a folder named
// java is descended into rather than taken as the program.
TEST_F(JavaTest, FindJavaUnderSearchesDepthFirstAndIgnoresCase) {
    EXPECT_FALSE(find_java_under(dir / "nothing"));
    fs::create_directories(dir / "rt" / "java" / "lib");  // a folder named java is searched into
    write_text(dir / "rt" / "java" / "lib" / "JAVA", "x");
    auto found = find_java_under(dir / "rt");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, dir / "rt" / "java" / "lib" / "JAVA");
    // A link cycle does not trap the search.
    fs::create_directory_symlink(dir / "rt", dir / "rt" / "loop");
    // rt/loop points back at rt, so following links without a guard would recurse without end; the
    // test only needs a result to come back.
    EXPECT_TRUE(find_java_under(dir / "rt"));
}

TEST_F(JavaTest, CandidatesAreTriedInOrder) {
    // Candidates that are passed over without a message.
    fs::path java21 = java_at(dir / "jdk21", "21.0.4");
    fs::create_directories(dir / "jvm" / "jdk-17" / "bin");
    java_at(dir / "jvm" / "jdk-17", "25");  // name without 25: never probed
    // This folder name contains 25, so it is probed, and it wins once every earlier candidate is
    // gone.
    fs::path vendor = java_at(dir / "jvm" / "temurin-25-jre", "25.0.1");
    fs::path java_home = java_at(dir / "home", "25");
    // nested sits inside jre25, so while the fixed path exists it wins; once the fixed path is
    // removed, the search under runtime finds nested.
    fs::path nested = java_at(data / "runtime" / "jre25" / "jdk-25+36-jre", "25");
    fs::path fixed = java_at(data / "runtime" / "jre25", "25");
    fs::path chosen = java_at(dir / "chosen", "25");

    struct Step {
        const char* name;
        std::string java_path_setting;
        fs::path expected;
        std::function<void()> then;
    };
    // JAVA_HOME names dir/home, whose bin/java is the fourth choice.
    ScopedEnv home_var("JAVA_HOME", (dir / "home").c_str());
    // Each step checks the pick, then removes it so the next candidate in order wins. From the
    // third step on, javaPath names a Java 21, a folder or a missing file, and each is skipped.
    std::vector<Step> steps = {
        {"setting", chosen.string(), chosen, [] {}},
        {"fixed runtime path", "", fixed, [&] { fs::remove(fixed); }},
        {"runtime search", java21.string(), nested, [&] { fs::remove_all(data / "runtime"); }},
        {"JAVA_HOME", (dir / "chosen").string() /* a folder */, java_home, [&] { fs::remove(java_home); }},
        {"vendor folder", (dir / "missing" / "java").string(), vendor, [] {}},
    };
    for (const auto& step : steps) {
        settings.javaPath = step.java_path_setting;
        // The log is cleared every step, so the check after the loop sees only the last step's
        // probes, from the vendor-folder search.
        fs::remove(probes);
        EXPECT_EQ(find(offline), step.expected.string()) << step.name;
        step.then();
    }
    // jdk-17 sits in dir/jvm beside the chosen runtime, but its name lacks 25, so no probe line
    // may mention it.
    for (const auto& line : probed())
        EXPECT_EQ(line.find("jdk-17"), std::string::npos);
}

// PATH holds only the test folder, JAVA_HOME is unset and Adoptium refuses connections. The lookup
// then falls back to the bare name, prints exactly one error line, and leaves no jre25 folder
// behind.
TEST_F(JavaTest, NothingUsableAndNoNetworkGivesTheBareNameAndOneLine) {
    ScopedEnv path("PATH", dir.path().c_str());
    ScopedEnv home_var("JAVA_HOME", nullptr);
    kestrune::testing::ErrorLines error_lines;
    std::string answer = find(offline);
    std::string err = error_lines.take();
    EXPECT_EQ(answer, "java");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("Failed to download or extract JRE 25: ", 0), 0u) << err;
    EXPECT_FALSE(fs::exists(data / "runtime" / "jre25"));
}

// GameFilesTest supplies the fake services and endpoints. No search folders and no JAVA_HOME leave
// the Adoptium download as the source whenever nothing is found under the data folder.
class JavaInstallTest : public GameFilesTest {
  protected:
    JavaSearch search{{}, std::chrono::seconds(15)};
    fs::path runtime = data / "runtime";
    ScopedEnv no_home{"JAVA_HOME", nullptr};

    std::string find() { return find_or_install_java25(data, settings, endpoints, search); }
    // Lists the names directly under data/runtime, empty when the folder does not exist.
    std::vector<std::string> runtime_entries() {
        std::vector<std::string> names;
        if (fs::exists(runtime))
            for (const auto& e : fs::directory_iterator(runtime))
                names.push_back(e.path().filename().string());
        return names;
    }
};

// The leftover staging folder and partial archive must be gone after a good install, leaving only
// jre25. The first lookup downloads through the redirect once; the second finds the installed
// runtime and sends no request.
TEST_F(JavaInstallTest, InstallsTheVerifiedRuntimeOnceAndFindsItAfterwards) {
    // What an interrupted installation left behind.
    fs::create_directories(runtime / ".jre25.tmp-1-0" / "half");
    write_text(runtime / ".jre25.tar.gz.tmp-1-1", "partial");
    std::string java = find();
    fs::path expected = runtime / "jre25" / "jdk-25.0.1+8-jre" / "bin" / "java";
    EXPECT_EQ(java, expected.string());
    EXPECT_TRUE(is_java_25(expected));
    EXPECT_EQ(runtime_entries(), std::vector<std::string>{"jre25"});  // archive and staging gone
    // The binary address redirects to the file, as the real service does.
    EXPECT_EQ(services.adoptium.count(fakes::GameServices::ADOPTIUM_BINARY_PATH), 1u);
    EXPECT_EQ(services.adoptium.count("/download/" + fixture.runtime_file), 1u);

    // Clearing the request log makes the next count cover only the second lookup.
    services.adoptium.clear_requests();
    EXPECT_EQ(find(), expected.string());
    EXPECT_EQ(services.adoptium.requests().size(), 0u);
}

// Each case serves an archive that must be refused: a checksum Adoptium does not list, an entry
// climbing out with ../, or a listed size of 100 bytes that the body exceeds. Every time the error
// names the cause, runtime stays empty and nothing lands outside it.
TEST_F(JavaInstallTest, RuntimeNotPublishedOrEscapingItsFolderIsNotInstalled) {
    std::string escaping = fakes::make_tar_gz({{"jre/bin/java", "#!/bin/sh\n"}, {"../evil", "outside"}});
    struct Case {
        const char* name;
        std::string archive;
        std::string published;
        std::string error_part;
        std::optional<std::uint64_t> listed_size = std::nullopt;
    } cases[] = {
        {"checksum differs", fixture.runtime_archive, std::string(64, 'c'), "is not one Adoptium publishes"},
        {"entry leaves the folder", escaping, fakes::sha256_hex(escaping), "leaves the target folder: ../evil"},
        {"larger than listed", fixture.runtime_archive, fakes::sha256_hex(fixture.runtime_archive),
         "answer too large (body larger than 100 bytes)", 100},
    };
    for (const auto& c : cases) {
        services.serve_runtime(c.archive, c.published, c.listed_size);
        kestrune::testing::ErrorLines error_lines;
        std::string java = find();
        std::string err = error_lines.take();
        // The answer still names some java, but not one under data/runtime.
        EXPECT_NE(java.find("java"), std::string::npos) << c.name;
        EXPECT_EQ(java.find(runtime.string()), std::string::npos) << c.name;
        EXPECT_NE(err.find(c.error_part), std::string::npos) << c.name << ": " << err;
        EXPECT_TRUE(runtime_entries().empty()) << c.name;
        EXPECT_FALSE(fs::exists(data / "evil")) << c.name;
        EXPECT_FALSE(fs::exists(runtime / "evil")) << c.name;
    }
}

// A 503 from the binary address gives one line with the status text and the full address it came
// from.
TEST_F(JavaInstallTest, ServiceErrorIsReportedWithStatusAndAddress) {
    services.adoptium.on("GET", fakes::GameServices::ADOPTIUM_BINARY_PATH, Reply::text("", 503));
    kestrune::testing::ErrorLines error_lines;
    find();
    std::string err = error_lines.take();
    EXPECT_EQ(err, fmt::format("Failed to download or extract JRE 25: Adoptium returned HTTP 503 Service Unavailable "
                               "for {}{}\n",
                               services.adoptium.origin(), fakes::GameServices::ADOPTIUM_BINARY_PATH));
}

}  // namespace kestrune::testing
