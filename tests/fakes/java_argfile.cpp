/*
 * Reproduces the Java launcher's argument expansion in two stages. read_java_argument_file runs a
 * character state machine over a file's text, and expand_java_arguments walks the command line,
 * reading each @file through it. MainClassWatch sees every argument emitted, including those from
 * files, and once it reports the main class, -jar or -m, nothing later is expanded.
 * --disable-@files stops expansion the same way.
 */
#include "fakes/java_argfile.hpp"

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <sstream>

namespace kestrune::fakes {

namespace {

// The reader's states, as the Java launcher names them.
enum class State { FindNext, InComment, InQuote, InEscape, SkipLeadWhiteSpace, InToken };

bool is_separator(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
}

char escaped(char c) {
    switch (c) {
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'f':
            return '\f';
        default:
            return c;
    }
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts)
        out += part;
    return out;
}

}  // namespace

// `anchor` marks where the unsaved piece starts; pieces are cut at quotes and escapes and joined
// when the argument ends. For the text a"b c"d, the pieces a, b c and d give the single argument
// ab cd.
std::vector<std::string> read_java_argument_file(std::string_view text) {
    std::vector<std::string> arguments;
    std::vector<std::string> parts;  // pieces of the argument being read
    State state = State::FindNext;
    char quote = 0;
    size_t anchor = 0;
    size_t i = 0;
    const size_t end = text.size();
    for (; i < end; ++i) {
        char c = text[i];
        // Separators are skipped, and the first other character opens a token, or resumes the
        // quote after an escaped line end. That character then falls through to the switch below,
        // so a leading quote or '#' still acts.
        if (state == State::FindNext || state == State::SkipLeadWhiteSpace) {
            while (is_separator(c)) {
                if (++i >= end)
                    goto done;
                c = text[i];
            }
            state = state == State::FindNext ? State::InToken : State::InQuote;
            anchor = i;
        } else if (state == State::InEscape) {
            if (c == '\n' || c == '\r') {
                state = State::SkipLeadWhiteSpace;  // a continued line
            } else {
                parts.emplace_back(1, escaped(c));
                state = State::InQuote;
            }
            anchor = i + 1;
            continue;
        } else if (state == State::InComment) {
            while (c != '\n' && c != '\r') {
                if (++i >= end)
                    goto done;
                c = text[i];
            }
            anchor = i + 1;
            state = State::FindNext;
            continue;
        }

        switch (c) {
            case ' ':
            case '\t':
            case '\f':
                // Inside quotes, blanks and tabs are kept, but a line end still ends the argument
                // and so closes an unclosed quote. A separator right after a closed empty pair
                // saves an empty piece, so "" followed by a blank gives an empty argument.
                if (state == State::InQuote)
                    continue;
                [[fallthrough]];
            case '\n':
            case '\r':
                parts.emplace_back(text.substr(anchor, i - anchor));
                arguments.push_back(joined(parts));
                parts.clear();
                state = State::FindNext;
                continue;
            case '#':
                if (state == State::InQuote)
                    continue;
                state = State::InComment;
                anchor = i + 1;
                break;
            // Outside quotes, the backslash stays in the token as an ordinary character.
            case '\\':
                if (state != State::InQuote)
                    continue;
                parts.emplace_back(text.substr(anchor, i - anchor));
                state = State::InEscape;
                anchor = i + 1;
                break;
            case '\'':
            // Only the quote that opened can close, so the other kind is kept literally inside.
            case '"':
                if (state == State::InQuote && quote != c)
                    continue;
                if (anchor != i)
                    parts.emplace_back(text.substr(anchor, i - anchor));
                anchor = i + 1;
                if (state == State::InToken) {
                    quote = c;
                    state = State::InQuote;
                } else {
                    state = State::InToken;
                }
                break;
            default:
                break;
        }
    }
    if (anchor != i)
        parts.emplace_back(text.substr(anchor, i - anchor));
done:
    // An argument still open at the end counts only when something of it was read.
    if ((state == State::InToken || state == State::InQuote) && !parts.empty())
        arguments.push_back(joined(parts));
    return arguments;
}

namespace {

// The options whose value is the next argument, so that it is not taken for
// the main class.
bool takes_separate_value(std::string_view option) {
    static constexpr std::array<std::string_view, 16> options = {
        "-cp",
        "-classpath",
        "--class-path",
        "-p",
        "--module-path",
        "--upgrade-module-path",
        "--add-modules",
        "--enable-native-access",
        "--limit-modules",
        "--add-exports",
        "--add-opens",
        "--add-reads",
        "--patch-module",
        "--describe-module",
        "-d",
        "--source",
    };
    for (auto known : options)
        if (option == known)
            return true;
    return option == "--module" || option == "-m";
}

struct MainClassWatch {
    bool found = false;
    bool expecting_value = false;
    bool expansion_stopped = false;

    // For -cp a.jar Main, -cp sets expecting_value so a.jar is taken as its value, and Main is
    // then the main class.
    void see(const std::string& argument) {
        if (!argument.empty() && argument[0] == '-') {
            expecting_value = takes_separate_value(argument);
            // What follows names the program itself: everything after it is its own.
            if (argument == "-jar" || argument == "--module" || argument == "-m") {
                expecting_value = false;
                found = true;
            } else if (argument == "--disable-@files") {
                expansion_stopped = true;
            }
            return;
        }
        if (!expecting_value)
            found = true;
        expecting_value = false;
    }
};

}  // namespace

// Arguments shorter than two characters, such as a lone @, are never expanded, and @@x passes on
// as @x without opening a file. A main class read from inside a file stops expansion of every
// later @file.
Result<std::vector<std::string>> expand_java_arguments(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    MainClassWatch watch;
    for (const auto& argument : args) {
        if (watch.found || watch.expansion_stopped || argument.size() < 2 || argument[0] != '@') {
            if (!watch.found)
                watch.see(argument);
            out.push_back(argument);
            continue;
        }
        if (argument[1] == '@') {
            watch.see(argument.substr(1));
            out.push_back(argument.substr(1));
            continue;
        }
        const std::string file = argument.substr(1);
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return make_error(fmt::format("Error: could not open `{}'", file));
        std::ostringstream text;
        text << in.rdbuf();
        for (auto& token : read_java_argument_file(text.str())) {
            watch.see(token);
            out.push_back(std::move(token));
        }
    }
    return out;
}

}  // namespace kestrune::fakes
