/*
 * Decodes Flate and LZW data and undoes the row predictors applied before compression. For Flate,
 * inflate_tiers tries zlib with its wrapper, then zlib on raw deflate, and last the decoder
 * written here, which keeps the bytes it produced before any damage. That decoder can stop at an
 * output limit and resume: its state holds the input position, unread bits, a pending match, the
 * code tables and the last 32 KiB of output, so a resumed call needs the same input. Both filters
 * pass their output to syntax_apply_predictor, except for Flate image data that already has its
 * unpredicted size.
 */
#include "tovrin-syntax/lzw_flate.hpp"

#include "base/checked.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace tovrin::syntax {

// --- The lenient deflate decoder ----------------------------------------------------

namespace {

// Matches the greatest distance deflate can express: 24577 plus 13 extra bits, 8191, is 32768.
constexpr std::size_t window_size = 0x8000;

// Indexed by symbol minus 257. Symbol 266 is index 9: base 13 and one extra bit, so a length of 13
// or 14.
constexpr std::uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by the distance symbol. Symbol 10 has base 33 and four extra bits, so it covers 33 to
// 48.
constexpr std::uint16_t distance_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                             33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the lengths of its code-length code. Lengths left off
// the end stay 0.
constexpr std::uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A decoding table over the next max_bits input bits; later codes overwrite
// the slots of earlier ones, as the lengths are not checked for a complete
// code.
struct HuffmanTable {
  struct Slot {
    std::uint16_t symbol = 0;
    std::uint8_t length = 0;  // 0: no code here
  };
  // One empty slot lets a lookup in a table not yet built find no code instead of reading past the
  // end.
  std::vector<Slot> slots{Slot{}};
  int max_bits = 0;

  // Assigns canonical codes from the lengths alone: shorter codes first, and symbol order within a
  // length. Lengths must be at most 15, the last index of the counters.
  void build(const std::uint8_t* lengths, int count) {
    int max_len = 0;
    int bl_count[16] = {};
    for (int i = 0; i < count; ++i) {
      max_len = std::max<int>(max_len, lengths[i]);
      ++bl_count[lengths[i]];
    }
    max_bits = max_len;
    slots.assign(std::size_t{1} << max_len, Slot{});
    if (max_len == 0) return;
    // Unused symbols were counted under length 0 and must not shift the first code.
    bl_count[0] = 0;
    std::uint32_t next_code[16] = {};
    std::uint32_t code = 0;
    // Lengths 2, 1, 3, 3 give first codes 0 for one bit, 10 for two and 110 for three, so the four
    // symbols get 10, 0, 110 and 111.
    for (int bits = 1; bits <= 15; ++bits) {
      code = (code + static_cast<std::uint32_t>(bl_count[bits - 1])) << 1;
      next_code[bits] = code;
    }
    for (int sym = 0; sym < count; ++sym) {
      const int len = lengths[sym];
      if (len == 0) continue;
      const std::uint32_t c = next_code[len]++;
      // Deflate sends a code's high bit first, but the reader fills its buffer from the low bit
      // up, so the code is mirrored to serve as an index. Just the low len bits are taken, which
      // keeps the index inside the table even when the lengths claim too many codes.
      std::uint32_t reversed = 0;
      for (int b = 0; b < len; ++b) reversed |= ((c >> b) & 1u) << (len - 1 - b);
      // The bits above the code belong to whatever follows, so all their values lead to the same
      // symbol. In a three-bit table the code 10 mirrors to 01 and fills slots 1 and 5.
      for (std::uint32_t idx = reversed; idx < slots.size(); idx += (1u << len)) {
        slots[idx] = Slot{static_cast<std::uint16_t>(sym), static_cast<std::uint8_t>(len)};
      }
    }
  }
};

}  // namespace

// The codes of the current Huffman block. They live in the state so that a block interrupted by
// the output limit goes on with the same codes in the next call.
struct InflateTables {
  HuffmanTable literal;
  HuffmanTable distance;
};

// A start above 0 skips a wrapper; inflate_tiers passes 2 to step over a zlib header.
SyntaxInflateState::SyntaxInflateState(std::size_t start) : input_(start) {}
// Defined after InflateTables because destroying the owned tables needs the complete type.
SyntaxInflateState::~SyntaxInflateState() = default;
SyntaxInflateState::SyntaxInflateState(SyntaxInflateState&&) noexcept = default;
SyntaxInflateState& SyntaxInflateState::operator=(SyntaxInflateState&&) noexcept = default;

// Having read the last input byte is not enough: buffered bits, an unfinished match or a stored
// block may still be pending.
bool SyntaxInflateState::input_exhausted(std::size_t input_size) const {
  return stopped_ || (input_ >= input_size && bit_count_ == 0 && match_length_ == 0 && stored_left_ == 0);
}

namespace {

// The bit reader of one call over the state's position and buffer.
struct Bits {
  ByteView input;
  // References into the state, so whatever is consumed here carries over to the next call.
  std::size_t& pos;
  std::uint32_t& buffer;
  int& count;

  void refill() {
    // With at most 24 bits held, another byte still fits in the 32-bit buffer.
    while (count <= 24 && pos < input.size()) {
      buffer |= std::uint32_t{input[pos++]} << count;
      count += 8;
    }
  }
  // Refilling reaches at least 25 bits while input lasts, well above the 14 that the largest
  // request here asks for.
  bool need(int n) {
    if (count < n) refill();
    return count >= n;
  }
  // Callers first make sure with need or symbol that n bits are held. Taking 0 is normal, for
  // symbols without extra bits.
  std::uint32_t take(int n) {
    const std::uint32_t v = n == 0 ? 0 : buffer & ((1u << n) - 1);
    buffer = n == 32 ? 0 : buffer >> n;
    count -= n;
    return v;
  }
  // A symbol, or nothing when none decodes from the bits at hand.
  std::optional<std::uint16_t> symbol(const HuffmanTable& table) {
    refill();
    // Near the end of the input fewer bits than the longest code may remain. The missing ones read
    // as 0, and a slot counts only if its code fits in the real bits, so a final 7-bit code still
    // decodes through a 9-bit table.
    const int avail = std::min(count, table.max_bits);
    const std::uint32_t idx = table.max_bits == 0 ? 0 : buffer & ((1u << table.max_bits) - 1);
    const auto& slot = table.slots[idx & (table.slots.size() - 1)];
    if (slot.length == 0 || slot.length > avail) return std::nullopt;
    take(slot.length);
    return slot.symbol;
  }
};

}  // namespace

// Appends to out until out.size() reaches limit, the stream ends or damage is met. The limit
// covers bytes that were in out before the call. Each pass of the main loop finishes a pending
// match, reads a block header, copies stored bytes or decodes one symbol.
void lzw_flate_decode(SyntaxInflateState& st, ByteView input, std::vector<std::uint8_t>& out,
                      std::size_t limit) {
  // Bytes before this point may not belong to the stream, so matches reach back through this
  // call's output and then the history, never into them.
  const std::size_t start = out.size();
  Bits bits{input, st.input_, st.bits_, st.bit_count_};
  auto produced = [&] { return out.size() - start; };
  auto room = [&] { return out.size() < limit; };
  // Copies a match, in pieces no longer than its distance.
  auto copy_match = [&] {
    // A dropped match does not mark the stream as damaged, and decoding continues with the next
    // symbol.
    const std::size_t reach = st.history_.size() + produced();
    if (st.match_distance_ > reach) {
      st.match_length_ = 0;  // reaches before the data: dropped
      return;
    }
    // Distance 3 and length 8 copy pieces of 3, 3 and 2 bytes. If the limit comes first, the
    // remaining length stays in the state for the next call.
    while (st.match_length_ > 0 && room()) {
      const std::size_t d = st.match_distance_;
      if (d <= produced()) {
        // Pieces no longer than the distance do not overlap their source.
        const std::size_t piece = std::min<std::size_t>({st.match_length_, d, limit - out.size()});
        const std::size_t at = out.size();
        out.resize(at + piece);
        std::memcpy(out.data() + at, out.data() + at - d, piece);
        st.match_length_ -= static_cast<std::uint32_t>(piece);
      } else {
        // The source is still in the history. With distance 100 and 30 bytes produced it lies 70
        // bytes before the history's end. Each byte added brings it one closer, until the branch
        // above takes over.
        out.push_back(st.history_[st.history_.size() - (d - produced())]);
        --st.match_length_;
      }
    }
  };
  using Block = SyntaxInflateState::Block;
  while (!st.stopped_ && room()) {
    // A match comes before anything else, including the end of a block, because later data follows
    // it in the output.
    if (st.match_length_ > 0) {
      copy_match();
      continue;
    }
    if (st.block_ == Block::None) {
      if (st.final_) {
        st.stopped_ = true;
        break;
      }
      if (!bits.need(3)) {
        // Input ending at a block boundary, without a final block.
        st.stopped_ = true;
        break;
      }
      // The flag is remembered now but acts when this block ends.
      st.final_ = bits.take(1) != 0;
      const std::uint32_t type = bits.take(2);
      if (type == 0) {
        // To the byte boundary; whole bytes in the buffer are unread.
        bits.take(st.bit_count_ % 8);
        // The reader may have fetched bytes beyond the header. With 29 bits left after it, 5 are
        // dropped and 3 whole bytes are handed back, because stored data is copied straight from
        // the input.
        st.input_ -= static_cast<std::size_t>(st.bit_count_ / 8);
        st.bits_ = 0;
        st.bit_count_ = 0;
        if (st.input_ + 4 > input.size()) {
          st.stopped_ = st.damaged_ = true;
          break;
        }
        // The length comes low byte first. Its complement fills the other two of the four bytes
        // and plays no part here.
        st.stored_left_ = std::uint32_t{input[st.input_]} | std::uint32_t{input[st.input_ + 1]} << 8;
        st.input_ += 4;
        // An empty stored block opens no block state, so the next pass reads another header unless
        // the stream is over.
        if (st.stored_left_ == 0) {
          if (st.input_ >= input.size() || st.final_) st.stopped_ = true;
          continue;
        }
        st.block_ = Block::Stored;
      } else if (type == 1) {
        // The fixed code of the format. Symbols 286 and 287 have no meaning but need their lengths
        // here, or the canonical codes would come out different.
        std::uint8_t lengths[320];
        std::fill_n(lengths, 144, 8);
        std::fill_n(lengths + 144, 112, 9);
        std::fill_n(lengths + 256, 24, 7);
        std::fill_n(lengths + 280, 8, 8);
        if (!st.tables_) st.tables_ = std::make_unique<InflateTables>();
        st.tables_->literal.build(lengths, 288);
        std::fill_n(lengths, 30, 5);
        st.tables_->distance.build(lengths, 30);
        st.block_ = Block::Huffman;
      } else if (type == 2) {
        // The three counts that follow take 5 + 5 + 4 bits.
        if (!bits.need(14)) {
          st.stopped_ = st.damaged_ = true;
          break;
        }
        const int hlit = static_cast<int>(bits.take(5)) + 257;
        const int hdist = static_cast<int>(bits.take(5)) + 1;
        const int hclen = static_cast<int>(bits.take(4)) + 4;
        std::uint8_t cl_lengths[19] = {};
        bool ok = true;
        for (int i = 0; i < hclen && ok; ++i) {
          if (!bits.need(3)) {
            ok = false;
            break;
          }
          cl_lengths[code_length_order[i]] = static_cast<std::uint8_t>(bits.take(3));
        }
        HuffmanTable cl;
        if (ok) cl.build(cl_lengths, 19);
        // The counts reach at most 288 literal and 32 distance lengths, which is exactly 320.
        std::uint8_t lengths[320] = {};
        // Both sets of lengths form a single run, so a repeat may start in the literal lengths and
        // end in the distance lengths.
        const int total = hlit + hdist;
        int n = 0;
        while (ok && n < total) {
          auto sym = bits.symbol(cl);
          if (!sym) {
            ok = false;
            break;
          }
          if (*sym < 16) {
            lengths[n++] = static_cast<std::uint8_t>(*sym);
            continue;
          }
          int repeat = 0;
          std::uint8_t value = 0;
          if (*sym == 16) {
            if (!bits.need(2)) { ok = false; break; }
            repeat = 3 + static_cast<int>(bits.take(2));
            // With no earlier length to repeat, the value is 0.
            value = n > 0 ? lengths[n - 1] : 0;
          } else if (*sym == 17) {
            if (!bits.need(3)) { ok = false; break; }
            repeat = 3 + static_cast<int>(bits.take(3));
          } else if (*sym == 18) {
            if (!bits.need(7)) { ok = false; break; }
            repeat = 11 + static_cast<int>(bits.take(7));
          } else {
            ok = false;
            break;
          }
          // A repeat that runs past the total is cut there, which also keeps it inside the array.
          for (int r = 0; r < repeat && n < total; ++r) lengths[n++] = value;
        }
        // The tables in the state are replaced only after all lengths were read. Output from
        // earlier blocks is kept.
        if (!ok) {
          st.stopped_ = st.damaged_ = true;
          break;
        }
        if (!st.tables_) st.tables_ = std::make_unique<InflateTables>();
        st.tables_->literal.build(lengths, hlit);
        st.tables_->distance.build(lengths + hlit, hdist);
        st.block_ = Block::Huffman;
      } else {
        st.stopped_ = st.damaged_ = true;
        break;
      }
      continue;
    }
    if (st.block_ == Block::Stored) {
      // The bytes still owed are counted in the state, so a stored block can be spread over
      // several calls.
      while (st.stored_left_ > 0 && room()) {
        if (st.input_ >= input.size()) {
          st.stopped_ = st.damaged_ = true;
          break;
        }
        const std::size_t take = std::min<std::size_t>(
            {st.stored_left_, input.size() - st.input_, limit - out.size()});
        out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(st.input_),
                   input.begin() + static_cast<std::ptrdiff_t>(st.input_ + take));
        st.input_ += take;
        st.stored_left_ -= static_cast<std::uint32_t>(take);
      }
      if (st.stored_left_ == 0) {
        st.block_ = Block::None;
        if (st.final_) st.stopped_ = true;
      }
      continue;
    }
    // A Huffman block.
    auto sym = bits.symbol(st.tables_->literal);
    // Covers both input that ends inside a block and bits that match no code.
    if (!sym) {
      st.stopped_ = st.damaged_ = true;
      break;
    }
    if (*sym < 256) {
      out.push_back(static_cast<std::uint8_t>(*sym));
      continue;
    }
    if (*sym == 256) {
      st.block_ = Block::None;
      if (st.final_) st.stopped_ = true;
      continue;
    }
    std::uint32_t length = 0;
    // Symbols 286 and 287 keep length 0. Their distance is still read, so the bit position stays
    // in step, and nothing is copied.
    if (*sym <= 285) {
      const int k = *sym - 257;
      if (!bits.need(length_extra[k])) {
        st.stopped_ = st.damaged_ = true;
        break;
      }
      length = length_base[k] + bits.take(length_extra[k]);
    }
    auto dsym = bits.symbol(st.tables_->distance);
    // A dynamic block can define up to 32 distance symbols, but the last two have no base
    // distance.
    if (!dsym || *dsym > 29) {
      st.stopped_ = st.damaged_ = true;
      break;
    }
    if (!bits.need(distance_extra[*dsym])) {
      st.stopped_ = st.damaged_ = true;
      break;
    }
    // The match is only recorded here. The next pass copies it, so the limit and resuming are
    // handled in one place.
    st.match_distance_ = distance_base[*dsym] + bits.take(distance_extra[*dsym]);
    st.match_length_ = length;
  }
  // Keep the last 32 KiB of everything produced as the history.
  const std::size_t fresh = out.size() - start;
  if (fresh >= window_size) {
    st.history_.assign(out.end() - window_size, out.end());
  } else {
    // If this call produced 1000 bytes, up to 31768 older ones are kept in front of them, so a
    // later match can still reach back the full distance.
    const std::size_t keep_old = std::min(st.history_.size(), window_size - fresh);
    std::vector<std::uint8_t> next;
    next.reserve(keep_old + fresh);
    next.insert(next.end(), st.history_.end() - static_cast<std::ptrdiff_t>(keep_old), st.history_.end());
    next.insert(next.end(), out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
    st.history_ = std::move(next);
  }
}

// Requires the deflate method, a header divisible by 31 and no preset dictionary. 0x78 0x9C
// passes: 0x789C is 30876, or 31 times 996.
bool is_zlib_header(ByteView input) {
  if (input.size() < 2) return false;
  const unsigned cmf = input[0];
  const unsigned flg = input[1];
  return (cmf & 0x0F) == 8 && ((cmf << 8) | flg) % 31 == 0 && (flg & 0x20) == 0;
}

// --- Flate --------------------------------------------------------------------------

namespace {

// A strict platform decoder: the output, or nothing when the data are
// corrupt or end before the compressed stream does.
std::optional<std::vector<std::uint8_t>> strict_inflate(ByteView input, int window_bits, std::uint64_t limit,
                                                        std::uint64_t expected) {
  z_stream zs{};
  // Window bits of 15 make zlib expect its own header and checksum; -15 means raw deflate without
  // either.
  if (inflateInit2(&zs, window_bits) != Z_OK) return std::nullopt;
  // Created after a successful init, so zlib's memory is released on each return below.
  struct Closer {
    z_stream& z;
    ~Closer() { inflateEnd(&z); }
  } closer{zs};
  constexpr std::size_t in_chunk = 32768;
  constexpr std::size_t out_chunk = 65536;
  // Inflated straight into the output, which grows by doubling up to the
  // limit.
  std::vector<std::uint8_t> out;
  // The size the caller expects comes whole at once, a byte over so that
  // the stream's end finds room left (never more than deflate's greatest
  // ratio, about 1032 to 1, can make of the input).
  if (expected > 0) {
    const std::uint64_t most = base::saturating_mul<std::uint64_t>(input.size(), 1032) + 64;
    // The expected size is only a hint: it is capped by what the input could inflate to and by the
    // limit, and the buffer still grows if it was too small.
    out.resize(static_cast<std::size_t>(std::min({expected + 1, most, limit})));
  }
  // The bytes really written; out.size() is the room prepared for them, and finish trims it to
  // this.
  std::size_t used = 0;
  std::size_t fed = 0;
  const auto finish = [&]() {
    out.resize(used);
    return std::move(out);
  };
  for (;;) {
    // Input goes in by pieces because zlib's counters can be narrower than size_t. The output room
    // is bounded below for the same reason.
    if (zs.avail_in == 0 && fed < input.size()) {
      const std::size_t n = std::min(in_chunk, input.size() - fed);
      zs.next_in = const_cast<Bytef*>(input.data() + fed);
      zs.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    // Reaching the limit counts as success, even though the rest of the stream was not examined.
    if (used >= limit) return finish();
    if (used == out.size()) {
      const std::uint64_t grown = std::max<std::uint64_t>(out_chunk, std::uint64_t{out.size()} * 2);
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(grown, limit)));
    }
    const std::size_t room = std::min<std::size_t>(out.size() - used, out_chunk * 16);
    zs.next_out = out.data() + used;
    zs.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t got = room - zs.avail_out;
    used += got;
    // Tested before the return code, so a full output is kept even if the same call reported an
    // error.
    if (used >= limit) return finish();
    if (rc == Z_STREAM_END) return finish();
    // zlib could make no progress. That is final once all input has been fed; otherwise the next
    // pass supplies more.
    if (rc == Z_BUF_ERROR) {
      if (zs.avail_in == 0 && fed >= input.size()) return std::nullopt;  // cut short
      continue;
    }
    if (rc != Z_OK) return std::nullopt;
    if (got == 0 && zs.avail_in == 0 && fed >= input.size()) return std::nullopt;
  }
}

}  // namespace

// Each strict attempt starts from the first byte and discards its output on failure. The last tier
// stops after the final block without reading the zlib checksum, so data whose only error is there
// still decode in full.
std::vector<std::uint8_t> inflate_tiers(ByteView input, std::uint64_t limit, std::uint64_t expected,
                                        bool* damaged) {
  if (auto out = strict_inflate(input, 15, limit, expected)) return std::move(*out);
  if (auto out = strict_inflate(input, -15, limit, expected)) return std::move(*out);
  SyntaxInflateState state(is_zlib_header(input) ? 2 : 0);
  std::vector<std::uint8_t> out;
  const std::size_t cap = static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX));
  lzw_flate_decode(state, input, out, cap);
  // The flag is only ever raised, so one variable can collect damage over several calls.
  if (damaged != nullptr && state.damaged()) *damaged = true;
  return out;
}

std::expected<std::vector<std::uint8_t>, SyntaxDecodeFailure> decode_flate(
    ByteView input, const SyntaxPredictorParams& params, std::uint64_t limit, bool last_in_chain,
    const SyntaxImageHints& hints, bool* damaged) {
  // An image's samples, the last filter's output, have a size known from
  // its dictionary (each row a byte longer under a PNG predictor).
  std::uint64_t expected = 0;
  // A filter earlier in the chain produces input for the next filter, so the image's dimensions
  // say nothing about its size.
  if (last_in_chain && hints.height != 0 && hints.width != 0 && hints.has_bits_per_component &&
      hints.has_color_space) {
    const std::uint64_t row_bits = base::saturating_mul<std::uint64_t>(
        base::saturating_mul<std::uint64_t>(hints.components, hints.bits_per_component), hints.width);
    // Three 8-bit components at width 10 make 30 bytes a row, or 31 with the PNG tag byte; a
    // height of 5 then gives 155.
    const std::uint64_t row_bytes = row_bits / 8 + (row_bits % 8 != 0 ? 1 : 0) + (params.predictor >= 10 ? 1 : 0);
    expected = base::saturating_mul<std::uint64_t>(row_bytes, hints.height);
  }
  std::vector<std::uint8_t> out = inflate_tiers(input, limit, expected, damaged);
  if (params.predictor >= 10 && last_in_chain && hints.height != 0) {
    const unsigned bpc = params.bits_per_component;
    const bool known_bpc = bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16;
    const std::uint64_t row_bits = base::saturating_mul<std::uint64_t>(
        base::saturating_mul<std::uint64_t>(params.colors, bpc), params.columns);
    if (known_bpc && row_bits != 0) {
      const std::uint64_t row_bytes = row_bits / 8 + (row_bits % 8 != 0 ? 1 : 0);
      auto total = base::checked_mul<std::uint64_t>(row_bytes, hints.height);
      // Output with exactly the size of rows without tag bytes is taken as never predicted. For
      // 30-byte rows and height 5, 150 bytes are returned unchanged, while 155 go through the
      // predictor.
      if (total && *total == out.size()) return out;
    }
  }
  return syntax_apply_predictor(std::move(out), params);
}

// --- LZW ----------------------------------------------------------------------------

std::expected<std::vector<std::uint8_t>, SyntaxDecodeFailure> decode_lzw(ByteView input,
                                                                         const SyntaxPredictorParams& params,
                                                                         std::uint64_t limit) {
  // Entries as a prefix code and a last byte, with the first byte and the
  // length of the string they stand for.
  struct Entry {
    std::int32_t prefix = -1;
    std::uint8_t last = 0;
    std::uint8_t first = 0;
    std::uint32_t length = 0;
  };
  constexpr std::uint32_t max_entries = 4096;
  // Allocated at full size, so adding an entry never moves the table and references into it stay
  // valid.
  std::vector<Entry> table(max_entries);
  for (std::uint32_t i = 0; i < 256; ++i) {
    table[i] = Entry{-1, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 1};
  }
  std::uint32_t size = 258;  // 256 clear and 257 end of data hold nothing
  // With early change the code width grows one entry sooner.
  const unsigned early = params.early_change ? 1 : 0;
  int width = 9;
  std::int64_t previous = -1;
  bool just_cleared = true;
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> scratch;
  auto emit = [&](std::uint32_t code) {
    const Entry& e = table[code];
    scratch.resize(e.length);
    std::int64_t c = code;
    // The chain of prefixes yields the string from its last byte to its first, so scratch is
    // filled from the back.
    for (std::uint32_t i = e.length; i > 0 && c >= 0; --i) {
      scratch[i - 1] = table[static_cast<std::size_t>(c)].last;
      c = table[static_cast<std::size_t>(c)].prefix;
    }
    const std::uint64_t room = limit - std::min<std::uint64_t>(limit, out.size());
    out.insert(out.end(), scratch.begin(),
               scratch.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(room, scratch.size())));
  };
  // Callers check beforehand that the table has room. The new string keeps its prefix's first
  // byte, which spares a walk along the chain later.
  auto add = [&](std::uint32_t prefix, std::uint8_t last) {
    const Entry& p = table[prefix];
    table[size++] = Entry{static_cast<std::int32_t>(prefix), last, p.first, p.length + 1};
  };
  std::uint64_t bit = 0;
  const std::uint64_t total_bits = std::uint64_t{input.size()} * 8;
  while (out.size() < limit) {
    // Fewer bits than a whole code end the data without an error.
    if (bit + static_cast<std::uint64_t>(width) > total_bits) break;
    std::uint32_t code = 0;
    for (int k = 0; k < width; ++k, ++bit) {
      // LZW codes are packed high bit first, unlike the deflate bits above.
      code = code << 1 | ((input[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    if (code == 256) {
      // The old entries may stay in place, because codes at or above size are not looked up.
      size = 258;
      width = 9;
      previous = -1;
      just_cleared = true;
      continue;
    }
    if (code == 257) break;
    if (code > size) return std::unexpected(SyntaxDecodeFailure::DataFilter);
    if (code < size) {
      emit(code);
      // The new entry is the previous string plus this one's first byte. A full table takes no
      // more entries, and decoding goes on with those it has.
      if (previous >= 0 && size < max_entries) add(static_cast<std::uint32_t>(previous), table[code].first);
    } else {
      if (just_cleared || previous < 0 || table[static_cast<std::size_t>(previous)].length == 0 || size >= max_entries) {
        return std::unexpected(SyntaxDecodeFailure::DataFilter);
      }
      // The code names the entry about to be defined, so it must be added before it is emitted.
      // After a clear, codes 65 and 258 give A and then AA: the previous string followed by its
      // own first byte.
      add(static_cast<std::uint32_t>(previous), table[static_cast<std::size_t>(previous)].first);
      emit(code);
    }
    just_cleared = false;
    previous = code;
    // With early change the width becomes 10 once size is 511, otherwise at 512. It stops at 12,
    // which is enough for 4096 entries.
    const std::size_t n = size + early;
    width = n >= 2048 ? 12 : n >= 1024 ? 11 : n >= 512 ? 10 : 9;
  }
  auto predicted = syntax_apply_predictor(std::move(out), params);
  if (!predicted) return std::unexpected(SyntaxDecodeFailure::DataFilter);
  return predicted;
}

// --- Predictors -----------------------------------------------------------------------

std::expected<std::vector<std::uint8_t>, SyntaxDecodeFailure> syntax_apply_predictor(
    std::vector<std::uint8_t> data, const SyntaxPredictorParams& params) {
  if (params.predictor == 1) return data;
  const unsigned bpc = params.bits_per_component;
  const std::uint64_t row_bits = base::saturating_mul<std::uint64_t>(
      base::saturating_mul<std::uint64_t>(params.colors, bpc), params.columns);
  // An empty row would make the row counts below divide by zero.
  if (row_bits == 0) return std::unexpected(SyntaxDecodeFailure::DataFilter);
  const std::uint64_t n = row_bits / 8 + (row_bits % 8 != 0 ? 1 : 0);
  const std::uint64_t stride = params.predictor >= 10 ? base::saturating_add<std::uint64_t>(n, 1) : n;
  // Less than one row yields empty output, not a failure. Past this test a row is known to fit in
  // memory sizes.
  if (data.size() < stride) return std::vector<std::uint8_t>{};
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
    return std::unexpected(SyntaxDecodeFailure::DataFilter);
  }
  const auto row = static_cast<std::size_t>(n);
  if (params.predictor >= 10) {
    // An incomplete last row is dropped.
    const std::size_t rows = data.size() / (row + 1);
    // The distance in bytes to the matching byte of the pixel before. It is 3 for three 8-bit
    // colours and at least 1 for samples smaller than a byte.
    const std::size_t bpp = std::max<std::size_t>(1, (std::size_t{params.colors} * bpc + 7) / 8);
    std::vector<std::uint8_t> out(rows * row);
    for (std::size_t r = 0; r < rows; ++r) {
      // The row's own tag selects the filter, whichever PNG predictor from 10 up was declared.
      const std::uint8_t tag = data[r * (row + 1)];
      const std::uint8_t* in = data.data() + r * (row + 1) + 1;
      std::uint8_t* cur = out.data() + r * row;
      // Prediction uses the row above after decoding. The first row has none and uses zeros.
      const std::uint8_t* up = r > 0 ? out.data() + (r - 1) * row : nullptr;
      for (std::size_t i = 0; i < row; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0;
        const int b = up != nullptr ? up[i] : 0;
        const int c = (up != nullptr && i >= bpp) ? up[i - bpp] : 0;
        int pred = 0;
        switch (tag) {
          case 1: pred = a; break;
          case 2: pred = b; break;
          case 3: pred = (a + b) / 2; break;
          case 4: {
            const int p = a + b - c;
            const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Picks the neighbour closest to a + b - c, with ties going to a and then b. For a 10,
            // b 20 and c 12 the estimate is 18, and b is nearest.
            pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            break;
          }
          default: pred = 0;
        }
        // The sum wraps modulo 256, as the encoder's subtraction did.
        cur[i] = static_cast<std::uint8_t>(in[i] + pred);
      }
    }
    return out;
  }
  if (params.predictor != 2) return std::unexpected(SyntaxDecodeFailure::DataFilter);
  const std::size_t rows = data.size() / row;
  data.resize(rows * row);
  const std::uint64_t colors = params.colors;
  if (bpc == 8 || bpc == 16) {
    const std::size_t bytes_per_sample = bpc / 8;
    const std::size_t bpp = static_cast<std::size_t>(colors) * bytes_per_sample;
    for (std::size_t r = 0; r < rows; ++r) {
      std::uint8_t* p = data.data() + r * row;
      if (bpc == 8) {
        // Runs left to right in place, since the byte added must already be decoded.
        for (std::size_t i = bpp; i < row; ++i) p[i] = static_cast<std::uint8_t>(p[i] + p[i - bpp]);
      } else {
        for (std::size_t i = bpp; i + 1 < row; i += 2) {
          // Both bytes are added as one big-endian number so that a carry crosses over: 0x00FF
          // plus 0x0001 is 0x0100.
          const unsigned prev = (unsigned{p[i - bpp]} << 8) | p[i - bpp + 1];
          const unsigned v = ((unsigned{p[i]} << 8) | p[i + 1]) + prev;
          p[i] = static_cast<std::uint8_t>(v >> 8);
          p[i + 1] = static_cast<std::uint8_t>(v);
        }
      }
    }
    return data;
  }
  // 1, 2 or 4 bits: samples added to the same component of the pixel before.
  const std::uint64_t samples = row_bits / bpc;
  const unsigned mask = (1u << bpc) - 1;
  for (std::size_t r = 0; r < rows; ++r) {
    std::uint8_t* p = data.data() + r * row;
    auto get = [&](std::uint64_t s) {
      const std::uint64_t bitpos = s * bpc;
      // Samples are packed from the high bit down. At 2 bits, sample 5 starts at bit 10: byte 1,
      // shifted right by 4.
      return (p[bitpos / 8] >> (8 - bpc - bitpos % 8)) & mask;
    };
    auto put = [&](std::uint64_t s, unsigned v) {
      const std::uint64_t bitpos = s * bpc;
      const unsigned shift = static_cast<unsigned>(8 - bpc - bitpos % 8);
      p[bitpos / 8] = static_cast<std::uint8_t>((p[bitpos / 8] & ~(mask << shift)) | ((v & mask) << shift));
    };
    // Sums wrap to the sample's width, so 3 plus 2 at 2 bits gives 1. Padding bits at the row's
    // end are left alone.
    for (std::uint64_t s = colors; s < samples; ++s) put(s, get(s) + get(s - colors));
  }
  return data;
}

}  // namespace tovrin::syntax
