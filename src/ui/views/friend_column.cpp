// Index:
//   helpers        other_party, shown_online, the order of friends
//   following      follow, reading the state whole, entries in and out
//   headings       the headings and lines of each section
//   reading        size, item, id
#include "ui/views/friend_column.hpp"

#include <algorithm>

#include "strings/unicode_case.hpp"
#include "ui/views/pages.hpp"

namespace kestrune::views {

// ---------------------------------------------------------------------------
// helpers

const std::string& other_party(const Friendship& f, std::string_view my_uuid) {
    return f.user1Uuid == my_uuid ? f.user2Uuid : f.user1Uuid;
}

namespace {

// The same player: the same uuid once the dashes are gone.
bool same_player(std::string_view a, std::string_view b) {
    // Each index skips dashes on its own, and the strings match only if both run out together. For
    // example, "a-b" and "ab" give 'a'=='a', then 'b'=='b' after the dash is skipped, then both
    // end, so the result is true. The comparison is case-sensitive.
    std::size_t i = 0, j = 0;
    for (;; ++i, ++j) {
        while (i < a.size() && a[i] == '-')
            ++i;
        while (j < b.size() && b[j] == '-')
            ++j;
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i] != b[j])
            return false;
    }
}

// Which text stands for an empty friend list.
std::string_view no_friends_state(const LauncherApp& app) {
    // An unreachable link takes precedence over an unreadable list. The key chosen also feeds the
    // id of the NoFriends line.
    if (app.social_link.unreachable)
        return "unreachable";
    return app.social_link.friend_list_unreadable ? "unreadable" : "none";
}

}  // namespace

bool shown_online(const std::unordered_set<std::string>& online_uuids, const std::string& uuid) {
    // The uuid is looked up as spelt, then with its dashes removed, so a presence set keyed either
    // way shows the row online.
    return online_uuids.count(uuid) > 0 || online_uuids.count(without_dashes(uuid)) > 0;
}

// Online first; then the lower-cased names byte by byte; then the order of
// the list, as a stable sort of it would leave them.
bool FriendColumn::FriendOrder::operator()(const FriendKey& a, const FriendKey& b) const {
    // Offline is false for online players, so online friends sort first.
    if (a.offline != b.offline)
        return !a.offline;
    if (const int names = a.lower->compare(*b.lower); names != 0)
        return names < 0;
    // Numbers are unique per entry, so no two keys compare equal.
    return a.number < b.number;
}

// The journal is shared so that the page's list can hold it through edits() while the column keeps
// noting into it.
FriendColumn::FriendColumn() : edits_(std::make_shared<ui::kit::ListJournal>()) {}

// ---------------------------------------------------------------------------
// following

void FriendColumn::follow(const LauncherApp& app) {
    // The cursor holds tree iterators that the adds and removes below can invalidate, so it is
    // dropped before anything moves.
    forget_cursor();
    const std::string_view me = app.current_account ? std::string_view(app.current_account->uuid) : "";
    // Following needs an earlier follow under the same account and language, with every journal
    // still reaching the version read last time; if any one fails, the column is rebuilt from
    // scratch.
    const bool followable =
        followed_ && me == my_uuid_ && app.settings.language == language_ &&
        app.friendships.changes().reaches(list_version_) && app.player_names.changes().reaches(names_version_) &&
        app.online_uuids.changes().reaches(online_version_) && app.unread_counts.changes().reaches(unread_version_);
    if (!followable) {
        // Nothing of it is noted: the list on the page asks for every id.
        reading_whole_ = true;
        read_whole(app);
        lay_headers(app);
        reading_whole_ = false;
        edits_->restart();
    } else {
        // Changes are replayed in order by number. An added friendship that find() no longer
        // returns is skipped, and the removal that follows it finds no entry and returns early.
        app.friendships.changes().since(list_version_, [&](const FriendList::Change& change) {
            ++steps_;
            if (!change.added) {
                remove(change.place.number);
            } else if (const Friendship* added = app.friendships.find(change.place)) {
                // One removed since is passed over: its removal comes later.
                add(app, *added, change.place.number);
            }
        });
        // A name or an unread count names the player as the row spells
        // them; presence may spell them otherwise.
        auto exactly = [&](const std::string& uuid) {
            ++steps_;
            refresh(app, uuid, true);
        };
        app.player_names.changes().since(names_version_, exactly);
        app.unread_counts.changes().since(unread_version_, exactly);
        app.online_uuids.changes().since(online_version_, [&](const std::string& uuid) {
            ++steps_;
            refresh(app, uuid, false);
        });
        // Headings come last because their positions, their presence and the empty-list line all
        // depend on the body sizes just changed.
        lay_headers(app);
    }
    // The versions are recorded only after every change is read, so the next call starts where
    // this one ended.
    list_version_ = app.friendships.changes().version();
    names_version_ = app.player_names.changes().version();
    online_version_ = app.online_uuids.changes().version();
    unread_version_ = app.unread_counts.changes().version();
}

void FriendColumn::read_whole(const LauncherApp& app) {
    entries_.clear();
    for (auto& tree : requests_)
        tree.clear();
    friends_.clear();
    players_.clear();
    for (auto& headers : headers_)
        headers.clear();
    // my_uuid_ and language_ are set before any add, since add() sorts by my_uuid_ and id_of()
    // mixes in language_.
    followed_ = true;
    my_uuid_ = app.current_account ? app.current_account->uuid : std::string();
    language_ = app.settings.language;
    const FriendList& list = app.friendships;
    entries_.reserve(list.size());
    players_.reserve(list.size());
    for (auto at = list.begin(); at != list.end(); ++at) {
        ++steps_;
        // The number is the one the list's change journal later names this friendship by, so a
        // later removal finds this entry.
        add(app, *at, list.place(at).number);
    }
}

void FriendColumn::add(const LauncherApp& app, const Friendship& friendship, std::uint64_t number) {
    Entry entry;
    // An ACCEPTED friendship shows the other player. For PENDING, if user1 is the user the request
    // is outgoing and shows user2; otherwise it is incoming and shows user1.
    if (friendship.status == "ACCEPTED") {
        entry.section = FRIENDS;
        entry.uuid = other_party(friendship, my_uuid_);
    } else if (friendship.status == "PENDING") {
        const bool mine = friendship.user1Uuid == my_uuid_;
        entry.section = mine ? OUTGOING : INCOMING;
        entry.uuid = mine ? friendship.user2Uuid : friendship.user1Uuid;
    } else {
        return;  // a status the page does not show
    }
    entry.number = number;
    entry.friendship_id = friendship.id;
    // emplace never replaces, so a number already present leaves the first entry and returns
    // before the chain or the trees are touched.
    auto [at, added] = entries_.emplace(number, std::move(entry));
    if (!added)
        return;
    Entry& kept = at->second;
    // The first of the player's entries.
    std::uint64_t& first = players_[without_dashes(kept.uuid)];
    kept.next = first;
    if (first)
        entries_.at(first).previous = number;
    first = number;
    // key() must run before insert(), because the friend tree orders by the online and lower
    // fields it fills. The FriendKey points at kept.lower, and an unordered_map node keeps its
    // address across rehashes until it is erased.
    key(app, kept);
    insert(kept);
}

void FriendColumn::remove(std::uint64_t number) {
    auto at = entries_.find(number);
    if (at == entries_.end())
        return;
    const Entry& entry = at->second;
    // The entry leaves its tree first, while its key and position are still what the tree holds.
    // Then it is unlinked from its chain: a previous entry is bypassed, a head passes to its next
    // entry, and a lone entry removes the player.
    erase(entry);
    if (entry.previous) {
        entries_.at(entry.previous).next = entry.next;
    } else {
        auto first = players_.find(without_dashes(entry.uuid));
        if (entry.next)
            first->second = entry.next;
        else
            players_.erase(first);
    }
    if (entry.next)
        entries_.at(entry.next).previous = entry.previous;
    entries_.erase(at);
}

void FriendColumn::refresh(const LauncherApp& app, const std::string& uuid, bool exactly) {
    auto first = players_.find(without_dashes(uuid));
    if (first == players_.end())
        return;
    for (std::uint64_t number = first->second; number;) {
        Entry& entry = entries_.at(number);
        number = entry.next;
        if (exactly ? entry.uuid == uuid : same_player(entry.uuid, uuid))
            refresh_entry(app, entry);
    }
}

// The entry's name, presence and count read again: moved when its place in
// the order changed, noted as changed when only what it shows did.
void FriendColumn::refresh_entry(const LauncherApp& app, Entry& entry) {
    ++steps_;
    // The new key is worked out on a copy. If the online state or name changed, the entry is
    // erased under its old key, updated, then inserted again, which notes an Erase and an Insert.
    // If only the id changed, a Change is noted in place.
    Entry now = entry;
    key(app, now);
    if (now.online != entry.online || now.lower != entry.lower) {
        erase(entry);
        entry.online = now.online;
        entry.lower = std::move(now.lower);
        entry.id = now.id;
        insert(entry);
    } else if (now.id != entry.id) {
        entry.id = now.id;
        note(ui::kit::ListEdit::Kind::Change, position(entry));
    }
}

// Requests keep online false and lower empty, since only friends are ordered by them.
void FriendColumn::key(const LauncherApp& app, Entry& entry) const {
    if (entry.section == FRIENDS) {
        entry.online = shown_online(app.online_uuids, entry.uuid);
        auto name = app.player_names.find(entry.uuid);
        entry.lower = unicode_lower(name != app.player_names.end() ? name->second : entry.uuid);
    }
    entry.id = id_of(app, entry);
}

// What decides the row's height: the player, the name shown, and a
// friend's unread count when the badge shows.
std::uint64_t FriendColumn::id_of(const LauncherApp& app, const Entry& entry) const {
    // The id mixes kind, language, uuid and display name. Friends add the unread count only when
    // it is above zero, so a count of zero and a missing count give the same id.
    const Kind kind = entry.section == FRIENDS    ? Kind::Friend
                      : entry.section == OUTGOING ? Kind::Outgoing
                                                  : Kind::Incoming;
    std::uint64_t id = mix_item_id(static_cast<std::uint64_t>(kind), language_);
    id = mix_item_id(mix_item_id(id, entry.uuid), display_name_for(app, entry.uuid));
    if (kind != Kind::Friend)
        return id;
    auto unread = app.unread_counts.find(entry.uuid);
    return unread != app.unread_counts.end() && unread->second > 0 ? mix_item_id(id, std::to_string(unread->second))
                                                                   : id;
}

void FriendColumn::insert(const Entry& entry) {
    ++steps_;
    // requests_ holds two trees indexed by section, INCOMING being 0 and OUTGOING 1; FRIENDS goes
    // to friends_ instead.
    if (entry.section == FRIENDS)
        friends_.insert(FriendKey{!entry.online, &entry.lower, entry.number});
    else
        requests_[entry.section].insert(entry.number);
    // Insert is noted after the item joins its tree, so the position counts its own rank; erase()
    // notes before removal, so the position is the one it left.
    note(ui::kit::ListEdit::Kind::Insert, position(entry));
}

void FriendColumn::erase(const Entry& entry) {
    ++steps_;
    note(ui::kit::ListEdit::Kind::Erase, position(entry));
    if (entry.section == FRIENDS)
        friends_.erase(FriendKey{!entry.online, &entry.lower, entry.number});
    else
        requests_[entry.section].erase(entry.number);
}

void FriendColumn::note(ui::kit::ListEdit::Kind kind, std::size_t at) {
    if (!reading_whole_)
        edits_->note({kind, at});
}

std::size_t FriendColumn::position(const Entry& entry) const {
    const std::size_t rank = entry.section == FRIENDS
                                 ? friends_.order_of_key(FriendKey{!entry.online, &entry.lower, entry.number})
                                 : requests_[entry.section].order_of_key(entry.number);
    // For example, incoming with 1 heading and 3 entries, then an outgoing entry of rank 2 under 1
    // heading, gives 4 + 1 + 2 = 7.
    return start(entry.section) + headers_[entry.section].size() + rank;
}

std::size_t FriendColumn::body_size(Section section) const {
    return section == FRIENDS ? friends_.size() : requests_[section].size();
}

std::size_t FriendColumn::start(Section section) const {
    std::size_t at = 0;
    // Sections are laid out in enum order: incoming, outgoing, friends.
    for (std::size_t s = 0; s < section; ++s)
        at += headers_[s].size() + body_size(static_cast<Section>(s));
    return at;
}

// ---------------------------------------------------------------------------
// headings

std::vector<FriendColumn::Header> FriendColumn::headers_for(const LauncherApp& app, Section section) const {
    // Header ids mix kind, language, key and, for not-kept lines, the count, so a new language or
    // count marks the line changed.
    const std::uint64_t base_heading = mix_item_id(static_cast<std::uint64_t>(Kind::Heading), language_);
    const std::uint64_t base_not_kept = mix_item_id(static_cast<std::uint64_t>(Kind::NotKept), language_);
    auto heading = [&](std::string_view key) { return Header{Kind::Heading, key, 0, mix_item_id(base_heading, key)}; };
    auto not_kept = [&](std::string_view key, std::uint64_t went) {
        return Header{Kind::NotKept, key, went, mix_item_id(mix_item_id(base_not_kept, key), std::to_string(went))};
    };
    const PlayerBook& book = app.players;
    std::vector<Header> headers;
    // A request section with no entries shows no heading and no not-kept line; the friends section
    // always has its heading.
    if (section != FRIENDS) {
        if (body_size(section) == 0)
            return headers;
        const bool out = section == OUTGOING;
        headers.push_back(heading(out ? "outgoing_requests" : "incoming_requests"));
        if (const std::uint64_t went = out ? book.outgoing_requests_not_kept : book.incoming_requests_not_kept)
            headers.push_back(not_kept("requests_not_kept", went));
        return headers;
    }
    headers.push_back(heading("friends"));
    if (const std::uint64_t went = book.friends_not_kept)
        headers.push_back(not_kept("friends_not_kept", went));
    // Not shown, but not passed over in silence either.
    if (const std::uint64_t went = book.others_not_kept)
        headers.push_back(not_kept("other_friendships_not_kept", went));
    // The empty-list line appears only when no friend entries exist. Its key is the state, so a
    // move from unreachable to none changes its id.
    if (friends_.empty()) {
        const std::string_view state = no_friends_state(app);
        headers.push_back(
            Header{Kind::NoFriends, state, 0,
                   mix_item_id(mix_item_id(static_cast<std::uint64_t>(Kind::NoFriends), language_), state)});
    }
    return headers;
}

// Each section's headings and lines as the state has them now, the items
// that differ noted.
void FriendColumn::lay_headers(const LauncherApp& app) {
    using Edit = ui::kit::ListEdit;
    for (std::size_t s = 0; s < SECTIONS; ++s) {
        const Section section = static_cast<Section>(s);
        std::vector<Header> now = headers_for(app, section);
        std::vector<Header>& was = headers_[s];
        // start() uses this section's old header count, but earlier sections were already relaid,
        // so each noted position matches the list as edited so far.
        const std::size_t at = start(section);
        steps_ += std::max(now.size(), was.size());
        for (std::size_t i = 0; i < std::min(now.size(), was.size()); ++i)
            if (now[i].id != was[i].id)
                note(Edit::Kind::Change, at + i);
        for (std::size_t i = was.size(); i < now.size(); ++i)
            note(Edit::Kind::Insert, at + i);
        // Surplus old headers are erased from the last down, so each earlier index stays valid.
        // For example, 3 before and 1 now erases at+2 and then at+1.
        for (std::size_t i = was.size(); i > now.size(); --i)
            note(Edit::Kind::Erase, at + i - 1);
        was = std::move(now);
    }
}

// ---------------------------------------------------------------------------
// reading

std::size_t FriendColumn::size() const {
    // Friends is the last section, so the size is its start plus its headings and body.
    return start(FRIENDS) + headers_[FRIENDS].size() + friends_.size();
}

FriendColumn::Place FriendColumn::place(std::size_t i) const {
    for (std::size_t s = 0; s < SECTIONS; ++s) {
        const Section section = static_cast<Section>(s);
        if (i < headers_[s].size())
            return {section, true, i};
        i -= headers_[s].size();
        if (i < body_size(section))
            return {section, false, i};
        i -= body_size(section);
    }
    // An index past every section maps to the rank just past the friend tree.
    return {FRIENDS, false, friends_.size()};  // past the end
}

void FriendColumn::forget_cursor() const {
    cursor_.valid = false;
}

const FriendColumn::Entry& FriendColumn::entry_at(Section section, std::size_t rank) const {
    Cursor& c = cursor_;
    // Reading the rank right after the cursor's, in the same section, steps the iterator along;
    // any other read calls find_by_order at logarithmic cost. The cursor is mutable because these
    // reads are const.
    const bool next = c.valid && c.section == section && c.rank + 1 == rank;
    std::uint64_t number;
    if (section == FRIENDS) {
        c.friend_at = next ? std::next(c.friend_at) : friends_.find_by_order(rank);
        number = c.friend_at->number;
    } else {
        c.request = next ? std::next(c.request) : requests_[section].find_by_order(rank);
        number = *c.request;
    }
    c.valid = true;
    c.section = section;
    c.rank = rank;
    return entries_.at(number);
}

FriendColumn::Item FriendColumn::item(std::size_t i) const {
    const Place p = place(i);
    if (p.header) {
        const Header& h = headers_[p.section][p.rank];
        return Item{h.kind, h.text_key, h.not_kept, nullptr, nullptr};
    }
    const Entry& entry = entry_at(p.section, p.rank);
    const Kind kind = p.section == FRIENDS ? Kind::Friend : p.section == OUTGOING ? Kind::Outgoing : Kind::Incoming;
    // The pointers lead into the entry's own strings and hold until a follow() removes the entry
    // or reads the state whole.
    return Item{kind, {}, 0, &entry.friendship_id, &entry.uuid};
}

std::uint64_t FriendColumn::id(std::size_t i) const {
    const Place p = place(i);
    if (p.header)
        return headers_[p.section][p.rank].id;
    return entry_at(p.section, p.rank).id;
}

}  // namespace kestrune::views
