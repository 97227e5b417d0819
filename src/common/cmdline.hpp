// The process's own command line, read from the system on every call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The arguments, program path first, as the kernel holds them.
std::vector<std::string> command_line();

// True when some argument (the program path included) equals `flag` exactly.
bool has_flag(const std::vector<std::string>& args, std::string_view flag);

// "--debug" or "--debug-loading" present; read anew each call, nothing cached.
bool debug_console_requested();

}  // namespace kestrune
