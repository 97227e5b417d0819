// visit_message: calls a function with the message as its own type, through
// one table of 146 entries. Include it only where every message is handled
// (the dispatcher): each visit instantiates the function for every message.
#pragma once

#include <array>
#include <tuple>
#include <utility>

#include "ui/app/messages.hpp"

namespace kestrune {

namespace detail {

template <class F, class... M>
decltype(auto) visit_in(MessageList<M...>, F& f, AppMessage& message) {
    using R = decltype(f(std::declval<std::tuple_element_t<0, std::tuple<M...>>&>()));
    static constexpr std::array<R (*)(F&, void*), sizeof...(M)> table{
        +[](F& fn, void* m) -> R { return fn(*static_cast<M*>(m)); }...};
    return table[message.index()](f, message.alternative());
}

}  // namespace detail

template <class F>
decltype(auto) visit_message(F&& f, AppMessage& message) {
    return detail::visit_in(MessageTypes{}, f, message);
}

template <class F>
decltype(auto) visit_message(F&& f, const AppMessage& message) {
    auto as_const = [&f](auto& m) -> decltype(auto) { return f(std::as_const(m)); };
    return detail::visit_in(MessageTypes{}, as_const, const_cast<AppMessage&>(message));
}

}  // namespace kestrune
