/*
 * Tests read_tool_command_line and answer_usage with the option set of one tool: which argument
 * lists give Help, Misuse or Run, which value of a repeated option counts, and where help text and
 * mistakes are printed, with which exit status.
 */
#include "tool_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::tools {
namespace {

using Outcome = ToolCommandLine::Outcome;

// The options of screen_gallery: two with a value, one or two operands.
const ToolOptions GALLERY{{"--language", "--accent"}, {}, 1, 2};

// Help wins wherever it appears, even after an unknown option; unknown options, a lone "-", no
// operand, an option without its value and a third operand are Misuse; Run needs one or two
// operands, none starting with '-'.
TEST(ToolArgs, AnOptionIsNeverTakenForAFolder) {
    struct Case {
        std::vector<std::string> args;
        Outcome outcome;
        std::vector<std::string> operands;
    };
    const Case cases[] = {
        {{"--help"}, Outcome::Help, {}},
        {{"-h"}, Outcome::Help, {}},
        {{"/tmp/out", "--help"}, Outcome::Help, {}},
        {{"--nonsense", "-h"}, Outcome::Help, {}},
        {{"--nonsense"}, Outcome::Misuse, {}},
        {{"-x", "/tmp/out"}, Outcome::Misuse, {}},
        {{"/tmp/out", "-"}, Outcome::Misuse, {}},
        {{}, Outcome::Misuse, {}},
        {{"--language"}, Outcome::Misuse, {}},
        {{"/tmp/out", "home", "extra"}, Outcome::Misuse, {}},
        {{"/tmp/out"}, Outcome::Run, {"/tmp/out"}},
        {{"--language", "fr", "/tmp/out", "home"}, Outcome::Run, {"/tmp/out", "home"}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const ToolCommandLine line = read_tool_command_line(c.args, GALLERY);
        EXPECT_EQ(line.outcome, c.outcome);
        EXPECT_EQ(line.operands, c.operands);
        for (const auto& operand : line.operands)
            EXPECT_NE(operand.front(), '-');
        // The error message is empty exactly when the outcome is not Misuse.
        EXPECT_EQ(line.error.empty(), c.outcome != Outcome::Misuse) << line.error;
    }
}

TEST(ToolArgs, TheLastValueOfAnOptionCounts) {
    // The later --accent overrides the earlier one, an option after an operand is still read, and
    // an option never given reads as nullopt.
    const ToolCommandLine line = read_tool_command_line({"--accent", "pink", "out", "--accent", "cyan"}, GALLERY);
    ASSERT_EQ(line.outcome, Outcome::Run);
    EXPECT_EQ(line.option("--accent"), "cyan");
    EXPECT_EQ(line.option("--language"), std::nullopt);
}

// Help prints the usage on stdout with status 0; a mistake prints "tool: ", the error and the
// usage on stderr with status 2.
TEST(ToolArgs, HelpGoesToStandardOutputWithStatusZeroAndAMistakeToStandardErrorWithTwo) {
    const std::string usage = "usage: tool <dir>\n";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(answer_usage(read_tool_command_line({"--help"}, GALLERY), "tool", usage), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), usage);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(answer_usage(read_tool_command_line({"--bogus"}, GALLERY), "tool", usage), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tool: unknown option --bogus\n" + usage);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace kestrune::tools
