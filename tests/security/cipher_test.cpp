// Base64 strictness and the "ENC:" values: round trips and every way a stored
// value can be bad.
#include <gtest/gtest.h>

#include "security/base64.hpp"
#include "security/token_cipher.hpp"
#include "support/console_capture.hpp"

namespace kestrune {
namespace {

// Each pair is checked both ways, so inputs of every length mod 3 are covered: one and two '=' of
// padding and none. The last input, bytes 0xFB 0xFF, is there to produce the '+' and '/'
// characters.
TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
    };
    for (const auto& [plain, text] : vectors) {
        EXPECT_EQ(base64_encode(plain), text);
        auto decoded = base64_decode(text);
        // ASSERT ends the test here, so a failed decode is never dereferenced on the next line;
        // the input and the decoder's reason are printed.
        ASSERT_TRUE(decoded) << text << ": " << decoded.error();
        EXPECT_EQ(*decoded, plain);
    }
}

TEST(Base64, RejectsEverythingButTheCanonicalForm) {
    // The rejected inputs cover several faults: missing or extra padding, non-zero unused bits in
    // the last character ('h' where 'g' ends "Zg=="), padding in the middle, a trailing newline or
    // space, the URL-safe '-', and non-ASCII bytes.
    for (const char* bad :
         {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "====", "Zg==Zg==", "Zm9v\n", "Zm-v", "Zm9v ", "Z\xc3\xa9v"}) {
        auto decoded = base64_decode(bad);
        ASSERT_FALSE(decoded) << bad;
        // Every rejection must carry a non-empty reason, because decrypt_string reports it on
        // stderr.
        EXPECT_FALSE(decoded.error().empty());
    }
}

// The stored form is "ENC:" plus Base64 of the plain text with 28 more bytes, padded up to whole
// groups of 3 bytes, each group becoming 4 characters. For example, n = 1 gives 29 bytes, which is
// 10 groups, so 4 + 40 = 44.
size_t expected_length(size_t n) {
    return 4 + 4 * ((n + 28 + 2) / 3);
}

TEST(TokenCipher, RoundTripsWithAFreshNonceEachTime) {
    for (std::string plain : {std::string("a"), std::string("M.C5_BAY.0.U.-refresh!token*"),
                              std::string("\xc3\xa9t\xc3\xa9 \xf0\x9f\x94\x91"), std::string(3000, 'x')}) {
        std::string first = encrypt_string(plain);
        std::string second = encrypt_string(plain);
        EXPECT_EQ(first.rfind("ENC:", 0), 0u);
        EXPECT_EQ(first.size(), expected_length(plain.size()));
        // Two encryptions of the same text must differ, yet both must decrypt, so each call adds
        // fresh bytes of its own.
        EXPECT_NE(first, second);
        EXPECT_EQ(decrypt_string(first), plain);
        EXPECT_EQ(decrypt_string(second), plain);
    }
    // The empty string is passed through both ways with no "ENC:" prefix.
    EXPECT_EQ(encrypt_string(""), "");
    EXPECT_EQ(decrypt_string(""), "");
}

TEST(TokenCipher, BadValuesComeBackUnchangedWithTheReason) {
    // Two fixed keys that differ in one byte keep these cases independent of the machine's own
    // key.
    MachineKey key{};
    key[0] = 1;
    MachineKey other_key{};
    other_key[0] = 2;
    std::string good = encrypt_string_with_key(key, "refresh-token-value");
    std::string tampered = good;
    // Index 10 lies inside the Base64 after "ENC:", so the decoded bytes change and authentication
    // has to fail instead of the text decoding.
    tampered[10] = tampered[10] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        std::string stored;
        std::string stderr_line;  // empty: nothing printed
    } cases[] = {
        {"plain token of an older version", "M.C5_plain", ""},
        {"lower-case prefix is no prefix", "enc:" + good.substr(4), ""},
        {"prefix alone", "ENC:", "Decryption failed: Cipher message too short\n"},
        {"eleven bytes", "ENC:" + base64_encode(std::string(11, 'n')), "Decryption failed: Cipher message too short\n"},
        {"nonce but no tag", "ENC:" + base64_encode(std::string(27, 'n')),
         "Decryption failed: AES-GCM decrypt error: "},
        {"one character replaced", tampered, "Decryption failed: AES-GCM decrypt error: "},
        {"written under another key", encrypt_string_with_key(other_key, "refresh-token-value"),
         "Decryption failed: AES-GCM decrypt error: "},
        {"not Base64", "ENC:@@@@", "Decryption failed: invalid base64"},
        {"stray bits", "ENC:Zh==", "Decryption failed: invalid base64"},
        {"not UTF-8 inside", encrypt_string_with_key(key, "\xff\xfe"),
         "Decryption failed: decrypted text is not valid"},
    };
    // On any failure the stored value comes back as it was. The stderr text is compared only as a
    // prefix, because the AES-GCM cases append a library detail.
    for (const auto& c : cases) {
        kestrune::testing::ErrorLines error_lines;
        std::string result = decrypt_string_with_key(key, c.stored);
        std::string err = error_lines.take();
        EXPECT_EQ(result, c.stored) << c.name;
        if (c.stderr_line.empty())
            EXPECT_EQ(err, "") << c.name;
        else
            EXPECT_EQ(err.rfind(c.stderr_line, 0), 0u) << c.name << ": " << err;
    }
    // The untampered value still decrypts under the same key, so each failure above comes from its
    // own change.
    EXPECT_EQ(decrypt_string_with_key(key, good), "refresh-token-value");
}

}  // namespace
}  // namespace kestrune
