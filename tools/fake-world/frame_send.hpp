// fake-world's fake-frame-send: frames of any kind with one field blown up to
// any size, as a hostile social server could send them, or any frame at all.
#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"

namespace kestrune::fake_world {

// Who the frames speak of.
struct FrameParties {
    std::string player;        // the signed-in fake player's uuid
    std::string first_friend;  // the first friend of --friends
    int friends = 0;           // how many --friends has
    // The uuid of friend `n` (from 1) of --friends.
    static std::string friend_uuid(int n);
};

// What a request written into fake-frame-send asks for:
//   "{...}"                               that text, as one frame
//   "[<count> x ]<kind> <field> <bytes>"  `count` frames of `kind` (message,
//       alert, presence, friends, history; stranger-message, request and
//       accepted (a friendship), cancel (of a request): with a new player
//       nobody knows in each frame; friends-message: from each friend of
//       --friends in turn; mixed: requests, cancels, accepts, a type nobody
//       knows and accepted friendships sent again) whose `field` holds `bytes`
//       bytes: its serial number, then letters, so no two are alike
//     then, optionally: "from <serial>", the frames made again from that
//       serial on (the same ids and players as before); "status <text>", the
//       friendship's status
struct FrameRequest {
    std::string raw;  // the frame as written, when it is one
    int count = 1;
    std::string kind;
    std::string field;
    long long bytes = 0;
    int from = 0;        // 0: the serials go on
    std::string status;  // empty: the kind's own
};

// The request, or what a request looks like.
Result<FrameRequest> parse_frame_request(const std::string& request);

// One frame of the request (made one at a time: a field can be megabytes).
// `serial` numbers the frames made, across requests: a request "from" a
// serial sets it back first (start_serial).
std::string requested_frame(const FrameRequest& request, const FrameParties& parties, int& serial);
void start_serial(const FrameRequest& request, int& serial);

}  // namespace kestrune::fake_world
