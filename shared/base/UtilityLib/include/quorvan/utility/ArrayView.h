//===- ArrayView.h - Non-owning view of elements ----------------*- C++ -*-===//
//
// A pointer and a length over elements that somebody else owns. An empty view
// has no pointer and length 0.
//
// Thread-safety: a plain value; the elements are as safe as their owner makes
// them.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_UTILITY_ARRAY_VIEW_H
#define QUORVAN_UTILITY_ARRAY_VIEW_H

#include <span>

namespace quorvan::utility {

template <class T> using array_view = std::span<T>;

} // namespace quorvan::utility

#endif // QUORVAN_UTILITY_ARRAY_VIEW_H
