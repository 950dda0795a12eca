// Huffman-coded scans: sequential (T.81 F.2.2) and progressive (G.1.2).
#include "decoder_state.hpp"
#include "mcu_walk.hpp"

#include <algorithm>

namespace varnosta::jpeg::detail {

namespace {

// Two's-complement arithmetic on coefficients and predictors: hostile
// streams may push them past the i32 range, which wraps.
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
  // Signed overflow is undefined, so the sum is formed unsigned and converted back: 2147483647 + 1
  // gives -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// Negates in unsigned arithmetic, so the most negative value, which has no positive counterpart,
// gives 2^31.
std::uint32_t magnitude(std::int32_t v) {
  return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

// EXTEND (T.81 F.2.2.1): a t-bit value below 2^(t-1) is negative.
std::int32_t extend(std::uint32_t v, int t) {
  // Without this the shift below would be by -1.
  if (t == 0) return 0;
  const auto value = static_cast<std::int32_t>(v);
  // With t = 3, the values 4 to 7 stand for themselves and 0 to 3 become -7 to -4: 2 gives 2 - 8 +
  // 1 = -5.
  return value < (std::int32_t{1} << (t - 1)) ? value - (std::int32_t{1} << t) + 1 : value;
}

// Hands out bits from the segment, most significant first, through a 32-bit buffer. Past the data
// it supplies zero bits instead of failing, and only remembers whether any were consumed. A
// lookahead may therefore read beyond the end; the scan asks filler_used after each block to learn
// whether the data really ran out.
class EntropyReader {
 public:
  explicit EntropyReader(std::span<const std::uint8_t> segment) : segment_(segment) {}

  bool filler_used() const { return filler_used_; }

  // RECEIVE(n), n at most 16.
  std::uint32_t receive(int n) {
    // A shift by 32 would be undefined.
    if (n == 0) return 0;
    if (held_ < n) fill();
    // Only held_ - filler_ bits are real. With 32 held and 24 of them filler, receive(8) is still
    // good and receive(9) sets the flag.
    if (std::max(held_ - filler_, 0) < n) filler_used_ = true;
    const std::uint32_t value = buffer_ >> (32 - n);
    buffer_ <<= n;
    held_ -= n;
    // Filler is the last to leave, so it shrinks only when fewer bits than that remain.
    filler_ = std::min(filler_, held_);
    return value;
  }

  // DECODE with the 9-bit lookahead; nothing for a bad code.
  std::optional<std::uint8_t> decode(const HuffmanTable& table) {
    // The index below takes the top 9 bits, so at least 9 must be held, filler included.
    if (held_ <= 8) fill();
    const std::uint16_t entry = table.lookahead[buffer_ >> 23];
    if (entry != 0) {
      // Drops just the bits of the code; an entry of 0x0305 consumes 3 bits and returns symbol 5.
      // Going through receive also notes a code completed with filler.
      receive(entry >> 8);
      return static_cast<std::uint8_t>(entry & 0xFF);
    }
    // No short code matched and nothing has been consumed, so the search starts again at one bit
    // and lengthens the code up to 16.
    auto code = static_cast<std::int32_t>(receive(1));
    for (int length = 1;; ++length) {
      if (code <= table.maxcode[length]) {
        // Codes of one length are consecutive, and so are their symbols: with valptr 20, mincode
        // 0x3F0 and code 0x3F2 the index is 22. The check below refuses one that falls outside
        // huffval.
        const std::int32_t index = table.valptr[length] + code - table.mincode[length];
        if (index < 0 || static_cast<std::size_t>(index) >= table.huffval.size()) return std::nullopt;
        return table.huffval[static_cast<std::size_t>(index)];
      }
      if (length == 16) return std::nullopt;
      code = (code << 1) | static_cast<std::int32_t>(receive(1));
    }
  }

  // The restart step: past the next RSTn, with an empty bit buffer.
  void restart() {
    skip_to_restart(segment_, pos_);
    buffer_ = 0;
    held_ = 0;
    filler_ = 0;
    // Cleared so that the next interval is judged by its own data.
    filler_used_ = false;
  }

 private:
  // NEXTBYTE: nothing at the end of the segment or at a marker, where the
  // position stays.
  bool next_byte(std::uint8_t& out) {
    if (pos_ >= segment_.size()) return false;
    if (segment_[pos_] != 0xFF) {
      out = segment_[pos_++];
      return true;
    }
    // Of a run of 0xFF bytes only the last counts; the others are fill.
    std::size_t i = pos_;
    while (i + 1 < segment_.size() && segment_[i + 1] == 0xFF) ++i;
    pos_ = i;
    // FF 00 stands for one data byte FF. With anything else after it, or nothing, pos_ stays on
    // the 0xFF, and every further call fails until restart moves it.
    if (i + 1 < segment_.size() && segment_[i + 1] == 0x00) {
      pos_ = i + 2;
      out = 0xFF;
      return true;
    }
    return false;
  }

  // Tops the buffer up to between 25 and 32 bits, enough for any receive. Once next_byte fails it
  // keeps failing until the restart, so no data can land below filler. The filler branch leaves
  // buffer_ alone because the free low bits are already zero.
  void fill() {
    while (held_ <= 24) {
      std::uint8_t byte = 0;
      if (next_byte(byte)) {
        buffer_ |= std::uint32_t{byte} << (24 - held_);
      } else {
        filler_ += 8;
      }
      held_ += 8;
    }
  }

  std::span<const std::uint8_t> segment_;
  std::size_t pos_ = 0;
  std::uint32_t buffer_ = 0;  // the bits held sit at its top
  int held_ = 0;
  int filler_ = 0;  // zero bits supplied after the data, at the bottom of what is held
  bool filler_used_ = false;
};

// Decodes one scan. run resolves the tables and passes walk_mcus a restart step and a block step;
// block then picks the method for the scan mode. Predictors and the end-of-band run carry over
// from block to block, so blocks must come in scan order and both must be cleared at a restart.
class HuffmanScan {
 public:
  HuffmanScan(ScanInput& input, ScanMode mode) : input_(input), mode_(mode), reader_(input.segment) {}

  Status run();

 private:
  Status block(std::span<std::int32_t, 64> coefficients, std::size_t position);
  Status sequential(std::span<std::int32_t, 64> coefficients, std::size_t position);
  Status dc_first(std::span<std::int32_t, 64> coefficients, std::size_t position);
  Status ac_first(std::span<std::int32_t, 64> coefficients, std::size_t position);
  Status ac_refine(std::span<std::int32_t, 64> coefficients, std::size_t position);
  // The AC values of coefficients first..last, each times p1. Returns the
  // run count r of the end-of-band symbol that stopped it, or nothing when
  // the band was filled.
  std::expected<std::optional<int>, JpegError> ac_band(std::span<std::int32_t, 64> coefficients,
                                                       const HuffmanTable& ac, int first, int last, std::int32_t p1,
                                                       const char* past_end);
  std::expected<std::int32_t, JpegError> dc_difference(const HuffmanTable& table);
  void refine(std::int32_t& coefficient, std::int32_t p1);

  ScanInput& input_;
  ScanMode mode_;
  EntropyReader reader_;
  // Indexed, like predictors_, by position in the scan and not by frame component. They point into
  // the input's table slots.
  std::array<const HuffmanTable*, 4> dc_{};
  std::array<const HuffmanTable*, 4> ac_{};
  std::array<std::int32_t, 4> predictors_{};
  std::uint64_t eobrun_ = 0;
};

// Checks every table the mode decodes with before the first block, which is why the block methods
// dereference dc_ and ac_ without a test.
Status HuffmanScan::run() {
  const ScanHeader& scan = input_.scan;
  if (scan.al > 13) return malformed("bad successive approximation");
  for (std::size_t position = 0; position < scan.components.size(); ++position) {
    const ScanComponent& sc = scan.components[position];
    const auto& dc = input_.tables.dc[sc.td];
    const auto& ac = input_.tables.ac[sc.ta];
    if (mode_ == ScanMode::AcFirst || mode_ == ScanMode::AcRefine) {
      if (!ac) return malformed("scan uses an undefined AC Huffman table");
    } else {
      if (!dc) return malformed("scan uses an undefined DC Huffman table");
      if (mode_ == ScanMode::Sequential && !ac) return malformed("scan uses an undefined AC Huffman table");
    }
    dc_[position] = dc ? &*dc : nullptr;
    ac_[position] = ac ? &*ac : nullptr;
  }
  return walk_mcus(
      input_,
      [this] {
        reader_.restart();
        predictors_ = {};
        eobrun_ = 0;
      },
      [this](std::span<std::int32_t, 64> coefficients, std::size_t position) -> Status {
        if (Status s = block(coefficients, position); !s) return s;
        // Asked after each block, since decoding itself runs on over zero bits. Filler that is
        // merely buffered after the last code does not count.
        if (reader_.filler_used()) return malformed("entropy-coded data ends before the scan does");
        return {};
      });
}

Status HuffmanScan::block(std::span<std::int32_t, 64> coefficients, std::size_t position) {
  if (position > 3) return malformed("bad scan component");
  switch (mode_) {
    case ScanMode::Sequential:
      return sequential(coefficients, position);
    case ScanMode::DcFirst:
      return dc_first(coefficients, position);
    case ScanMode::DcRefine:
      // Sets the next lower bit in two's complement, which suits negative values too: with al 0, a
      // stored -6 and a 1 bit give -5.
      if (reader_.receive(1) != 0) coefficients[0] |= std::int32_t{1} << input_.scan.al;
      return {};
    case ScanMode::AcFirst:
      return ac_first(coefficients, position);
    case ScanMode::AcRefine:
      return ac_refine(coefficients, position);
  }
  return malformed("invalid progressive scan mode");
}

std::expected<std::int32_t, JpegError> HuffmanScan::dc_difference(const HuffmanTable& table) {
  const auto t = reader_.decode(table);
  if (!t) return malformed("bad Huffman code");
  // Categories stay at 15 or below, within the 16 bits that receive can deliver. Category 0 reads
  // no bits and gives a difference of 0.
  if (*t > 15) return malformed("bad DC difference category");
  return extend(reader_.receive(*t), *t);
}

Status HuffmanScan::sequential(std::span<std::int32_t, 64> coefficients, std::size_t position) {
  const auto diff = dc_difference(*dc_[position]);
  if (!diff) return std::unexpected(diff.error());
  predictors_[position] = wrap_add(predictors_[position], *diff);
  coefficients[0] = predictors_[position];
  // Whether the band was filled or ended early makes no difference here: the run count is dropped
  // and the block is done.
  const auto end = ac_band(coefficients, *ac_[position], 1, 63, 1, "AC coefficient past the end of the block");
  if (!end) return std::unexpected(end.error());
  return {};
}

Status HuffmanScan::dc_first(std::span<std::int32_t, 64> coefficients, std::size_t position) {
  const auto diff = dc_difference(*dc_[position]);
  if (!diff) return std::unexpected(diff.error());
  predictors_[position] = wrap_add(predictors_[position], *diff);
  // The predictor stays unscaled and only the stored value is shifted: with al 1, a predictor of
  // 10 and a difference of -3 store 14 and keep 7.
  coefficients[0] = wrap_mul(predictors_[position], std::int32_t{1} << input_.scan.al);
  return {};
}

Status HuffmanScan::ac_first(std::span<std::int32_t, 64> coefficients, std::size_t position) {
  // Blocks inside an end-of-band run have no bits of their own in the stream.
  if (eobrun_ > 0) {
    --eobrun_;
    return {};
  }
  const auto end = ac_band(coefficients, *ac_[position], input_.scan.ss, input_.scan.se,
                           std::int32_t{1} << input_.scan.al, "AC coefficient past the end of the band");
  if (!end) return std::unexpected(end.error());
  // The run includes this block, hence the - 1: a count of 3 followed by the bits 101 means 8 + 5
  // = 13 blocks, so 12 are still to come.
  if (*end) eobrun_ = (std::uint64_t{1} << **end) - 1 + reader_.receive(**end);
  return {};
}

std::expected<std::optional<int>, JpegError> HuffmanScan::ac_band(std::span<std::int32_t, 64> coefficients,
                                                                   const HuffmanTable& ac, int first, int last,
                                                                   std::int32_t p1, const char* past_end) {
  for (int k = first; k <= last;) {
    const auto rs = reader_.decode(ac);
    if (!rs) return malformed("bad Huffman code");
    const int r = *rs >> 4;
    const int s = *rs & 15;
    if (s != 0) {
      // The high four bits skip that many zeros and the low four give the size of the value: 0x23
      // passes two coefficients and reads 3 bits. The position is checked before anything is
      // written.
      k += r;
      if (k > last) return malformed(past_end);
      coefficients[static_cast<std::size_t>(k)] = wrap_mul(extend(reader_.receive(s), s), p1);
      ++k;
    } else if (r == 15) {
      // This may step past last, which simply ends the band.
      k += 16;  // ZRL
    } else {
      return r;  // end of band, with the run count of an EOB run
    }
  }
  return std::optional<int>{};
}

void HuffmanScan::refine(std::int32_t& coefficient, std::int32_t p1) {
  // The correction bit is read in any case, to stay in step with the stream. It moves the value
  // away from zero, and only if that bit is not yet set: with p1 1, -6 becomes -7.
  if (reader_.receive(1) != 0 && (magnitude(coefficient) & static_cast<std::uint32_t>(p1)) == 0) {
    coefficient = wrap_add(coefficient, coefficient >= 0 ? p1 : -p1);
  }
}

// Refines one block of the band. Coefficients that are already nonzero each take a correction bit
// as they are passed, while the run count counts only zero ones. A block inside an end-of-band run
// skips the symbol loop and gets corrections alone.
Status HuffmanScan::ac_refine(std::span<std::int32_t, 64> coefficients, std::size_t position) {
  const int se = input_.scan.se;
  const std::int32_t p1 = std::int32_t{1} << input_.scan.al;
  const HuffmanTable& ac = *ac_[position];
  int k = input_.scan.ss;
  while (eobrun_ == 0 && k <= se) {
    const auto rs = reader_.decode(ac);
    if (!rs) return malformed("bad Huffman code");
    int r = *rs >> 4;
    const int s = *rs & 15;
    std::int32_t value = 0;
    if (s == 1) {
      // The sign bit comes before the correction bits of the coefficients passed, so it is read
      // now and stored after the inner loop.
      value = reader_.receive(1) != 0 ? p1 : -p1;
    } else if (s == 0) {
      if (r < 15) {
        // Unlike in ac_first, the count still includes this block, because the code after the loop
        // corrects the rest of it and then subtracts one.
        eobrun_ = (std::uint64_t{1} << r) + reader_.receive(r);
        break;
      }
      // ZRL: sixteen zero-history coefficients are passed, no new value.
    } else {
      return malformed("bad AC refinement category");
    }
    // Corrections to the coefficients passed; the new value goes to the
    // zero-history coefficient after r others.
    while (k <= se) {
      std::int32_t& c = coefficients[static_cast<std::size_t>(k)];
      if (c != 0) {
        refine(c, p1);
      } else {
        // Stops on the zero coefficient that takes the new value. For ZRL, r is 15: fifteen zeros
        // are passed here, and the sixteenth by the ++k at the end of the outer loop.
        if (r == 0) break;
        --r;
      }
      ++k;
    }
    if (k > se) {
      // A new value needs a free place inside the band; a ZRL that runs out of band is accepted.
      if (value != 0) return malformed("AC refinement past the band");
      break;
    }
    if (value != 0) coefficients[static_cast<std::size_t>(k)] = value;
    ++k;
  }
  if (eobrun_ > 0) {
    // Goes on from where the symbols stopped, so no coefficient is corrected twice.
    for (; k <= se; ++k) {
      std::int32_t& c = coefficients[static_cast<std::size_t>(k)];
      if (c != 0) refine(c, p1);
    }
    --eobrun_;
  }
  return {};
}

}  // namespace

// A new object for each scan, so predictors, run and bit buffer start empty.
Status decode_huffman_scan(ScanInput& input, ScanMode mode) { return HuffmanScan(input, mode).run(); }

}  // namespace varnosta::jpeg::detail
