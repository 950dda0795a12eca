/*
 * Decodes ASCII85 bodies and sends each string form to its decoder. Digits gather in a group of
 * five, and flush_group turns each full group, or the short one at the end, into bytes.
 */
#include "tovrin-postscript/ps_scanner.hpp"

#include <algorithm>

namespace tovrin::postscript {
namespace {

bool is_space(std::uint8_t c) {
  return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

// Converts a group of `count` digits, appending count - 1 bytes within the
// room left; false for a lone digit or a value above 2^32 - 1.
bool flush_group(const std::uint8_t* group, int count, std::vector<std::uint8_t>& out,
                 std::uint64_t room) {
  if (count == 0) return true;
  if (count == 1) return false;
  std::uint64_t value = 0;
  // Missing digits count as 84, the highest, because the dropped low bytes must not pull the kept
  // ones down. "5l" (20, 75) gives 0x41 this way; with zeros it would give 0x40.
  for (int k = 0; k < 5; ++k) value = value * 85 + (k < count ? group[k] - 33u : 84u);
  if (value > 0xFFFFFFFFu) return false;
  const auto bytes = static_cast<std::uint64_t>(count - 1);
  const std::uint64_t take = std::min(bytes, room);
  for (std::uint64_t k = 0; k < take; ++k) {
    out.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * k)));
  }
  return true;
}

}  // namespace

bool ps_decode_ascii85(PsBytes body, std::vector<std::uint8_t>& out, std::uint64_t limit) {
  // The limit covers only bytes appended by this call, not those already in `out`.
  const std::size_t start = out.size();
  auto room = [&] { return limit - std::min<std::uint64_t>(limit, out.size() - start); };
  std::uint8_t group[5];
  int count = 0;
  for (const std::uint8_t c : body) {
    // Once the limit is reached, the rest of the body is not checked.
    if (room() == 0) return true;
    if (is_space(c)) continue;
    if (c >= '!' && c <= 'u') {
      group[count++] = c;
      if (count == 5) {
        if (!flush_group(group, 5, out, room())) return false;
        count = 0;
      }
    } else if (c == 'z') {
      // A short group before "z" is written first, so a lone digit there fails.
      if (!flush_group(group, count, out, room())) return false;
      count = 0;
      const std::uint64_t zeros = std::min<std::uint64_t>(4, room());
      out.insert(out.end(), zeros, 0);
    } else if (c == '~') {
      return flush_group(group, count, out, room());
    } else {
      return false;
    }
  }
  if (room() == 0) return true;
  return flush_group(group, count, out, room());
}

bool ps_decode_string(PsStringForm form, PsBytes body, std::vector<std::uint8_t>& out) {
  // The decoders append, so old contents must go first. After a failure `out` may hold the bytes
  // decoded so far.
  out.clear();
  switch (form) {
    case PsStringForm::Literal:
      out.reserve(body.size());
      return ps_decode_literal(body, out);
    case PsStringForm::Hex:
      out.reserve(body.size() / 2 + 1);
      return ps_decode_hex(body, out);
    case PsStringForm::Ascii85:
      out.reserve(body.size() / 5 * 4 + 4);
      return ps_decode_ascii85(body, out);
  }
  return false;
}

}  // namespace tovrin::postscript
