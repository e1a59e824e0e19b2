//===- Optional.h - Optional-value errors -----------------------*- C++ -*-===//
//
// The error raised when a value is taken from an empty optional of the
// quorvan::estd namespace.
//
// Thread-safety: an immutable value.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_ESTD_OPTIONAL_H
#define QUORVAN_ESTD_OPTIONAL_H

#include <exception>

namespace quorvan::estd {

class bad_optional_access : public std::exception {
public:
  bad_optional_access() noexcept = default;
  bad_optional_access(const bad_optional_access&) noexcept = default;
  bad_optional_access& operator=(const bad_optional_access&) noexcept = default;

  const char* what() const noexcept override { return "bad_optional_access"; }
};

} // namespace quorvan::estd

#endif // QUORVAN_ESTD_OPTIONAL_H
