/*
 * Tests for the translation tables and text lookup. The first test races threads on the first
 * lookups. The table tests compare the English and French tables against fixture files in the
 * source tree. The remaining tests pin down how a language name resolves and how format markers
 * are filled. fixture_lines feeds the table tests, and count tallies markers so the two languages
 * can be compared key by key.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <latch>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "strings/text_table.hpp"
#include "strings/translate.hpp"
#include "strings/utf8.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

// Matches the French entry that language_choices returns. The literal is split because a hex
// escape would otherwise also consume the hex letter that follows it.
const std::string kFrench =
    "Fran\xC3\xA7"
    "ais";

// Lines of a fixture file, without comment lines.
std::vector<std::string> fixture_lines(const std::string& name) {
    // Binary mode keeps each byte of a fixture row exactly as stored. If the file is missing, the
    // expectation fails and the list comes back empty, and the callers' size asserts then stop the
    // test.
    std::ifstream in(testing::source_dir() / "tests" / "strings" / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::vector<std::string> lines;
    // Blank lines are dropped along with lines that start with '#'.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

size_t count(std::string_view text, std::string_view marker) {
    size_t n = 0;
    // The search resumes one byte past each match, so overlapping matches would count. With "%s"
    // they cannot overlap, so "a%sb%s" gives 2.
    for (size_t pos = text.find(marker); pos != std::string_view::npos; pos = text.find(marker, pos + 1))
        ++n;
    return n;
}

// Runs first, while neither table is built yet: concurrent first users must
// all wait for one build and see the same texts.
TEST(Translate, ConcurrentFirstLookups) {
    constexpr int kThreads = 16;
    // The latch releases all sixteen threads at once so their first lookups really overlap.
    std::latch start(kThreads);
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Odd threads ask under "fr" and even ones under "English", and every thread also asks
            // for "cancel" under "French", so both tables are first touched concurrently. Each
            // thread writes only its own slot, so results needs no lock.
            results[i] = translate("login_failed", i % 2 ? "fr" : "English") + "|" + translate("cancel", "French");
        });
    }
    for (auto& t : threads)
        t.join();
    // Odd slots must hold the French failure text and even slots the English one, with the same
    // French cancel text after the bar in every slot.
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(results[i], std::string(i % 2 ? "\xC3\x89"
                                                  "chec de la connexion : %s"
                                                : "Login failed: %s") +
                                  "|Annuler");
}

TEST(TextTables, HoldExactlyTheKeysWithWellFormedTexts) {
    const std::vector<std::string> keys = fixture_lines("keys.txt");
    // Both tables must hold exactly these 373 keys, no more and no fewer.
    ASSERT_EQ(keys.size(), 373u);
    const TextTable english = build_english_texts();
    const TextTable french = build_french_texts();
    for (const TextTable* table : {&english, &french}) {
        std::set<std::string> table_keys;
        for (const auto& [key, text] : *table)
            table_keys.emplace(key);
        EXPECT_EQ(table_keys, std::set<std::string>(keys.begin(), keys.end()));
    }

    // Non-ASCII text is limited to French letters, the three arrows and "…", so a
    // stray typographic quote or non-breaking space shows up here.
    const std::string allowed = "àâæçéèêëîïôœùûüÿÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ→▼▲…";
    size_t with_s = 0;
    std::set<std::string> same;
    for (const std::string& key : keys) {
        // at throws on a key missing from either table, which fails the test instead of reading an
        // empty text.
        const std::string& en = english.at(key);
        const std::string& fr = french.at(key);
        EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
            << key;
        for (const std::string* text : {&en, &fr}) {
            EXPECT_FALSE(text->empty()) << key;
            // Tab and line-break characters are rejected in every text.
            EXPECT_EQ(text->find_first_of("\t\r\n"), std::string::npos) << key;
            ASSERT_TRUE(is_valid_utf8(*text)) << key;
            size_t pos = 0;
            char32_t cp;
            while (pos < text->size()) {
                size_t start = pos;
                // Each step decodes one code point. The bytes from start to pos are that code
                // point, and they must appear in the allowed list.
                ASSERT_TRUE(decode_utf8(*text, pos, cp));
                if (cp >= 0x80) {
                    EXPECT_NE(allowed.find(text->substr(start, pos - start)), std::string::npos)
                        << key << ": " << *text;
                }
            }
        }
        // Both languages must carry as many %s and %d markers as each other, so one argument list
        // fills either text.
        EXPECT_EQ(count(en, "%s"), count(fr, "%s")) << key;
        EXPECT_EQ(count(en, "%d"), count(fr, "%d")) << key;
        // Counts the English texts with at least one %s; the total must be 54.
        with_s += count(en, "%s") > 0;
        // Keys whose two texts are identical are collected and must equal the fixed list at the
        // end, so an untranslated text shows up.
        if (en == fr)
            same.insert(key);
        // French sets a plain blank before ":", "!" and "?".
        for (size_t i = 0; i < fr.size() && key != "jvm_default"; ++i) {
            if (fr[i] == ':' || fr[i] == '!' || fr[i] == '?') {
                // A mark at position 0 fails too, since it has no blank before it.
                EXPECT_TRUE(i > 0 && fr[i - 1] == ' ') << key << ": " << fr;
            }
        }
    }
    EXPECT_EQ(with_s, 54u);
    EXPECT_EQ(count(english.at("page_indicator"), "%d"), 3u);
    EXPECT_EQ(same, (std::set<std::string>{"title", "replaymod_info_badge", "jvm_default", "tab_skin", "tab_capes",
                                           "filter_version", "general_sub_launcher", "nav_skins", "nav_admin",
                                           "backend_down_discord"}));
}

TEST(TextTables, FixedRowsByteForByte) {
    const std::vector<std::string> rows = fixture_lines("fixed_texts.tsv");
    // Each row is a key, the English text and the French text, separated by tabs.
    ASSERT_EQ(rows.size(), 89u);
    for (const std::string& row : rows) {
        size_t tab1 = row.find('\t');
        size_t tab2 = row.find('\t', tab1 + 1);
        // With no tab at all, tab1 is npos and tab1 + 1 wraps to 0, so the second search also
        // fails and this assert fires.
        ASSERT_NE(tab2, std::string::npos) << row;
        std::string key = row.substr(0, tab1);
        // The English text lies between the two tabs; everything after the second tab is French.
        EXPECT_EQ(translate(key, "English"), row.substr(tab1 + 1, tab2 - tab1 - 1)) << key;
        EXPECT_EQ(translate(key, kFrench), row.substr(tab2 + 1)) << key;
    }
}

TEST(Translate, LanguageResolution) {
    const std::pair<std::string, Language> cases[] = {
        {kFrench, Language::French},
        {"FRANCAIS", Language::French},
        {"French", Language::French},
        {" fr ", Language::French},
        {"FR_FR", Language::French},
        {"\xC2\xA0"
         "fr\xE3\x80\x80",
         Language::French},  // Unicode white space around
        {"xxFran\xC3\x83\xC2\xA7"
         "aisyy",
         Language::French},
        {"FRAN\xC3\x83\xC2\xA7"
         "AIS",
         Language::English},
        {"fr-FR", Language::English},
        {"FRAN\xC3\x87"
         "AIS",
         Language::English},  // capital C cedilla is not folded
        {"Deutsch", Language::English},
        {"English", Language::English},
        {"", Language::English},
    };
    // The cases show that ASCII case and surrounding white space, including the Unicode kind, are
    // ignored, and that French is found inside longer text. Other spellings, a foreign name and
    // empty text fall back to English.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(resolve_language(text), expected) << text;
    // Every offered choice must resolve back to the language it names.
    for (const std::string& choice : language_choices())
        EXPECT_EQ(resolve_language(choice), choice == "English" ? Language::English : Language::French);
    EXPECT_EQ(language_choices(), (std::vector<std::string>{"English", kFrench}));
}

TEST(Translate, LookupAndFilling) {
    struct Case {
        std::string key;
        std::string language;
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {"login_failed", "English", {"timeout"}, "Login failed: timeout"},
        {"login_failed",
         kFrench,
         {"timeout"},
         "\xC3\x89"
         "chec de la connexion : timeout"},
        {"authenticating", "English", {}, "Authenticating %s..."},
        {"launch_failed", "English", {""}, "Launch failed: "},
        {"launch_failed", "English", {"a", "b"}, "Launch failed: a"},
        {"downloading_asset",
         "fr",
         {"x"},
         "T\xC3\xA9l\xC3\xA9"
         "chargement de la ressource : x..."},
        {"page_indicator", kFrench, {"1"}, "Page %d sur %d (%d serveurs)"},
        {"title", kFrench, {}, "Kestrune"},
        {"no_such_key", "English", {"x"}, "no_such_key"},
        {"no_such_key", kFrench, {}, "no_such_key"},
        {"play", "Klingon", {}, "PLAY"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translate_args(c.key, c.language, c.args), c.expected) << c.key << " / " << c.language;
}

TEST(Translate, ArgumentMarkersAreFilledByLaterArguments) {
    // An argument's own "%s" now stands before the text's next marker.
    const std::vector<std::string> args = {"x%s", "y"};
    // Filling one marker at a time gives "Network error: x%s" after the first argument, and then
    // "y" fills that inserted marker.
    EXPECT_EQ(translate_args("report_network_error", "English", args), "Network error: xy");
}

}  // namespace
}  // namespace kestrune
