/*
 * Maps a settings language name to a Language and looks keys up in two tables built on first use,
 * falling back from French to English to the key itself; translate_args then fills "%s" markers in
 * the result.
 */
#include "strings/translate.hpp"

#include "strings/text_table.hpp"
#include "strings/utf8.hpp"

namespace kestrune {

namespace {

// Function-local statics give the once-only build: the first caller builds,
// concurrent first callers wait for it, and later lookups only check a flag.
const TextTable& english_texts() {
    static const TextTable table = build_english_texts();
    return table;
}

const TextTable& french_texts() {
    static const TextTable table = build_french_texts();
    return table;
}

// Returns a pointer into the static table, valid for the rest of the program, so no text is copied
// until translate returns it.
const std::string* find_text(const TextTable& table, std::string_view key) {
    auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

}  // namespace

// Example: "  FR " trims to "FR", which equals "fr" with ASCII case folded, so French.
Language resolve_language(std::string_view language) {
    std::string_view text = trim_unicode_white_space(language);
    for (std::string_view french : {"fran\xC3\xA7"
                                    "ais",
                                    "french", "francais", "fr", "fr_fr"})
        if (equals_ascii_ci(text, french))
            return Language::French;
    // "Français" that went through one UTF-8 round too many.
    if (text.find("Fran\xC3\x83\xC2\xA7"
                  "ais") != std::string_view::npos)
        return Language::French;
    return Language::English;
}

std::string translate(std::string_view key, std::string_view language) {
    if (resolve_language(language) == Language::French)
        if (const std::string* text = find_text(french_texts(), key))
            return *text;
    if (const std::string* text = find_text(english_texts(), key))
        return *text;
    return std::string(key);
}

std::string translate_args(std::string_view key, std::string_view language, const std::vector<std::string>& args) {
    std::string text = translate(key, language);
    for (const std::string& arg : args) {
        // The search restarts at 0 each time, so with text "%s and %s" and arguments "x%s" and "y"
        // the result is "xy and %s".
        size_t marker = text.find("%s");
        if (marker == std::string::npos)
            break;
        text.replace(marker, 2, arg);
    }
    return text;
}

const std::vector<std::string>& language_choices() {
    static const std::vector<std::string> choices = {"English",
                                                     "Fran\xC3\xA7"
                                                     "ais"};
    return choices;
}

}  // namespace kestrune
