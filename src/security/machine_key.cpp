/*
 * Turns the raw machine facts into one fingerprint text and derives the 16-byte machine key from
 * it with PBKDF2-HMAC-SHA256. machine_fingerprint applies the normalising rules (which user
 * variable, lower case, trimming, MAC selection), so the same facts give the same text.
 * key_from_fingerprint stretches that text with the fixed salt and iteration count, and
 * machine_key caches the key for the process. The fingerprint and derived bytes are wiped with
 * OPENSSL_cleanse once used.
 */
#include "security/machine_key.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "strings/unicode_case.hpp"
#include "strings/utf8.hpp"

namespace kestrune {

namespace {

// Each part is "label:value;", and the value goes in as it stands, without escaping.
void append_part(std::string& out, std::string_view label, std::string_view value) {
    out += label;
    out += ':';
    out += value;
    out += ';';
}

std::string trimmed(std::string_view text) {
    return std::string(trim_unicode_white_space(text));
}

std::string user_value(const MachineFacts& facts) {
    const std::optional<std::string>* chosen = nullptr;
    if (facts.username_var && is_valid_utf8(*facts.username_var))
        chosen = &facts.username_var;
    else if (facts.user_var && is_valid_utf8(*facts.user_var))
        chosen = &facts.user_var;
    // USERNAME wins over USER when both are valid UTF-8. An invalid one falls through to the next,
    // and when neither is usable the value is "default". The value is lower-cased, then trimmed.
    return chosen ? trimmed(unicode_lower(**chosen)) : std::string("default");
}

// "aa:bb:cc:dd:ee:ff" (any length) to its first six bytes as upper-case hex;
// missing bytes count as zero, and so does an address that can't be read.
std::string six_byte_hex(std::string_view address) {
    std::string hex;
    for (char c : address) {
        if (c == ':' || c == '-')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return "000000000000";
        hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (hex.size() % 2 != 0)
        return "000000000000";
    // Short addresses are padded with zeros and long ones cut to twelve digits: "aa:bb" gives
    // "AABB00000000".
    hex.resize(12, '0');
    return hex;
}

}  // namespace

std::string mac_addresses_value(const std::vector<NetworkInterface>& interfaces) {
    // Only adapters backed by hardware count: docker, veth, tun and bridge
    // interfaces appear and vanish, and each change would make every stored
    // token undecryptable. A sorted set gives the same text in any listing order.
    std::set<std::string> addresses;
    for (const auto& interface : interfaces) {
        if (!interface.physical || interface.name == "lo")
            continue;
        std::string permanent = six_byte_hex(interface.permanent_address);
        // An empty or unreadable permanent address, which six_byte_hex turns into zeros, falls
        // back to the current address.
        bool known = !interface.permanent_address.empty() && permanent != "000000000000";
        addresses.insert(known ? permanent : six_byte_hex(interface.address));
    }
    std::string value;
    for (const auto& address : addresses) {
        if (!value.empty())
            value += ',';
        value += address;
    }
    return value;
}

std::string machine_fingerprint(const MachineFacts& facts) {
    std::string out;
    append_part(out, "USER", user_value(facts));
    // HOME goes through utf8_lossy, so invalid bytes don't drop it the way they drop a user
    // variable.
    append_part(out, "HOME", facts.home ? trimmed(utf8_lossy(*facts.home)) : std::string("default"));

    const std::pair<std::string_view, const std::optional<std::string>*> variables[] = {
        {"PROCESSOR_IDENTIFIER", &facts.processor_identifier},
        {"PROCESSOR_ARCHITECTURE", &facts.processor_architecture},
        {"NUMBER_OF_PROCESSORS", &facts.number_of_processors},
        {"OS", &facts.os},
    };
    for (const auto& [label, value] : variables) {
        // An absent, non-UTF-8 or blank variable leaves no part at all; on Linux all four are
        // absent.
        if (!*value || !is_valid_utf8(**value))
            continue;
        std::string value_text = trimmed(**value);
        if (!value_text.empty())
            append_part(out, label, value_text);
    }

    if (facts.store && facts.store->total_bytes != 0)
        append_part(out, "STORE", fmt::format("{}:{}", utf8_lossy(facts.store->label), facts.store->total_bytes));
    // MACS is always written, even when empty, while STORE and ROOT_CREATION appear only when
    // known.
    append_part(out, "MACS", mac_addresses_value(facts.interfaces));
    if (facts.root_creation_ms && *facts.root_creation_ms >= 0)
        append_part(out, "ROOT_CREATION", std::to_string(*facts.root_creation_ms));
    return out;
}

std::string pbkdf2_hmac_sha256(std::string_view password, std::string_view salt, int iterations, size_t length) {
    std::string out(length, '\0');
    int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                               reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                               iterations, EVP_sha256(), static_cast<int>(length),
                               reinterpret_cast<unsigned char*>(out.data()));
    // Fails only on allocation failure inside OpenSSL; a zero key must never
    // be used silently.
    if (ok != 1)
        throw std::runtime_error("PBKDF2-HMAC-SHA256 failed");
    return out;
}

MachineKey key_from_fingerprint(std::string_view fingerprint) {
    std::string salt(reinterpret_cast<const char*>(MACHINE_KEY_SALT.data()), MACHINE_KEY_SALT.size());
    std::string derived = pbkdf2_hmac_sha256(fingerprint, salt, MACHINE_KEY_ITERATIONS, sizeof(MachineKey));
    MachineKey key;
    std::copy(derived.begin(), derived.end(), key.begin());
    // The derived bytes are wiped once they are copied into the key.
    OPENSSL_cleanse(derived.data(), derived.size());
    return key;
}

MachineKey derive_machine_key() {
    std::string fingerprint = machine_fingerprint(gather_machine_facts());
    MachineKey key = key_from_fingerprint(fingerprint);
    OPENSSL_cleanse(fingerprint.data(), fingerprint.size());
    return key;
}

// Returns a reference to storage that lasts as long as the process. If the derivation throws, the
// exception reaches the caller and the next call derives again.
const MachineKey& machine_key() {
    // A function-local static: one thread derives, the others wait for it.
    static const MachineKey key = derive_machine_key();
    return key;
}

}  // namespace kestrune
