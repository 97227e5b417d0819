// The machine fingerprint over injected facts, the mount lookup behind its
// volume, and the key derivation.
#include <gtest/gtest.h>

#include "security/machine_key.hpp"
#include "security/token_cipher.hpp"

namespace kestrune {
namespace {

// Only USER is set, so the USER part comes from it. The "lo" entry's third field is false, so only
// eth0's address reaches MACS.
MachineFacts base_facts() {
    MachineFacts facts;
    facts.user_var = "bob";
    facts.home = "/home/bob";
    facts.store = VolumeFacts{"data", 500107862016};
    facts.interfaces = {{"lo", "00:00:00:00:00:00", false}, {"eth0", "52:54:00:12:34:56", true}};
    facts.root_creation_ms = 1700000000123;
    return facts;
}

// These are the parts after HOME for base_facts. No processor or OS parts appear because
// base_facts leaves those facts unset.
const std::string BASE_TAIL = "STORE:data:500107862016;MACS:525400123456;ROOT_CREATION:1700000000123;";

// The captureless lambdas in the table convert to this function pointer. Each one edits a fresh
// copy of base_facts.
struct FingerprintCase {
    const char* name;
    void (*change)(MachineFacts&);
    std::string expected;
};

// The expected strings fix the order USER, HOME, processor parts, STORE, MACS, ROOT_CREATION, each
// written as "NAME:value;". An empty username is kept as an empty value, while one that is not
// valid UTF-8 falls back to USER.
TEST(Fingerprint, BuildsThePartsFromTheFacts) {
    const FingerprintCase cases[] = {
        {"plain", [](MachineFacts&) {}, "USER:bob;HOME:/home/bob;" + BASE_TAIL},
        {"USERNAME wins, lower-cased then trimmed", [](MachineFacts& f) { f.username_var = " BoB "; },
         "USER:bob;HOME:/home/bob;" + BASE_TAIL},
        {"USER when USERNAME unset", [](MachineFacts& f) { f.user_var = "alice"; },
         "USER:alice;HOME:/home/bob;" + BASE_TAIL},
        {"default when both unset", [](MachineFacts& f) { f.user_var.reset(); },
         "USER:default;HOME:/home/bob;" + BASE_TAIL},
        {"empty USERNAME gives an empty value", [](MachineFacts& f) { f.username_var = ""; },
         "USER:;HOME:/home/bob;" + BASE_TAIL},
        {"invalid USERNAME falls back to USER", [](MachineFacts& f) { f.username_var = "\xff\xfe"; },
         "USER:bob;HOME:/home/bob;" + BASE_TAIL},
        {"full Unicode lower case",
         [](MachineFacts& f) { f.username_var = "\xC3\x89MILE \xCE\x9F\xCE\xA3 \xC4\xB0"; },  // ÉMILE ΟΣ İ
         "USER:\xC3\xA9mile \xCE\xBF\xCF\x82 i\xCC\x87;HOME:/home/bob;" + BASE_TAIL},
        {"home trimmed, not lower-cased", [](MachineFacts& f) { f.home = " /home/Bob\t"; },
         "USER:bob;HOME:/home/Bob;" + BASE_TAIL},
        {"home unknown", [](MachineFacts& f) { f.home.reset(); }, "USER:bob;HOME:default;" + BASE_TAIL},
        {"processor parts in their order, blank ones left out",
         [](MachineFacts& f) {
             // The assignment order here differs from the output order identifier, count, OS. The
             // all-blank architecture is dropped, and " 8 " is trimmed to 8.
             f.os = "Linux";
             f.processor_architecture = "   ";
             f.number_of_processors = " 8 ";
             f.processor_identifier = "x86_64 Family 6";
         },
         "USER:bob;HOME:/home/bob;PROCESSOR_IDENTIFIER:x86_64 Family 6;NUMBER_OF_PROCESSORS:8;OS:Linux;" + BASE_TAIL},
        {"volume without a label", [](MachineFacts& f) { f.store->label.clear(); },
         "USER:bob;HOME:/home/bob;STORE::500107862016;MACS:525400123456;ROOT_CREATION:1700000000123;"},
        {"volume of size 0 left out", [](MachineFacts& f) { f.store->total_bytes = 0; },
         "USER:bob;HOME:/home/bob;MACS:525400123456;ROOT_CREATION:1700000000123;"},
        {"no adapter", [](MachineFacts& f) { f.interfaces.clear(); },
         "USER:bob;HOME:/home/bob;STORE:data:500107862016;MACS:;ROOT_CREATION:1700000000123;"},
        {"adapters sorted, duplicates once, first six bytes",
         [](MachineFacts& f) {
             // eth1 and eth0 share one address, so it is listed once. ib0's ten bytes are cut to
             // 80:00:02:08:FE:80. Addresses lose their colons, are upper-cased and are sorted:
             // 5254…, 8000…, F0DE….
             f.interfaces = {{"wlan0", "f0:de:f1:00:00:01", true},
                             {"eth1", "52:54:00:12:34:56", true},
                             {"eth0", "52:54:00:12:34:56", true},
                             {"ib0", "80:00:02:08:fe:80:00:00:00:00", true}};
         },
         "USER:bob;HOME:/home/bob;STORE:data:500107862016;MACS:525400123456,80000208FE80,F0DEF1000001;"
         "ROOT_CREATION:1700000000123;"},
        {"the permanent address where the device tells it",
         [](MachineFacts& f) {
             // wlan0's fourth field replaces its current address with F0DEF1000001. eth0's empty
             // fourth field and usb0's all-zero one both fall back to the current address.
             f.interfaces = {{"wlan0", "6a:1f:3c:00:aa:01", true, "f0:de:f1:00:00:01"},
                             {"eth0", "52:54:00:12:34:56", true, ""},
                             {"usb0", "12:34:56:78:9a:bc", true, "00:00:00:00:00:00"}};
         },
         "USER:bob;HOME:/home/bob;STORE:data:500107862016;MACS:123456789ABC,525400123456,F0DEF1000001;"
         "ROOT_CREATION:1700000000123;"},
        {"virtual adapters left out",
         [](MachineFacts& f) {
             // Entries whose third field is false are dropped whatever their address, including
             // tun0's empty one.
             f.interfaces.push_back({"docker0", "02:42:ac:11:00:01", false});
             f.interfaces.push_back({"veth12ab", "aa:bb:cc:00:11:22", false});
             f.interfaces.push_back({"tun0", "", false});
         },
         "USER:bob;HOME:/home/bob;" + BASE_TAIL},
        {"root time unknown or before 1970", [](MachineFacts& f) { f.root_creation_ms = -5; },
         "USER:bob;HOME:/home/bob;STORE:data:500107862016;MACS:525400123456;"},
    };
    for (const auto& c : cases) {
        MachineFacts facts = base_facts();
        c.change(facts);
        EXPECT_EQ(machine_fingerprint(facts), c.expected) << c.name;
    }
}

// Text in the mountinfo layout: mount id, parent, major:minor, root, mount point, options,
// optional fields, "-", file system type, source. The unparsable last line must be skipped without
// failing the lookup.
TEST(Fingerprint, FindsTheMountHoldingAPath) {
    const std::string mountinfo =
        "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
        "30 22 259:3 / /home rw,relatime shared:2 - ext4 /dev/nvme0n1p3 rw\n"
        "31 22 259:4 / /home2 rw - ext4 /dev/sdb1 rw\n"
        "32 30 0:45 / /home/my\\040disk rw - fuse /dev/fuse rw\n"
        "33 22 259:5 / /home rw - xfs /dev/sdc1 rw\n"
        "garbage line\n";
    struct Case {
        const char* path;
        const char* mount_point;
        const char* source;
    } cases[] = {
        {"/home/bob", "/home", "/dev/sdc1"},  // the later mount over /home hides the first
        {"/home2/x", "/home2", "/dev/sdb1"},
        {"/homework", "/", "/dev/nvme0n1p2"},  // a prefix counts only at a "/" boundary
        {"/home/my disk/a", "/home/my disk", "/dev/fuse"},
        {"/", "/", "/dev/nvme0n1p2"},
    };
    for (const auto& c : cases) {
        auto mount = find_mount(mountinfo, c.path);
        ASSERT_TRUE(mount) << c.path;
        EXPECT_EQ(mount->mount_point, c.mount_point) << c.path;
        EXPECT_EQ(mount->source, c.source) << c.path;
    }
    // A path equal to a mount point matches that mount, and the "259:4" field is split into major
    // 259 and minor 4.
    auto home = find_mount(mountinfo, "/home2");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->major, 259u);
    EXPECT_EQ(home->minor, 4u);
    // Empty mount text finds nothing, even for a path as common as /home.
    EXPECT_FALSE(find_mount("", "/home"));
}

// Two lower-case hex digits per byte, high nibble first.
std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes)
        out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
    return out;
}

TEST(MachineKey, Pbkdf2MatchesKnownAnswers) {
    EXPECT_EQ(hex(pbkdf2_hmac_sha256("password", "salt", 1, 32)),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    // The second answer checks a large iteration count and an output shorter than the 32-byte
    // digest.
    EXPECT_EQ(hex(pbkdf2_hmac_sha256("password", "salt", 4096, 16)), "c5e46f04dcafecaa74d67609a5c805a6");
}

TEST(MachineKey, KeyIsStableForThisMachine) {
    // machine_key hands out one object: the same address on every call, equal to a fresh
    // derive_machine_key.
    const MachineKey& first = machine_key();
    EXPECT_EQ(&first, &machine_key());
    EXPECT_EQ(first, derive_machine_key());
}

// Because the key is derived only from the fingerprint, these checks show which address changes
// leave old stored values decryptable.
TEST(MachineKey, VirtualAdaptersAndRandomisedAddressesKeepStoredTokensReadable) {
    MachineFacts before = base_facts();
    MachineKey old_key = key_from_fingerprint(machine_fingerprint(before));
    std::string stored = encrypt_string_with_key(old_key, "M.C5_refresh_token");

    MachineFacts after = before;
    after.interfaces.push_back({"docker0", "02:42:ac:11:00:01", false});
    after.interfaces.push_back({"br-3f2a", "02:42:0a:00:00:01", false});
    MachineKey new_key = key_from_fingerprint(machine_fingerprint(after));
    EXPECT_EQ(decrypt_string_with_key(new_key, stored), "M.C5_refresh_token");

    // A Wi-Fi adapter that shows another random address on each network.
    MachineFacts roaming = before;
    roaming.interfaces.push_back({"wlan0", "6a:1f:3c:00:aa:01", true, "f0:de:f1:00:00:01"});
    std::string stored_roaming = encrypt_string_with_key(key_from_fingerprint(machine_fingerprint(roaming)), "t");
    // Only the current address changes; the permanent address stays, so the fingerprint and key
    // stay the same.
    roaming.interfaces.back().address = "3e:90:11:d2:07:5b";
    EXPECT_EQ(decrypt_string_with_key(key_from_fingerprint(machine_fingerprint(roaming)), stored_roaming), "t");

    // A new hardware adapter is a different machine as far as the key goes.
    MachineFacts other = before;
    other.interfaces.push_back({"eth1", "00:1b:21:aa:bb:cc", true});
    // A new entry whose third field is true adds an address to MACS and so changes the key.
    EXPECT_NE(key_from_fingerprint(machine_fingerprint(other)), old_key);
}

}  // namespace
}  // namespace kestrune
