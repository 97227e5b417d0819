// The friend column of the social page as a list of items: the incoming
// requests, then the outgoing ones, each under its heading, in the order the
// friend list has them; then the friends, online first, then by lower-cased
// name, then in the list's order; the lines that say what was not kept, and
// the line of an empty list.
//
// Thousands of friends change a few at a time (a request, a name, a
// presence, an unread count), many times a second in a flood: the column
// follows the changes the state notes (see FriendList::changes and
// PlayerMap::changes) and moves the few items they touch, each in
// logarithmic time, where sorting every friend again on each change held
// the window. It says in turn how its items moved (edits()), so the list on
// the page asks again only for what changed. A state it cannot follow (a
// new friend list, another account or language, changes past what the
// journals keep) is read whole, once.
#pragma once

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ui/app/state.hpp"
#include "ui/kit/list_journal.hpp"

namespace kestrune::views {

// The player of a friendship who is not the user.
const std::string& other_party(const Friendship& f, std::string_view my_uuid);
// Whether the page shows the player as online: their uuid as spelt, or
// without its dashes, came online.
bool shown_online(const std::unordered_set<std::string>& online_uuids, const std::string& uuid);

class FriendColumn {
  public:
    enum class Kind : std::uint8_t { Heading, Incoming, Outgoing, NotKept, Friend, NoFriends };
    struct Item {
        Kind kind = Kind::Heading;
        std::string_view text_key;                   // a heading's, a not-kept line's, why none
        std::uint64_t not_kept = 0;                  // the entries the not-kept line counts
        const std::string* friendship_id = nullptr;  // a request's or a friend's
        const std::string* uuid = nullptr;           // the player the row shows
    };

    FriendColumn();

    // What the state holds now: the changes since the last call, or all of
    // it when they cannot be followed.
    void follow(const LauncherApp& app);

    std::size_t size() const;
    // Item `i` and what decides its height (see kit::Node::item_id), as of
    // the last follow(): read in order, each is the next along; any other
    // costs a logarithm of the friends.
    Item item(std::size_t i) const;
    std::uint64_t id(std::size_t i) const;

    // How the items moved, for the page's list.
    std::shared_ptr<const ui::kit::ListJournal> edits() const { return edits_; }

    // The work done so far: changes read, entries placed, moved or named,
    // headings laid out, friendships read when the state is read whole.
    std::uint64_t steps() const { return steps_; }

  private:
    enum Section : std::uint8_t { INCOMING, OUTGOING, FRIENDS };
    static constexpr std::size_t SECTIONS = 3;

    // A request or friend row, by the number its friendship was added under
    // (see FriendList::Place). It keeps its own copy of what it shows: the
    // friendship it came from may be gone before the column hears of it.
    struct Entry {
        Section section = INCOMING;
        std::uint64_t number = 0;
        std::string friendship_id;
        std::string uuid;      // the player the row shows
        bool online = false;   // friends: what the order read
        std::string lower;     // friends: the lower-cased name the order read
        std::uint64_t id = 0;  // see id()
        // The entries of the same player (however spelt) before and after
        // this one, by number (0: none).
        std::uint64_t previous = 0, next = 0;
    };
    struct FriendKey {
        bool offline;
        const std::string* lower;
        std::uint64_t number;
    };
    struct FriendOrder {
        bool operator()(const FriendKey& a, const FriendKey& b) const;
    };
    template <class Key, class Less>
    using Ranked = __gnu_pbds::
        tree<Key, __gnu_pbds::null_type, Less, __gnu_pbds::rb_tree_tag, __gnu_pbds::tree_order_statistics_node_update>;
    using FriendTree = Ranked<FriendKey, FriendOrder>;
    using RequestTree = Ranked<std::uint64_t, std::less<std::uint64_t>>;

    struct Header {
        Kind kind;
        std::string_view text_key;
        std::uint64_t not_kept;
        std::uint64_t id;
    };
    // Where item i lies: a header of its section, or the entry of rank
    // `rank` in its body.
    struct Place {
        Section section;
        bool header;
        std::size_t rank;
    };

    void read_whole(const LauncherApp& app);
    void add(const LauncherApp& app, const Friendship& friendship, std::uint64_t number);
    void remove(std::uint64_t number);
    // The entries of the player spelt so (`exactly`), or spelt any way,
    // looked at again: their names, presence and unread counts.
    void refresh(const LauncherApp& app, const std::string& uuid, bool exactly);
    void refresh_entry(const LauncherApp& app, Entry& entry);
    void key(const LauncherApp& app, Entry& entry) const;
    std::uint64_t id_of(const LauncherApp& app, const Entry& entry) const;
    void insert(const Entry& entry);
    void erase(const Entry& entry);
    void note(ui::kit::ListEdit::Kind kind, std::size_t at);
    std::size_t position(const Entry& entry) const;
    std::size_t body_size(Section section) const;
    std::size_t start(Section section) const;
    void lay_headers(const LauncherApp& app);
    std::vector<Header> headers_for(const LauncherApp& app, Section section) const;
    Place place(std::size_t i) const;
    const Entry& entry_at(Section section, std::size_t rank) const;
    void forget_cursor() const;

    std::unordered_map<std::uint64_t, Entry> entries_;
    std::array<RequestTree, 2> requests_;
    FriendTree friends_;
    // The first entry of each player, by their uuid without its dashes: a
    // name or unread count names the player as the row spells them, a
    // presence may spell them otherwise.
    std::unordered_map<std::string, std::uint64_t> players_;
    std::array<std::vector<Header>, SECTIONS> headers_;
    std::shared_ptr<ui::kit::ListJournal> edits_;

    // What was followed.
    bool followed_ = false;
    bool reading_whole_ = false;
    std::string my_uuid_;
    std::string language_;
    std::uint64_t list_version_ = 0;
    std::uint64_t names_version_ = 0;
    std::uint64_t online_version_ = 0;
    std::uint64_t unread_version_ = 0;
    std::uint64_t steps_ = 0;

    // The last body entry read, so that reading them in order steps along
    // the tree instead of searching it again.
    struct Cursor {
        bool valid = false;
        Section section = INCOMING;
        std::size_t rank = 0;
        RequestTree::const_iterator request;
        FriendTree::const_iterator friend_at;
    };
    mutable Cursor cursor_;
};

}  // namespace kestrune::views
