// The command line of a development tool, read the same way by each.
//
// "--help" or "-h" anywhere asks for the usage; an argument that starts with
// "-" and is not one of the tool's options is a mistake, never an operand, so
// a tool can never make an output folder named after an option it does not
// know.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::tools {

struct ToolOptions {
    std::vector<std::string> with_value;  // "--name VALUE"
    std::vector<std::string> flags;       // "--name"
    std::size_t min_operands = 0;
    std::size_t max_operands = 0;
};

struct ToolCommandLine {
    enum class Outcome { Run, Help, Misuse };
    Outcome outcome = Outcome::Run;
    std::string error;                                       // Misuse: what was wrong
    std::vector<std::string> operands;                       // none starts with "-"
    std::vector<std::pair<std::string, std::string>> given;  // options in order; a flag's value is empty

    // The value of the last `name` given, if any.
    std::optional<std::string> option(std::string_view name) const;
};

ToolCommandLine read_tool_command_line(const std::vector<std::string>& args, const ToolOptions& options);
ToolCommandLine read_tool_command_line(int argc, char** argv, const ToolOptions& options);

// What a tool answers when it does not run: the usage on standard output and
// 0 for Help; "<tool>: <error>" and the usage on standard error and 2 for Misuse.
int answer_usage(const ToolCommandLine& line, std::string_view tool, std::string_view usage);

}  // namespace kestrune::tools
