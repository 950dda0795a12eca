#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// ICC profiles as PDF/A takes them: the header and tag table read and
// checked, and the profile opened by the colour management library, so that
// a profile is called valid only when a colour conversion can be made from
// it (ISO 19005-2, 6.2.3 and 6.2.4.2).
namespace varnosta::preflight {

struct IccProfileCheck {
  bool valid = false;
  // The header's fields, when the header could be read.
  std::uint8_t major_version = 0;
  std::array<char, 4> device_class{};
  std::array<char, 4> colour_space{};
  // 1, 3 or 4 for GRAY, RGB and CMYK data; 0 for other data spaces.
  std::uint32_t components = 0;
  // Why the profile is not valid, for messages ("it can't be decoded").
  std::string fault;
};

// `n` is the N the colour space or intent gives it (none when absent).
IccProfileCheck check_icc_profile(std::span<const std::uint8_t> profile, std::optional<std::int64_t> n);

// The four characters of a signature as text, non-printable bytes as "?".
std::string signature_text(const std::array<char, 4>& signature);

// Whether a device class may describe an output intent's device: a
// printer or a display.
bool output_device_class(const std::array<char, 4>& device_class);

}  // namespace varnosta::preflight
