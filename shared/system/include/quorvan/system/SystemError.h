// The system's own English description of an error number (errno), in the
// place of the Windows message table.
//
// Thread-safety: no state; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace quorvan::system {

// "Input/output error" for EIO; empty when the number has no description.
std::string SystemErrorDescription(std::uint32_t code);

} // namespace quorvan::system
