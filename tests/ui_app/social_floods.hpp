// The floods a hostile or broken friends service can send, as frames: what
// the social tests and the flood benchmark send the window.
#pragma once

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ui/app/state.hpp"
#include "ui_app/social_fixture.hpp"

namespace kestrune::social_floods {

using social_fixture::ME;
using Flood = std::vector<nlohmann::json>;

inline nlohmann::json friendship(const std::string& id,
                                 const std::string& from,
                                 const std::string& to,
                                 const char* status) {
    return {{"id", id}, {"status", status}, {"user1Uuid", from}, {"user2Uuid", to}};
}

// A friendship frame of the given type between a player and the user.
inline nlohmann::json changed(const char* type, const std::string& id, const std::string& from, const char* status) {
    return {{"type", type}, {"friendship", friendship(id, from, ME, status)}};
}

inline std::string stranger(int i) {
    return fmt::format("eeeeeeee-0000-4000-8000-{:012d}", i);
}

inline nlohmann::json friend_list_of(int friends) {
    auto list = nlohmann::json::array();
    for (int i = 1; i <= friends; ++i)
        list.push_back(
            friendship(fmt::format("f{}", i), ME, fmt::format("ffffffff-0000-4000-8000-{:012d}", i), "ACCEPTED"));
    return {{"type", "FRIEND_LIST"}, {"friends", std::move(list)}};
}

// Requests from new players, a fifth of them cancelled, a fifth of them
// accepted (the same id, now a friendship); the last frame a request still.
inline Flood requests_cancels_accepts() {
    Flood flood;
    for (int i = 0; i < 6'001; ++i) {
        const std::string id = fmt::format("r{}", i);
        flood.push_back(changed("FRIEND_REQUEST_RECEIVED", id, stranger(i), "PENDING"));
        if (i % 5 == 2)
            flood.push_back({{"type", "FRIEND_REQUEST_CANCELLED"}, {"targetUuid", stranger(i - 1)}});
        if (i % 5 == 4)
            flood.push_back(changed("FRIEND_ACCEPTED", id, stranger(i), "ACCEPTED"));
    }
    return flood;
}

// Friendships accepted with new ids past the bound on friends, then every
// one sent twice again: the kept ones still wait for their names, and were
// each of them to wait again for every frame naming them, the queue would
// outgrow twice the parties of the list.
inline Flood accepted_then_sent_again() {
    Flood flood;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < static_cast<int>(FRIENDS_KEPT) + 2'000; ++i)
            flood.push_back(changed("FRIEND_ACCEPTED", fmt::format("a{}", i), stranger(i), "ACCEPTED"));
    return flood;
}

// New friends, then blocks of two requests, a cancel, an accept, a frame
// of a type nobody knows and a new friend sent again.
inline Flood mixed() {
    constexpr int FRIENDS = 3'000, BLOCKS = 5'000;
    Flood flood;
    for (int i = 0; i < FRIENDS; ++i)
        flood.push_back(changed("FRIEND_ACCEPTED", fmt::format("a{}", i), stranger(1'000'000 + i), "ACCEPTED"));
    for (int b = 0; b < BLOCKS; ++b) {
        const int first = 2 * b, second = 2 * b + 1;
        flood.push_back(changed("FRIEND_REQUEST_RECEIVED", fmt::format("r{}", first), stranger(first), "PENDING"));
        flood.push_back(changed("FRIEND_REQUEST_RECEIVED", fmt::format("r{}", second), stranger(second), "PENDING"));
        flood.push_back({{"type", "FRIEND_REQUEST_CANCELLED"}, {"targetUuid", stranger(first)}});
        flood.push_back(changed("FRIEND_ACCEPTED", fmt::format("r{}", second), stranger(second), "ACCEPTED"));
        flood.push_back(changed("FRIEND_POKED", fmt::format("r{}", second), stranger(second), "ACCEPTED"));
        const int again = b % FRIENDS;
        flood.push_back(changed("FRIEND_ACCEPTED", fmt::format("a{}", again), stranger(1'000'000 + again), "ACCEPTED"));
    }
    return flood;
}

// Friendships of statuses the page does not show, each with a new id.
inline Flood unknown_statuses() {
    Flood flood;
    for (int i = 0; i < 15'000; ++i) {
        flood.push_back(changed("FRIEND_ACCEPTED", fmt::format("l{}", i), stranger(i), "accepted"));
        flood.push_back(changed("FRIEND_REQUEST_RECEIVED", fmt::format("d{}", i), stranger(100'000 + i), "DECLINED"));
    }
    return flood;
}

// A friend list that repeats one id thousands of times, then frames that
// name that id.
inline Flood one_id_repeated(int friends) {
    nlohmann::json list = friend_list_of(friends);
    for (int i = 0; i < 20'000; ++i)
        list["friends"].push_back(friendship("dup", ME, stranger(i), "ACCEPTED"));
    Flood flood{std::move(list)};
    for (int i = 0; i < 2'000; ++i)
        flood.push_back(changed("FRIEND_ACCEPTED", "dup", stranger(i % 50), i % 2 ? "ACCEPTED" : "PENDING"));
    return flood;
}

// The uuid of one player spelt with its four dashes in the first `count`
// sets of four places of 36, in order (the field holds 36 bytes, whatever
// their order): each spelling is the same player once the dashes are gone.
inline std::vector<std::string> spellings(int count) {
    const std::string digits = "5a5a5a5a00004000800000000000005a";
    std::vector<std::string> out;
    int dashes[4] = {0, 1, 2, 3};
    for (int n = 0; n < count; ++n) {
        std::string uuid;
        for (int at = 0, digit = 0; at < 36; ++at)
            uuid += std::find(std::begin(dashes), std::end(dashes), at) != std::end(dashes) ? '-' : digits[digit++];
        out.push_back(std::move(uuid));
        int k = 3;
        while (k > 0 && dashes[k] == 32 + k)
            --k;
        ++dashes[k];
        for (int j = k + 1; j < 4; ++j)
            dashes[j] = dashes[j - 1] + 1;
    }
    return out;
}

// Requests from one player, each under another spelling of their uuid and
// with a new id, some of them accepted.
inline Flood one_player_many_spellings() {
    constexpr int REQUESTS = 6'000;
    const std::vector<std::string> uuids = spellings(REQUESTS);
    Flood flood;
    for (int i = 0; i < REQUESTS; ++i) {
        const std::string id = fmt::format("s{}", i);
        flood.push_back(changed("FRIEND_REQUEST_RECEIVED", id, uuids[i], "PENDING"));
        if (i % 5 == 4)
            flood.push_back(changed("FRIEND_ACCEPTED", id, uuids[i], "ACCEPTED"));
    }
    return flood;
}

// Every flood above, by name, made for a friend list of that many friends.
struct NamedFlood {
    const char* name;
    std::function<Flood(int friends)> frames;
};

inline std::vector<NamedFlood> every_flood() {
    return {
        {"requests, cancels and accepts", [](int) { return requests_cancels_accepts(); }},
        {"accepted past the bound, then sent twice again", [](int) { return accepted_then_sent_again(); }},
        {"mixed", [](int) { return mixed(); }},
        {"unknown statuses", [](int) { return unknown_statuses(); }},
        {"one id repeated", [](int friends) { return one_id_repeated(friends); }},
        {"one player under many spellings", [](int) { return one_player_many_spellings(); }},
    };
}

}  // namespace kestrune::social_floods
