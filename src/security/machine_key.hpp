// The machine key: an AES-128 key derived from facts about this machine and
// user, held only in memory, so a copied accounts file is useless elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

using MachineKey = std::array<unsigned char, 16>;

inline constexpr std::array<unsigned char, 8> MACHINE_KEY_SALT = {0x4B, 0x72, 0x9E, 0x21, 0xD0, 0x5A, 0x17, 0xC8};
inline constexpr int MACHINE_KEY_ITERATIONS = 65536;

struct NetworkInterface {
    std::string name;
    std::string address;    // as the system shows it, "aa:bb:cc:dd:ee:ff"
    bool physical = false;  // backed by a device; virtual ones come and go
    // The address burnt into the device, when the driver tells it: Wi-Fi
    // privacy settings change `address` from one network to the next.
    std::string permanent_address;
};

struct VolumeFacts {
    std::string label;  // empty when the volume has none
    std::uint64_t total_bytes = 0;
};

// What the fingerprint is built from, read raw so that the rules applied to
// them live in one pure function. An absent optional is a fact that could not
// be read (or an unset variable).
struct MachineFacts {
    std::optional<std::string> username_var;  // USERNAME
    std::optional<std::string> user_var;      // USER
    std::optional<std::string> home;          // the user's home folder
    std::optional<std::string> processor_identifier;
    std::optional<std::string> processor_architecture;
    std::optional<std::string> number_of_processors;
    std::optional<std::string> os;
    std::optional<VolumeFacts> store;  // the volume holding the home folder
    std::vector<NetworkInterface> interfaces;
    std::optional<std::int64_t> root_creation_ms;  // "/" birth time, ms since 1970
};

// "USER:..;HOME:..;[PROCESSOR_*..;OS..;][STORE:label:size;]MACS:..;[ROOT_CREATION:..;]"
std::string machine_fingerprint(const MachineFacts& facts);

// The MACS value: first six bytes of each physical, non-loopback interface as
// twelve upper-case hex digits, duplicates dropped, ascending, joined by ",".
// The permanent address counts where it is known and not all zeros, else the
// current one.
std::string mac_addresses_value(const std::vector<NetworkInterface>& interfaces);

// Reads the facts of this machine (Linux).
MachineFacts gather_machine_facts();

std::string pbkdf2_hmac_sha256(std::string_view password, std::string_view salt, int iterations, size_t length);

MachineKey key_from_fingerprint(std::string_view fingerprint);

// Gathers the facts and derives the key; slow (65536 HMAC rounds).
MachineKey derive_machine_key();

// The process's key, derived on first use; concurrent first callers wait for
// the one derivation and all see the same bytes.
const MachineKey& machine_key();

// Where a mount of /proc/self/mountinfo is found for a path.
struct MountEntry {
    std::string mount_point;
    unsigned major = 0;
    unsigned minor = 0;
    std::string source;
};

// The mount whose mount point is the longest whole-component prefix of
// `path` (the last one listed wins among equals, it is mounted on top).
std::optional<MountEntry> find_mount(std::string_view mountinfo, std::string_view path);

}  // namespace kestrune
