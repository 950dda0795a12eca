#pragma once

#include "sign/sign_error.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace varnosta::sign {

// A malformed-data error of the CMS readers: "CMS: " and the structure.
inline std::unexpected<SignError> cms_error(std::string_view message) {
  return std::unexpected(SignError::malformed("CMS: " + std::string(message)));
}

}  // namespace varnosta::sign
