// Arithmetic-coded scans: the QM decoder of T.81 Annex D and the block
// models of F.2.4 (sequential) and G.1.3 (progressive).
#include "decoder_state.hpp"
#include "mcu_walk.hpp"

#include <algorithm>

namespace varnosta::jpeg::detail {

namespace {

// One row of the adaptation table. `qe` is the share of the interval given to the less probable
// symbol; `nmps` and `nlps` are row numbers, all below 113, so a bin that starts at 0 and changes
// only through this table always stays inside it.
struct QmState {
  std::uint16_t qe;
  std::uint8_t nmps;
  std::uint8_t nlps;
  bool switch_mps;
};

// T.81 Table D.2: Qe, the next state after an MPS and after an LPS, and
// whether an LPS exchanges the sense of the MPS.
constexpr std::array<QmState, 113> qm_states = {{
    {0x5A1D, 1, 1, true},     {0x2586, 2, 14, false},   {0x1114, 3, 16, false},   {0x080B, 4, 18, false},
    {0x03D8, 5, 20, false},   {0x01DA, 6, 23, false},   {0x00E5, 7, 25, false},   {0x006F, 8, 28, false},
    {0x0036, 9, 30, false},   {0x001A, 10, 33, false},  {0x000D, 11, 35, false},  {0x0006, 12, 9, false},
    {0x0003, 13, 10, false},  {0x0001, 13, 12, false},  {0x5A7F, 15, 15, true},   {0x3F25, 16, 36, false},
    {0x2CF2, 17, 38, false},  {0x207C, 18, 39, false},  {0x17B9, 19, 40, false},  {0x1182, 20, 42, false},
    {0x0CEF, 21, 43, false},  {0x09A1, 22, 45, false},  {0x072F, 23, 46, false},  {0x055C, 24, 48, false},
    {0x0406, 25, 49, false},  {0x0303, 26, 51, false},  {0x0240, 27, 52, false},  {0x01B1, 28, 54, false},
    {0x0144, 29, 56, false},  {0x00F5, 30, 57, false},  {0x00B7, 31, 59, false},  {0x008A, 32, 60, false},
    {0x0068, 33, 62, false},  {0x004E, 34, 63, false},  {0x003B, 35, 32, false},  {0x002C, 9, 33, false},
    {0x5AE1, 37, 37, true},   {0x484C, 38, 64, false},  {0x3A0D, 39, 65, false},  {0x2EF1, 40, 67, false},
    {0x261F, 41, 68, false},  {0x1F33, 42, 69, false},  {0x19A8, 43, 70, false},  {0x1518, 44, 72, false},
    {0x1177, 45, 73, false},  {0x0E74, 46, 74, false},  {0x0BFB, 47, 75, false},  {0x09F8, 48, 77, false},
    {0x0861, 49, 78, false},  {0x0706, 50, 79, false},  {0x05CD, 51, 48, false},  {0x04DE, 52, 50, false},
    {0x040F, 53, 50, false},  {0x0363, 54, 51, false},  {0x02D4, 55, 52, false},  {0x025C, 56, 53, false},
    {0x01F8, 57, 54, false},  {0x01A4, 58, 55, false},  {0x0160, 59, 56, false},  {0x0125, 60, 57, false},
    {0x00F6, 61, 58, false},  {0x00CB, 62, 59, false},  {0x00AB, 63, 61, false},  {0x008F, 32, 61, false},
    {0x5B12, 65, 65, true},   {0x4D04, 66, 80, false},  {0x412C, 67, 81, false},  {0x37D8, 68, 82, false},
    {0x2FE8, 69, 83, false},  {0x293C, 70, 84, false},  {0x2379, 71, 86, false},  {0x1EDF, 72, 87, false},
    {0x1AA9, 73, 87, false},  {0x174E, 74, 72, false},  {0x1424, 75, 72, false},  {0x119C, 76, 74, false},
    {0x0F6B, 77, 74, false},  {0x0D51, 78, 75, false},  {0x0BB6, 79, 77, false},  {0x0A40, 48, 77, false},
    {0x5832, 81, 80, true},   {0x4D1C, 82, 88, false},  {0x438E, 83, 89, false},  {0x3BDD, 84, 90, false},
    {0x34EE, 85, 91, false},  {0x2EAE, 86, 92, false},  {0x299A, 87, 93, false},  {0x2516, 71, 86, false},
    {0x5570, 89, 88, true},   {0x4CA9, 90, 95, false},  {0x44D9, 91, 96, false},  {0x3E22, 92, 97, false},
    {0x3824, 93, 99, false},  {0x32B4, 94, 99, false},  {0x2E17, 86, 93, false},  {0x56A8, 96, 95, true},
    {0x4F46, 97, 101, false}, {0x47E5, 98, 102, false}, {0x41CF, 99, 103, false}, {0x3C3D, 100, 104, false},
    {0x375E, 93, 99, false},  {0x5231, 102, 105, false}, {0x4C0F, 103, 106, false}, {0x4639, 104, 107, false},
    {0x415E, 99, 103, false}, {0x5627, 106, 105, true}, {0x50E7, 107, 108, false}, {0x4B85, 103, 109, false},
    {0x5597, 109, 110, false}, {0x504F, 107, 111, false}, {0x5A10, 111, 110, true}, {0x5522, 109, 112, false},
    {0x59EB, 111, 112, true},
}};

// Adds through unsigned arithmetic because a damaged stream can push a predictor or coefficient
// past the 32-bit range, and signed overflow would be undefined; the sum wraps instead.
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrap_shift(std::int32_t a, int shift) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << shift);
}

constexpr const char* data_ended = "entropy-coded data ends before the scan does";

// Reads binary decisions from one scan's bytes. The caller owns the adaptive bins and passes one
// to each decode(); this class keeps the interval, the code value and the read position. Running
// out of data does not stop it: zeros are fed in and a flag is set, which the caller has to check.
class ArithDecoder {
 public:
  ArithDecoder(std::span<const std::uint8_t> segment, bool more_follows)
      : segment_(segment), more_follows_(more_follows) {}

  bool ran_out() const { return ran_out_; }
  bool restart_missing() const { return restart_missing_; }

  // INITDEC.
  void init() {
    // Starts the interval afresh but leaves `pos_` and the failure flags alone, so after a restart
    // reading goes on from the current position and an earlier failure is still reported.
    a_ = 0x10000;
    c_ = 0;
    byte_in();
    // Each byte enters at bits 8 to 15, so the two shifts put the first two bytes in the upper
    // half: 0x12 then 0x34 gives 0x12340000. With `ct_` at 0, the first renormalization fetches
    // the third byte.
    c_ <<= 8;
    byte_in();
    c_ <<= 8;
    ct_ = 0;
  }

  // The restart step's move past the next RSTn.
  void skip_restart() {
    if (!skip_to_restart(segment_, pos_)) restart_missing_ = true;
  }

  // DECODE of one binary decision on a bin, (MPS << 7) | state.
  int decode(std::uint8_t& bin) {
    std::uint8_t state = bin & 0x7F;
    int mps = bin >> 7;
    const QmState& q = qm_states[state];
    // `a_` is at least 0x8000 here and the largest `qe` is 0x5B12, so the subtraction cannot wrap.
    a_ -= q.qe;
    int decision = mps;
    if ((c_ >> 16) < a_) {
      // The common case: the interval is still large enough, so neither the bin nor the code value
      // changes. On a fresh bin after init(), 0x10000 - 0x5A1D = 0xA5E3 ends here if the upper
      // half of `c_` is below that.
      if (a_ >= 0x8000) return mps;
      // Conditional MPS exchange.
      if (a_ < q.qe) {
        // The sub-intervals have swapped sizes, so the smaller one now stands for the less
        // probable symbol. Following on from 0xA5E3, a second decision leaves 0x4BC6, below
        // 0x5A1D: the result is 1, and row 0 also flips the MPS, so the bin becomes 0x81.
        decision = 1 - mps;
        if (q.switch_mps) mps = 1 - mps;
        state = q.nlps;
      } else {
        state = q.nmps;
      }
    } else {
      // Conditional LPS exchange.
      c_ -= a_ << 16;
      if (a_ < q.qe) {
        state = q.nmps;
      } else {
        decision = 1 - mps;
        if (q.switch_mps) mps = 1 - mps;
        state = q.nlps;
      }
      a_ = q.qe;
    }
    bin = static_cast<std::uint8_t>(mps << 7 | state);
    renormalize();
    return decision;
  }

  // A decision of fixed probability: a fresh bin, thrown away after.
  int decode_fixed() {
    // State 0 with MPS 0 on every call, so nothing learned from one decision carries over to the
    // next. Used for AC signs and DC refinement bits.
    std::uint8_t bin = 0;
    return decode(bin);
  }

 private:
  // Doubles the interval until it is back at 0x8000 or more. The loop tests at the end because
  // decode() gets here only with `a_` below 0x8000, so at least one shift is due. A new byte is
  // fetched every eight shifts, when bits 8 to 15 of `c_` are empty again, so adding it cannot
  // carry.
  void renormalize() {
    do {
      if (ct_ == 0) {
        byte_in();
        ct_ = 8;
      }
      a_ <<= 1;
      c_ <<= 1;
      --ct_;
    } while (a_ < 0x8000);
  }

  // BYTE_IN: the next data byte, or zero at a marker or the end of the
  // segment; the data has run out there unless a restart marker or more of
  // the stream follows.
  void byte_in() {
    if (pos_ < segment_.size() && segment_[pos_] != 0xFF) {
      c_ += std::uint32_t{segment_[pos_++]} << 8;
      return;
    }
    // Skips fill bytes to the last 0xFF of a run. A following 0x00 makes it a data byte of 0xFF,
    // so 12 FF 00 34 reads as 12, FF, 34. At a marker `pos_` stays on that 0xFF, so later calls
    // find the same marker and keep supplying zeros.
    std::size_t i = pos_;
    while (i + 1 < segment_.size() && segment_[i + 1] == 0xFF) ++i;
    if (i < segment_.size()) pos_ = i;
    if (i + 1 < segment_.size() && segment_[i + 1] == 0x00) {
      pos_ = i + 2;
      c_ += 0xFF00;
      return;
    }
    const bool at_restart = i + 1 < segment_.size() && segment_[i + 1] >= 0xD0 && segment_[i + 1] <= 0xD7;
    if (!at_restart && !more_follows_) ran_out_ = true;
  }

  std::span<const std::uint8_t> segment_;
  std::size_t pos_ = 0;
  bool more_follows_ = false;
  bool ran_out_ = false;
  bool restart_missing_ = false;
  std::uint32_t c_ = 0;  // the code value in its upper half
  std::uint32_t a_ = 0;
  int ct_ = 0;
};

// Decodes one scan into the coefficient blocks that walk_mcus hands over. Statistics areas are
// chosen by table number, so components sharing a table share its bins, while predictors and DC
// contexts belong to the component's position in the scan. It holds a reference to the input,
// which must outlive it.
class ArithmeticScan {
 public:
  ArithmeticScan(ScanInput& input, ScanMode mode)
      : input_(input), mode_(mode), decoder_(input.segment, input.more_follows),
        conditioning_(input.tables.conditioning) {}

  Status run();

 private:
  void reset_statistics() {
    for (auto& area : dc_stats_) area.fill(0);
    for (auto& area : ac_stats_) area.fill(0);
    predictors_ = {};
    contexts_ = {};
  }

  // A decision on bin `index` of a statistics area; an index outside the
  // area marks the scan as failed.
  template <std::size_t N>
  int decide(std::array<std::uint8_t, N>& area, std::size_t index) {
    // Returning 0 lets the block finish: it ends the magnitude loops, and the zero-run loop stops
    // at the end of the band. run() turns the flag into an error after the block.
    if (index >= N) {
      bad_index_ = true;
      return 0;
    }
    return decoder_.decode(area[index]);
  }

  Status block(std::span<std::int32_t, 64> coefficients, std::size_t position);
  Status dc_value(std::span<std::int32_t, 64> coefficients, std::size_t position);
  Status ac_values(std::span<std::int32_t, 64> coefficients, std::size_t position);
  Status ac_refine(std::span<std::int32_t, 64> coefficients, std::size_t position);

  ScanInput& input_;
  ScanMode mode_;
  ArithDecoder decoder_;
  ArithConditioning conditioning_;
  std::array<std::array<std::uint8_t, 64>, 4> dc_stats_{};
  std::array<std::array<std::uint8_t, 256>, 4> ac_stats_{};
  std::array<std::int32_t, 4> predictors_{};
  std::array<int, 4> contexts_{};
  bool bad_index_ = false;
};

Status ArithmeticScan::run() {
  // Keeps the later shifts by `al` within a 32-bit value.
  if (input_.scan.al > 13) return malformed("bad successive approximation");
  reset_statistics();
  decoder_.init();
  return walk_mcus(
      input_,
      [this] {
        // The order matters: init() reads its first bytes from wherever skip_restart() left the
        // position. Statistics, predictors and contexts start from zero again, as at the start of
        // the scan.
        decoder_.skip_restart();
        reset_statistics();
        decoder_.init();
      },
      [this](std::span<std::int32_t, 64> coefficients, std::size_t position) -> Status {
        if (Status s = block(coefficients, position); !s) return s;
        // Checked after each block, because the decoder does not fail by itself. The failing block
        // may already have been written to with values decoded from the zero fill.
        if (bad_index_) return malformed("arithmetic statistics index out of range");
        if (decoder_.ran_out() || decoder_.restart_missing()) return malformed(data_ended);
        return {};
      });
}

Status ArithmeticScan::block(std::span<std::int32_t, 64> coefficients, std::size_t position) {
  // `predictors_` and `contexts_` have four entries, indexed by position.
  if (position > 3) return malformed("bad scan component");
  switch (mode_) {
    case ScanMode::Sequential:
      if (Status s = dc_value(coefficients, position); !s) return s;
      return ac_values(coefficients, position);
    case ScanMode::DcFirst:
      return dc_value(coefficients, position);
    case ScanMode::DcRefine:
      // Setting the bit also works for negative values in two's complement: with `al` 0, -8
      // becomes -7.
      if (decoder_.decode_fixed() != 0) coefficients[0] |= std::int32_t{1} << input_.scan.al;
      return {};
    case ScanMode::AcFirst:
      return ac_values(coefficients, position);
    case ScanMode::AcRefine:
      return ac_refine(coefficients, position);
  }
  return malformed("invalid progressive scan mode");
}

// Decodes a DC difference and adds it to the predictor. The previous difference of this component
// selects a group of four bins: zero test, sign, and first magnitude test for each sign. Contexts
// are 0, 4, 8, 12 or 16, so these groups end at bin 19 and the magnitude bins start at 20.
Status ArithmeticScan::dc_value(std::span<std::int32_t, 64> coefficients, std::size_t position) {
  const std::uint8_t td = input_.scan.components[position].td;
  if (td > 3) return malformed("bad DC table");
  auto& s0 = dc_stats_[td];
  const auto c = static_cast<std::size_t>(contexts_[position]);
  std::int32_t diff = 0;
  if (decide(s0, c) == 0) {
    contexts_[position] = 0;
  } else {
    const int sign = decide(s0, c + 1);
    std::uint32_t m = 0;
    if (decide(s0, c + 2 + static_cast<std::size_t>(sign)) != 0) {
      m = 1;
      std::size_t i = 0;
      // Each 1 doubles the magnitude range, and the lower bits then share one bin 14 places
      // further on. Decisions 1, 1, 0 give m = 4 and i = 2; bits 1, 0 from bin 36 make m = 6, so
      // the size is 7. Stopping at 15 keeps the highest bin at 48, inside the area of 64.
      while (decide(s0, 20 + i) != 0) {
        m <<= 1;
        if (++i == 15) return malformed("DC difference out of range");
      }
      for (std::uint32_t bit = m >> 1; bit != 0; bit >>= 1) {
        if (decide(s0, 20 + i + 14) != 0) m |= bit;
      }
    }
    const std::uint32_t size = m + 1;
    diff = sign != 0 ? -static_cast<std::int32_t>(size) : static_cast<std::int32_t>(size);
    const std::uint32_t l = conditioning_.dc_l[td];
    const std::uint32_t u = conditioning_.dc_u[td];
    // Sorts the difference into zero-like, small or large for the next block. With `l` = 0 and `u`
    // = 1, sizes 1 and 2 are small (context 4, or 8 if negative) and 3 upwards is large (12 or
    // 16).
    if (size <= (std::uint32_t{1} << l) / 2) {
      contexts_[position] = 0;
    } else if (size <= (std::uint32_t{1} << u)) {
      contexts_[position] = 4 + 4 * sign;
    } else {
      contexts_[position] = 12 + 4 * sign;
    }
  }
  predictors_[position] = wrap_add(predictors_[position], diff);
  // The predictor is kept unshifted; only the stored coefficient is scaled by `al`.
  coefficients[0] = wrap_shift(predictors_[position], input_.scan.al);
  return {};
}

// Each index k has three bins from 3 * (k - 1): end of block, nonzero test and magnitude. For k =
// 63 they end at 188, just before the shared magnitude bins at 189.
Status ArithmeticScan::ac_values(std::span<std::int32_t, 64> coefficients, std::size_t position) {
  const std::uint8_t ta = input_.scan.components[position].ta;
  if (ta > 3) return malformed("bad AC table");
  auto& st = ac_stats_[ta];
  const int kx = conditioning_.ac_kx[ta];
  const int se = input_.scan.se;
  for (int k = std::max<int>(input_.scan.ss, 1); k <= se; ++k) {
    if (decide(st, static_cast<std::size_t>(3 * (k - 1))) != 0) break;
    // The end-of-block question is not repeated after a zero, since a nonzero coefficient must
    // still follow; reaching the end of the band without one is an error.
    while (decide(st, static_cast<std::size_t>(3 * (k - 1) + 1)) == 0) {
      if (++k > se) return malformed("AC coefficient past the end of the band");
    }
    const int sign = decoder_.decode_fixed();
    const auto magnitude_bin = static_cast<std::size_t>(3 * (k - 1) + 2);
    std::uint32_t m = 0;
    if (decide(st, magnitude_bin) != 0) {
      m = 1;
      if (decide(st, magnitude_bin) != 0) {
        m = 2;
        // `kx` splits low from high frequencies, each with 14 range bins followed by 14 bit bins:
        // 189 to 216 and 217 to 244. One doubling from 189 gives m = 4 and bit bin 204; bits 0, 1
        // make m = 5, so the size is 6.
        std::size_t bin = k <= kx ? 189 : 217;
        int doublings = 0;
        while (decide(st, bin) != 0) {
          m <<= 1;
          ++bin;
          if (++doublings == 14) return malformed("AC coefficient out of range");
        }
        bin += 14;
        for (std::uint32_t bit = m >> 1; bit != 0; bit >>= 1) {
          if (decide(st, bin) != 0) m |= bit;
        }
      }
    }
    const auto size = static_cast<std::int32_t>(m + 1);
    coefficients[static_cast<std::size_t>(k)] = wrap_shift(sign != 0 ? -size : size, input_.scan.al);
  }
  return {};
}

Status ArithmeticScan::ac_refine(std::span<std::int32_t, 64> coefficients, std::size_t position) {
  const std::uint8_t ta = input_.scan.components[position].ta;
  if (ta > 3) return malformed("bad AC table");
  auto& st = ac_stats_[ta];
  const int se = input_.scan.se;
  const int start = std::max<int>(input_.scan.ss, 1);
  const std::int32_t p1 = std::int32_t{1} << input_.scan.al;
  // One past the last coefficient that was already nonzero. It has to be found before the pass
  // adds new ones. No end-of-block decision is read below it: with `start` 1 and the last nonzero
  // at 4, the first is read at k = 5.
  int eobx = start;
  for (int k = se; k >= start; --k) {
    if (coefficients[static_cast<std::size_t>(k)] != 0) {
      eobx = k + 1;
      break;
    }
  }
  for (int k = start; k <= se; ++k) {
    if (k >= eobx && decide(st, static_cast<std::size_t>(3 * (k - 1))) != 0) break;
    for (;;) {
      std::int32_t& c = coefficients[static_cast<std::size_t>(k)];
      if (c != 0) {
        // Corrections move away from zero: with `al` 1, -4 becomes -6.
        if (decide(st, static_cast<std::size_t>(3 * (k - 1) + 2)) != 0) c = wrap_add(c, c > 0 ? p1 : -p1);
        break;
      }
      if (decide(st, static_cast<std::size_t>(3 * (k - 1) + 1)) != 0) {
        // A coefficient that becomes nonzero in this pass can only be plus or minus `p1`, so just
        // its sign is read.
        c = decoder_.decode_fixed() != 0 ? -p1 : p1;
        break;
      }
      if (++k > se) return malformed("AC coefficient past the end of the band");
    }
  }
  return {};
}

}  // namespace

Status decode_arithmetic_scan(ScanInput& input, ScanMode mode) { return ArithmeticScan(input, mode).run(); }

}  // namespace varnosta::jpeg::detail
