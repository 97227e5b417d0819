// The game's arguments travel in a Java argument file: what the launcher
// writes must read back, argument for argument, as the Java launcher reads it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fakes/java_argfile.hpp"
#include "launch/game_command.hpp"
#include "launch_test_support.hpp"
#include "platform/spawn.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Arguments that a command line built from settings and a session can hold.
const Args& awkward_arguments() {
    static const Args args = {
        "-Xmx2G",
        "",
        "two words",
        "tab\there",
        "form\ffeed",
        R"(C:\Users\Zoë\AppData\Roaming\.kestrune)",
        R"(C:\Program Files\Java\jdk-25\bin\javaw.exe)",
        R"(ends with a backslash\)",
        R"(\\server\share)",
        R"(say "hi")",
        "it's",
        R"(mixed 'single' and "double")",
        "-Dkestrune.block.reason=Spam #2 in chat",
        "#hash-first",
        "line\nbreak",
        "carriage\rreturn",
        "@not-a-file",
        "@@twice",
        "{}",
        "--accessToken",
        "eyJ-token.with_marks-0123",
    };
    return args;
}

TEST(JavaArgumentFile, EveryArgumentReadsBackAsItWasGiven) {
    // How a few of them are written: plain ones and Windows-style paths stay
    // bare (a backslash outside quotes is an ordinary character); the rest go
    // in double quotes with backslash, quote and line ends escaped.
    struct Case {
        std::string argument;
        std::string written;
    };
    const Case cases[] = {
        {"-Xmx2G", "-Xmx2G"},
        {"", R"("")"},
        {R"(C:\Users\me\.kestrune)", R"(C:\Users\me\.kestrune)"},
        {R"(C:\Program Files\Java)", R"("C:\\Program Files\\Java")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {"it's", R"("it's")"},
        {"a#b", R"("a#b")"},
        {"line\nbreak", R"("line\nbreak")"},
        {"cr\rlf", R"("cr\rlf")"},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quote_java_argument(c.argument), c.written) << c.argument;

    const std::string file = java_argument_file(awkward_arguments());
    EXPECT_EQ(fakes::read_java_argument_file(file), awkward_arguments());
    // Each argument on a line of its own, the last one closed too.
    EXPECT_TRUE(file.ends_with("\n"));
}

TEST(JavaArgumentFile, FakeJavaExpandsTheFileLikeTheLauncher) {
    testing::TempDir dir;
    testing::write_text(dir / "args", java_argument_file({"-Dx=a b", "Main", "@inner"}));
    // The file is expanded where it stands; "@@" escapes; after the main
    // class nothing is expanded any more.
    auto expanded = fakes::expand_java_arguments({"-cp", "@@odd.jar", "@" + (dir / "args").string(), "@late"});
    ASSERT_TRUE(expanded.ok()) << expanded.error();
    EXPECT_EQ(*expanded, (Args{"-cp", "@odd.jar", "-Dx=a b", "Main", "@inner", "@late"}));
    EXPECT_EQ(fakes::expand_java_arguments({"@" + (dir / "missing").string()}).error(),
              "Error: could not open `" + (dir / "missing").string() + "'");
}

// The bytes of every argument, in hex, one argument a line, then "end".
constexpr const char* PRINT_ARGUMENTS_MAIN = R"(public class PrintArguments {
    public static void main(String[] args) throws Exception {
        StringBuilder out = new StringBuilder();
        for (String arg : args) {
            for (byte b : arg.getBytes("UTF-8"))
                out.append(String.format("%02x", b & 0xff));
            out.append('\n');
        }
        out.append("end\n");
        System.out.print(out);
        System.out.flush();
    }
}
)";

std::string hex_of(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        out += fmt::format("{:02x}", c);
    return out;
}

// The launcher's own start, with a real Java runtime: whatever the file holds
// must arrive in main(String[]) exactly as it was given.
TEST(JavaArgumentFile, RealJavaReceivesTheArgumentsIntact) {
    auto java = find_program("java");
    auto javac = find_program("javac");
    if (!java || !javac)
        GTEST_SKIP() << "no java and javac on this machine";
    testing::TempDir dir;
    testing::write_text(dir / "PrintArguments.java", PRINT_ARGUMENTS_MAIN);
    // No performance-data file in /tmp: the test writes only into its folder.
    auto compiled = capture_output(
        {javac->string(), "-J-XX:-UsePerfData", "-d", dir.path().string(), (dir / "PrintArguments.java").string()},
        std::chrono::minutes(2), {.include_stderr = true});
    ASSERT_TRUE(compiled.ok()) << compiled.error();
    ASSERT_TRUE(compiled->status.success()) << compiled->out;

    Args game_args = awkward_arguments();
    // The reader works through the file 4096 bytes at a time: an escape cut in
    // two at that boundary must still read as one character.
    const Args head = {java->string(), "-XX:-UsePerfData", "-cp", dir.path().string(), "PrintArguments"};
    const size_t offset =
        java_argument_file({head.begin() + 1, head.end()}).size() + java_argument_file(game_args).size();
    const size_t before_boundary = 4095 - offset - 2;  // the opening quote and the blank come first
    game_args.push_back(std::string(before_boundary, 'x') + " " + std::string(200, '\\') + "\"" +
                        std::string(5000, 'y'));
    Args command = head;
    command.insert(command.end(), game_args.begin(), game_args.end());
    ASSERT_EQ(java_argument_file({command.begin() + 1, command.end()})[4095], '\\');

    // The runtime decodes its arguments with the locale's character set.
    testing::ScopedEnv locale("LC_ALL", "C.UTF-8");
    auto output = open_game_output_file(dir.path(), "out.txt", "out_alt.txt");
    auto pid = start_game_process(command, dir.path(), output, std::nullopt, CompanionLocation{});
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_TRUE(testing::eventually([&] { return testing::read_text(dir / "out.txt").ends_with("end\n"); },
                                    std::chrono::seconds(120)))
        << testing::read_text(dir / "out.txt");

    std::vector<std::string> received = testing::read_lines(dir / "out.txt");
    received.pop_back();
    std::vector<std::string> expected;
    for (const auto& argument : game_args)
        expected.push_back(hex_of(argument));
    EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace kestrune
