// How the Java launcher reads its command line: "@file" arguments replaced by
// the arguments the file holds, read with the launcher's own rules. The fake
// `java` of the launch tests goes through this, so a game started by the
// launcher receives exactly what a real one would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace kestrune::fakes {

// The arguments of an argument file's text. Blanks, tabs, form feeds and line
// ends separate them; '#' outside quotes starts a comment to the line end;
// single or double quotes group, and inside them a backslash escapes (\n, \r,
// \t, \f become those characters, any other character stands for itself, and
// a backslash at the line end joins the next line without its leading blanks);
// outside quotes a backslash is an ordinary character; a line end also ends
// an unclosed quote.
std::vector<std::string> read_java_argument_file(std::string_view text);

// The launcher's expansion of a command line (argv[0] excluded): each "@file"
// before the main class is replaced by that file's arguments, "@@x" stands
// for "@x", and nothing after the main class is expanded. An error names a
// file that cannot be read, as the real launcher does.
Result<std::vector<std::string>> expand_java_arguments(const std::vector<std::string>& args);

}  // namespace kestrune::fakes
