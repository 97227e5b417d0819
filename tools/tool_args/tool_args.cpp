/*
 * Parses a tool's arguments against its declared option lists into a `ToolCommandLine` whose
 * outcome is run, help or misuse; `answer_usage` then prints for the last two. Help is looked for
 * over all arguments first, then a single left-to-right pass sorts options and operands, stopping
 * at the first mistake.
 */
#include "tool_args.hpp"

#include <algorithm>
#include <cstdio>

namespace kestrune::tools {

namespace {

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

ToolCommandLine misuse(std::string error) {
    ToolCommandLine line;
    line.outcome = ToolCommandLine::Outcome::Misuse;
    line.error = std::move(error);
    return line;
}

}  // namespace

// The search goes backwards so the last occurrence wins: "-o a -o b" gives "b".
std::optional<std::string> ToolCommandLine::option(std::string_view name) const {
    for (auto it = given.rbegin(); it != given.rend(); ++it)
        if (it->first == name)
            return it->second;
    return std::nullopt;
}

ToolCommandLine read_tool_command_line(const std::vector<std::string>& args, const ToolOptions& options) {
    // Help wins over every mistake: whoever asks for it gets it.
    for (const auto& arg : args)
        if (arg == "--help" || arg == "-h") {
            ToolCommandLine line;
            line.outcome = ToolCommandLine::Outcome::Help;
            return line;
        }
    ToolCommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" counts as an option and is rejected as unknown; an empty string is an
        // operand.
        if (!arg.empty() && arg[0] == '-') {
            if (listed(options.flags, arg)) {
                line.given.emplace_back(arg, "");
            } else if (listed(options.with_value, arg)) {
                if (i + 1 >= args.size())
                    return misuse(arg + " needs a value");
                // The next argument is taken as the value even if it starts with "-": "--out -x"
                // gives "-x".
                line.given.emplace_back(arg, args[++i]);
            } else {
                return misuse("unknown option " + arg);
            }
        } else if (line.operands.size() == options.max_operands) {
            return misuse("unexpected argument " + arg);
        } else {
            line.operands.push_back(arg);
        }
    }
    // This runs after the whole pass, so it is reported only when no other mistake was found.
    if (line.operands.size() < options.min_operands)
        return misuse("missing argument");
    return line;
}

ToolCommandLine read_tool_command_line(int argc, char** argv, const ToolOptions& options) {
    // `argv[0]` is dropped; `std::min` keeps `argc` 0 from starting past the end, giving an empty
    // list.
    return read_tool_command_line(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), options);
}

int answer_usage(const ToolCommandLine& line, std::string_view tool, std::string_view usage) {
    if (line.outcome == ToolCommandLine::Outcome::Help) {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return 0;
    }
    // `%.*s` is used because a `string_view` need not end in a null character.
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(tool.size()), tool.data(), line.error.c_str());
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    return 2;
}

}  // namespace kestrune::tools
