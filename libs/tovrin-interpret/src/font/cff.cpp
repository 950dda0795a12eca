/*
 * Reads a bare CFF font and draws its glyphs. Program::parse walks the header and the chained
 * indexes, then follows offsets from the top dictionary to the charstrings, private dictionaries,
 * charset and subfont selection. It keeps a view of the caller's bytes, which must outlive the
 * Program. For an outline or an advance, the glyph's subfont is looked up and a Charstring object
 * interprets the glyph's byte code on an operand stack, calling shared subroutines. The result is
 * in font units, and outline and advance then apply the glyph's font matrix to reach thousandths
 * of an em.
 */
#include "font/cff.hpp"

#include "tovrin-interpret/glyph_names.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>

namespace tovrin::interpret::cff {

namespace {

#include "font/tables/cff_tables.inc"

// Marks a glyph without a charset entry. SIDs are 16 bits wide in the file, so the marker cannot
// be mistaken for one.
constexpr std::uint32_t no_sid = 0xFFFFFFFF;

std::uint32_t be(std::span<const std::uint8_t> d, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | d[at + i];
  return v;
}

// Compares by subtraction, because at + length could wrap around. The first test keeps the
// subtraction itself from going below zero.
bool fits(std::span<const std::uint8_t> d, std::size_t at, std::size_t length) {
  return at <= d.size() && d.size() - at >= length;
}

// The last entry of an operator, when it has at least `operands` operands.
const DictEntry* last_entry(const std::vector<DictEntry>& dict, std::uint16_t op, std::size_t operands = 1) {
  const DictEntry* found = nullptr;
  for (const DictEntry& e : dict) {
    if (e.op == op && e.operands.size() >= operands) found = &e;
  }
  return found;
}

// An offset operand: a whole, non-negative number within the data.
std::optional<std::size_t> offset_of(double v, std::size_t size) {
  // Written as !(v >= 0) so that NaN is refused too. An offset equal to the size passes, and the
  // fits check of the later read decides.
  if (!(v >= 0) || v > static_cast<double>(size) || v != std::floor(v)) return std::nullopt;
  return static_cast<std::size_t>(v);
}

// Reads a real number packed as two characters per byte until the end nibble F, and leaves `at`
// after the byte that holds it. The bytes E2 A2 5F give the text -2.25. Text over 64 characters,
// or data that stops before the end nibble, fails.
std::optional<double> real_number(std::span<const std::uint8_t> bytes, std::size_t& at) {
  std::string text;
  for (; at < bytes.size(); ++at) {
    const std::uint8_t b = bytes[at];
    for (const std::uint8_t nibble : {static_cast<std::uint8_t>(b >> 4), static_cast<std::uint8_t>(b & 0xF)}) {
      if (nibble <= 9) {
        text.push_back(static_cast<char>('0' + nibble));
      } else if (nibble == 0xA) {
        text.push_back('.');
      } else if (nibble == 0xB) {
        text.push_back('E');
      } else if (nibble == 0xC) {
        text += "E-";
      } else if (nibble == 0xE) {
        text.push_back('-');
      } else if (nibble == 0xF) {
        ++at;
        double v = 0;
        if (text.empty()) return 0.0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (error != std::errc{}) return std::nullopt;
        return v;
      } else {
        return std::nullopt;
      }
      if (text.size() > 64) return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

// Reads the header of an index: a count, the offset size, count + 1 offsets, then the item data.
// Only the last offset is checked here, because it gives the end where the next structure starts;
// index_item checks the others.
std::optional<Index> read_index(std::span<const std::uint8_t> data, std::size_t at) {
  if (!fits(data, at, 2)) return std::nullopt;
  Index index;
  index.count = be(data, at, 2);
  if (index.count == 0) {
    // An empty index is just its two count bytes, with no offset size or offsets after them.
    index.end = at + 2;
    return index;
  }
  if (!fits(data, at, 3)) return std::nullopt;
  index.offset_size = data[at + 2];
  if (index.offset_size < 1 || index.offset_size > 4) return std::nullopt;
  index.offsets = at + 3;
  const std::size_t array = (std::size_t{index.count} + 1) * index.offset_size;
  if (!fits(data, index.offsets, array)) return std::nullopt;
  // Offsets count from the byte before the item data, so the first one is 1. For an index at 10
  // with two items and one-byte offsets, the offsets start at 13, data is 15 and the first item
  // begins at 16. A last offset of 6 puts the end at 21.
  index.data = index.offsets + array - 1;
  const std::size_t last = be(data, index.offsets + std::size_t{index.count} * index.offset_size, index.offset_size);
  if (last < 1 || !fits(data, index.data, last)) return std::nullopt;
  index.end = index.data + last;
  return index;
}

std::span<const std::uint8_t> index_item(std::span<const std::uint8_t> data, const Index& index, std::uint32_t i) {
  if (i >= index.count) return {};
  const std::size_t from = be(data, index.offsets + std::size_t{i} * index.offset_size, index.offset_size);
  const std::size_t to = be(data, index.offsets + (std::size_t{i} + 1) * index.offset_size, index.offset_size);
  // Damaged offsets yield an empty item, as an index out of range does, so one bad entry does not
  // affect its neighbours.
  if (from < 1 || to < from || !fits(data, index.data + from, to - from)) return {};
  return data.subspan(index.data + from, to - from);
}

// Splits a dictionary into entries, each with the operands written before its operator. Any
// malformed number or unassigned byte fails the whole dictionary. Operands left over after the
// last operator are dropped.
std::optional<std::vector<DictEntry>> read_dict(std::span<const std::uint8_t> bytes) {
  std::vector<DictEntry> out;
  std::vector<double> operands;
  std::size_t start = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::uint8_t b = bytes[at];
    if (b <= 21) {
      std::uint16_t op = b;
      const std::span<const std::uint8_t> written = bytes.subspan(start, at - start);
      ++at;
      if (b == 12) {
        if (at >= bytes.size()) return std::nullopt;
        op = escaped(bytes[at++]);
      }
      out.push_back({op, std::move(operands), written});
      // The vector has just been moved from, so it is cleared to start the next entry from a known
      // empty state.
      operands.clear();
      start = at;
      continue;
    }
    if (operands.size() >= 48) return std::nullopt;
    if (b == 28) {
      if (!fits(bytes, at + 1, 2)) return std::nullopt;
      operands.push_back(static_cast<std::int16_t>(be(bytes, at + 1, 2)));
      at += 3;
    } else if (b == 29) {
      if (!fits(bytes, at + 1, 4)) return std::nullopt;
      operands.push_back(static_cast<std::int32_t>(be(bytes, at + 1, 4)));
      at += 5;
    } else if (b == 30) {
      ++at;
      const auto v = real_number(bytes, at);
      if (!v) return std::nullopt;
      operands.push_back(*v);
    } else if (b >= 32 && b <= 246) {
      operands.push_back(b - 139);
      ++at;
    } else if (b >= 247 && b <= 254) {
      if (at + 1 >= bytes.size()) return std::nullopt;
      // Two-byte numbers continue where the single byte stops at 107. The bytes 248 10 give 256 +
      // 10 + 108 = 374, and 252 10 give -374.
      const int w = (b <= 250 ? b - 247 : b - 251) * 256 + bytes[at + 1] + 108;
      operands.push_back(b <= 250 ? w : -w);
      at += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Subroutine numbers are stored with this bias subtracted, so that small tables can use short
// negative numbers too. With 300 subroutines the bias is 107: operand -107 calls number 0 and 192
// calls number 299.
std::int32_t subr_bias(std::uint32_t count) {
  if (count < 1240) return 107;
  if (count < 33900) return 1131;
  return 32768;
}

struct Reader {
  // Loads one private dictionary. A missing or unreadable one returns a Subfont with ok false, and
  // its glyphs then draw nothing. The caller must pass an entry with at least two operands, size
  // first and offset second.
  static Subfont private_dict(Program& p, std::span<const std::uint8_t> d, const DictEntry* range) {
    Subfont s;
    if (!range) return s;
    const auto size = offset_of(range->operands[0], d.size());
    const auto offset = offset_of(range->operands[1], d.size());
    if (!size || !offset || !fits(d, *offset, *size)) return s;
    const auto dict = read_dict(d.subspan(*offset, *size));
    if (!dict) return s;
    s.ok = true;
    if (const DictEntry* e = last_entry(*dict, 20)) s.default_width = e->operands[0];
    if (const DictEntry* e = last_entry(*dict, 21)) s.nominal_width = e->operands[0];
    if (const DictEntry* e = last_entry(*dict, 22); e && e->operands[0] >= 0 && e->operands[0] < 65536) {
      s.vsindex = static_cast<std::uint32_t>(e->operands[0]);
    }
    if (const DictEntry* e = last_entry(*dict, 19)) {
      // This offset is relative to the start of the private dictionary, not to the file, so the
      // dictionary's own offset is added before the range check.
      const double at = static_cast<double>(*offset) + e->operands[0];
      if (const auto absolute = offset_of(at, d.size()); absolute && e->operands[0] > 0) {
        s.local_subrs = read_index(d, *absolute);
        if (s.local_subrs) s.local_subrs_offset = *absolute;
      }
    }
    (void)p;
    return s;
  }

  // Fills one SID per glyph, or one CID for CID-keyed fonts. It needs the charstring count to be
  // set already. Glyphs the table does not reach keep no_sid.
  static void charset(Program& p, std::span<const std::uint8_t> d) {
    const std::uint32_t n = p.charstrings_.count;
    auto& sids = p.sids_;
    auto predefined = [&](std::span<const std::uint16_t> table) {
      sids.assign(n, no_sid);
      for (std::uint32_t g = 0; g < n && g < table.size(); ++g) sids[g] = table[g];
    };
    // Offsets 0, 1 and 2 select built-in charsets. Zero also covers a missing or unusable entry.
    // In that charset the SID equals the glyph number, up to 228.
    if (p.charset_offset_ == 0) {
      sids.assign(n, no_sid);
      for (std::uint32_t g = 0; g < n && g <= 228; ++g) sids[g] = g;
      return;
    }
    if (p.charset_offset_ == 1) return predefined(expert_charset_sids);
    if (p.charset_offset_ == 2) return predefined(expert_subset_charset_sids);
    std::size_t at = p.charset_offset_;
    if (!fits(d, at, 1)) return;
    const std::uint8_t format = d[at++];
    // An unknown format leaves the list empty, which switches off name and encoding lookups while
    // outlines can still be drawn.
    if (format > 2) return;
    sids.assign(n, no_sid);
    if (n > 0) sids[0] = 0;
    std::uint32_t g = 1;
    if (format == 0) {
      for (; g < n && fits(d, at, 2); ++g, at += 2) sids[g] = be(d, at, 2);
      return;
    }
    const std::size_t left_size = format == 1 ? 1 : 2;
    while (g < n && fits(d, at, 2 + left_size)) {
      const std::uint32_t first = be(d, at, 2);
      const std::uint32_t left = be(d, at + 2, left_size);
      at += 2 + left_size;
      // `left` counts the glyphs after the first: first 10 and left 3 give SIDs 10 to 13 to four
      // glyphs. The test against n stops a range that is longer than the font.
      for (std::uint32_t k = 0; k <= left && g < n; ++k, ++g) sids[g] = first + k;
    }
  }

  static void fdselect(Program& p, std::span<const std::uint8_t> d) {
    const std::uint32_t n = p.charstrings_.count;
    std::size_t at = p.fdselect_offset_;
    // With no readable selection the list stays empty, and subfont_of then answers 0 for every
    // glyph.
    if (at == 0 || !fits(d, at, 1)) return;
    const std::uint8_t format = d[at++];
    if (format == 0) {
      if (!fits(d, at, n)) return;
      p.fd_of_glyph_.assign(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + n));
    } else if (format == 3) {
      if (!fits(d, at, 2)) return;
      const std::uint32_t ranges = be(d, at, 2);
      at += 2;
      // Ranges take three bytes each, and the two extra bytes are the sentinel, so reading the
      // next range's first glyph is within bounds even for the last range.
      if (!fits(d, at, std::size_t{ranges} * 3 + 2)) return;
      std::vector<std::uint8_t> fds(n, 0);
      for (std::uint32_t r = 0; r < ranges; ++r) {
        const std::uint32_t first = be(d, at + 3 * std::size_t{r}, 2);
        const std::uint32_t next = be(d, at + 3 * std::size_t{r} + 3, 2);  // the next range's first, or the sentinel
        const std::uint8_t fd = d[at + 3 * std::size_t{r} + 2];
        // With ranges starting at 0 and 50 and a sentinel of 80, glyphs 0 to 49 get the first
        // subfont and 50 to 79 the second. Glyphs outside the ranges keep 0.
        for (std::uint32_t g = first; g < next && g < n; ++g) fds[g] = fd;
      }
      p.fd_of_glyph_ = std::move(fds);
    }
  }
};

std::optional<Program> Program::parse(std::span<const std::uint8_t> d) {
  if (d.size() < 4 || d[0] != 1) return std::nullopt;
  Program p;
  p.data_ = d;
  // The name, top dictionary, string and global subroutine indexes follow one another without
  // offsets, so each must be read to find the start of the next, and a failure in any of them ends
  // the parse.
  const auto names = read_index(d, d[2]);
  if (!names) return std::nullopt;
  const auto tops = read_index(d, names->end);
  if (!tops || tops->count == 0) return std::nullopt;
  const auto strings = read_index(d, tops->end);
  if (!strings) return std::nullopt;
  p.strings_ = *strings;
  const auto globals = read_index(d, strings->end);
  if (!globals) return std::nullopt;
  p.global_subrs_ = *globals;
  auto top = read_dict(index_item(d, *tops, 0));
  if (!top) return std::nullopt;
  p.top_ = std::move(*top);
  const auto& t = p.top_;
  // If the entry is present it must be 2, the only charstring type interpreted here. A font
  // without the entry is accepted.
  if (const DictEntry* e = last_entry(t, escaped(6)); e && e->operands[0] != 2) return std::nullopt;
  const DictEntry* charstrings = last_entry(t, 17);
  if (!charstrings) return std::nullopt;
  const auto cs_at = offset_of(charstrings->operands[0], d.size());
  if (!cs_at) return std::nullopt;
  const auto cs = read_index(d, *cs_at);
  // At least one glyph is required. The count kept here is what the charset, the subfont selection
  // and the glyph range checks rely on.
  if (!cs || cs->count == 0) return std::nullopt;
  p.charstrings_ = *cs;
  if (const DictEntry* e = last_entry(t, 15)) p.charset_offset_ = offset_of(e->operands[0], d.size()).value_or(0);
  if (const DictEntry* e = last_entry(t, 16)) p.encoding_offset_ = offset_of(e->operands[0], d.size()).value_or(0);
  // Remembers whether the font wrote a matrix itself. Without this, the initial value of matrix_
  // could not be told from a written one, and it would be multiplied into the subfont matrices
  // below.
  const bool explicit_matrix = last_entry(t, escaped(7), 6) != nullptr;
  if (const DictEntry* e = last_entry(t, escaped(7), 6)) std::copy_n(e->operands.begin(), 6, p.matrix_.begin());

  if (const DictEntry* fdarray = last_entry(t, escaped(36))) {
    p.cid_keyed_ = true;
    const auto at = offset_of(fdarray->operands[0], d.size());
    const auto fonts = at ? read_index(d, *at) : std::nullopt;
    if (!fonts || fonts->count == 0) return std::nullopt;
    for (std::uint32_t i = 0; i < fonts->count; ++i) {
      const auto item = index_item(d, *fonts, i);
      const auto dict = item.empty() ? std::nullopt : read_dict(item);
      if (!dict) {
        // A placeholder with ok false keeps the later subfonts at their numbers, because the glyph
        // selection refers to them by position.
        p.subfonts_.emplace_back();
        continue;
      }
      const DictEntry* range = nullptr;
      std::optional<Matrix> matrix;
      for (const DictEntry& e : *dict) {
        if (e.op == 18 && e.operands.size() >= 2) range = &e;
        if (e.op == escaped(7) && e.operands.size() >= 6) {
          matrix.emplace();
          std::copy_n(e.operands.begin(), 6, matrix->begin());
        }
      }
      Subfont s = Reader::private_dict(p, d, range);
      if (s.ok && matrix) {
        if (explicit_matrix) {
          const Matrix& f = *matrix;
          const Matrix& m = p.matrix_;
          // Applies the subfont's matrix first and the top one second. A subfont scale of 0.5 and
          // a top scale of 0.002 combine to 0.001. Without a written top matrix, the subfont's
          // matrix stands alone.
          s.font_matrix = Matrix{f[0] * m[0] + f[1] * m[2],        f[0] * m[1] + f[1] * m[3],
                                 f[2] * m[0] + f[3] * m[2],        f[2] * m[1] + f[3] * m[3],
                                 f[4] * m[0] + f[5] * m[2] + m[4], f[4] * m[1] + f[5] * m[3] + m[5]};
        } else {
          s.font_matrix = matrix;
        }
      }
      p.subfonts_.push_back(std::move(s));
    }
    if (const DictEntry* e = last_entry(t, escaped(37))) p.fdselect_offset_ = offset_of(e->operands[0], d.size()).value_or(0);
    Reader::fdselect(p, d);
  } else {
    // A font that is not CID-keyed gets exactly one subfont, at index 0, so drawing uses the same
    // lookup for both kinds.
    p.subfonts_.push_back(Reader::private_dict(p, d, last_entry(t, 18, 2)));
  }
  // One usable subfont is enough to keep the font.
  if (std::none_of(p.subfonts_.begin(), p.subfonts_.end(), [](const Subfont& s) { return s.ok; })) return std::nullopt;
  Reader::charset(p, d);
  for (std::uint32_t g = 0; g < p.sids_.size(); ++g) {
    if (p.sids_[g] != no_sid) p.by_sid_.emplace_back(p.sids_[g], g);
  }
  // Sorted by SID and then by glyph, as glyph_of_sid's binary search requires.
  std::sort(p.by_sid_.begin(), p.by_sid_.end());
  return p;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> Program::charset() const {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::uint32_t g = 0; g < sids_.size(); ++g) {
    if (sids_[g] != no_sid) out.emplace_back(g, sids_[g]);
  }
  return out;
}

std::optional<std::uint32_t> Program::sid_of_glyph(std::uint32_t glyph) const {
  if (glyph >= sids_.size() || sids_[glyph] == no_sid) return std::nullopt;
  return sids_[glyph];
}

std::optional<std::uint32_t> Program::glyph_of_sid(std::uint32_t sid) const {
  // Searching for the pair of the SID and 0 lands on the lowest glyph with that SID, so with
  // duplicates the first glyph wins.
  const auto it = std::lower_bound(by_sid_.begin(), by_sid_.end(), std::pair<std::uint32_t, std::uint32_t>{sid, 0});
  if (it == by_sid_.end() || it->first != sid) return std::nullopt;
  return it->second;
}

std::optional<std::string> Program::string_of_sid(std::uint32_t sid) const {
  if (sid < cff_standard_string_count) {
    if (const auto s = cff_standard_string(sid)) return std::string(*s);
    return std::nullopt;
  }
  // SIDs past the standard strings index the font's own string table, starting from 0 there.
  if (sid - cff_standard_string_count >= strings_.count) return std::nullopt;
  const auto item = index_item(data_, strings_, sid - cff_standard_string_count);
  return std::string(item.begin(), item.end());
}

// Maps a character code to a glyph through a built-in or an embedded encoding. Nothing is cached:
// an embedded table is checked and searched again at each call. CID-keyed fonts have no such
// encoding and give none.
std::optional<std::uint32_t> Program::encoding_glyph(std::uint8_t code) const {
  if (cid_keyed_ || sids_.empty()) return std::nullopt;
  if (encoding_offset_ <= 1) {
    const std::uint16_t sid = (encoding_offset_ == 0 ? standard_encoding_sids : expert_encoding_sids)[code];
    if (sid == 0) return std::nullopt;
    return glyph_of_sid(sid);
  }
  const auto d = data_;
  std::size_t at = encoding_offset_;
  if (!fits(d, at, 2)) return std::nullopt;
  const std::uint8_t format = d[at] & 0x7F;
  const bool supplements = (d[at] & 0x80) != 0;
  const std::uint32_t count = d[at + 1];
  at += 2;
  std::size_t array = 0;
  if (format == 0) {
    array = count;
  } else if (format == 1) {
    array = 2 * std::size_t{count};
  } else {
    return std::nullopt;
  }
  if (!fits(d, at, array)) return std::nullopt;
  // Supplements give extra codes as three bytes each, a code and a SID, and are asked before the
  // main table. If the named SID has no glyph, the search goes on in the main table.
  if (supplements && fits(d, at + array, 1)) {
    const std::size_t sups = at + array;
    const std::uint32_t n = d[sups];
    if (fits(d, sups + 1, 3 * std::size_t{n})) {
      for (std::uint32_t i = 0; i < n; ++i) {
        if (d[sups + 1 + 3 * std::size_t{i}] != code) continue;
        if (const auto g = glyph_of_sid(be(d, sups + 2 + 3 * std::size_t{i}, 2))) return g;
        break;
      }
    }
  }
  if (format == 0) {
    for (std::uint32_t i = 0; i < count; ++i) {
      // The list starts at glyph 1, since glyph 0 is never encoded, hence the + 1.
      if (d[at + i] == code) return i + 1;
    }
    return std::nullopt;
  }
  std::uint32_t glyph = 1;
  for (std::uint32_t r = 0; r < count; ++r) {
    const std::uint32_t first = d[at + 2 * std::size_t{r}];
    const std::uint32_t left = d[at + 2 * std::size_t{r} + 1];
    const std::uint32_t last = std::min<std::uint32_t>(255, first + left);
    // Glyphs are numbered on through the ranges. With ranges 65 plus 25 more and 97 plus 25 more,
    // the second range starts at glyph 27, so code 98 gives glyph 28.
    if (code >= first && code <= last) return glyph + (code - first);
    glyph += left + 1;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> Program::subfont_of(std::uint32_t glyph) const {
  // Zero is the single subfont of an ordinary font, and also the fallback for a CID-keyed font
  // without a selection table.
  if (!cid_keyed_ || fd_of_glyph_.empty()) return 0;
  if (glyph >= fd_of_glyph_.size()) return std::nullopt;
  return fd_of_glyph_[glyph];
}

namespace {

// Runs one glyph's Type 2 charstring into a path in font units.
class Charstring {
 public:
  // Keeps references to the index, subfont and program, so these must outlive the object. One
  // instance draws one glyph, because its position, stem count and width are not reset.
  Charstring(std::span<const std::uint8_t> data, const Index& globals, const Subfont& subfont,
             const Program& program)
      : data_(data), globals_(globals), subfont_(subfont), program_(program) {}

  InterpPath path;
  double width = 0;

  // The default width stands unless the charstring carries its own. The result of run is not used:
  // after a fault, the part drawn so far is closed and kept.
  void draw(std::span<const std::uint8_t> charstring) {
    width = subfont_.default_width;
    run(charstring, 0);
    finish_contour();
  }

 private:
  static constexpr std::size_t stack_limit = 48;
  static constexpr int depth_limit = 10;
  // Subroutines can call others up to ten levels deep, so a few bytes could multiply into enormous
  // work. This caps the total for a glyph, accent parts included.
  static constexpr std::uint32_t step_limit = 1u << 20;

  std::span<const std::uint8_t> data_;
  const Index& globals_;
  const Subfont& subfont_;
  const Program& program_;
  double stack_[stack_limit]{};
  std::size_t count_ = 0;
  double transient_[32]{};
  double x_ = 0, y_ = 0;
  double offset_x_ = 0, offset_y_ = 0;  // where an accent component is placed
  bool open_ = false;
  Point start_{};
  std::uint32_t stems_ = 0;
  bool width_seen_ = false;
  bool done_ = false;
  bool seac_allowed_ = true;
  std::uint32_t steps_ = 0;

  Point at(double x, double y) const { return {x + offset_x_, y + offset_y_}; }

  void finish_contour() {
    if (open_) path.close();
    open_ = false;
  }
  // Only moves the pen. The path gets its move_to from begin() when something is drawn, so moves
  // in a row leave no empty contours behind.
  void move(double dx, double dy) {
    finish_contour();
    x_ += dx;
    y_ += dy;
  }
  void begin() {
    if (open_) return;
    start_ = at(x_, y_);
    path.move_to(start_);
    open_ = true;
  }
  void line(double dx, double dy) {
    if (dx == 0 && dy == 0) return;  // draws nothing
    begin();
    x_ += dx;
    y_ += dy;
    path.line_to(at(x_, y_));
  }
  void curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
    begin();
    const Point c1 = at(x_ + dx1, y_ + dy1);
    const Point c2 = at(x_ + dx1 + dx2, y_ + dy1 + dy2);
    x_ += dx1 + dx2 + dx3;
    y_ += dy1 + dy2 + dy3;
    path.cubic_to(c1, c2, at(x_, y_));
  }

  // The first stack-clearing operator may carry the advance in front.
  void take_width(bool present) {
    // The width can appear only before the first operator that clears the stack. Once that has
    // passed, extra operands are no longer taken as a width.
    if (width_seen_) return;
    width_seen_ = true;
    if (present && count_ > 0) {
      width = subfont_.nominal_width + stack_[0];
      // The remaining operands shift down so the operator finds its own from stack_[0]. This
      // changes count_, so a caller that copied the count earlier must use count_ again.
      std::copy(stack_ + 1, stack_ + count_, stack_);
      --count_;
    }
  }

  bool push(double v) {
    if (count_ >= stack_limit) return false;
    stack_[count_++] = v;
    return true;
  }
  double pop() { return count_ > 0 ? stack_[--count_] : 0.0; }

  // The number at `i`; false when it does not fit or overflows the stack.
  bool number(std::span<const std::uint8_t> cs, std::size_t& i) {
    const std::uint8_t b = cs[i];
    if (b == 28) {
      if (i + 2 >= cs.size()) return false;
      const auto v = static_cast<std::int16_t>((cs[i + 1] << 8) | cs[i + 2]);
      i += 3;
      return push(v);
    }
    if (b == 255) {
      if (i + 4 >= cs.size()) return false;
      const auto v = static_cast<std::int32_t>(be(cs, i + 1, 4));
      i += 5;
      // These four bytes are 16.16 fixed point: 00 01 80 00 is 98304, and divided by 65536 gives
      // 1.5.
      return push(v / 65536.0);
    }
    if (b <= 246) {
      ++i;
      return push(b - 139);
    }
    if (i + 1 >= cs.size()) return false;
    const int w = (b <= 250 ? b - 247 : b - 251) * 256 + cs[i + 1] + 108;
    i += 2;
    return push(b <= 250 ? w : -w);
  }

  void stems() {
    // Stems come in pairs, so an odd count means a width in front: five operands are a width and
    // two stems.
    take_width(count_ % 2 == 1);
    stems_ += static_cast<std::uint32_t>(count_ / 2);
    count_ = 0;
  }

  // Builds an accented character from two other glyphs, named by standard encoding codes. It needs
  // four operands in place, with the accent's offset in the first two. If either glyph is missing,
  // nothing is added.
  void seac() {
    const double ady = stack_[1];
    const double adx = stack_[0];
    const double b = stack_[2];
    const double a = stack_[3];
    count_ = 0;
    if (!(b >= 0 && b <= 255 && a >= 0 && a <= 255)) return;  // before any conversion
    const auto bchar = static_cast<int>(b);
    const auto achar = static_cast<int>(a);
    const auto base = program_.glyph_of_sid(standard_encoding_sids[static_cast<std::size_t>(bchar)]);
    const auto accent = program_.glyph_of_sid(standard_encoding_sids[static_cast<std::size_t>(achar)]);
    if (!base || !accent) return;
    finish_contour();
    // The accent first, then the base, as FreeType orders them.
    for (const auto& [glyph, dx, dy] : {std::tuple{*accent, adx, ady}, std::tuple{*base, 0.0, 0.0}}) {
      Charstring part(data_, globals_, subfont_, program_);
      // Parts may not be composed again, which stops a glyph that names itself from recursing
      // without end.
      part.seac_allowed_ = false;
      part.offset_x_ = offset_x_ + dx;
      part.offset_y_ = offset_y_ + dy;
      part.steps_ = steps_;
      part.draw(program_.charstring(glyph));
      // The step count goes into each part and comes back, so both draw on the same budget. The
      // part's width is ignored, and the composite keeps its own.
      steps_ = part.steps_;
      path.elements.insert(path.elements.end(), part.path.elements.begin(), part.path.elements.end());
    }
  }

  // Runs until endchar (done_), a return (true) or a fault (false).
  bool run(std::span<const std::uint8_t> cs, int depth) {
    for (std::size_t i = 0; i < cs.size();) {
      if (++steps_ > step_limit) return false;
      const std::uint8_t b = cs[i];
      if (b >= 32 || b == 28) {
        if (!number(cs, i)) return false;
        continue;
      }
      ++i;
      double* s = stack_;
      const std::size_t n = count_;
      switch (b) {
        case 1:
        case 3:
        case 18:
        case 23: stems(); break;
        case 19:
        case 20:
          stems();
          // Operands still waiting are counted as stems first. The mask then has one bit per stem
          // in whole bytes: nine stems take two bytes. A wrong count would make mask bytes run as
          // operators.
          i += (stems_ + 7) / 8;
          break;
        case 21:
          take_width(n > 2);
          // Operands are taken from the top of the stack and count_ is read again, because
          // take_width may have removed one.
          if (count_ >= 2) move(stack_[count_ - 2], stack_[count_ - 1]);
          count_ = 0;
          break;
        case 22:
        case 4:
          take_width(n > 1);
          if (count_ >= 1) move(b == 22 ? stack_[count_ - 1] : 0, b == 4 ? stack_[count_ - 1] : 0);
          count_ = 0;
          break;
        case 5:
          for (std::size_t k = 0; k + 2 <= n; k += 2) line(s[k], s[k + 1]);
          count_ = 0;
          break;
        case 6:
        case 7: {
          bool horizontal = b == 6;
          for (std::size_t k = 0; k < n; ++k, horizontal = !horizontal) {
            horizontal ? line(s[k], 0) : line(0, s[k]);
          }
          count_ = 0;
          break;
        }
        case 8:
          for (std::size_t k = 0; k + 6 <= n; k += 6) curve(s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5]);
          count_ = 0;
          break;
        case 24: {
          std::size_t k = 0;
          // The bound of 8 leaves two operands for the closing line: 14 operands make two curves
          // and a line.
          for (; k + 8 <= n; k += 6) curve(s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5]);
          if (k + 2 <= n) line(s[k], s[k + 1]);
          count_ = 0;
          break;
        }
        case 25: {
          std::size_t k = 0;
          // Here too the last operands are set aside, this time six for the closing curve: 10
          // operands make two lines and a curve.
          for (; k + 8 <= n; k += 2) line(s[k], s[k + 1]);
          if (k + 6 <= n) curve(s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5]);
          count_ = 0;
          break;
        }
        case 26:
        case 27: {
          std::size_t k = 0;
          double first = 0;
          // An odd count means one extra leading operand, the sideways start of the first curve.
          // It is reset to 0 for the curves after it.
          if (n % 2 == 1) first = s[k++];
          for (; k + 4 <= n; k += 4, first = 0) {
            if (b == 26) {
              curve(first, s[k], s[k + 1], s[k + 2], 0, s[k + 3]);
            } else {
              curve(s[k], first, s[k + 1], s[k + 2], s[k + 3], 0);
            }
          }
          count_ = 0;
          break;
        }
        case 30:
        case 31: {
          bool vertical = b == 30;
          for (std::size_t k = 0; k + 4 <= n; k += 4, vertical = !vertical) {
            // Curves alternate between starting vertical and starting horizontal, and normally end
            // at a right angle to their start. With nine operands the second curve has five left,
            // and the fifth bends its end.
            const double last = (n - k == 5) ? s[k + 4] : 0;
            if (vertical) {
              curve(0, s[k], s[k + 1], s[k + 2], s[k + 3], last);
            } else {
              curve(s[k], 0, s[k + 1], s[k + 2], last, s[k + 3]);
            }
          }
          count_ = 0;
          break;
        }
        case 10:
        case 29: {
          if (depth >= depth_limit || count_ == 0) return false;
          const Index* subrs = b == 29 ? &globals_ : (subfont_.local_subrs ? &*subfont_.local_subrs : nullptr);
          if (!subrs) return false;
          const double v = pop() + subr_bias(subrs->count);
          if (!(v >= 0) || v >= subrs->count) return false;
          const auto sub = index_item(data_, *subrs, static_cast<std::uint32_t>(v));
          if (!run(sub, depth + 1)) return false;
          // If the subroutine ended the glyph, each calling level must stop as well; otherwise the
          // caller would go on drawing.
          if (done_) return true;
          break;
        }
        case 11: return true;
        case 14:
          // One operand, or five, means a width in front. The four that may remain describe an
          // accented character.
          take_width(n == 1 || n == 5);
          if (count_ >= 4 && seac_allowed_) seac();
          finish_contour();
          done_ = true;
          return true;
        case 12: {
          if (i >= cs.size()) return false;
          if (!escape(cs[i++])) return false;
          break;
        }
        default: count_ = 0; break;  // reserved
      }
    }
    return true;
  }

  // Runs the two-byte operators. The flex forms draw two curves and clear the stack, while the
  // arithmetic ones work at its top. False is a fault that ends the glyph, for example when
  // operands are missing.
  bool escape(std::uint8_t op) {
    double* s = stack_;
    const std::size_t n = count_;
    auto need = [&](std::size_t k) { return n >= k; };
    switch (op) {
      case 35:  // flex
        if (need(12)) {
          curve(s[0], s[1], s[2], s[3], s[4], s[5]);
          curve(s[6], s[7], s[8], s[9], s[10], s[11]);
        }
        count_ = 0;
        return true;
      case 34:  // hflex
        if (need(7)) {
          curve(s[0], 0, s[1], s[2], s[3], 0);
          // The second curve undoes the first one's rise with -s[2], so the pen ends at the height
          // where it started.
          curve(s[4], 0, s[5], -s[2], s[6], 0);
        }
        count_ = 0;
        return true;
      case 36:  // hflex1
        if (need(9)) {
          curve(s[0], s[1], s[2], s[3], s[4], 0);
          curve(s[5], 0, s[6], s[7], s[8], -(s[1] + s[3] + s[7]));
        }
        count_ = 0;
        return true;
      case 37:  // flex1
        if (need(11)) {
          const double dx = s[0] + s[2] + s[4] + s[6] + s[8];
          const double dy = s[1] + s[3] + s[5] + s[7] + s[9];
          curve(s[0], s[1], s[2], s[3], s[4], s[5]);
          // The last operand belongs to the longer direction, and the other returns to its start.
          // With dx 100 and dy 5, it extends x while y moves by -5.
          if (std::fabs(dx) > std::fabs(dy)) {
            curve(s[6], s[7], s[8], s[9], s[10], -dy);
          } else {
            curve(s[6], s[7], s[8], s[9], -dx, s[10]);
          }
        }
        count_ = 0;
        return true;
      default: break;
    }
    // Arithmetic and storage.
    auto unary = [&](auto f) {
      if (!need(1)) return false;
      s[n - 1] = f(s[n - 1]);
      return true;
    };
    auto binary = [&](auto f) {
      if (!need(2)) return false;
      s[n - 2] = f(s[n - 2], s[n - 1]);
      --count_;
      return true;
    };
    switch (op) {
      case 3: return binary([](double a, double b) { return (a != 0 && b != 0) ? 1.0 : 0.0; });
      case 4: return binary([](double a, double b) { return (a != 0 || b != 0) ? 1.0 : 0.0; });
      case 5: return unary([](double a) { return a == 0 ? 1.0 : 0.0; });
      case 9: return unary([](double a) { return std::fabs(a); });
      case 10: return binary([](double a, double b) { return a + b; });
      case 11: return binary([](double a, double b) { return a - b; });
      case 12: return binary([](double a, double b) { return b == 0 ? 0.0 : a / b; });
      case 14: return unary([](double a) { return -a; });
      case 15: return binary([](double a, double b) { return a == b ? 1.0 : 0.0; });
      case 18:
        if (!need(1)) return false;
        --count_;
        return true;
      case 20: {
        if (!need(2)) return false;
        const double index = s[n - 1];
        // The index is on top and the value below it. An index outside 0 to 31 stores nothing, and
        // reading such an index gives 0.
        if (index >= 0 && index < 32) transient_[static_cast<std::size_t>(index)] = s[n - 2];
        count_ -= 2;
        return true;
      }
      case 21: return unary([&](double index) {
        return index >= 0 && index < 32 ? transient_[static_cast<std::size_t>(index)] : 0.0;
      });
      case 22:
        if (!need(4)) return false;
        s[n - 4] = s[n - 2] <= s[n - 1] ? s[n - 4] : s[n - 3];
        count_ -= 3;
        return true;
      case 23: return push(0.5);  // random: any value in (0, 1]; a fixed one keeps outlines repeatable
      case 24: return binary([](double a, double b) { return a * b; });
      case 26: return unary([](double a) { return a >= 0 ? std::sqrt(a) : 0.0; });
      case 27:
        if (!need(1)) return false;
        return push(s[n - 1]);
      case 28:
        if (!need(2)) return false;
        std::swap(s[n - 1], s[n - 2]);
        return true;
      case 29: {
        if (!need(1)) return false;
        double index = s[n - 1];
        if (!(index >= 0)) index = 0;
        // Below the index lie n - 1 values, and index 0 copies the topmost. For a, b, c and index
        // 1 the result is b. A negative index is treated as 0, and one that is too large is a
        // fault.
        if (index >= static_cast<double>(n - 1)) return false;
        s[n - 1] = s[n - 2 - static_cast<std::size_t>(index)];
        return true;
      }
      case 30: {
        if (!need(2)) return false;
        const double count = s[n - 2];
        const double shift = s[n - 1];
        count_ -= 2;
        // The limits are checked after both operands are removed, so the count covers only the
        // values that really remain. An infinite shift is refused because fmod would return NaN.
        if (!(count >= 0) || count > static_cast<double>(count_) || !std::isfinite(shift)) return false;
        const auto k = static_cast<std::ptrdiff_t>(count);
        if (k == 0) return true;
        double* from = s + count_ - static_cast<std::size_t>(k);
        const auto j = static_cast<std::ptrdiff_t>(std::fmod(shift, static_cast<double>(k)));
        const std::ptrdiff_t right = j >= 0 ? j : j + k;
        // A positive shift moves values towards the top: a b c shifted by 1 becomes c a b, and by
        // -1 becomes b c a. The outer modulo turns a shift of 0 into no rotation.
        std::rotate(from, from + (k - right) % k, from + k);
        return true;
      }
      default: count_ = 0; return true;  // reserved
    }
  }
};

}  // namespace

std::span<const std::uint8_t> Program::charstring(std::uint32_t glyph) const {
  return index_item(data_, charstrings_, glyph);
}

// Draws without applying a matrix. For an unknown glyph or an unusable subfont the path is empty
// and *width is not written, so callers set it beforehand.
InterpPath Program::outline_in_font_units(std::uint32_t glyph, double* width) const {
  if (glyph >= charstrings_.count) return {};
  const auto fd = subfont_of(glyph);
  if (!fd || *fd >= subfonts_.size() || !subfonts_[*fd].ok) return {};
  Charstring runner(data_, global_subrs_, subfonts_[*fd], *this);
  runner.draw(charstring(glyph));
  if (width) *width = runner.width;
  return std::move(runner.path);
}

Matrix Program::glyph_matrix(std::uint32_t glyph) const {
  if (const auto fd = subfont_of(glyph); fd && *fd < subfonts_.size() && subfonts_[*fd].font_matrix) {
    return *subfonts_[*fd].font_matrix;
  }
  return matrix_;
}

namespace {

// Already at 1000 units per em (compared in 16.16 fixed point at that
// scale): nothing to apply.
bool usual_matrix(const Matrix& m) {
  // Rounding to 16.16 steps treats tiny differences as equal: 0.001 and 0.001000001 both become
  // 65536. Such fonts skip the matrix, and their coordinates pass through without rounding errors.
  auto fixed = [](double v) { return std::llround(v * 1000 * 65536.0); };
  const Matrix usual{0.001, 0, 0, 0.001, 0, 0};
  return std::equal(m.begin(), m.end(), usual.begin(), [&](double a, double b) { return fixed(a) == fixed(b); });
}

}  // namespace

InterpPath Program::outline(std::uint32_t glyph) const {
  InterpPath path = outline_in_font_units(glyph);
  const Matrix m = glyph_matrix(glyph);
  if (usual_matrix(m)) return path;
  for (PathElement& e : path.elements) {
    for (std::size_t k = 0; k < path_element_points(e.verb); ++k) {
      const Point p = e.points[k];
      // Maps to text space and scales to thousandths of an em. All coordinates are absolute, so
      // the translation applies to every point.
      e.points[k] = {1000 * (m[0] * p.x + m[2] * p.y + m[4]), 1000 * (m[1] * p.x + m[3] * p.y + m[5])};
    }
  }
  return path;
}

std::optional<double> Program::advance(std::uint32_t glyph) const {
  if (glyph >= charstrings_.count) return std::nullopt;
  double width = 0;
  // The width is written in the charstring itself, so the glyph is interpreted in full and its
  // path thrown away.
  outline_in_font_units(glyph, &width);
  const Matrix m = glyph_matrix(glyph);
  // Only the horizontal scale applies, as an advance is a distance and takes no translation. With
  // m[0] at 1/2048, a width of 1024 gives 500.
  return usual_matrix(m) ? width : width * m[0] * 1000;
}

}  // namespace tovrin::interpret::cff
