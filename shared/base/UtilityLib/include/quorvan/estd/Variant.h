//===- Variant.h - Tagged union ---------------------------------*- C++ -*-===//
//
// A tagged union holding exactly one of its alternatives. The index is 0 to
// n - 1, or -1 (valueless) after reset() or after building or assigning an
// alternative threw. Assigning a different alternative destroys the held one
// first, then builds the new one in place; visitation dispatches through a
// table indexed by the alternative index. Touching an alternative that is not
// held throws bad_variant_access.
//
// Thread-safety: a plain value; one variant is used by one thread at a time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_ESTD_VARIANT_H
#define QUORVAN_ESTD_VARIANT_H

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quorvan::estd {

// Thrown by get and visit when the alternative asked for is not held, which includes a valueless
// variant.
class bad_variant_access : public std::exception {
public:
  const char* what() const noexcept override { return "Bad variant access"; }
};

template <class... Ts> class variant;

namespace detail {

template <std::size_t I, class... Ts> using nth_type = std::tuple_element_t<I, std::tuple<Ts...>>;

// Counts how often T occurs in Ts with a fold. The by-type functions require exactly 1, so that a
// type names a single index.
template <class T, class... Ts>
inline constexpr std::size_t count_of = (std::size_t{0} + ... + (std::is_same_v<T, Ts> ? 1 : 0));

// Returns the position of the first Ts equal to T. The loop has no bound, so T must be in Ts, and
// every caller ensures this through the count_of == 1 constraint.
template <class T, class... Ts> constexpr std::size_t index_of() {
  constexpr bool matches[] = {std::is_same_v<T, Ts>...};
  std::size_t i = 0;
  while (!matches[i])
    ++i;
  return i;
}

// Calls f(std::integral_constant<size_t, I>{}) for I == index through a
// table of one function per alternative.
template <class F, std::size_t... Is>
decltype(auto) dispatch(std::size_t index, F&& f, std::index_sequence<Is...>) {
  using R = decltype(f(std::integral_constant<std::size_t, 0>{}));
  using Entry = R (*)(F&);
  // One function pointer per index, built once for each F and pack. Every entry returns R, the
  // result for index 0, so every other alternative's result must convert to it.
  static constexpr Entry table[] = {
      [](F& g) -> R { return g(std::integral_constant<std::size_t, Is>{}); }...};
  // The index must be below the number of alternatives. Callers test valueless_by_exception first,
  // because -1 cast to size_t lies far outside the table.
  return table[index](f);
}

// An alternative takes part in converting construction only when the value
// converts to it without narrowing, and bool only takes bool: a string
// literal must not become `true`.
template <class T> struct single_element { T element[1]; };

// Aggregate initialisation of a one-element array is list-initialisation, which rejects narrowing.
// For example, an int argument is not a constant here, so it does not reach std::uint64_t.
template <class T, class U>
concept converts_without_narrowing = requires(U&& u) {
  single_element<T>{{std::forward<U>(u)}};
};

template <class T, class U>
concept accepts = converts_without_narrowing<T, U> &&
    (!std::is_same_v<std::remove_cv_t<T>, bool> || std::is_same_v<std::remove_cvref_t<U>, bool>);

// One call operator for alternative I, taking T by value. The requires clause drops it when T does
// not accept U. It is only declared, because it is used only inside decltype.
template <class U, std::size_t I, class T> struct candidate {
  std::integral_constant<std::size_t, I> operator()(T) const requires accepts<T, U>;
};

template <class U, class Seq, class... Ts> struct candidates;
// Inherits every candidate and pulls their operators into one overload set, so one call resolves
// as ordinary overloads would.
template <class U, std::size_t... Is, class... Ts>
struct candidates<U, std::index_sequence<Is...>, Ts...> : candidate<U, Is, Ts>... {
  using candidate<U, Is, Ts>::operator()...;
};

// The index of the alternative that overload resolution picks for U.
template <class U, class... Ts>
using selected_index =
    decltype(candidates<U, std::index_sequence_for<Ts...>, Ts...>{}(std::declval<U>()));

// Holds only when exactly one best candidate exists. With no viable candidate, or a tie (an int
// for variant<long, long long>), selected_index is ill-formed and the converting constructor and
// assignment drop out.
template <class U, class... Ts>
concept selects_one = requires {
  typename selected_index<U, Ts...>;
};

} // namespace detail

// Keeps the alternative in raw storage_ and records which one is live in index_. Every build goes
// through construct and every destroy through reset, so index_ names the live object or is -1.
template <class... Ts> class variant {
  static_assert(sizeof...(Ts) > 0, "a variant needs an alternative");
  static_assert((std::is_object_v<Ts> && ...) && (!std::is_array_v<Ts> && ...),
                "alternatives must be complete object types, not arrays");

  template <std::size_t I> using alt = detail::nth_type<I, Ts...>;
  using indexes = std::index_sequence_for<Ts...>;

public:
  // Value-initialises the first alternative, so a bool first alternative gives false. It is
  // offered only when that alternative is default constructible.
  variant() noexcept(std::is_nothrow_default_constructible_v<alt<0>>) requires
      std::is_default_constructible_v<alt<0>> {
    construct<0>();
  }

  // index_ starts at -1, so copying a valueless variant leaves the copy valueless. Otherwise
  // with_index turns the runtime index into a constant, and the same alternative is
  // copy-constructed.
  variant(const variant& other) requires(std::is_copy_constructible_v<Ts>&&...) {
    if (!other.valueless_by_exception())
      other.with_index(
          [&](auto i) { construct<decltype(i)::value>(other.template raw<decltype(i)::value>()); });
  }

  // The source keeps its index and now holds a moved-from alternative. This constructor is
  // noexcept when every alternative moves without throwing.
  variant(variant&& other) noexcept((std::is_nothrow_move_constructible_v<Ts> &&
                                     ...)) requires(std::is_move_constructible_v<Ts>&&...) {
    if (!other.valueless_by_exception())
      other.with_index([&](auto i) {
        construct<decltype(i)::value>(std::move(other.template raw<decltype(i)::value>()));
      });
  }

  // Chooses the alternative by overload resolution over the candidates, and excludes variant
  // itself so copies and moves use the constructors above. For example, Config(7) selects int,
  // index 2, because int to std::uint64_t narrows and bool only takes bool.
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, variant> && detail::selects_one<U, Ts...>)
      variant(U&& value)
  noexcept(std::is_nothrow_constructible_v<alt<detail::selected_index<U, Ts...>::value>, U>) {
    construct<detail::selected_index<U, Ts...>::value>(std::forward<U>(value));
  }

  template <class T, class... Args>
  requires(detail::count_of<T, Ts...> == 1) explicit variant(std::in_place_type_t<T>,
                                                             Args&&... args) {
    construct<detail::index_of<T, Ts...>()>(std::forward<Args>(args)...);
  }

  // The by-index form is needed when a type appears twice in Ts, since the by-type form then does
  // not exist.
  template <std::size_t I, class... Args>
  requires(I < sizeof...(Ts)) explicit variant(std::in_place_index_t<I>, Args&&... args) {
    construct<I>(std::forward<Args>(args)...);
  }

  ~variant() { reset(); }

  variant& operator=(const variant& other) requires((std::is_copy_constructible_v<Ts> &&
                                                     std::is_copy_assignable_v<Ts>)&&...) {
    // Without this check, the same-index path would assign the held object to itself.
    if (this == &other)
      return *this;
    // A valueless source makes this variant valueless as well.
    if (other.valueless_by_exception()) {
      reset();
      return *this;
    }
    // With the same index the value is assigned in place. A different index destroys the held
    // value and then copy-constructs, leaving this variant valueless if the copy throws.
    other.with_index(
        [&](auto i) { assign<decltype(i)::value>(other.template raw<decltype(i)::value>()); });
    return *this;
  }

  variant& operator=(variant&& other) noexcept(((
      std::is_nothrow_move_constructible_v<Ts> &&
      std::is_nothrow_move_assignable_v<Ts>)&&...)) requires((std::is_move_constructible_v<Ts> &&
                                                              std::is_move_assignable_v<Ts>)&&...) {
    if (this == &other)
      return *this;
    if (other.valueless_by_exception()) {
      reset();
      return *this;
    }
    // The source keeps its index and holds a moved-from value.
    other.with_index([&](auto i) {
      assign<decltype(i)::value>(std::move(other.template raw<decltype(i)::value>()));
    });
    return *this;
  }

  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, variant> &&
           detail::selects_one<U, Ts...>) variant&
  operator=(U&& value) {
    // The alternative is chosen as in the converting constructor, and assigned in place when it is
    // already held.
    assign<detail::selected_index<U, Ts...>::value>(std::forward<U>(value));
    return *this;
  }

  template <class T, class... Args>
  requires(detail::count_of<T, Ts...> == 1) T& emplace(Args&&... args) {
    return emplace<detail::index_of<T, Ts...>()>(std::forward<Args>(args)...);
  }

  template <std::size_t I, class... Args>
  requires(I < sizeof...(Ts)) alt<I>
  &emplace(Args&&... args) {
    // The held alternative is destroyed first even when it is I, so a throwing build leaves the
    // variant valueless.
    reset();
    construct<I>(std::forward<Args>(args)...);
    return raw<I>();
  }

  /// The alternative index, or -1 when valueless.
  int index() const noexcept { return index_; }
  bool valueless_by_exception() const noexcept { return index_ < 0; }

  /// Destroys the held alternative and leaves the variant valueless.
  void reset() noexcept {
    // There is nothing to destroy, so a second reset does nothing.
    if (valueless_by_exception())
      return;
    with_index([this](auto i) {
      using T = alt<decltype(i)::value>;
      // This runs only the destructor, and the bytes stay, so index_ must be cleared afterwards.
      this->template raw<decltype(i)::value>().~T();
    });
    index_ = -1;
  }

  // Unchecked access to alternative I; the free functions check first.
  template <std::size_t I> alt<I>& raw() noexcept {
    return *std::launder(reinterpret_cast<alt<I>*>(storage_));
  }
  template <std::size_t I> const alt<I>& raw() const noexcept {
    return *std::launder(reinterpret_cast<const alt<I>*>(storage_));
  }

  // Calls f with std::integral_constant<size_t, index()>, which makes the held index a
  // compile-time value for raw<I>. The variant must not be valueless.
  template <class F> decltype(auto) with_index(F&& f) const {
    return detail::dispatch(static_cast<std::size_t>(index_), f, indexes{});
  }

private:
  template <std::size_t I, class... Args> void construct(Args&&... args) {
    ::new (static_cast<void*>(storage_)) alt<I>(std::forward<Args>(args)...);
    // The index is set only after the constructor returns. A throwing build leaves index_ at -1,
    // because every caller reaches here either before any build or after reset.
    index_ = static_cast<int>(I);
  }

  template <std::size_t I, class U> void assign(U&& value) {
    // With the same alternative held, this is plain assignment, with no destroy and no build.
    if (index_ == static_cast<int>(I)) {
      raw<I>() = std::forward<U>(value);
      return;
    }
    reset();
    construct<I>(std::forward<U>(value));
  }

  // Aligned for the strictest alternative and sized to the largest, so any alternative fits.
  alignas(Ts...) unsigned char storage_[std::max({sizeof(Ts)...})];
  // Stays -1 until a construct succeeds.
  int index_ = -1;
};

template <class T, class... Ts>
requires(detail::count_of<T, Ts...> == 1) bool holds_alternative(const variant<Ts...>& v) noexcept {
  // A valueless variant's -1 matches no index, so the answer is false.
  return v.index() == static_cast<int>(detail::index_of<T, Ts...>());
}

template <std::size_t I, class... Ts>
requires(I < sizeof...(Ts)) auto* get_if(variant<Ts...>* v) noexcept {
  return v && v->index() == static_cast<int>(I) ? &v->template raw<I>() : nullptr;
}

template <std::size_t I, class... Ts>
requires(I < sizeof...(Ts)) const auto* get_if(const variant<Ts...>* v) noexcept {
  return v && v->index() == static_cast<int>(I) ? &v->template raw<I>() : nullptr;
}

template <class T, class... Ts>
requires(detail::count_of<T, Ts...> == 1) T* get_if(variant<Ts...>* v) noexcept {
  return get_if<detail::index_of<T, Ts...>()>(v);
}

template <class T, class... Ts>
requires(detail::count_of<T, Ts...> == 1) const T* get_if(const variant<Ts...>* v) noexcept {
  return get_if<detail::index_of<T, Ts...>()>(v);
}

template <std::size_t I, class... Ts>
requires(I < sizeof...(Ts)) auto& get(variant<Ts...>& v) {
  // raw performs no check, so this is the guard. A valueless variant also throws here.
  if (v.index() != static_cast<int>(I))
    throw bad_variant_access();
  return v.template raw<I>();
}

template <std::size_t I, class... Ts>
requires(I < sizeof...(Ts)) const auto& get(const variant<Ts...>& v) {
  if (v.index() != static_cast<int>(I))
    throw bad_variant_access();
  return v.template raw<I>();
}

template <std::size_t I, class... Ts>
requires(I < sizeof...(Ts)) auto&& get(variant<Ts...>&& v) {
  // Inside this function v is an lvalue by name, so the lvalue get runs and its result is moved,
  // giving an rvalue reference into v.
  return std::move(get<I>(v));
}

template <class T, class... Ts>
requires(detail::count_of<T, Ts...> == 1) T& get(variant<Ts...>& v) {
  return get<detail::index_of<T, Ts...>()>(v);
}

template <class T, class... Ts>
requires(detail::count_of<T, Ts...> == 1) const T& get(const variant<Ts...>& v) {
  return get<detail::index_of<T, Ts...>()>(v);
}

template <class T, class... Ts>
requires(detail::count_of<T, Ts...> == 1) T && get(variant<Ts...>&& v) {
  return std::move(get<detail::index_of<T, Ts...>()>(v));
}

/// Calls \p f with the held alternative; every alternative must give the
/// same result type. Throws bad_variant_access when \p v is valueless.
template <class F, class... Ts> decltype(auto) visit(F&& f, variant<Ts...>& v) {
  // The check must come before with_index, whose table has no entry for -1.
  if (v.valueless_by_exception())
    throw bad_variant_access();
  return v.with_index([&](auto i) -> decltype(auto) {
    // f is forwarded only once, for the one alternative held.
    return std::invoke(std::forward<F>(f), v.template raw<decltype(i)::value>());
  });
}

template <class F, class... Ts> decltype(auto) visit(F&& f, const variant<Ts...>& v) {
  if (v.valueless_by_exception())
    throw bad_variant_access();
  return v.with_index([&](auto i) -> decltype(auto) {
    return std::invoke(std::forward<F>(f), v.template raw<decltype(i)::value>());
  });
}

template <class F, class... Ts> decltype(auto) visit(F&& f, variant<Ts...>&& v) {
  if (v.valueless_by_exception())
    throw bad_variant_access();
  return v.with_index([&](auto i) -> decltype(auto) {
    // The alternative is moved, so f may take it by rvalue reference.
    return std::invoke(std::forward<F>(f), std::move(v.template raw<decltype(i)::value>()));
  });
}

} // namespace quorvan::estd

#endif // QUORVAN_ESTD_VARIANT_H
