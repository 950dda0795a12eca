/*
 * Tests an ICC profile in steps that grow in cost, from its header and tag table to building a
 * colour transform, and stops at the first fault. The order matters: the size tests come first so
 * that later reads stay inside the bytes. The version, class, colour space and component count are
 * filled in right after the length test, so a caller has them even when a later step gives a
 * fault.
 */
#include "preflight/icc_profiles.hpp"

#include "preflight/srgb_profile.hpp"
#include "tovrin-interpret/icc.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace varnosta::preflight {
namespace {

constexpr std::size_t header_size = 128;
constexpr std::size_t tag_entry_size = 12;

// Reads big-endian, as ICC numbers are stored: 00 00 02 0C gives 524. The caller makes sure that
// at + 3 is inside the bytes.
std::uint32_t word_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

std::array<char, 4> signature_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return {static_cast<char>(bytes[at]), static_cast<char>(bytes[at + 1]), static_cast<char>(bytes[at + 2]),
          static_cast<char>(bytes[at + 3])};
}

bool is(const std::array<char, 4>& s, std::string_view text) { return std::string_view(s.data(), 4) == text; }

std::uint32_t components_of(const std::array<char, 4>& colour_space) {
  if (is(colour_space, "GRAY")) return 1;
  if (is(colour_space, "RGB ")) return 3;
  if (is(colour_space, "CMYK")) return 4;
  // Not a fault in itself: the comparison with N is skipped for such a colour space.
  return 0;
}

}  // namespace

std::string signature_text(const std::array<char, 4>& signature) {
  std::string out;
  // Bytes from 0x80 up become '?' whether char is signed or not, as a negative value fails the
  // first test.
  for (const char c : signature) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool output_device_class(const std::array<char, 4>& device_class) {
  return is(device_class, "prtr") || is(device_class, "mntr");
}

IccProfileCheck check_icc_profile(std::span<const std::uint8_t> profile, std::optional<std::int64_t> n) {
  IccProfileCheck check;
  if (profile.size() < header_size + 4) {
    check.fault = "it is shorter than an ICC header and tag count";
    return check;
  }
  check.major_version = profile[8];
  check.device_class = signature_at(profile, 12);
  check.colour_space = signature_at(profile, 16);
  check.components = components_of(check.colour_space);
  const std::uint32_t declared = word_at(profile, 0);
  // Bytes after the declared size are allowed, but play no part in what follows.
  if (declared < header_size + 4 || declared > profile.size()) {
    check.fault = "its header gives another size";
    return check;
  }
  if (std::memcmp(profile.data() + 36, "acsp", 4) != 0) {
    check.fault = "it has no profile file signature";
    return check;
  }
  if (check.major_version < 2 || check.major_version > 4) {
    check.fault = "its version isn't 2, 3 or 4";
    return check;
  }
  const std::uint32_t tags = word_at(profile, header_size);
  // Worked out in 64 bits, as a large count times 12 would wrap in 32. Nine tags give 128 + 4 +
  // 108 = 240.
  const std::uint64_t table_end = header_size + 4 + std::uint64_t{tags} * tag_entry_size;
  if (table_end > declared) {
    check.fault = "its tag table runs past its end";
    return check;
  }
  for (std::uint32_t t = 0; t < tags; ++t) {
    const std::size_t at = header_size + 4 + std::size_t{t} * tag_entry_size;
    const std::uint64_t offset = word_at(profile, at + 4);
    const std::uint64_t size = word_at(profile, at + 8);
    // Both values are 64-bit, so their sum can't wrap round to a small number and pass.
    if (offset < table_end || offset + size > declared) {
      check.fault = "a tag lies outside it";
      return check;
    }
  }
  if (n && check.components != 0 && *n != static_cast<std::int64_t>(check.components)) {
    check.fault = "its colour space doesn't have N components";
    return check;
  }
  const std::uint64_t channels = n ? static_cast<std::uint64_t>(*n) : check.components;
  // The conversion's own sRGB profile (which Little CMS reads, as its tests
  // show) is not built into a colour transform again on every check: that
  // took half of a conversion's time.
  const std::vector<std::uint8_t> own = build_srgb_profile();
  // The byte comparison runs first, and the profile is loaded only when it differs.
  if (!std::ranges::equal(profile.first(declared), own) &&
      !tovrin::interpret::load_icc_profile(profile.first(declared), channels)) {
    check.fault = "no colour conversion can be made from it";
    return check;
  }
  check.valid = true;
  return check;
}

}  // namespace varnosta::preflight
