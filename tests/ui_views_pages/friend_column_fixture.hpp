// What the friend column tests share: the column's items as the page shows
// them, and the same made from scratch by a full sort of the state.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "ui/views/friend_column.hpp"
#include "ui/views/pages.hpp"

namespace kestrune::testing {

using views::FriendColumn;
using Kind = FriendColumn::Kind;

// An item as the page shows it: a heading or line by its text and count, a
// row by its friendship and player.
struct Shown {
    Kind kind;
    std::string what;
    bool operator==(const Shown&) const = default;
};

inline void PrintTo(const Shown& s, std::ostream* out) {
    *out << static_cast<int>(s.kind) << ":" << s.what;
}

inline std::vector<Shown> shown(const FriendColumn& column) {
    std::vector<Shown> out;
    for (std::size_t i = 0; i < column.size(); ++i) {
        const FriendColumn::Item item = column.item(i);
        out.push_back({item.kind, item.uuid ? *item.friendship_id + "/" + *item.uuid
                                            : fmt::format("{}/{}", item.text_key, item.not_kept)});
    }
    return out;
}

// The column made from scratch the way the page always made it: requests in
// the list's order, friends stable-sorted by compare_friends.
inline std::vector<Shown> sorted_whole(const LauncherApp& app) {
    const std::string me = app.current_account ? app.current_account->uuid : "";
    std::vector<const Friendship*> incoming, outgoing, accepted;
    for (const auto& f : app.friendships) {
        if (f.status == "ACCEPTED")
            accepted.push_back(&f);
        else if (f.status == "PENDING")
            (f.user1Uuid == me ? outgoing : incoming).push_back(&f);
    }
    std::stable_sort(accepted.begin(), accepted.end(), [&](const Friendship* a, const Friendship* b) {
        return views::compare_friends(*a, *b, me, app.online_uuids, app.player_names);
    });
    std::vector<Shown> out;
    auto line = [&](Kind kind, std::string_view key, std::uint64_t count = 0) {
        out.push_back({kind, fmt::format("{}/{}", key, count)});
    };
    const PlayerBook& book = app.players;
    for (const bool out_going : {false, true}) {
        const auto& requests = out_going ? outgoing : incoming;
        if (requests.empty())
            continue;
        line(Kind::Heading, out_going ? "outgoing_requests" : "incoming_requests");
        if (const auto went = out_going ? book.outgoing_requests_not_kept : book.incoming_requests_not_kept)
            line(Kind::NotKept, "requests_not_kept", went);
        for (const Friendship* f : requests)
            out.push_back(
                {out_going ? Kind::Outgoing : Kind::Incoming, f->id + "/" + (out_going ? f->user2Uuid : f->user1Uuid)});
    }
    line(Kind::Heading, "friends");
    if (book.friends_not_kept)
        line(Kind::NotKept, "friends_not_kept", book.friends_not_kept);
    if (book.others_not_kept)
        line(Kind::NotKept, "other_friendships_not_kept", book.others_not_kept);
    if (accepted.empty())
        line(Kind::NoFriends, app.social_link.unreachable              ? "unreachable"
                              : app.social_link.friend_list_unreadable ? "unreadable"
                                                                       : "none");
    for (const Friendship* f : accepted)
        out.push_back({Kind::Friend, f->id + "/" + views::other_party(*f, me)});
    return out;
}

inline std::vector<std::uint64_t> ids(const FriendColumn& column) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < column.size(); ++i)
        out.push_back(column.id(i));
    return out;
}

}  // namespace kestrune::testing
