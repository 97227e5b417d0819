// The friend list: friendships in the order they came (the friend-list
// frame's own, then each change at the end), one an id, indexed by id and by
// party.
//
// A frame names one friendship (by id) or one player: with the indexes it
// costs the same whatever the number of friends, where a walk of the list
// for each frame held the window for seconds under a flood of frames once
// the user had thousands of friends. An id stands for one friendship, as
// the server's changes say (a change replaces the friendship with its id):
// a list that repeats one would otherwise make every frame naming it pay
// for all its repeats.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/change_journal.hpp"
#include "social/social_types.hpp"

namespace kestrune {

class FriendList {
    using Items = std::list<Friendship>;

  public:
    using value_type = Friendship;
    // Read only: every change goes through the members below, which keep
    // the indexes.
    using const_iterator = Items::const_iterator;
    using iterator = const_iterator;

    // One friendship as it was added: a later one with the same id (a
    // change of the same friendship) has another number.
    struct Place {
        std::string id;
        std::uint64_t number = 0;
    };

    FriendList() = default;
    FriendList(std::initializer_list<Friendship> items);
    FriendList(const FriendList& other);
    FriendList& operator=(const FriendList& other);
    // The entries move with their indexes and changes; what is left is an
    // empty list of a version of its own.
    FriendList(FriendList&& other) noexcept;
    FriendList& operator=(FriendList&& other) noexcept;
    FriendList& operator=(std::initializer_list<Friendship> items);

    const_iterator begin() const {
        ++walks_;
        return items_.begin();
    }
    const_iterator end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const Friendship& front() const { return items_.front(); }
    const Friendship& back() const { return items_.back(); }

    // At the end, in place of the friendship with its id; where it stands.
    Place push_back(Friendship friendship);
    void clear();

    // The friendship with the id, or every one naming the player (exactly,
    // as either party, in the list's order), removed from the list and
    // handed back.
    std::optional<Friendship> remove_id(std::string_view id);
    std::vector<Friendship> remove_party(std::string_view uuid);
    // The friendship added at `place`, removed; nothing once it went (or
    // was changed, which adds it anew).
    std::optional<Friendship> remove(const Place& place);
    bool holds(const Place& place) const;

    // Walks of the list begun so far (calls of begin()). The page walks it
    // to draw; a frame's handling must not, or a flood of frames costs the
    // window in proportion to the friends.
    std::uint64_t walks() const { return walks_; }

    // Changes with every change, and is never the same for two lists that
    // differ (across every list of the process): what a view worked out
    // from a list is current while its version is.
    std::uint64_t version() const { return changes_.version(); }

    // Each friendship added or removed, in order, where it stood: a view of
    // thousands of friends follows these instead of walking the list. A
    // list cleared (or copied) starts them anew.
    struct Change {
        bool added = false;
        Place place;
    };
    const ChangeJournal<Change>& changes() const { return changes_; }
    // The friendship added at `place`, while the list holds it.
    const Friendship* find(const Place& place) const;
    // Where the friendship at `at` stands.
    Place place(const_iterator at) const { return Place{at->id, number_of(at)}; }

    friend bool operator==(const FriendList& a, const FriendList& b);
    friend bool operator==(const FriendList& a, const std::vector<Friendship>& b);

  private:
    struct Entry {
        Items::iterator at;
        std::uint64_t number;
    };
    struct ByAddress {
        std::size_t operator()(Items::iterator at) const noexcept;
    };
    // Looked up by a view of the text, without a copy.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    template <class V>
    using ByText = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

    Place add(Friendship friendship, std::uint64_t number);
    Friendship take(Items::iterator at);
    std::uint64_t number_of(Items::const_iterator at) const;

    Items items_;
    ByText<Entry> by_id_;
    ByText<std::unordered_set<Items::iterator, ByAddress>> by_party_;
    std::uint64_t next_number_ = 0;
    ChangeJournal<Change> changes_;
    mutable std::uint64_t walks_ = 0;
};

}  // namespace kestrune
