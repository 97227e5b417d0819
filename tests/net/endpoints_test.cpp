// The pins an endpoints file may carry beside the addresses.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fakes/fake_world.hpp"
#include "net/endpoints.hpp"
#include "support/temp_env.hpp"

namespace kestrune::net {
namespace {

// Each constant is exactly as long as its algorithm's hex digest (40, 64 and 128 characters), so
// the length checks accept it. SHA256 is upper-case, so the first test also shows that hex digits
// of either case are taken.
const std::string SHA1(40, 'a');
const std::string SHA256(64, 'B');
const std::string SHA512(128, 'c');

// Every address on this machine, as a world of local fakes has them: the
// only files that may change the pins.
std::string local_addresses() {
    // Renders the fakes' all-local world with default pins to file text and keeps every line
    // except the pin.* keys. Each test can then add only the line it is about to a file whose
    // addresses are all on this machine.
    std::istringstream lines(fakes::endpoints_file_text({fakes::nowhere_endpoints(), GameFilePins{}}));
    std::string text;
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("pin."))
            text += line + "\n";
    return text;
}

// Each key in the file below overrides its one field, and every field the file leaves out keeps
// the value of a default-built GameFilePins.
TEST(EndpointsPins, EveryPinKeyReplacesItsValueAndNothingElse) {
    testing::TempDir tmp;
    auto file = tmp / "endpoints.properties";
    std::string addresses = local_addresses();
    // The fakes' text already holds a modrinth_api line. It is cut out, from the key through its
    // newline, so the file carries only the 4100 address and the check at the end shows that the
    // line was read.
    ASSERT_NE(addresses.find("modrinth_api="), std::string::npos);
    addresses.erase(addresses.find("modrinth_api="), addresses.find('\n', addresses.find("modrinth_api=")) + 1 -
                                                         addresses.find("modrinth_api="));
    testing::write_text(file,
                        addresses +
                        "modrinth_api=http://127.0.0.1:4100\n"
                        "pin.client_jar_sha1=" +
                            SHA1 +
                            "\n"
                            "pin.asset_index_sha1=" +
                            SHA1 +
                            "\n"
                            "pin.modrinth.ornithe-standard-libraries.fallback_sha512=" +
                            SHA512 +
                            "\n"
                            "pin.modrinth.wexa.project_id=WexaMod1\n"
                            "pin.modrinth.wexa.fallback_file=wexa-1.1.0+build.2.jar\n"
                            "pin.modrinth.wexa.fallback_path=/data/WexaMod1/versions/pinned01/wexa-1.1.0+build.2.jar\n"
                            "pin.modrinth.wexa.fallback_sha512=" +
                            SHA512 +
                            "\n"
                            "pin.replaymod_owner=replay-porter\n"
                            "pin.replaymod_fallback_file=ReplayMod-2.6.28-1-1.8.9-ornithe.jar\n"
                            "pin.replaymod_fallback_tag=v2.6.28-1\n"
                            "pin.replaymod_fallback_sha256=" +
                            SHA256 + "\n");
    auto world = load_endpoints_file(file);
    ASSERT_TRUE(world.ok()) << world.error();
    EXPECT_EQ(world->endpoints.modrinth_api, "http://127.0.0.1:4100");

    // A default-built GameFilePins holds the shipped pins. Fields the file never names are
    // compared against it.
    const GameFilePins& pins = world->pins;
    const GameFilePins shipped;
    EXPECT_EQ(pins.client_jar_sha1, SHA1);
    EXPECT_EQ(pins.asset_index_sha1, SHA1);
    // The mod list keeps its shipped length: pin.modrinth.<name>.* keys change the entry of that
    // name in place. ornithe-standard-libraries is entry 0, so its digest changes while its
    // project id stays as shipped.
    ASSERT_EQ(pins.modrinth_mods.size(), shipped.modrinth_mods.size());
    EXPECT_EQ(pins.modrinth_mods[0].fallback_sha512, SHA512);
    EXPECT_EQ(pins.modrinth_mods[0].project_id, shipped.modrinth_mods[0].project_id);
    EXPECT_EQ(pins.modrinth_mods[1].project_id, shipped.modrinth_mods[1].project_id);
    // Entry 2's display name is never set by the file, so "Wexa" comes from the shipped entry.
    // Only the four keys written for it differ.
    const ModrinthMod& wexa = pins.modrinth_mods[2];
    EXPECT_EQ(wexa.display_name, "Wexa");
    EXPECT_EQ(wexa.project_id, "WexaMod1");
    EXPECT_EQ(wexa.fallback_file, "wexa-1.1.0+build.2.jar");
    EXPECT_EQ(wexa.fallback_path, "/data/WexaMod1/versions/pinned01/wexa-1.1.0+build.2.jar");
    EXPECT_EQ(wexa.fallback_sha512, SHA512);
    EXPECT_EQ(pins.replaymod_owner, "replay-porter");
    EXPECT_EQ(pins.replaymod_fallback.sha256, SHA256);
}

TEST(EndpointsPins, ValuesThatWouldWalkOrNeverMatchAreRefused) {
    testing::TempDir tmp;
    auto file = tmp / "endpoints.properties";
    struct Case {
        std::string line;
        std::string error;
    };
    // Each case is one line added to all-local addresses, and the loader must reject it with
    // exactly this text. The text quotes the refused value. The cases cover a wrong digest length,
    // empty where empty has no meaning, a file name that climbs with "..", a wrong extension, a
    // path with "..", ids and owners holding a slash, and unknown keys under a known prefix.
    const Case cases[] = {
        {"pin.client_jar_sha1=" + SHA1.substr(1),
         "endpoints file: pin.client_jar_sha1: refused value \"" + SHA1.substr(1) + "\" (must be 40 hex digits)"},
        // The client jar's digest is part of its address: it can't be unknown.
        {"pin.client_jar_sha1=", "endpoints file: pin.client_jar_sha1: refused value \"\" (must be 40 hex digits)"},
        {"pin.replaymod_fallback_sha256=" + SHA512, "endpoints file: pin.replaymod_fallback_sha256: refused value \"" +
                                                        SHA512 + "\" (must be 64 hex digits or empty)"},
        {"pin.modrinth.skelvan.fallback_file=../skelvan.jar",
         "endpoints file: pin.modrinth.skelvan.fallback_file: refused value \"../skelvan.jar\" (must be a plain .jar "
         "file name)"},
        {"pin.modrinth.skelvan.fallback_file=skelvan.zip",
         "endpoints file: pin.modrinth.skelvan.fallback_file: refused value \"skelvan.zip\" (must be a plain .jar file "
         "name)"},
        {"pin.modrinth.skelvan.fallback_path=/data/../../etc",
         "endpoints file: pin.modrinth.skelvan.fallback_path: refused value \"/data/../../etc\" (must be an absolute "
         "path on the content host or empty)"},
        {"pin.modrinth.skelvan.project_id=a/b",
         "endpoints file: pin.modrinth.skelvan.project_id: refused value \"a/b\" (must be a Modrinth project id or "
         "slug)"},
        {"pin.replaymod_owner=evil/repo",
         "endpoints file: pin.replaymod_owner: refused value \"evil/repo\" (must be a GitHub account name or empty)"},
        {"pin.modrinth.skelvan.version=1", "endpoints file: unknown key pin.modrinth.skelvan.version"},
        {"pin.replaymod=1", "endpoints file: unknown key pin.replaymod"},
    };
    // The file is rewritten on each pass, so exactly one refused line is present at a time.
    for (const auto& c : cases) {
        testing::write_text(file, local_addresses() + c.line + "\n");
        auto world = load_endpoints_file(file);
        ASSERT_FALSE(world.ok()) << c.line;
        EXPECT_EQ(world.error(), c.error);
    }
    // Empty is "not known" where that is meaningful.
    testing::write_text(file, local_addresses() + "pin.replaymod_owner=\npin.modrinth.skelvan.fallback_sha512=\n");
    // Unlike pin.client_jar_sha1 above, an empty owner and an empty mod digest load.
    EXPECT_TRUE(load_endpoints_file(file).ok());
}

TEST(EndpointsPins, TakenOnlyWhenEveryAddressIsOnThisMachine) {
    testing::TempDir tmp;
    auto file = tmp / "endpoints.properties";
    const std::string pin = "pin.client_jar_sha1=" + SHA1 + "\n";
    // Pins and a non-local address are refused with this one text, whatever the address is.
    const std::string refused = "endpoints file: pin.* keys need every address on this machine (127.0.0.1)";
    // Addresses the file leaves out keep their production hosts.
    testing::write_text(file, "modrinth_api=http://127.0.0.1:4100\n" + pin);
    // Only modrinth_api is given, so every other address keeps its production host and the pin is
    // refused.
    auto partial = load_endpoints_file(file);
    ASSERT_FALSE(partial.ok());
    EXPECT_EQ(partial.error(), refused);
    // One https host among local ones, and a mirror out there, are enough.
    std::string local = local_addresses();
    // Each value replaces its key's line in an otherwise all-local file. One outside address is
    // enough for the refusal, whether it is a single API or a mirror list.
    for (const std::string& outside : {std::string("paste_api=https://paste.example\n"),
                                       std::string("library_mirrors=https://repo.example/maven2/\n")}) {
        std::string key = outside.substr(0, outside.find('=') + 1);
        std::string text = local;
        auto at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        // Replaces from the key through its newline, so the old value leaves no trailing text.
        text.replace(at, text.find('\n', at) + 1 - at, outside);
        testing::write_text(file, text + pin);
        auto world = load_endpoints_file(file);
        ASSERT_FALSE(world.ok()) << key;
        EXPECT_EQ(world.error(), refused);
    }
    // With every address local, the same pin line loads and is kept.
    testing::write_text(file, local + pin);
    auto world = load_endpoints_file(file);
    ASSERT_TRUE(world.ok()) << world.error();
    EXPECT_EQ(world->pins.client_jar_sha1, SHA1);
}

TEST(EndpointsTimeouts, APercentFromOneToAHundredForLocalFakesOnly) {
    testing::TempDir tmp;
    auto file = tmp / "endpoints.properties";
    struct Key {
        std::string name;
        // The pointer to member lets one loop check both percent fields of OutsideWorld.
        int OutsideWorld::*member;
    };
    for (const Key& key : {Key{"timeouts_percent", &OutsideWorld::timeouts_percent},
                           Key{"caps_percent", &OutsideWorld::caps_percent}}) {
        // The accepted values include both bounds, 1 and 100. "007" is read as 7, the same number
        // std::stoi gives.
        for (const std::string value : {"1", "25", "100", "007"}) {
            testing::write_text(file, local_addresses() + key.name + "=" + value + "\n");
            auto world = load_endpoints_file(file);
            ASSERT_TRUE(world.ok()) << key.name << "=" << value << ": " << world.error();
            EXPECT_EQ((*world).*key.member, std::stoi(value)) << key.name;
        }
        // Refused values: zero, above 100, empty, negative, a trailing sign, exponent notation and
        // extra digits. Only the error's prefix is checked, because the wording after it may
        // differ per value.
        for (const std::string value : {"0", "101", "", "-5", "50%", "1e2", "1000"}) {
            testing::write_text(file, local_addresses() + key.name + "=" + value + "\n");
            auto world = load_endpoints_file(file);
            ASSERT_FALSE(world.ok()) << key.name << "=" << value;
            EXPECT_NE(world.error().find("endpoints file: " + key.name + ": refused value"), std::string::npos)
                << world.error();
        }
        // A real host far away would fail on a shortened time-out, one with
        // large files on a lowered cap.
        testing::write_text(file, "modrinth_api=http://127.0.0.1:4100\n" + key.name + "=20\n");
        // Only one address is local, so the percent key is refused just as the pin keys are.
        auto partial = load_endpoints_file(file);
        ASSERT_FALSE(partial.ok());
        EXPECT_EQ(partial.error(),
                  "endpoints file: " + key.name + " needs every address on this machine (127.0.0.1)");
    }
    // Written by the fakes' own writer, read back the same.
    OutsideWorld world{fakes::nowhere_endpoints(), GameFilePins{}};
    world.timeouts_percent = 30;
    world.caps_percent = 5;
    testing::write_text(file, fakes::endpoints_file_text(world));
    auto read = load_endpoints_file(file);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->timeouts_percent, 30);
    EXPECT_EQ(read->caps_percent, 5);
}

}  // namespace
}  // namespace kestrune::net
