// Sealing stored tokens as "ENC:" values under the machine key (AES-128-GCM).
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "security/machine_key.hpp"

namespace kestrune {

inline constexpr std::string_view ENC_PREFIX = "ENC:";
inline constexpr size_t NONCE_LEN = 12;
inline constexpr size_t TAG_LEN = 16;

// "ENC:" + Base64(nonce | ciphertext | tag); the empty text stays empty. On a
// failure it prints "Encryption failed: ..." to stderr and gives the plain
// text back, which the caller then stores as it is.
std::string encrypt_string(std::string_view plain);

// The plain text of an "ENC:" value; a text without the prefix (a token of an
// older version) comes back as it is. On a failure it prints
// "Decryption failed: ..." to stderr and gives the stored text back.
std::string decrypt_string(std::string_view stored);

// The same under an explicit key; the two above use machine_key().
std::string encrypt_string_with_key(const MachineKey& key, std::string_view plain);
std::string decrypt_string_with_key(const MachineKey& key, std::string_view stored);

// The failure text of a decryption, or the plain text; no printing.
Result<std::string> open_encrypted_value(const MachineKey& key, std::string_view stored);

}  // namespace kestrune
