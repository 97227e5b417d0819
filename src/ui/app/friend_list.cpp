/*
 * Keeps friendships in a std::list, whose iterators stay valid, with two indexes into it: by id to
 * one entry and its number, and by each party's uuid to a set of entries. Insertions go through
 * add, which takes a number from next_number_, and removals go through take, which unhooks both
 * indexes before erasing the node. A Place pairs an id with a number, so a Place from before a
 * replacement no longer matches.
 */
#include "ui/app/friend_list.hpp"

#include <algorithm>

namespace kestrune {

std::size_t FriendList::ByAddress::operator()(Items::iterator at) const noexcept {
    // List nodes never move, so hashing the node's address gives an iterator a stable hash while
    // its friendship stays in the list.
    return std::hash<const void*>{}(&*at);
}

FriendList::FriendList(std::initializer_list<Friendship> items) {
    for (const auto& friendship : items)
        push_back(friendship);
}

// The copy keeps each friendship's number, which places kept elsewhere
// (the oldest requests) refer to, and gets a version of its own (its
// changes start anew): what a view followed was the original.
FriendList::FriendList(const FriendList& other) : next_number_(other.next_number_) {
    for (auto at = other.items_.begin(); at != other.items_.end(); ++at)
        add(*at, other.number_of(at));
}

FriendList& FriendList::operator=(const FriendList& other) {
    if (this != &other) {
        // Copy first, then move: a copy that throws leaves *this unchanged.
        FriendList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

FriendList::FriendList(FriendList&& other) noexcept
    : items_(std::move(other.items_)),
      by_id_(std::move(other.by_id_)),
      by_party_(std::move(other.by_party_)),
      next_number_(other.next_number_),
      changes_(std::move(other.changes_)) {
    // The source is cleared and its journal restarted, rather than left in an unspecified
    // moved-from state.
    other.clear();
}

FriendList& FriendList::operator=(FriendList&& other) noexcept {
    if (this != &other) {
        items_ = std::move(other.items_);
        by_id_ = std::move(other.by_id_);
        by_party_ = std::move(other.by_party_);
        next_number_ = other.next_number_;
        changes_ = std::move(other.changes_);
        other.clear();
    }
    return *this;
}

FriendList& FriendList::operator=(std::initializer_list<Friendship> items) {
    clear();
    for (const auto& friendship : items)
        push_back(friendship);
    return *this;
}

FriendList::Place FriendList::push_back(Friendship friendship) {
    (void)remove_id(friendship.id);
    Place place = add(std::move(friendship), ++next_number_);
    changes_.note(Change{true, place});
    return place;
}

FriendList::Place FriendList::add(Friendship friendship, std::uint64_t number) {
    auto at = items_.insert(items_.end(), std::move(friendship));
    by_id_.insert_or_assign(at->id, Entry{at, number});
    by_party_[at->user1Uuid].insert(at);
    by_party_[at->user2Uuid].insert(at);
    return Place{at->id, number};
}

void FriendList::clear() {
    items_.clear();
    by_id_.clear();
    by_party_.clear();
    changes_.restart();
}

Friendship FriendList::take(Items::iterator at) {
    // Only the entry the id index points at is erased from it and journaled; the party sets are
    // cleaned either way.
    if (auto id = by_id_.find(at->id); id != by_id_.end() && id->second.at == at) {
        changes_.note(Change{false, Place{at->id, id->second.number}});
        by_id_.erase(id);
    }
    for (const std::string* party : {&at->user1Uuid, &at->user2Uuid}) {
        if (auto named = by_party_.find(*party); named != by_party_.end()) {
            named->second.erase(at);
            // Empty sets are erased so that remove_party misses players who have no friendships
            // left.
            if (named->second.empty())
                by_party_.erase(named);
        }
    }
    Friendship friendship = std::move(*at);
    items_.erase(at);
    return friendship;
}

std::optional<Friendship> FriendList::remove_id(std::string_view id) {
    auto found = by_id_.find(id);
    if (found == by_id_.end())
        return std::nullopt;
    return take(found->second.at);
}

std::vector<Friendship> FriendList::remove_party(std::string_view uuid) {
    std::vector<Friendship> removed;
    auto found = by_party_.find(uuid);
    if (found == by_party_.end())
        return removed;
    // In the list's order (that of the numbers), as a walk of the list would
    // find them.
    std::vector<std::pair<std::uint64_t, Items::iterator>> ordered;
    // Numbers grow with each addition, so sorting by them restores list order without walking the
    // whole list.
    for (auto at : found->second)
        ordered.emplace_back(number_of(at), at);
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [number, at] : ordered)
        removed.push_back(take(at));
    return removed;
}

std::optional<Friendship> FriendList::remove(const Place& place) {
    if (!holds(place))
        return std::nullopt;
    return take(by_id_.find(place.id)->second.at);
}

bool FriendList::holds(const Place& place) const {
    return find(place) != nullptr;
}

const Friendship* FriendList::find(const Place& place) const {
    auto found = by_id_.find(place.id);
    // A Place taken before push_back replaced the id still carries the old number, so it finds
    // nothing.
    return found != by_id_.end() && found->second.number == place.number ? &*found->second.at : nullptr;
}

std::uint64_t FriendList::number_of(Items::const_iterator at) const {
    return by_id_.find(at->id)->second.number;
}

bool operator==(const FriendList& a, const FriendList& b) {
    // Only the contents are compared. begin() is called, so each comparison counts as a walk.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const FriendList& a, const std::vector<Friendship>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace kestrune
