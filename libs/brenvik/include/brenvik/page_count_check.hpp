#pragma once

#include "pdf/object.hpp"
#include "brenvik/open_error.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

// Reading written bytes back to check their page count.
//
// The simple form over the object layer's parser; the render side's own
// parser replaces it.
namespace brenvik {

// Nothing when the bytes open (with the password) and hold `expected`
// pages; otherwise the refusal: "the edit changed the page count from {}
// to {}", "no readable page tree or cross-reference data was found", "the
// parser crashed: {}" (all NotReadable), PasswordRequired, WrongPassword
// (only when a password was given), or Unsupported ("encryption not
// supported: {}").
std::optional<OpenError> check_page_count_after_edit(const varnosta::pdf::SharedBuffer& bytes,
                                                     const std::optional<std::string_view>& password,
                                                     std::uint64_t expected);

}  // namespace brenvik
