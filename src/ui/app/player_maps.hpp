// The maps keyed by players that the window reads on every frame (names,
// presence, unread counts): each change notes the player it touched, so
// that a page of thousands of friends follows what changed instead of
// reading the maps whole on every frame. Reading is as with the standard
// containers; every write goes through the members below.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/change_journal.hpp"

namespace kestrune {

// One player however their uuid is spelt: the uuid without its dashes, as
// the sets of players by uuid hold it.
inline std::string without_dashes(std::string_view uuid) {
    std::string bare(uuid);
    std::erase(bare, '-');
    return bare;
}

// What the two share: reading as with the standard container, and the
// players noted.
template <class Container>
class PlayerKeyed {
  public:
    using value_type = typename Container::value_type;
    using const_iterator = typename Container::const_iterator;
    using iterator = const_iterator;

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::size_t count(const std::string& uuid) const { return items_.count(uuid); }
    operator const Container&() const { return items_; }

    // The players whose entries changed, in order.
    const ChangeJournal<std::string>& changes() const { return changes_; }

    friend bool operator==(const PlayerKeyed& a, const Container& b) { return a.items_ == b; }

  protected:
    PlayerKeyed() = default;
    PlayerKeyed(std::initializer_list<value_type> items) : items_(items) {}

    Container items_;
    ChangeJournal<std::string> changes_;
};

template <class Value>
class PlayerMap : public PlayerKeyed<std::unordered_map<std::string, Value>> {
    using Base = PlayerKeyed<std::unordered_map<std::string, Value>>;
    using Base::changes_;
    using Base::items_;

  public:
    using typename Base::const_iterator;
    using typename Base::value_type;

    PlayerMap() = default;
    PlayerMap(std::initializer_list<value_type> items) : Base(items) { forget_lent(); }
    PlayerMap& operator=(std::initializer_list<value_type> items) {
        items_ = items;
        forget_lent();
        changes_.restart();
        return *this;
    }

    const_iterator find(const std::string& uuid) const { return items_.find(uuid); }
    const Value& at(const std::string& uuid) const { return items_.at(uuid); }

    // The value, made when missing, to be changed by the caller: noted as
    // changed.
    Value& operator[](const std::string& uuid) {
        changes_.note(uuid);
        auto [at, added] = items_.try_emplace(uuid);
        if constexpr (std::is_arithmetic_v<Value>)
            lent_.try_emplace(uuid, added ? Value{} : at->second);
        return at->second;
    }
    void insert_or_assign(const std::string& uuid, Value value) { (*this)[uuid] = std::move(value); }
    std::size_t erase(const std::string& uuid) {
        auto at = items_.find(uuid);
        if (at == items_.end())
            return 0;
        if constexpr (std::is_arithmetic_v<Value>) {
            settle(uuid);
            total_ -= at->second;
        }
        items_.erase(at);
        changes_.note(uuid);
        return 1;
    }
    void clear() {
        items_.clear();
        forget_lent();
        changes_.restart();
    }

    // The sum of the values, kept as they change: a value handed out by []
    // is counted when the sum is next asked for.
    Value total() const requires std::is_arithmetic_v<Value> {
        for (const auto& [uuid, before] : lent_) {
            auto at = items_.find(uuid);
            total_ += (at == items_.end() ? Value{} : at->second) - before;
        }
        lent_.clear();
        return total_;
    }

  private:
    // The lent value of `uuid` counted in the sum as it is now.
    void settle(const std::string& uuid) {
        if (auto lent = lent_.find(uuid); lent != lent_.end()) {
            total_ += items_.at(uuid) - lent->second;
            lent_.erase(lent);
        }
    }
    void forget_lent() {
        lent_.clear();
        total_ = Value{};
        if constexpr (std::is_arithmetic_v<Value>)
            for (const auto& [uuid, value] : items_)
                total_ += value;
    }

    // Values handed out by [] since the sum was last asked for, as they were
    // then (numbers only).
    mutable std::unordered_map<std::string, Value> lent_;
    mutable Value total_{};
};

class PlayerSet : public PlayerKeyed<std::unordered_set<std::string>> {
  public:
    PlayerSet() = default;
    PlayerSet(std::initializer_list<std::string> items) : PlayerKeyed(items) {}
    PlayerSet& operator=(std::initializer_list<std::string> items) {
        items_ = items;
        changes_.restart();
        return *this;
    }

    void insert(const std::string& uuid) {
        if (items_.insert(uuid).second)
            changes_.note(uuid);
    }
    std::size_t erase(const std::string& uuid) {
        if (!items_.erase(uuid))
            return 0;
        changes_.note(uuid);
        return 1;
    }
    void clear() {
        items_.clear();
        changes_.restart();
    }
};

}  // namespace kestrune
