/*
 * Decodes fax data row by row into runs of white and black pixels, which go to the caller's sink
 * as soon as a row is complete. A row is held as the positions where the colour changes, and the
 * finished row becomes the reference for a two-dimensional row after it. The main loop handles EOL
 * codes, picks the row coding and decides whether a fault ends decoding or is bridged by a
 * substitute row. The report tells why decoding stopped, so rows already sent to the sink stay
 * valid output even after a fault.
 */
#include "stream-codecs/ccitt_decoder.hpp"

#include <bit>
#include <cstddef>
#include <vector>

#include "ccitt_tables.hpp"

namespace varnosta::codecs {
namespace {

using ccitt::Mode;

// Reads the data most significant bit first; bits past the end read as 0.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data)
      : data_(data), total_(std::uint64_t{data.size()} * 8) {}

  std::uint64_t position() const { return pos_; }
  std::uint64_t total() const { return total_; }
  std::uint64_t remaining() const { return total_ - pos_; }
  bool at_end() const { return pos_ >= total_; }

  // The n bits at bit offset p (1 <= n <= 25) as a number.
  std::uint32_t peek_at(std::uint64_t p, unsigned n) const {
    // Four bytes are loaded and up to 7 leading bits are shifted out, which leaves at least 25
    // usable bits. For p = 10 and n = 3 the load starts at byte 1, shifts left by 2 and keeps the
    // top 3 bits. An n of 0 would shift by 32, which is undefined.
    const std::uint64_t byte = p >> 3;
    std::uint32_t w = 0;
    for (std::uint64_t i = byte; i < byte + 4; ++i) {
      w = (w << 8) | (i < data_.size() ? data_[static_cast<std::size_t>(i)] : 0u);
    }
    return (w << (p & 7)) >> (32 - n);
  }
  std::uint32_t peek(unsigned n) const { return peek_at(pos_, n); }

  // Only called with n <= remaining().
  void skip(std::uint64_t n) { pos_ += n; }
  // Clamping to the end keeps `remaining()` from wrapping below zero, for example when `align`
  // rounds up.
  void seek(std::uint64_t p) { pos_ = p < total_ ? p : total_; }
  void align() { seek((pos_ + 7) & ~std::uint64_t{7}); }

  // The number of 0 bits from offset p up to the next 1 bit or the end.
  std::uint64_t zeros_from(std::uint64_t p) const {
    if (p >= total_) return 0;
    std::uint64_t q = p;
    std::size_t byte = static_cast<std::size_t>(q >> 3);
    // The rest of the first byte.
    const unsigned used = static_cast<unsigned>(q & 7);
    // The shift drops the bits before p. A zero result means the rest of this byte is zero, so the
    // count goes on with whole bytes.
    const auto first = static_cast<std::uint8_t>(data_[byte] << used);
    if (first != 0) return static_cast<std::uint64_t>(std::countl_zero(first));
    q += 8 - used;
    ++byte;
    while (byte < data_.size() && data_[byte] == 0) {
      ++byte;
      q += 8;
    }
    // No 1 bit follows, so the count reaches exactly to the end. Callers detect this by testing p
    // + z against the total.
    if (byte >= data_.size()) return total_ - p;
    return q + static_cast<std::uint64_t>(std::countl_zero(data_[byte])) - p;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::uint64_t total_;
  std::uint64_t pos_ = 0;
};

// Truncated means the data ran out inside a code, Corrupt that the bits present cannot be right.
// Both take the same recovery path and differ in the final stop reason.
enum class Fault : std::uint8_t { None, Truncated, Corrupt };

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> data, const CcittDecodeOptions& options,
          CcittRunSink& sink)
      : in_(data), opt_(options), sink_(sink) {}

  CcittDecodeReport decode();

 private:
  bool group3() const { return opt_.encoding != CcittEncoding::Group4; }

  // An EOL (fill zeros, then 000000000001) begins at bit offset p.
  bool eol_at(std::uint64_t p, std::uint64_t* end) const {
    const std::uint64_t z = in_.zeros_from(p);
    // Eleven zeros are the minimum, and more are fill. Zeros that run to the end without a 1 bit
    // are not an EOL. `end` is set just past that 1 bit.
    if (z < 11 || p + z >= in_.total()) return false;
    if (end != nullptr) *end = p + z + 1;
    return true;
  }
  bool skip_eol() {
    std::uint64_t end = 0;
    if (!eol_at(in_.position(), &end)) return false;
    in_.seek(end);
    return true;
  }
  // Where the next EOL after offset p begins, if there is one.
  bool find_eol(std::uint64_t p, std::uint64_t* start) const {
    while (p < in_.total()) {
      const std::uint64_t z = in_.zeros_from(p);
      if (p + z >= in_.total()) return false;
      if (z >= 11) {
        *start = p;
        return true;
      }
      // Too few zeros for an EOL, so the search resumes after the 1 bit that ended them.
      p += z + 1;
    }
    return false;
  }

  Fault read_run(bool white, std::uint32_t* out);
  Fault read_mode(Mode* mode);
  Fault decode_1d_row();
  Fault decode_2d_row();

  // Keeps `cur_` strictly increasing, with even entries turning black and odd ones turning white.
  // White 4, black 0, white 3 adds 4, removes it again and adds 7, leaving {7}. A first entry of 0
  // means the row begins black.
  void add_change(std::uint32_t x) {
    if (!cur_.empty() && cur_.back() == x) {
      cur_.pop_back();  // an empty run: the colour changes back
    } else {
      cur_.push_back(x);
    }
  }
  void emit_row(std::span<const std::uint32_t> changes);
  void set_reference_white() {
    ref_.clear();
    // The search for b1 can stop at the first sentinel, step once more to match the colour and
    // then read b2 one further on, so three entries are needed to stay in bounds.
    ref_.insert(ref_.end(), 3, opt_.columns);
  }

  BitReader in_;
  const CcittDecodeOptions& opt_;
  CcittRunSink& sink_;
  // Changing elements: the positions where the colour changes, starting
  // from white. The reference row carries three sentinels at `columns`.
  std::vector<std::uint32_t> ref_;
  std::vector<std::uint32_t> cur_;
};

// Adds make-up codes until a terminating code below 64 ends the run: a white run of 200 is read as
// 192 and then 8. `out` is written only on success.
Fault Decoder::read_run(bool white, std::uint32_t* out) {
  const ccitt::RunTable& table = white ? ccitt::white_run_table : ccitt::black_run_table;
  std::uint32_t total = 0;
  for (;;) {
    if (in_.at_end()) return Fault::Truncated;
    const ccitt::RunEntry e = table.entries[in_.peek(ccitt::run_lookup_bits)];
    // Bits past the end read as 0, so with fewer than 13 bits left a failed lookup may be a code
    // cut short rather than a wrong one.
    if (e.length == 0) {
      return in_.remaining() < ccitt::run_lookup_bits ? Fault::Truncated : Fault::Corrupt;
    }
    if (e.length > in_.remaining()) return Fault::Truncated;
    in_.skip(e.length);
    total += static_cast<std::uint32_t>(e.run);
    // Checking after each code stops a long chain of make-up codes as soon as it outgrows the row.
    if (total > opt_.columns) return Fault::Corrupt;
    if (e.run < 64) {
      *out = total;
      return Fault::None;
    }
  }
}

Fault Decoder::read_mode(Mode* mode) {
  if (in_.at_end()) return Fault::Truncated;
  const ccitt::ModeEntry e = ccitt::mode_table.entries[in_.peek(ccitt::mode_lookup_bits)];
  if (e.mode == Mode::Invalid) {
    return in_.remaining() < ccitt::mode_lookup_bits ? Fault::Truncated : Fault::Corrupt;
  }
  if (e.length > in_.remaining()) return Fault::Truncated;
  in_.skip(e.length);
  *mode = e.mode;
  return Fault::None;
}

// Alternates white and black runs, starting with white, until they fill the row exactly. A row
// that begins black has a white run of 0 first. A change at the right edge is not stored, because
// the sentinels stand for it.
Fault Decoder::decode_1d_row() {
  cur_.clear();
  const std::uint32_t columns = opt_.columns;
  std::uint32_t pos = 0;
  bool white = true;
  while (pos < columns) {
    std::uint32_t run = 0;
    if (const Fault f = read_run(white, &run); f != Fault::None) return f;
    if (run > columns - pos) return Fault::Corrupt;
    pos += run;
    if (pos < columns) add_change(pos);
    white = !white;
  }
  return Fault::None;
}

Fault Decoder::decode_2d_row() {
  cur_.clear();
  const std::int64_t columns = opt_.columns;
  // Starting at -1 lets a reference change at column 0 count as right of a0. Run lengths are
  // measured from `start`, which is 0 in that case.
  std::int64_t a0 = -1;  // before the first pixel
  unsigned colour = 0;   // of a0: 0 white, 1 black
  std::size_t bi = 0;
  while (a0 < columns) {
    const std::int64_t start = a0 < 0 ? 0 : a0;
    // b1: the first changing element of the reference row right of a0 whose
    // colour is the opposite of a0's; element i has colour black when i is
    // even. b2: the element after it.
    while (bi > 0 && ref_[bi - 1] > a0) --bi;
    while (ref_[bi] <= a0) ++bi;
    // With reference changes {10, 20} and a0 = 12, the search finds index 1. If the colour is
    // black, 20 is b1; if it is white, the index moves on to a sentinel.
    if ((bi & 1) != colour) ++bi;
    const std::int64_t b1 = ref_[bi];
    const std::int64_t b2 = ref_[bi + 1];

    Mode mode = Mode::Invalid;
    if (const Fault f = read_mode(&mode); f != Fault::None) return f;
    int delta = 0;
    switch (mode) {
      case Mode::Pass:
        // Pass moves beyond b2 without recording a change, so the current colour continues.
        a0 = b2;
        continue;
      case Mode::Horizontal: {
        std::uint32_t r1 = 0;
        std::uint32_t r2 = 0;
        // Two runs are read, the current colour first, so the colour after them is the same as
        // before and `colour` is not flipped.
        if (const Fault f = read_run(colour == 0, &r1); f != Fault::None) return f;
        if (const Fault f = read_run(colour != 0, &r2); f != Fault::None) return f;
        const std::int64_t a1 = start + r1;
        const std::int64_t a2 = a1 + r2;
        if (a2 > columns) return Fault::Corrupt;
        if (a1 < columns) add_change(static_cast<std::uint32_t>(a1));
        if (a2 < columns) add_change(static_cast<std::uint32_t>(a2));
        a0 = a2;
        continue;
      }
      case Mode::V0: delta = 0; break;
      case Mode::VR1: delta = 1; break;
      case Mode::VR2: delta = 2; break;
      case Mode::VR3: delta = 3; break;
      case Mode::VL1: delta = -1; break;
      case Mode::VL2: delta = -2; break;
      case Mode::VL3: delta = -3; break;
      case Mode::Extension:  // uncompressed mode is not decoded
      case Mode::Invalid:
        return Fault::Corrupt;
    }
    // A vertical mode places the change up to three columns from b1: with b1 = 20, VL2 gives 18.
    // The next line rejects a change left of the current position, which would break the order of
    // `cur_`.
    const std::int64_t a1 = b1 + delta;
    if (a1 < start || a1 > columns) return Fault::Corrupt;
    if (a1 < columns) add_change(static_cast<std::uint32_t>(a1));
    a0 = a1;
    colour ^= 1;
  }
  return Fault::None;
}

// Sends runs that add up to the row width. Empty runs are skipped but still flip the colour, so
// {0, 5} in a row of 8 gives black 5 and white 3.
void Decoder::emit_row(std::span<const std::uint32_t> changes) {
  std::uint32_t pos = 0;
  bool white = true;
  for (const std::uint32_t c : changes) {
    if (c > pos) {
      sink_.run(white, c - pos);
      pos = c;
    }
    white = !white;
  }
  if (pos < opt_.columns) sink_.run(white, opt_.columns - pos);
  sink_.end_row();
}

CcittDecodeReport Decoder::decode() {
  CcittDecodeReport report;
  // A one-dimensional row of no columns would read no bits, so the row loop would make no progress
  // through the data.
  if (opt_.columns == 0) {
    report.stop = CcittStop::BadParameters;
    return report;
  }
  const bool mixed = opt_.encoding == CcittEncoding::Group3TwoD;
  set_reference_white();
  bool previous_damaged = false;
  auto stop = [&](CcittStop why) {
    report.stop = why;
    report.bit_offset = in_.position();
    return report;
  };

  while (report.rows < opt_.rows) {
    Fault fault = Fault::None;
    if (group3()) {
      bool got_eol = skip_eol();
      // Without an EOL right here, the position is rounded up to a byte boundary and tried again.
      if (!got_eol && opt_.byte_align) {
        in_.align();
        got_eol = skip_eol();
      }
      if (got_eol) {
        // RTC: EOL after EOL (with the tag bit 1 between them when mixed).
        if (eol_at(in_.position(), nullptr) ||
            (mixed && in_.remaining() > 1 && in_.peek(1) == 1 &&
             eol_at(in_.position() + 1, nullptr))) {
          return stop(CcittStop::EndOfBlock);
        }
      } else if (opt_.end_of_line && !in_.at_end() &&
                 in_.zeros_from(in_.position()) < in_.remaining()) {
        fault = Fault::Corrupt;  // a row without its EOL
      }
    } else {
      if (opt_.byte_align) in_.align();
      // In Group 4 data an EOL where a row should begin marks the end of the block.
      if (eol_at(in_.position(), nullptr)) return stop(CcittStop::EndOfBlock);
    }

    const std::uint64_t row_start = in_.position();
    if (fault == Fault::None) {
      if (in_.at_end()) return stop(CcittStop::EndOfData);
      bool two_d = !group3();
      if (mixed) {
        // In mixed data the tag bit after the EOL picks the coding: 1 for one-dimensional, 0 for
        // two-dimensional.
        two_d = in_.peek(1) == 0;
        in_.skip(1);
      }
      fault = two_d ? decode_2d_row() : decode_1d_row();
    }
    if (fault == Fault::None) {
      // The sentinels are added after the swap because decoding leaves `cur_` without them. The
      // old reference now in `cur_` is cleared when the next row starts.
      emit_row(cur_);
      ref_.swap(cur_);
      ref_.insert(ref_.end(), 3, opt_.columns);
      previous_damaged = false;
      ++report.rows;
      continue;
    }

    // Nothing but zero bits after the last row is padding, not a fault.
    if (in_.zeros_from(row_start) >= in_.total() - row_start) {
      in_.seek(row_start);
      return stop(CcittStop::EndOfData);
    }
    // Recovery needs an EOL to resume from, so it is limited to Group 3 data with `end_of_line`
    // set and to the permitted number of damaged rows. The search starts where reading failed.
    std::uint64_t next_eol = 0;
    if (group3() && opt_.end_of_line && report.damaged_rows < opt_.damaged_rows_before_error &&
        find_eol(in_.position() > row_start ? in_.position() : row_start, &next_eol)) {
      // The first damaged row repeats the reference row; a second in succession is sent as white,
      // and white then stays the reference. Substitute rows count towards `rows` too.
      if (previous_damaged) set_reference_white();
      emit_row(std::span<const std::uint32_t>(ref_).first(ref_.size() - 3));
      // The position is left before the EOL, so that the next pass of the loop consumes it in the
      // usual way.
      in_.seek(next_eol);
      previous_damaged = true;
      ++report.damaged_rows;
      ++report.rows;
      continue;
    }
    return stop(fault == Fault::Truncated ? CcittStop::Truncated : CcittStop::Corrupt);
  }
  return stop(CcittStop::RowsDone);
}

}  // namespace

CcittDecodeReport decode_ccitt(std::span<const std::uint8_t> data,
                               const CcittDecodeOptions& options, CcittRunSink& sink) {
  Decoder decoder(data, options, sink);
  return decoder.decode();
}

}  // namespace varnosta::codecs
