/*
 * Encrypts and decrypts stored strings with AES-128-GCM under a machine key; a stored value is
 * ENC_PREFIX followed by the Base64 of nonce, cipher text and tag. seal and open_with do the work
 * and report errors as Result. or_input wraps them so that the public string functions never fail
 * outward: they print one stderr line and return their input. Each function either takes a key or
 * fetches the process key through machine_key, passed as a callable so that decryption derives it
 * only for well-formed values.
 */
#include "security/token_cipher.hpp"

#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "common/console.hpp"
#include "security/base64.hpp"
#include "strings/utf8.hpp"

namespace kestrune {

namespace {

// GCM's own bound on one message: 2^36 - 32 bytes.
constexpr std::uint64_t MAX_PLAIN_BYTES = (std::uint64_t{1} << 36) - 32;
// EVP takes int lengths; longer texts go through in pieces.
constexpr size_t CHUNK = 1u << 30;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Takes the oldest queued OpenSSL error and clears the rest, so stale errors don't show up in a
// later message; the fallback is used when the queue is empty.
std::string openssl_error(std::string_view fallback) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return std::string(fallback);
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* bytes_of(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

// Runs the body in pieces of at most CHUNK bytes; false as soon as one fails.
template <class Update>
bool in_chunks(size_t size, Update update) {
    // Each call gets at most CHUNK bytes, so every length fits an int. A size of zero makes no
    // call and succeeds, and 2^31 bytes take two calls.
    for (size_t done = 0; done < size; done += CHUNK) {
        if (!update(done, std::min(CHUNK, size - done)))
            return false;
    }
    return true;
}

Result<std::string> seal(const MachineKey& key, std::string_view plain) {
    if (plain.size() > MAX_PLAIN_BYTES)
        return make_error("AES-GCM encrypt error: plain text too long");
    // One buffer holds the nonce, the cipher text and the tag in that order, and its Base64 is the
    // stored text.
    std::string out(NONCE_LEN + plain.size() + TAG_LEN, '\0');
    unsigned char* nonce = bytes_of(out);
    unsigned char* cipher_text = nonce + NONCE_LEN;
    unsigned char* tag = cipher_text + plain.size();
    // OpenSSL's generator is per thread and seeded by the operating system.
    if (RAND_bytes(nonce, static_cast<int>(NONCE_LEN)) != 1)
        return make_error(fmt::format("AES-GCM encrypt error: {}", openssl_error("no random nonce")));

    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    // GCM writes cipher text at the same offsets as the plain text, so each piece lands in place.
    // The final call writes no bytes here, and the tag is then read into its slot.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key.data(), nonce) == 1 &&
              in_chunks(plain.size(),
                        [&](size_t at, size_t n) {
                            return EVP_EncryptUpdate(ctx.get(), cipher_text + at, &len, bytes_of(plain) + at,
                                                     static_cast<int>(n)) == 1;
                        }) &&
              EVP_EncryptFinal_ex(ctx.get(), tag, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_LEN), tag) == 1;
    if (!ok)
        return make_error(fmt::format("AES-GCM encrypt error: {}", openssl_error("cipher failure")));
    return std::string(ENC_PREFIX) + base64_encode(out);
}

// `get_key` is called only once the value is well-formed, so that a malformed
// value never costs a key derivation.
template <class KeyFn>
Result<std::string> open_with(KeyFn get_key, std::string_view stored) {
    // A value without the prefix is returned unchanged, as a value stored in plain.
    if (stored.substr(0, ENC_PREFIX.size()) != ENC_PREFIX)
        return std::string(stored);
    auto decoded = base64_decode(stored.substr(ENC_PREFIX.size()));
    if (!decoded)
        return make_error(decoded.error());
    std::string_view message = *decoded;
    // The two length checks give separate messages: one for a message shorter than the nonce, one
    // for a message with the nonce but not the whole tag.
    if (message.size() < NONCE_LEN)
        return make_error("Cipher message too short");
    if (message.size() < NONCE_LEN + TAG_LEN)
        return make_error("AES-GCM decrypt error: message shorter than its tag");

    std::string_view nonce = message.substr(0, NONCE_LEN);
    std::string_view cipher_text = message.substr(NONCE_LEN, message.size() - NONCE_LEN - TAG_LEN);
    // The tag is copied because the control call takes a writable pointer.
    std::string tag(message.substr(message.size() - TAG_LEN));
    std::string plain(cipher_text.size(), '\0');

    const MachineKey& key = get_key();
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key.data(), bytes_of(nonce)) == 1 &&
              in_chunks(cipher_text.size(),
                        [&](size_t at, size_t n) {
                            return EVP_DecryptUpdate(ctx.get(), bytes_of(plain) + at, &len, bytes_of(cipher_text) + at,
                                                     static_cast<int>(n)) == 1;
                        }) &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_LEN), tag.data()) == 1;
    // The final step compares the tag in constant time.
    if (!ok || EVP_DecryptFinal_ex(ctx.get(), bytes_of(plain) + plain.size(), &len) != 1) {
        // A failed tag check wipes whatever was already decrypted before the error is reported.
        OPENSSL_cleanse(plain.data(), plain.size());
        return make_error(fmt::format("AES-GCM decrypt error: {}", openssl_error("authentication failed")));
    }
    // Authentic text that is not valid UTF-8 is refused as well, and wiped.
    if (!is_valid_utf8(plain)) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return make_error("decrypted text is not valid UTF-8");
    }
    return plain;
}

// Neither direction reports an error to its caller: a failure is one stderr
// line ("Encryption failed: ..." / "Decryption failed: ...") and the input
// comes back as it was.
template <class Operation>
std::string or_input(const char* what, const char* cipher_error, std::string_view input, Operation operation) {
    Result<std::string> result = make_error("");
    try {
        result = operation();
    } catch (const std::exception& e) {
        // The exception's text is put after the cipher error, e.g. "AES-GCM encrypt error:
        // PBKDF2-HMAC-SHA256 failed".
        result = make_error(fmt::format("{}{}", cipher_error, e.what()));
    }
    if (!result) {
        console_error_line(fmt::format("{} failed: {}", what, result.error()));
        return std::string(input);
    }
    return std::move(result).value();
}

template <class KeyFn>
std::string encrypt_with(KeyFn get_key, std::string_view plain) {
    // Empty text stays empty without being encrypted, so no key is derived for it.
    if (plain.empty())
        return {};
    return or_input("Encryption", "AES-GCM encrypt error: ", plain, [&] { return seal(get_key(), plain); });
}

template <class KeyFn>
std::string decrypt_with(KeyFn get_key, std::string_view stored) {
    // A failing value comes back as the stored text itself, prefix included.
    return or_input("Decryption", "AES-GCM decrypt error: ", stored, [&] { return open_with(get_key, stored); });
}

}  // namespace

Result<std::string> open_encrypted_value(const MachineKey& key, std::string_view stored) {
    return open_with([&]() -> const MachineKey& { return key; }, stored);
}

std::string encrypt_string_with_key(const MachineKey& key, std::string_view plain) {
    return encrypt_with([&]() -> const MachineKey& { return key; }, plain);
}

std::string decrypt_string_with_key(const MachineKey& key, std::string_view stored) {
    return decrypt_with([&]() -> const MachineKey& { return key; }, stored);
}

// Uses the process key, which is derived on the first call from either direction.
std::string encrypt_string(std::string_view plain) {
    return encrypt_with(machine_key, plain);
}

std::string decrypt_string(std::string_view stored) {
    return decrypt_with(machine_key, stored);
}

}  // namespace kestrune
