// Upper and lower case of UTF-8 text, whatever the process locale.
#include <gtest/gtest.h>

#include <clocale>

#include "strings/unicode_case.hpp"
#include "strings/utf8.hpp"

namespace kestrune {
namespace {

TEST(UnicodeCase, FullMappingsBothWays) {
    struct Case {
        const char* text;
        const char* upper;
        const char* lower;
    };
    const Case cases[] = {
        {"Play NOW 42!", "PLAY NOW 42!", "play now 42!"},
        {"Fonctionnalités", "FONCTIONNALITÉS", "fonctionnalités"},
        {"\xc3\xa9\xc3\x89", "\xc3\x89\xc3\x89", "\xc3\xa9\xc3\xa9"},  // é É
        // ß has no single capital: it becomes two letters.
        {"Stra\xc3\x9f"
         "e",
         "STRASSE",
         "stra\xc3\x9f"
         "e"},
        {"\xef\xac\x81"
         "le",
         "FILE",
         "\xef\xac\x81"
         "le"},  // the ﬁ ligature
        // Greek: the final sigma only where a word ends.
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},
        {"\xce\xa3\xce\x91", "\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"},
        {"\xce\xbf\xce\xb4\xce\xbf\xcf\x82", "\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},
        // Turkish letters follow the default rules, not the Turkish ones.
        {"I\xc4\xb1", "II", "i\xc4\xb1"},          // I ı
        {"\xc4\xb0i", "\xc4\xb0I", "i\xcc\x87i"},  // İ i
        {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2",
         "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},  // Привет
        // Letters without case and characters beyond U+FFFF stay.
        {"\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
         "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
        {"\xf0\x90\x90\x80", "\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},  // Deseret capital long I
        // Invalid UTF-8 passes through byte for byte around what is cased.
        {"a\xff"
         "b\xc3",
         "A\xff"
         "B\xc3",
         "a\xff"
         "b\xc3"},
        {"\xed\xa0\x80X", "\xed\xa0\x80X", "\xed\xa0\x80x"},  // an encoded surrogate
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unicode_upper(c.text), c.upper);
        EXPECT_EQ(unicode_lower(c.text), c.lower);
    }
}

TEST(UnicodeCase, TheProcessLocaleChangesNothing) {
    // A program may run in the C locale, where towupper knows only ASCII.
    const char* before = std::setlocale(LC_ALL, nullptr);
    std::string saved = before ? before : "C";
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(unicode_upper("\xc3\xa9t\xc3\xa9"), "\xc3\x89T\xc3\x89");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Utf8Lossy, EachInvalidByteBecomesOneReplacementCharacter) {
    EXPECT_EQ(utf8_lossy("ok \xc3\xa9"), "ok \xc3\xa9");
    EXPECT_EQ(utf8_lossy("a\xff\xfe"
                         "b"),
              "a\xef\xbf\xbd\xef\xbf\xbd"
              "b");
    EXPECT_EQ(utf8_lossy("\xc3"), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace kestrune
