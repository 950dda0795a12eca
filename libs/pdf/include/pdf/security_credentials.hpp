#pragma once

#include "base/secure.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnosta::pdf {

struct SecurityHandler;

// What opening passes to the security handler: a password (UTF-8, absent
// when none was given), or the security of an earlier opening of the same
// document to reuse (its first file identifier and its handler).
struct SecurityCredentials {
  std::optional<base::SecureBytes> password;
  std::string reuse_file_id;
  std::shared_ptr<const SecurityHandler> reuse_handler;

  static SecurityCredentials none() { return {}; }
  static SecurityCredentials with_password(std::string_view utf8) {
    SecurityCredentials c;
    c.password.emplace(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()));
    return c;
  }
};

}  // namespace varnosta::pdf
