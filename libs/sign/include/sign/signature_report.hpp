#pragma once

#include <cstdint>
#include <string>

namespace varnosta::sign {

// The validation result of one signature.
struct SignatureReport {
  std::string field_name;
  // The revision the signature covers (at least 1).
  std::uint64_t revision = 1;
  // 0 valid, 1 validity unknown, 2 invalid.
  std::uint8_t status = 1;
  // Together these say that the signature wants a drawn validity mark.
  bool mark_requested = false;
  bool mark_allowed = false;
  // Its mark is in the display copy.
  bool drawn = false;

  friend bool operator==(const SignatureReport&, const SignatureReport&) = default;
};

// One of the document's validation settings (trust list, revocation
// checking).
struct ValidationSettings {
  bool check_revocation = false;
  friend bool operator==(const ValidationSettings&, const ValidationSettings&) = default;
};

}  // namespace varnosta::sign
