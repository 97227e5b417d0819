// The account store against real files in a private data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "account_manager/account_manager.hpp"
#include "security/token_cipher.hpp"
#include "support/console_capture.hpp"
#include "support/no_writes.hpp"
#include "support/planted_files.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScopedHome;
using testing::write_text;
using PlainMap = std::map<std::string, std::string>;

// Each test gets a private data folder; home is declared before file, so it is already built when
// file's initializer calls home.data_dir().
class AccountStore : public ::testing::Test {
  protected:
    ScopedHome home;
    fs::path file = home.data_dir() / "accounts.properties";

    // Prepends the header line that a saved store begins with, as the check in
    // SavedFileIsPrivateSealedAndReadsBack requires.
    void write_file(const std::string& body) { write_text(file, "#Kestrune Multi-Accounts\n" + body); }

    // The file with every sealed value opened, for comparing as plain text.
    PlainMap plain_file() {
        // A failed read is recorded as a test failure and yields an empty map; otherwise every
        // value is decrypted so cases compare plain text.
        auto map = read_properties(file);
        EXPECT_TRUE(map) << map.error();
        PlainMap out;
        if (map)
            for (const auto& [key, value] : *map)
                out[key] = decrypt_string(value);
        return out;
    }
};

// The fourth field, which the saved-file test checks as avatar, is left empty.
Account account(std::string uuid, std::string name, std::string token) {
    return Account{std::move(uuid), std::move(name), std::move(token), std::nullopt};
}

TEST_F(AccountStore, SaveMergesIntoWhatTheFileHolds) {
    // "theme" and the unlisted "c9.name" appear in no case's changes, so every case also checks
    // that a save merges into the file and leaves unrelated keys alone, even on the last logout.
    const PlainMap two_accounts = {
        {"accounts", "a1,b1"},      {"active", "a1"},      {"a1.name", "Alice"}, {"a1.token", "rA"},
        {"a1.accessToken", "oldA"}, {"b1.name", "Bob"},    {"b1.token", "rB"},   {"b1.accessToken", "oldB"},
        {"b1.extra", "x"},          {"c9.name", "Nobody"}, {"theme", "dark"},
    };
    // A marker value in changes meaning that the key must be gone from the file.
    const std::string GONE = "<gone>";
    const Account alice = account("a1", "Alice", "rA");
    const Account bob = account("b1", "Bob", "rB");
    struct Case {
        const char* name;
        std::optional<PlainMap> initial;
        std::function<void()> save;
        PlainMap changes;  // against the initial file; GONE for a removed key
    } cases[] = {
        {"first sign-in creates the file",
         std::nullopt,
         [&] { save_accounts({alice}, "a1", "accA"); },
         {{"accounts", "a1"}, {"active", "a1"}, {"a1.name", "Alice"}, {"a1.token", "rA"}, {"a1.accessToken", "accA"}}},
        {"switch writes no access token and keeps the old ones",
         two_accounts,
         [&] {
             // No access token is given, so only active changes and both stored access tokens stay
             // as they were.
             save_accounts({alice, bob}, "b1");
         },
         {{"active", "b1"}}},
        {"access token only for the active account",
         two_accounts,
         [&] {
             // The access token goes to the active b1 only; a1.accessToken keeps oldA.
             save_accounts({alice, bob}, "b1", "accB");
         },
         {{"active", "b1"}, {"b1.accessToken", "accB"}}},
        {"logout removes that account's keys, unrelated keys stay",
         two_accounts,
         [&] { save_accounts({alice}, "a1"); },
         {{"accounts", "a1"}, {"b1.name", GONE}, {"b1.token", GONE}, {"b1.accessToken", GONE}, {"b1.extra", GONE}}},
        {"last logout",
         two_accounts,
         [&] { save_accounts({}, ""); },
         {{"accounts", ""},
          {"active", ""},
          {"a1.name", GONE},
          {"a1.token", GONE},
          {"a1.accessToken", GONE},
          {"b1.name", GONE},
          {"b1.token", GONE},
          {"b1.accessToken", GONE},
          {"b1.extra", GONE}}},
        {"a uuid that would change the key is not stored",
         std::nullopt,
         [&] {
             // Uuids holding '=', a newline or '.' would form other keys; only a1 is expected in
             // the file.
             save_accounts({account("x=1\nactive", "Eve", "rE"), account("a.b", "Eve", "rE"), alice}, "a1");
         },
         {{"accounts", "a1"}, {"active", "a1"}, {"a1.name", "Alice"}, {"a1.token", "rA"}}},
        {"sign-in replaces the same uuid and moves it to the end",
         two_accounts,
         [&] { add_signed_in_account(account("a1", "Alicia", "rA2"), "accA2"); },
         {{"accounts", "b1,a1"}, {"a1.name", "Alicia"}, {"a1.token", "rA2"}, {"a1.accessToken", "accA2"}}},
        {"a launch stores the session of a listed account",
         two_accounts,
         [&] { ASSERT_TRUE(store_session_access_token("b1", "accB")); },
         {{"active", "b1"}, {"b1.accessToken", "accB"}}},
    };
    // Every case starts from no file, or from its initial map written in key order.
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove(file, ec);
        // The expected file is the initial map with the case's changes applied, a GONE value
        // erasing its key.
        PlainMap expected = c.initial.value_or(PlainMap{});
        if (c.initial) {
            std::string body;
            for (const auto& [key, value] : *c.initial)
                body += key + "=" + value + "\n";
            write_file(body);
        }
        for (const auto& [key, value] : c.changes) {
            if (value == GONE)
                expected.erase(key);
            else
                expected[key] = value;
        }
        // An ASSERT inside a case's closure returns only from that closure; the comparison below
        // still runs.
        c.save();
        EXPECT_EQ(plain_file(), expected) << c.name;
    }
}

// A launch prepared for account A saves its session after A was signed out
// (B is then the active account): the next start shows B, and A does not
// come back. The same for an account listed without its token.
TEST_F(AccountStore, ALaunchNeverMakesActiveAnAccountNoLongerStored) {
    struct Case {
        const char* name;
        std::function<void()> before_the_launch_saves;
    } cases[] = {
        {"signed out", [] { save_accounts({account("b1", "Bob", "rB")}, "b1"); }},
        {"listed without its token",
         [&] { write_file("accounts=a1,b1\nactive=b1\na1.name=Alice\nb1.name=Bob\nb1.token=rB\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(file, ec);
        // Both accounts are stored with a1 active before the case changes the file behind the
        // launch.
        save_accounts({account("a1", "Alice", "rA"), account("b1", "Bob", "rB")}, "a1");
        c.before_the_launch_saves();
        // This snapshot lets the test require that the later call writes nothing at all.
        const std::string before = read_text(file);

        // The test requires success even though nothing is written.
        EXPECT_TRUE(store_session_access_token("a1", "accA"));
        EXPECT_EQ(read_text(file), before);
        // a1 must not be active or listed: in the second case it is listed but has no token, so
        // loading drops it.
        const AccountStoreLoad next_start = load_account_store();
        ASSERT_TRUE(next_start.active);
        EXPECT_EQ(next_start.active->uuid, "b1");
        ASSERT_EQ(next_start.accounts.size(), 1u);
        EXPECT_EQ(next_start.accounts[0].uuid, "b1");
    }
}

TEST_F(AccountStore, SavedFileIsPrivateSealedAndReadsBack) {
    save_accounts({account("a1", "Alice", "refresh-A"), account("b1", "Bob", "")}, "a1", "access-A");
    std::string text = read_text(file);
    // rfind(prefix, 0) == 0 tests that the text starts with the header.
    EXPECT_EQ(text.rfind("#Kestrune Multi-Accounts\n", 0), 0u);
    EXPECT_EQ(text.find("refresh-A"), std::string::npos);
    EXPECT_EQ(text.find("access-A"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Masks the permission bits only: owner read and write, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The account saved without a refresh token is skipped by the next load.
    auto loaded = load_accounts();
    // b1 was saved with an empty refresh token, so only a1 loads.
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].uuid, "a1");
    EXPECT_EQ(loaded[0].refresh_token, "refresh-A");
    EXPECT_FALSE(loaded[0].avatar);
}

// Each case lists the (uuid, refresh token) pairs expected in load order; an unsealed token loads
// as written, and a uuid listed twice loads twice.
TEST_F(AccountStore, LoadReadsTheListedAccounts) {
    struct Case {
        const char* name;
        std::optional<std::string> body;
        std::vector<std::pair<std::string, std::string>> expected;  // uuid, refresh token
    } cases[] = {
        {"no file", std::nullopt, {}},
        {"no accounts key", "a1.name=A\na1.token=t\n", {}},
        {"empty list", "accounts=\na1.name=A\na1.token=t\n", {}},
        {"blanks around commas",
         "accounts= a1 ,  b1\na1.name=A\na1.token=t1\nb1.name=B\nb1.token=t2\n",
         {{"a1", "t1"}, {"b1", "t2"}}},
        {"missing or empty name or token skipped",
         "accounts=a1,b1,c1,d1\na1.name=A\nb1.name=\nb1.token=t\nc1.name=C\nc1.token=tc\nd1.token=td\n",
         {{"c1", "tc"}}},
        {"plain token of an older version", "accounts=a1\na1.name=A\na1.token=M.C5_plain\n", {{"a1", "M.C5_plain"}}},
        {"listed twice loads twice", "accounts=a1,a1\na1.name=A\na1.token=t\n", {{"a1", "t"}, {"a1", "t"}}},
        {"sealed token", "accounts=a1\na1.name=A\na1.token=" + encrypt_string("sealed-t") + "\n", {{"a1", "sealed-t"}}},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove(file, ec);
        if (c.body)
            write_file(*c.body);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& a : load_accounts())
            got.emplace_back(a.uuid, a.refresh_token);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Only a byte-for-byte match selects: a different case, an empty value, a missing key or an
// unlisted uuid all give no active account.
TEST_F(AccountStore, ActiveAccountMatchesExactly) {
    const std::string accounts = "accounts=ab12,cd34\nab12.name=A\nab12.token=t1\ncd34.name=C\ncd34.token=t2\n";
    struct Case {
        std::string active_line;
        std::optional<std::string> expected_uuid;
    } cases[] = {
        {"active=cd34\n", "cd34"}, {"active=CD34\n", std::nullopt}, {"active=\n", std::nullopt},
        {"", std::nullopt},        {"active=ef56\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // write_file replaces the whole file, so no removal is needed between cases.
        write_file(accounts + c.active_line);
        auto active = load_active_account();
        EXPECT_EQ(active ? std::optional<std::string>(active->uuid) : std::nullopt, c.expected_uuid) << c.active_line;
    }
}

// Whatever stands at accounts.properties and cannot be read is moved aside
// whole at the start (and said: no account is lost without a word), and the
// next save writes a new store at the free name. A save meeting one put
// there since moves it aside in turn, never over the first copy. The older
// auth.properties is not deleted unread either.
TEST_F(AccountStore, WhatCannotBeReadIsMovedAsideWhole) {
    // The cases from planted_cases plus one whose account name is not valid UTF-8; kept_whole
    // checks that a copy is byte for byte what was planted.
    std::vector<testing::UnreadableCase> cases = testing::planted_cases();
    const std::string broken = "#x\naccounts=a1\nactive=a1\na1.name=\xff\xfe\na1.token=rA\n";
    cases.push_back({"not UTF-8", [&](const fs::path& at) { write_text(at, broken); },
                     [&](const fs::path& at) { return read_text(at) == broken; }});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, so copies kept aside by earlier cases are not counted.
        ScopedHome own;
        const fs::path path = own.data_dir() / "accounts.properties";
        const fs::path legacy = own.data_dir() / "auth.properties";
        c.plant(path);
        c.plant(legacy);
        kestrune::testing::ErrorLines error_lines;
        AccountStoreLoad load = load_account_store();
        EXPECT_EQ(error_lines.take().rfind("Failed to read accounts: ", 0), 0u);
        EXPECT_TRUE(load.accounts.empty());
        EXPECT_FALSE(load.active);
        ASSERT_TRUE(load.unreadable);
        // On failure, not_kept carries the reason, which is printed.
        ASSERT_TRUE(load.unreadable->kept) << load.unreadable->not_kept;
        EXPECT_EQ(load.unreadable->kept->parent_path(), own.data_dir());
        EXPECT_TRUE(c.kept_whole(*load.unreadable->kept));
        // symlink_status also sees a dangling link, so no planted entry of any kind may remain at
        // the old name.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));

        std::optional<UnreadableFile> legacy_kept;
        // The legacy file yields no token but is moved aside too, not deleted.
        EXPECT_FALSE(take_legacy_refresh_token(&legacy_kept));
        ASSERT_TRUE(legacy_kept && legacy_kept->kept);
        EXPECT_TRUE(c.kept_whole(*legacy_kept->kept));

        // The first save after the move creates a new store at the freed name.
        ASSERT_TRUE(store_accounts({account("a1", "Alice", "rA")}, "a1").ok());
        fs::remove(path);
        // The same unreadable content is planted again, so the next save must move this one aside
        // as well.
        c.plant(path);
        ASSERT_TRUE(store_signed_in_account(account("b1", "Bob", "rB"), "accB").ok());
        // Only Bob: the new store held Alice, and that store was moved aside with the second
        // plant.
        EXPECT_EQ(load_accounts().size(), 1u);  // the store began anew when Alice's was moved
        const auto copies = testing::kept_aside(own.data_dir(), "accounts.properties");
        // Two distinct copies, so the second move did not overwrite the first.
        ASSERT_EQ(copies.size(), 2u);
        for (const auto& copy : copies)
            EXPECT_TRUE(c.kept_whole(copy)) << copy;
    }
}

// A save that cannot be written (a full disk) comes back to the caller, and
// the file keeps what it held: a logout not stored is still there.
TEST_F(AccountStore, FailedSaveIsGivenBack) {
    save_accounts({account("a1", "Alice", "rA"), account("b1", "Bob", "rB")}, "a1");
    const std::string before = read_text(file);
    kestrune::testing::ErrorLines error_lines;
    {
        // Inside this scope, writes fail: each of the three store calls must report failure.
        testing::NoWrites full_disk;
        EXPECT_FALSE(store_accounts({account("b1", "Bob", "rB")}, "b1"));
        EXPECT_FALSE(store_signed_in_account(account("c1", "Cy", "rC"), "accC"));
        EXPECT_FALSE(store_session_access_token("b1", "accB"));
    }
    EXPECT_NE(error_lines.take().find("Failed to save accounts: "), std::string::npos);
    // The file keeps both accounts, so the logout that was not stored is still visible on the next
    // load.
    EXPECT_EQ(read_text(file), before);
    EXPECT_EQ(load_accounts().size(), 2u);
}

TEST_F(AccountStore, LegacyFileIsTakenOnce) {
    fs::path legacy = home.data_dir() / "auth.properties";
    EXPECT_FALSE(take_legacy_refresh_token());

    write_text(legacy, "refreshToken=M.C5_legacy\nother=1\n");
    // The token is returned and the file removed, so a second take finds nothing.
    EXPECT_EQ(take_legacy_refresh_token(), "M.C5_legacy");
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_FALSE(take_legacy_refresh_token());

    // An empty refreshToken yields no token, but the file is still removed.
    write_text(legacy, "refreshToken=\n");
    EXPECT_FALSE(take_legacy_refresh_token());
    EXPECT_FALSE(fs::exists(legacy));
}

TEST_F(AccountStore, OutdatedListNeverWritesBackAReplacedToken) {
    write_file("accounts=a1,b1\nactive=a1\na1.name=A\na1.token=rA0\nb1.name=B\nb1.token=rB0\n");
    // The in-memory list holds rA0 and rB0, taken before either change below.
    std::vector<Account> in_memory = load_accounts();

    // A background refresh rotates a1's token; the migrator replaces b1's.
    EXPECT_TRUE(store_rotated_refresh_token("a1", "rA1"));
    ASSERT_TRUE(update_accounts_file([](PropertiesMap& map) { map["b1.token"] = encrypt_string("rB1"); }));

    // The UI then saves the list it loaded before either change.
    save_accounts(in_memory, "b1");
    PlainMap now = plain_file();
    EXPECT_EQ(now["a1.token"], "rA1");
    EXPECT_EQ(now["b1.token"], "rB1");
    EXPECT_EQ(now["active"], "b1");

    // A token the store has not seen replaced is written as given.
    in_memory[0].refresh_token = "rA-new-sign-in";
    save_accounts(in_memory, "a1");
    EXPECT_EQ(plain_file()["a1.token"], "rA-new-sign-in");
}

TEST_F(AccountStore, RotationOfAnUnknownAccountWritesNothing) {
    // An empty uuid fails without creating the file.
    EXPECT_FALSE(store_rotated_refresh_token("", "r"));
    EXPECT_FALSE(fs::exists(file));

    write_file("accounts=a1\na1.name=A\na1.token=rA\nb1.name=Gone\nb1.token=rB\n");
    std::string before = read_text(file);
    // b1 has keys but is not in the accounts list, so the rotation fails and leaves the file byte
    // for byte unchanged.
    EXPECT_FALSE(store_rotated_refresh_token("b1", "rB1"));
    EXPECT_EQ(read_text(file), before);
}

TEST_F(AccountStore, ConcurrentWritersLoseNoAccountOrToken) {
    // Four accounts get rotated while four threads add 12 each, so 52 accounts must be present at
    // the end.
    constexpr int kRotated = 4, kAdders = 4, kAddsEach = 12, kRotations = 12;
    std::vector<Account> initial;
    for (int i = 0; i < kRotated; ++i)
        initial.push_back(account(fmt::format("0000{}", i), fmt::format("P{}", i), "r-0"));
    save_accounts(initial, "00000");

    std::atomic<bool> done{false};
    std::atomic<int> shrank{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kAdders; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kAddsEach; ++i)
                add_signed_in_account(account(fmt::format("add{:x}-{:02}", t, i), "N", fmt::format("r-{}-{}", t, i)),
                                      "acc");
        });
    for (int t = 0; t < kRotated; ++t)
        threads.emplace_back([t] {
            std::string uuid = fmt::format("0000{}", t);
            for (int i = 1; i <= kRotations; ++i) {
                EXPECT_TRUE(store_rotated_refresh_token(uuid, fmt::format("r-{}", i)));
                EXPECT_TRUE(store_session_access_token(uuid, fmt::format("acc-{}", i)));
            }
        });
    // Writes keys "extra.0" to "extra.11" through update_accounts_file; the ASSERT ends only this
    // thread's lambda.
    threads.emplace_back([] {
        for (int i = 0; i < kAddsEach; ++i)
            ASSERT_TRUE(update_accounts_file([i](PropertiesMap& map) { map[fmt::format("extra.{}", i)] = "x"; }));
    });
    // A reader sees whole files only: the number of accounts never drops.
    std::thread reader([&] {
        size_t last = 0;
        while (!done) {
            // Any drop in the loaded count would mean a reader saw a partly written file.
            size_t now = load_accounts().size();
            if (now < last)
                ++shrank;
            last = now;
        }
    });
    for (auto& thread : threads)
        thread.join();
    done = true;
    reader.join();
    EXPECT_EQ(shrank, 0);

    std::map<std::string, std::string> tokens;
    for (const auto& a : load_accounts())
        tokens[a.uuid] = a.refresh_token;
    EXPECT_EQ(tokens.size(), static_cast<size_t>(kRotated + kAdders * kAddsEach));
    for (int t = 0; t < kRotated; ++t)
        EXPECT_EQ(tokens[fmt::format("0000{}", t)], fmt::format("r-{}", kRotations));
    for (int t = 0; t < kAdders; ++t)
        for (int i = 0; i < kAddsEach; ++i)
            EXPECT_EQ(tokens[fmt::format("add{:x}-{:02}", t, i)], fmt::format("r-{}-{}", t, i));
    // Every extra key must survive the concurrent rewrites of the other threads.
    PlainMap file_now = plain_file();
    for (int i = 0; i < kAddsEach; ++i)
        EXPECT_EQ(file_now.count(fmt::format("extra.{}", i)), 1u);
    for (int t = 0; t < kRotated; ++t)
        EXPECT_EQ(file_now[fmt::format("0000{}.accessToken", t)], fmt::format("acc-{}", kRotations));
}

}  // namespace
}  // namespace kestrune
