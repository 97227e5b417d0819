// Changes of a record, in the order they were made, each with a version no
// other record of the process ever had: whoever works something out from a
// large record (the order of thousands of friends, the heights of a list's
// items) follows what changed since it last looked, instead of reading the
// whole record again each time.
//
// A journal keeps its newest JOURNAL_KEPT changes: a reader further behind,
// or one that followed another record (a copy goes its own way, with a
// version of its own), is told so and reads the whole record again.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <utility>

namespace kestrune {

// A version never given before in this process.
inline std::uint64_t next_state_version() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

inline constexpr std::size_t JOURNAL_KEPT = 4096;

template <class Change>
class ChangeJournal {
  public:
    ChangeJournal() = default;
    ChangeJournal(const ChangeJournal&) {}
    ChangeJournal& operator=(const ChangeJournal& other) {
        if (this != &other)
            restart();
        return *this;
    }
    // The record moves on with its changes; what is left starts anew.
    ChangeJournal(ChangeJournal&& other) noexcept : base_(other.base_), entries_(std::move(other.entries_)) {
        other.restart();
    }
    ChangeJournal& operator=(ChangeJournal&& other) noexcept {
        if (this != &other) {
            base_ = other.base_;
            entries_ = std::move(other.entries_);
            other.restart();
        }
        return *this;
    }

    // The record as it is now.
    std::uint64_t version() const { return entries_.empty() ? base_ : entries_.back().version; }

    void note(Change change) {
        if (entries_.size() >= JOURNAL_KEPT) {
            // Half at a time: a change costs the same however long the record lives.
            const auto drop = static_cast<std::ptrdiff_t>(JOURNAL_KEPT / 2);
            base_ = entries_[static_cast<std::size_t>(drop) - 1].version;
            entries_.erase(entries_.begin(), entries_.begin() + drop);
        }
        entries_.push_back(Entry{next_state_version(), std::move(change)});
    }

    // Anything may have changed: readers of an earlier version read the
    // whole record again.
    void restart() {
        entries_.clear();
        base_ = next_state_version();
    }

    // Whether the changes after `version` are all here.
    bool reaches(std::uint64_t version) const { return version == base_ || kept(version) != entries_.end(); }

    // Hands each change after `version` to `each`, oldest first; false, and
    // none, when they are not all here.
    template <class F>
    bool since(std::uint64_t version, F&& each) const {
        auto from = entries_.begin();
        if (version != base_) {
            from = kept(version);
            if (from == entries_.end())
                return false;
            ++from;
        }
        for (; from != entries_.end(); ++from)
            each(std::as_const(from->change));
        return true;
    }

    // How many changes came after `version`, when they are all here.
    std::size_t count_since(std::uint64_t version) const {
        if (version == base_)
            return entries_.size();
        auto at = kept(version);
        return at == entries_.end() ? entries_.size() : static_cast<std::size_t>(entries_.end() - at - 1);
    }

  private:
    struct Entry {
        std::uint64_t version;
        Change change;
    };

    typename std::deque<Entry>::const_iterator kept(std::uint64_t version) const {
        auto at = std::lower_bound(entries_.begin(), entries_.end(), version,
                                   [](const Entry& e, std::uint64_t v) { return e.version < v; });
        return at != entries_.end() && at->version == version ? at : entries_.end();
    }

    // The version before the first change kept.
    std::uint64_t base_ = next_state_version();
    std::deque<Entry> entries_;
};

}  // namespace kestrune
