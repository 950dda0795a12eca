/*
 * Rebuilds a CFF program as a CID-keyed one that holds the glyphs asked for, with their
 * subroutines written in. The source is first parsed into views of the caller's bytes, so those
 * must stay alive until the result is returned. Each chosen charstring is then flattened, given a
 * new width operand and assigned to a renumbered Font DICT. Last, the tables are laid out in a
 * fixed order: they are measured with zero offsets, and the dictionaries are written again once
 * the real offsets are known.
 */
#include "fonts/cff_subset.hpp"

#include "cff_index.hpp"
#include "tovrin-interpret/cff_dict.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace varnosta::fonts {
namespace {

// The DICT reader is the renderer's.
using tovrin::interpret::cff::DictEntry;
using tovrin::interpret::cff::read_dict;
using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

// The byte that starts a two-byte operator, in DICTs and charstrings alike.
constexpr int op_escape = 12;
constexpr int top_font_bbox = 5;
constexpr int top_charstrings = 17;
constexpr int top_private = 18;
// Two-byte operators are kept as 1200 plus their second byte, so 1207 stands for the bytes 12 7.
// append_op turns them back.
constexpr int top_font_matrix = 1207;
constexpr int top_ros = 1230;
constexpr int top_cid_count = 1234;
constexpr int top_fd_array = 1236;
constexpr int top_fd_select = 1237;
constexpr int top_charset = 15;
constexpr int private_subrs = 19;
constexpr int private_default_width = 20;
constexpr int private_nominal_width = 21;
// The nesting limit that Type 2 charstrings set for subroutine calls.
constexpr int subr_depth = 10;

// The first entry with the operator wins if it is repeated. The pointer goes into the given
// vector, so it is good only as long as that vector stays unchanged.
const DictEntry* find_entry(const std::vector<DictEntry>& dict, int op) {
  for (const DictEntry& e : dict) {
    if (e.op == op) return &e;
  }
  return nullptr;
}

// The glyph's charstring with its subroutines written in and its width
// operand taken out.
class Flattener {
 public:
  // Keeps a reference and a pointer to the subroutine indexes, which must outlive the object. A
  // null local index is allowed: a glyph that then calls a local subroutine fails.
  Flattener(const CffIndex& global, const CffIndex* local, std::uint64_t limit)
      : global_(global), local_(local), limit_(limit) {}

  // Good for one call per object: the output is moved out, and the stem count and width state are
  // not reset. A charstring that runs out without endchar is refused.
  std::optional<Bytes> run(View charstring) {
    if (!run_part(charstring, 0)) return std::nullopt;
    if (!ended_) return std::nullopt;
    return std::move(out_);
  }

 private:
  struct Operand {
    View bytes;
  };

  // Operands are copied as their source bytes, not encoded again from their values, so fractions
  // and long forms come through unchanged.
  void flush(int op, View op_bytes) {
    for (const Operand& o : operands_) out_.insert(out_.end(), o.bytes.begin(), o.bytes.end());
    out_.insert(out_.end(), op_bytes.begin(), op_bytes.end());
    (void)op;
    operands_.clear();
  }

  // The first stack-clearing operator may carry the width before its
  // arguments: the count of the rest tells.
  void take_width(std::size_t expected_parity_or_count, bool parity) {
    if (width_seen_) return;
    width_seen_ = true;
    const std::size_t n = operands_.size();
    // By parity: a stem hint takes pairs, so 5 operands are a width and two pairs. By count:
    // rmoveto takes two, so 3 operands are a width and the move. Only operands_ loses the width;
    // values_ is left one longer until the caller clears it.
    const bool has_width = parity ? n % 2 == 1 : n == expected_parity_or_count + 1;
    if (has_width && !operands_.empty()) operands_.erase(operands_.begin());
  }

  bool run_part(View cs, int depth) {
    // The glyph itself is depth 0, so ten calls may be nested. This also ends a subroutine that
    // calls itself.
    if (depth > subr_depth) return false;
    std::size_t at = 0;
    // ended_ is shared by all levels: an endchar inside a subroutine stops the callers' loops too,
    // and whatever bytes follow their calls are dropped.
    while (at < cs.size() && !ended_) {
      // Calls are written in, so a short program can grow far beyond its own size; the depth limit
      // alone would not hold that down.
      if (out_.size() > limit_) return false;
      const std::uint8_t b = cs[at];
      // A 16-bit number in two bytes after the prefix; the cast restores the sign, so 28 255 254
      // is -2.
      if (b == 28) {
        if (at + 3 > cs.size()) return false;
        push_operand(cs.subspan(at, 3), static_cast<std::int16_t>(cs[at + 1] << 8 | cs[at + 2]));
        at += 3;
        continue;
      }
      // One byte holds -107 to 107: byte 139 is 0 and byte 239 is 100.
      if (b >= 32 && b <= 246) {
        push_operand(cs.subspan(at, 1), b - 139);
        at += 1;
        continue;
      }
      // Two bytes hold 108 to 1131: 248 136 is 1 * 256 + 136 + 108 = 500.
      if (b >= 247 && b <= 250) {
        if (at + 2 > cs.size()) return false;
        push_operand(cs.subspan(at, 2), (b - 247) * 256 + cs[at + 1] + 108);
        at += 2;
        continue;
      }
      // The negative mirror, -108 to -1131: 252 136 is -256 - 136 - 108 = -500.
      if (b >= 251 && b <= 254) {
        if (at + 2 > cs.size()) return false;
        push_operand(cs.subspan(at, 2), -(b - 251) * 256 - cs[at + 1] - 108);
        at += 2;
        continue;
      }
      // Signed 16.16 fixed point, which is why values_ holds doubles: the bytes 0 1 128 0 after
      // the prefix are 1.5.
      if (b == 255) {
        if (at + 5 > cs.size()) return false;
        const std::uint32_t u = std::uint32_t{cs[at + 1]} << 24 | std::uint32_t{cs[at + 2]} << 16 |
                                std::uint32_t{cs[at + 3]} << 8 | cs[at + 4];
        push_operand(cs.subspan(at, 5), static_cast<std::int32_t>(u) / 65536.0);
        at += 5;
        continue;
      }
      // An operator.
      std::size_t op_length = 1;
      int op = b;
      if (b == op_escape) {
        if (at + 1 >= cs.size()) return false;
        op = 1200 + cs[at + 1];
        op_length = 2;
      }
      const View op_bytes = cs.subspan(at, op_length);
      at += op_length;
      switch (op) {
        case 10:    // callsubr
        case 29: {  // callgsubr
          if (values_.empty()) return false;
          const CffIndex* subrs = op == 10 ? local_ : &global_;
          if (subrs == nullptr) return false;
          // The subroutine number is taken off both stacks, so it never reaches the output.
          // Operands below it stay, because the subroutine may use them as its arguments.
          const double raw = values_.back();
          values_.pop_back();
          operands_.pop_back();
          // Numbers are stored with a bias that depends on how many subroutines there are, so that
          // small negative operands are usable. With fewer than 1240 the Type 2 bias is 107, and
          // operand -107 calls subroutine 0.
          const std::int64_t index =
              static_cast<std::int64_t>(raw) +
              tovrin::interpret::cff::subr_bias(static_cast<std::uint32_t>(subrs->items.size()));
          if (index < 0 || static_cast<std::size_t>(index) >= subrs->items.size()) return false;
          // The body runs on the same stacks, stem count and output, as if its bytes stood in
          // place of the call.
          if (!run_part(subrs->items[static_cast<std::size_t>(index)], depth + 1)) return false;
          continue;
        }
        case 11:  // return
          // The operator isn't copied, since the output has no calls to return from. The caller's
          // loop goes on after its call.
          return true;
        case 14:  // endchar: no arguments, or the four of an accented glyph
          take_width(0, true);
          flush(op, op_bytes);
          values_.clear();
          ended_ = true;
          return true;
        case 1:
        case 3:
        case 18:
        case 23:  // the stem hints
          take_width(0, true);
          // Each stem is a pair of operands. The total has to be kept across subroutines, because
          // the length of later mask bytes depends on it.
          stems_ += operands_.size() / 2;
          flush(op, op_bytes);
          values_.clear();
          continue;
        case 19:
        case 20: {  // hintmask, cntrmask: arguments left are vertical stems
          take_width(0, true);
          stems_ += operands_.size() / 2;
          flush(op, op_bytes);
          values_.clear();
          // One bit per stem, rounded up to whole bytes: 10 stems take (10 + 7) / 8 = 2 bytes.
          const std::size_t mask = (stems_ + 7) / 8;
          if (at + mask > cs.size()) return false;
          // The mask bytes are data and are copied as they stand. Stepping over them matters as
          // much: left in place, they would be read as operands and operators.
          out_.insert(out_.end(), cs.begin() + static_cast<std::ptrdiff_t>(at),
                      cs.begin() + static_cast<std::ptrdiff_t>(at + mask));
          at += mask;
          continue;
        }
        case 21:  // rmoveto
          take_width(2, false);
          flush(op, op_bytes);
          values_.clear();
          continue;
        case 4:
        case 22:  // vmoveto, hmoveto
          take_width(1, false);
          flush(op, op_bytes);
          values_.clear();
          continue;
        default:
          flush(op, op_bytes);
          values_.clear();
          continue;
      }
    }
    return true;
  }

  // The two stacks grow together, one with the source bytes for output and one with the number for
  // subroutine calls.
  void push_operand(View bytes, double value) {
    operands_.push_back({bytes});
    values_.push_back(value);
  }

  const CffIndex& global_;
  const CffIndex* local_;
  std::uint64_t limit_;
  std::vector<Operand> operands_;
  std::vector<double> values_;
  Bytes out_;
  std::size_t stems_ = 0;
  bool width_seen_ = false;
  bool ended_ = false;
};

void append_u16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// A DICT integer in its longest form, prefix 29 and four bytes with the highest first. It is used
// even for small values, so the length of a dictionary doesn't depend on its offsets.
void append_int5(Bytes& out, std::int64_t v) {
  const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
  out.push_back(29);
  out.push_back(static_cast<std::uint8_t>(u >> 24));
  out.push_back(static_cast<std::uint8_t>(u >> 16));
  out.push_back(static_cast<std::uint8_t>(u >> 8));
  out.push_back(static_cast<std::uint8_t>(u));
}

void append_op(Bytes& out, int op) {
  if (op >= 1200) {
    out.push_back(op_escape);
    out.push_back(static_cast<std::uint8_t>(op - 1200));
  } else {
    out.push_back(static_cast<std::uint8_t>(op));
  }
}

// A charstring number: a whole number in the shortest form, anything else
// as 16.16 fixed.
void append_charstring_number(Bytes& out, double v) {
  const double rounded = std::round(v);
  if (std::abs(v - rounded) < 1e-9 && rounded >= -32768 && rounded <= 32767) {
    const auto i = static_cast<std::int32_t>(rounded);
    // The ranges mirror those that Flattener reads. 500 gives 247 + 392 / 256 = 248 and 392 % 256
    // = 136; -500 gives 252 and 136; 2000 takes the three-byte form.
    if (i >= -107 && i <= 107) {
      out.push_back(static_cast<std::uint8_t>(i + 139));
    } else if (i >= 108 && i <= 1131) {
      out.push_back(static_cast<std::uint8_t>(247 + (i - 108) / 256));
      out.push_back(static_cast<std::uint8_t>((i - 108) % 256));
    } else if (i <= -108 && i >= -1131) {
      out.push_back(static_cast<std::uint8_t>(251 + (-i - 108) / 256));
      out.push_back(static_cast<std::uint8_t>((-i - 108) % 256));
    } else {
      out.push_back(28);
      out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(i) >> 8));
      out.push_back(static_cast<std::uint8_t>(i));
    }
    return;
  }
  // 0.5 becomes 32768, written as 255 0 0 128 0.
  const auto fixed = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(v * 65536)));
  out.push_back(255);
  out.push_back(static_cast<std::uint8_t>(fixed >> 24));
  out.push_back(static_cast<std::uint8_t>(fixed >> 16));
  out.push_back(static_cast<std::uint8_t>(fixed >> 8));
  out.push_back(static_cast<std::uint8_t>(fixed));
}

// An INDEX without items is its two count bytes alone, with no offset size and no offsets.
Bytes index_bytes(const std::vector<Bytes>& items) {
  Bytes out;
  append_u16(out, static_cast<std::uint32_t>(items.size()));
  if (items.empty()) return out;
  // Offsets count from 1, so the last one is the sum of the sizes plus 1, and it decides how many
  // bytes each offset takes. 300 bytes of data end at 301, which needs two.
  std::uint64_t total = 1;
  for (const Bytes& i : items) total += i.size();
  std::uint8_t size = 1;
  while (size < 4 && total >= (std::uint64_t{1} << (8 * size))) ++size;
  out.push_back(size);
  std::uint64_t offset = 1;
  const auto put = [&](std::uint64_t v) {
    for (int k = size - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  // Writes one offset more than there are items, the last marking the end of the data.
  put(offset);
  for (const Bytes& i : items) {
    offset += i.size();
    put(offset);
  }
  for (const Bytes& i : items) out.insert(out.end(), i.begin(), i.end());
  return out;
}

// The parsed source. Its views point into the caller's CFF bytes, and a font without an FDArray is
// held as one with a single Fd.
struct SourceFont {
  CffIndex charstrings;
  CffIndex global_subrs;
  struct Fd {
    View private_dict;
    std::vector<DictEntry> private_entries;
    std::optional<CffIndex> local_subrs;
    double nominal_width = 0;
    double default_width = 0;
    View font_matrix;  // operand bytes of a FontMatrix in the Font DICT, empty without one
    // Text space per glyph unit, taken from the first matrix operand. The default means 1000 units
    // to the em, and a zero operand leaves it in place so that widths can be divided by it.
    double scale = 0.001;
  };
  std::vector<Fd> fds;
  std::vector<std::uint32_t> fd_of_glyph;  // empty: every glyph in fd 0
  View bbox;
  View top_matrix;
};

std::optional<SourceFont::Fd> read_fd(View cff, const std::vector<DictEntry>& dict, std::uint64_t limit) {
  SourceFont::Fd fd;
  const DictEntry* priv = find_entry(dict, top_private);
  // The two operands are size and then offset, and the offset counts from the start of the CFF
  // data.
  if (priv == nullptr || priv->operands.size() != 2) return std::nullopt;
  const auto size = static_cast<std::int64_t>(priv->operands[0]);
  const auto offset = static_cast<std::int64_t>(priv->operands[1]);
  if (size < 0 || offset < 0 || static_cast<std::uint64_t>(offset + size) > cff.size()) return std::nullopt;
  fd.private_dict = cff.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
  auto entries = read_dict(fd.private_dict);
  if (!entries) return std::nullopt;
  fd.private_entries = std::move(*entries);
  if (const DictEntry* subrs = find_entry(fd.private_entries, private_subrs); subrs && subrs->operands.size() == 1) {
    // The subroutine offset counts from the start of the Private DICT, unlike the others. With the
    // DICT at 4000 and an operand of 60, the INDEX is at 4060.
    const std::int64_t at = offset + static_cast<std::int64_t>(subrs->operands[0]);
    if (at >= 0 && static_cast<std::uint64_t>(at) < cff.size()) {
      // An INDEX that can't be read is not an error here. It leaves local_subrs empty, and just
      // the glyphs that call a local subroutine fail later.
      fd.local_subrs = read_cff_index(cff, static_cast<std::size_t>(at), limit);
    }
  }
  if (const DictEntry* w = find_entry(fd.private_entries, private_nominal_width); w && w->operands.size() == 1) {
    fd.nominal_width = w->operands[0];
  }
  if (const DictEntry* w = find_entry(fd.private_entries, private_default_width); w && w->operands.size() == 1) {
    fd.default_width = w->operands[0];
  }
  if (const DictEntry* m = find_entry(dict, top_font_matrix); m && m->operands.size() == 6) {
    fd.font_matrix = m->operand_bytes;
    if (m->operands[0] != 0) fd.scale = m->operands[0];
  }
  return fd;
}

std::expected<SourceFont, std::string> read_source(View cff, const CffLimits& limits) {
  if (cff.size() < 4 || cff.size() > limits.program_bytes) return std::unexpected("the CFF program is empty or too large");
  // The third header byte is the header's own size, and the Name INDEX starts there. The indexes
  // that follow have no stored offsets: each begins where the one before it ends, so they must be
  // read in this order.
  const std::size_t header = cff[2];
  const auto names = read_cff_index(cff, header, 1);
  if (!names) return std::unexpected("the CFF program's Name INDEX can't be read");
  const auto tops = read_cff_index(cff, names->end, 1);
  if (!tops || tops->items.empty()) return std::unexpected("the CFF program's Top DICT can't be read");
  const auto strings = read_cff_index(cff, tops->end, 65536);
  if (!strings) return std::unexpected("the CFF program's String INDEX can't be read");
  SourceFont font;
  auto globals = read_cff_index(cff, strings->end, limits.program_bytes);
  if (!globals) return std::unexpected("the CFF program's global subroutines can't be read");
  font.global_subrs = std::move(*globals);
  const auto top = read_dict(tops->items[0]);
  if (!top) return std::unexpected("the CFF program's Top DICT can't be read");
  const DictEntry* charstrings = find_entry(*top, top_charstrings);
  if (charstrings == nullptr || charstrings->operands.size() != 1 || charstrings->operands[0] < 0) {
    return std::unexpected("the CFF program has no CharStrings");
  }
  auto glyphs = read_cff_index(cff, static_cast<std::size_t>(charstrings->operands[0]), limits.glyphs + 1);
  if (!glyphs || glyphs->items.empty()) return std::unexpected("the CFF program's CharStrings can't be read");
  font.charstrings = std::move(*glyphs);
  if (const DictEntry* bbox = find_entry(*top, top_font_bbox)) font.bbox = bbox->operand_bytes;
  const DictEntry* top_matrix = find_entry(*top, top_font_matrix);
  if (top_matrix != nullptr) font.top_matrix = top_matrix->operand_bytes;
  const DictEntry* fd_array = find_entry(*top, top_fd_array);
  // Without an FDArray the Top DICT itself names the one Private DICT. fd_of_glyph stays empty,
  // which stands for Font DICT 0 throughout.
  if (fd_array == nullptr) {
    auto fd = read_fd(cff, *top, limits.program_bytes);
    if (!fd) return std::unexpected("the CFF program's Private DICT can't be read");
    font.fds.push_back(std::move(*fd));
    return font;
  }
  if (fd_array->operands.size() != 1 || fd_array->operands[0] < 0) return std::unexpected("the CFF FDArray can't be read");
  // FDSelect stores a Font DICT number in one byte, so no more than 256 can be named. The limit
  // also lets the new numbers fit a byte when the subset is written.
  const auto fd_index = read_cff_index(cff, static_cast<std::size_t>(fd_array->operands[0]), 256);
  if (!fd_index) return std::unexpected("the CFF FDArray can't be read");
  for (const View item : fd_index->items) {
    const auto dict = read_dict(item);
    if (!dict) return std::unexpected("a CFF Font DICT can't be read");
    auto fd = read_fd(cff, *dict, limits.program_bytes);
    if (!fd) return std::unexpected("a CFF Private DICT can't be read");
    if (fd->font_matrix.empty() && top_matrix != nullptr && top_matrix->operands[0] != 0) {
      fd->scale = top_matrix->operands[0];
    }
    font.fds.push_back(std::move(*fd));
  }
  const DictEntry* select = find_entry(*top, top_fd_select);
  if (select == nullptr || select->operands.size() != 1 || select->operands[0] < 0 ||
      static_cast<std::uint64_t>(select->operands[0]) >= cff.size()) {
    return std::unexpected("the CFF FDSelect can't be read");
  }
  const std::size_t at = static_cast<std::size_t>(select->operands[0]);
  const std::size_t count = font.charstrings.items.size();
  font.fd_of_glyph.assign(count, 0);
  // Format 0 has one byte for each glyph.
  if (cff[at] == 0) {
    if (at + 1 + count > cff.size()) return std::unexpected("the CFF FDSelect runs past the program");
    for (std::size_t g = 0; g < count; ++g) font.fd_of_glyph[g] = cff[at + 1 + g];
  } else if (cff[at] == 3) {
    if (at + 3 > cff.size()) return std::unexpected("the CFF FDSelect runs past the program");
    const std::size_t ranges = std::size_t{cff[at + 1]} << 8 | cff[at + 2];
    // Format 3 has three bytes for each range and a two-byte end mark. The mark must be inside the
    // data as well, since the last range reads it as the start of the next.
    if (at + 3 + ranges * 3 + 2 > cff.size()) return std::unexpected("the CFF FDSelect runs past the program");
    for (std::size_t r = 0; r < ranges; ++r) {
      const std::size_t p = at + 3 + r * 3;
      const std::size_t first = std::size_t{cff[p]} << 8 | cff[p + 1];
      const std::size_t next = std::size_t{cff[p + 3]} << 8 | cff[p + 4];
      // Ranges starting at 0 and 5 with an end mark of 9 cover glyphs 0 to 4 and 5 to 8. Glyphs
      // outside the ranges keep Font DICT 0.
      for (std::size_t g = first; g < next && g < count; ++g) font.fd_of_glyph[g] = cff[p + 2];
    }
  } else {
    return std::unexpected("the CFF FDSelect has an unknown format");
  }
  // After this check fds can be indexed by the number of any glyph without another test. An empty
  // FDArray fails here too, as there is at least one glyph.
  for (const std::uint32_t fd : font.fd_of_glyph) {
    if (fd >= font.fds.size()) return std::unexpected("the CFF FDSelect names a missing Font DICT");
  }
  return font;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> write_cid_cff_subset(std::span<const std::uint8_t> cff,
                                                                          std::span<const CffSubsetGlyph> glyphs,
                                                                          const CffSubsetIdentity& identity,
                                                                          const CffLimits& limits) {
  auto source = read_source(cff, limits);
  if (!source) return std::unexpected(source.error());
  // The glyphs by CID, CID 0 first.
  std::map<std::uint32_t, CffSubsetGlyph> by_cid;
  // emplace keeps the first glyph given for a CID and ignores later ones.
  for (const CffSubsetGlyph& g : glyphs) by_cid.emplace(g.cid, g);
  if (!by_cid.contains(0)) {
    const SourceFont::Fd& fd0 = source->fds[source->fd_of_glyph.empty() ? 0 : source->fd_of_glyph[0]];
    // A CID font needs CID 0, so glyph 0 stands in when the caller gives none. Its default width
    // is turned into thousandths of an em, and the loop below turns it back.
    by_cid.emplace(0, CffSubsetGlyph{0, 0, fd0.default_width * fd0.scale * 1000});
  }
  if (by_cid.size() > limits.glyphs) return std::unexpected("too many glyphs for one CFF program");
  std::map<std::uint32_t, std::uint32_t> new_fd_of_old;
  std::vector<std::uint32_t> old_fd_of_new;
  std::vector<Bytes> charstrings;
  Bytes fd_select;
  Bytes charset;
  // The map's order is the new glyph order. charstrings, fd_select and charset are filled in step
  // with it and must stay parallel.
  for (const auto& [cid, glyph] : by_cid) {
    if (glyph.glyph >= source->charstrings.items.size()) return std::unexpected("a glyph the subset asks for isn't in the program");
    const std::uint32_t old_fd = source->fd_of_glyph.empty() ? 0 : source->fd_of_glyph[glyph.glyph];
    const SourceFont::Fd& fd = source->fds[old_fd];
    // Font DICTs are numbered by first use, and unused ones drop out: glyphs from old numbers 3,
    // 1, 3 get 0, 1, 0.
    auto [it, inserted] = new_fd_of_old.emplace(old_fd, static_cast<std::uint32_t>(old_fd_of_new.size()));
    if (inserted) old_fd_of_new.push_back(old_fd);
    Flattener flattener(source->global_subrs, fd.local_subrs ? &*fd.local_subrs : nullptr, limits.glyph_bytes);
    auto body = flattener.run(source->charstrings.items[glyph.glyph]);
    if (!body) return std::unexpected("a glyph's charstring can't be read");
    Bytes cs;
    // Advances are in thousandths of an em and charstring widths in glyph units. With a scale of
    // 1/2048, an advance of 500 becomes 1024 units.
    const double width = glyph.advance / (fd.scale * 1000);
    // A glyph without a width operand has the default width; otherwise the operand is the
    // difference from the nominal one. With default 500 and nominal 600, a width of 650 is written
    // as 50. It goes before the body, where Flattener took the old one out.
    if (std::abs(width - fd.default_width) > 1e-6) append_charstring_number(cs, width - fd.nominal_width);
    cs.insert(cs.end(), body->begin(), body->end());
    charstrings.push_back(std::move(cs));
    fd_select.push_back(static_cast<std::uint8_t>(it->second));
    // The charset leaves out the first glyph, which is CID 0 by definition.
    if (cid != 0) append_u16(charset, cid);
  }
  // The Private DICTs without subroutines, and the Font DICTs.
  std::vector<Bytes> privates;
  for (const std::uint32_t old_fd : old_fd_of_new) {
    Bytes priv;
    for (const DictEntry& e : source->fds[old_fd].private_entries) {
      // The flattened charstrings call no subroutines, and the old offset would point at unrelated
      // bytes. The width entries are kept, because the operands above were computed against them.
      if (e.op == private_subrs) continue;
      priv.insert(priv.end(), e.operand_bytes.begin(), e.operand_bytes.end());
      append_op(priv, e.op);
    }
    privates.push_back(std::move(priv));
  }
  // The count is the highest CID plus one, not the number of glyphs: CIDs 0, 5 and 90 give 91.
  const std::uint32_t cid_count = by_cid.rbegin()->first + 1;
  // The layout, with every offset written in five bytes so that sizes are
  // known before the offsets are.
  const auto top_dict = [&](std::int64_t charset_at, std::int64_t select_at, std::int64_t charstrings_at,
                            std::int64_t fd_array_at) {
    Bytes d;
    // CFF has 391 standard strings, numbered from 0, so 391 and 392 are the first two of the
    // String INDEX: the registry and the ordering, in that order.
    append_int5(d, 391);
    append_int5(d, 392);
    append_int5(d, identity.supplement);
    // A CID font's Top DICT must begin with this operator, so nothing may be written before it.
    append_op(d, top_ros);
    if (!source->bbox.empty()) {
      d.insert(d.end(), source->bbox.begin(), source->bbox.end());
      append_op(d, top_font_bbox);
    }
    if (!source->top_matrix.empty()) {
      d.insert(d.end(), source->top_matrix.begin(), source->top_matrix.end());
      append_op(d, top_font_matrix);
    }
    append_int5(d, cid_count);
    append_op(d, top_cid_count);
    append_int5(d, charset_at);
    append_op(d, top_charset);
    append_int5(d, select_at);
    append_op(d, top_fd_select);
    append_int5(d, charstrings_at);
    append_op(d, top_charstrings);
    append_int5(d, fd_array_at);
    append_op(d, top_fd_array);
    return d;
  };
  const auto font_dicts = [&](const std::vector<std::int64_t>& private_at) {
    std::vector<Bytes> dicts;
    for (std::size_t i = 0; i < old_fd_of_new.size(); ++i) {
      Bytes d;
      const View matrix = source->fds[old_fd_of_new[i]].font_matrix;
      if (!matrix.empty()) {
        d.insert(d.end(), matrix.begin(), matrix.end());
        append_op(d, top_font_matrix);
      }
      append_int5(d, static_cast<std::int64_t>(privates[i].size()));
      append_int5(d, private_at[i]);
      append_op(d, top_private);
      dicts.push_back(std::move(d));
    }
    return dicts;
  };
  // Version 1.0, a header of four bytes and offsets of four bytes.
  const Bytes header = {1, 0, 4, 4};
  const Bytes names = index_bytes({Bytes(identity.name.begin(), identity.name.end())});
  const Bytes strings = index_bytes({Bytes(identity.registry.begin(), identity.registry.end()),
                                     Bytes(identity.ordering.begin(), identity.ordering.end())});
  // The INDEX is required even when it is empty.
  const Bytes globals = index_bytes({});
  // The leading 0 selects the format that lists one CID for each glyph; in the next table it
  // selects one Font DICT byte for each glyph.
  Bytes charset_table = {0};
  charset_table.insert(charset_table.end(), charset.begin(), charset.end());
  Bytes select_table = {0};
  select_table.insert(select_table.end(), fd_select.begin(), fd_select.end());
  const Bytes charstrings_index = index_bytes(charstrings);
  // Zeros give the same size as the real offsets will, as each takes five bytes.
  const std::size_t top_size = index_bytes({top_dict(0, 0, 0, 0)}).size();
  // These sums repeat the order in which the parts are added at the end. A part moved in one place
  // must be moved in the other, or the offsets point into the wrong table.
  const std::int64_t charset_at =
      static_cast<std::int64_t>(header.size() + names.size() + top_size + strings.size() + globals.size());
  const std::int64_t select_at = charset_at + static_cast<std::int64_t>(charset_table.size());
  const std::int64_t charstrings_at = select_at + static_cast<std::int64_t>(select_table.size());
  const std::int64_t fd_array_at = charstrings_at + static_cast<std::int64_t>(charstrings_index.size());
  const std::vector<std::int64_t> zeros(privates.size(), 0);
  // The same measuring step as for the Top DICT: the Private DICTs come after the FDArray, whose
  // size must be known before their offsets are.
  const std::size_t fd_array_size = index_bytes(font_dicts(zeros)).size();
  std::vector<std::int64_t> private_at;
  std::int64_t next = fd_array_at + static_cast<std::int64_t>(fd_array_size);
  for (const Bytes& p : privates) {
    private_at.push_back(next);
    next += static_cast<std::int64_t>(p.size());
  }
  Bytes out = header;
  const auto add = [&out](const Bytes& part) { out.insert(out.end(), part.begin(), part.end()); };
  add(names);
  add(index_bytes({top_dict(charset_at, select_at, charstrings_at, fd_array_at)}));
  add(strings);
  add(globals);
  add(charset_table);
  add(select_table);
  add(charstrings_index);
  add(index_bytes(font_dicts(private_at)));
  // The same order as private_at was filled in, so each Font DICT finds its own.
  for (const Bytes& p : privates) add(p);
  return out;
}

}  // namespace varnosta::fonts
