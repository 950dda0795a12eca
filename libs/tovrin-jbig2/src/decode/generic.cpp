/*
 * Decodes generic regions, either pixel by pixel with the arithmetic decoder and a template
 * context, or as T.6 runs. The header parser fills the parameters, decode_generic_region allocates
 * a zeroed bitmap, and decode_generic_region_into picks the coding. On the arithmetic path the
 * run-time template number becomes a template argument, and a second choice separates nominal from
 * moved adaptive pixels before decode_rows does the work. Decoder and contexts change with each
 * decoded bit, so the order in which rows and pixels are visited must not change.
 */
#include "decode/generic.hpp"

#include <algorithm>
#include <cstring>

#include "stream-codecs/ccitt_decoder.hpp"

namespace tovrin::jbig2 {
namespace {

// The shape of a template: the context bit of each neighbour, the bits that
// carry over one column to the right, where the neighbours entering from
// the rows above go, and the bits of the adaptive pixels at their nominal
// places.
struct TemplateShape {
  // Applied after the context is shifted left by one. It is 0 at the bits that take a new pixel,
  // where the shift would leave a pixel belonging to another row.
  std::uint32_t keep;        // bits that shift along with the pixel
  int far_offset;            // column (from x + 1) of the pixel entering from row y - 2
  unsigned far_bit;          // its context bit (unused for template 3)
  int near_offset;           // column of the pixel entering from row y - 1
  unsigned near_bit;
  unsigned at_count;
  std::array<unsigned, 4> at_bit;
  std::array<AdaptivePixel, 4> nominal;
  std::uint32_t sltp;        // the context of the SLTP bit
};

// In template 0 the mask 0xF7EE clears bits 11, 4 and 0. After the shift, bit 11 would hold the
// leftmost pixel of row y - 1 and bit 4 the leftmost of the current row; they take the pixels
// entering from rows y - 2 and y - 1 instead, and bit 0 takes the decoded pixel. Template 3 has no
// row y - 2, so its far fields are 0.
constexpr TemplateShape shapes[4] = {
    {0xF7EE, 2, 11, 3, 4, 4, {4, 10, 11, 15}, {{{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}}, 0x9B25},
    {0x1DF6, 2, 9, 3, 3, 1, {3, 0, 0, 0}, {{{3, -1}, {0, 0}, {0, 0}, {0, 0}}}, 0x0795},
    {0x037A, 1, 7, 2, 2, 1, {2, 0, 0, 0}, {{{2, -1}, {0, 0}, {0, 0}, {0, 0}}}, 0x00E5},
    {0x03EE, 0, 0, 2, 4, 1, {4, 0, 0, 0}, {{{2, -1}, {0, 0}, {0, 0}, {0, 0}}}, 0x0195},
};

// The neighbours of each template, most significant context bit first,
// with the adaptive pixels at their nominal places.
constexpr AdaptivePixel t0_neighbours[] = {{-2, -2}, {-1, -2}, {0, -2},  {1, -2},  {2, -2}, {-3, -1},
                                           {-2, -1}, {-1, -1}, {0, -1},  {1, -1},  {2, -1}, {3, -1},
                                           {-4, 0},  {-3, 0},  {-2, 0},  {-1, 0}};
// The 13 neighbours here, and the 10 in each of the next two tables, match the 8192 and 1024
// contexts of generic_context_count.
constexpr AdaptivePixel t1_neighbours[] = {{-1, -2}, {0, -2},  {1, -2},  {2, -2}, {-2, -1},
                                           {-1, -1}, {0, -1},  {1, -1},  {2, -1}, {3, -1},
                                           {-3, 0},  {-2, 0},  {-1, 0}};
constexpr AdaptivePixel t2_neighbours[] = {{-1, -2}, {0, -2}, {1, -2}, {-2, -1}, {-1, -1},
                                           {0, -1},  {1, -1}, {2, -1}, {-2, 0},  {-1, 0}};
constexpr AdaptivePixel t3_neighbours[] = {{-3, -1}, {-2, -1}, {-1, -1}, {0, -1}, {1, -1},
                                           {2, -1},  {-4, 0},  {-3, 0},  {-2, 0}, {-1, 0}};
constexpr std::span<const AdaptivePixel> neighbours[4] = {t0_neighbours, t1_neighbours,
                                                          t2_neighbours, t3_neighbours};

// The nominal context of the pixel (x, y), read pixel by pixel.
std::uint32_t nominal_context(const Jbig2Bitmap& b, unsigned tmpl, std::int64_t x,
                              std::int64_t y) {
  std::uint32_t ctx = 0;
  // Positions left of or above the bitmap read 0, so this also works at x = 0 and in the first
  // rows.
  for (const AdaptivePixel& p : neighbours[tmpl]) ctx = (ctx << 1) | b.pixel(x + p.x, y + p.y);
  return ctx;
}

// Bit `i` (0 = most significant) of a 64-bit window.
inline std::uint32_t window_bit(std::uint64_t window, int i) {
  return static_cast<std::uint32_t>(window >> (63 - i)) & 1u;
}

// Two consecutive words of a row as one window, words past the row 0.
inline std::uint64_t row_window(const std::uint32_t* row, std::uint32_t stride, std::uint32_t w) {
  if (row == nullptr) return 0;
  const std::uint64_t hi = row[w];
  const std::uint64_t lo = w + 1 < stride ? row[w + 1] : 0;
  return (hi << 32) | lo;
}

// Keeps a rolling context: after each pixel it is shifted and only the entering pixels are added,
// instead of reading up to 16 neighbours again. With Nominal the context is used as it stands;
// otherwise the adaptive bits are replaced before each decode. The target must be all 0 on entry,
// since the second path reads pixels from it and sets bits as it goes.
template <unsigned Tmpl, bool Nominal>
void decode_rows(Jbig2Bitmap& target, ArithmeticDecoder& decoder, std::uint8_t* cx, bool tpgdon,
                 const std::array<AdaptivePixel, 4>& at, const Jbig2Bitmap* skip) {
  constexpr TemplateShape shape = shapes[Tmpl];
  std::uint32_t at_mask = 0;
  // For template 0, bits 4, 10, 11 and 15 give 0x8C10.
  for (unsigned k = 0; k < shape.at_count; ++k) at_mask |= 1u << shape.at_bit[k];
  const std::uint32_t width = target.width;
  const std::uint32_t stride = target.stride;
  bool ltp = false;
  for (std::uint32_t y = 0; y < target.height; ++y) {
    std::uint32_t* row = target.row(y);
    if (tpgdon) {
      // The decoded bit toggles ltp rather than setting it: bits 1, 0, 1 make the first two rows
      // typical and the third a normally coded one.
      ltp = ltp != (decoder.decode(cx[shape.sltp]) != 0);
      if (ltp) {
        if (stride == 0) continue;
        if (y > 0) {
          std::memcpy(row, target.row(y - 1), std::size_t{stride} * 4);
        } else {
          // The row above the first one counts as all 0.
          std::fill(row, row + stride, 0u);
        }
        continue;
      }
    }
    const std::uint32_t* up1 = y >= 1 ? target.row(y - 1) : nullptr;
    const std::uint32_t* up2 = y >= 2 ? target.row(y - 2) : nullptr;
    const std::uint32_t* skip_row = skip != nullptr ? skip->row(y) : nullptr;
    // Recomputed for each coded row, because the context left at the end of the previous row
    // belongs to its right edge.
    std::uint32_t ctx = nominal_context(target, Tmpl, 0, y);
    for (std::uint32_t w = 0; w < stride; ++w) {
      const std::uint64_t n1 = row_window(up1, stride, w);
      const std::uint64_t n2 = row_window(up2, stride, w);
      const std::uint32_t skip_word = skip_row != nullptr ? skip_row[w] : 0;
      // In the last word only the real pixels are decoded: width 40 gives 8 for w = 1, and the
      // padding stays 0.
      const std::uint32_t count = std::min<std::uint32_t>(32, width - w * 32);
      std::uint32_t out = 0;
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t d = 0;
        // A skipped pixel takes nothing from the decoder; it is 0 and still moves into the context
        // as a neighbour.
        if (((skip_word << i) & 0x80000000u) == 0) {
          if constexpr (Nominal) {
            d = decoder.decode(cx[ctx]);
          } else {
            const std::int64_t x = std::int64_t{w} * 32 + i;
            std::uint32_t full = ctx & ~at_mask;
            for (unsigned k = 0; k < shape.at_count; ++k) {
              full |= target.pixel(x + at[k].x, std::int64_t{y} + at[k].y) << shape.at_bit[k];
            }
            d = decoder.decode(cx[full]);
            // An adaptive pixel may lie in this same row, even in this word, so the pixel must be
            // in the bitmap before the next one is decoded. The store of out after the loop would
            // come too late.
            if (d != 0) row[w] |= 0x80000000u >> i;
          }
        }
        out |= d << (31 - i);
        const int col = static_cast<int>(i);
        // Window bit i is the column of the current pixel, and the + 1 moves to the next one. In
        // template 0, i = 31 reads bit 31 + 3 + 1 = 35, which is why the window spans two words.
        std::uint32_t next = ((ctx << 1) & shape.keep) | d |
                             (window_bit(n1, col + shape.near_offset + 1) << shape.near_bit);
        if constexpr (Tmpl != 3) next |= window_bit(n2, col + shape.far_offset + 1) << shape.far_bit;
        ctx = next;
      }
      row[w] = out;
    }
  }
}

template <unsigned Tmpl>
void decode_template(Jbig2Bitmap& target, ArithmeticDecoder& decoder, std::uint8_t* cx,
                     bool tpgdon, const std::array<AdaptivePixel, 4>& at,
                     const Jbig2Bitmap* skip) {
  bool nominal = true;
  // Only the pixels that the template uses are compared. One that is moved is enough to need the
  // slower path, as the rolling context tracks nominal places only.
  for (unsigned k = 0; k < shapes[Tmpl].at_count; ++k) nominal = nominal && at[k] == shapes[Tmpl].nominal[k];
  if (nominal) {
    decode_rows<Tmpl, true>(target, decoder, cx, tpgdon, at, skip);
  } else {
    decode_rows<Tmpl, false>(target, decoder, cx, tpgdon, at, skip);
  }
}

// Writes the runs of the T.6 decoder into a bitmap: black runs set 1.
class BitmapRunSink final : public varnosta::codecs::CcittRunSink {
 public:
  explicit BitmapRunSink(Jbig2Bitmap& b) : b_(b) {}
  void run(bool white, std::uint32_t length) override {
    // Black runs below the last row are dropped and those crossing the right edge are cut. White
    // runs draw nothing, since the bitmap starts as 0, but still advance the column.
    if (!white && row_ < b_.height) {
      std::uint32_t* row = b_.row(row_);
      std::uint32_t from = col_;
      const std::uint32_t to = std::min<std::uint32_t>(col_ + length, b_.width);
      while (from < to) {
        const std::uint32_t w = from >> 5;
        const unsigned start = from & 31;
        const std::uint32_t n = std::min<std::uint32_t>(32 - start, to - from);
        // A run from column 30 to 35 takes two steps: mask 0x00000003 in the first word, then
        // 0xE0000000 in the next.
        const std::uint32_t mask = leading_mask(n) >> start;
        row[w] |= mask;
        from += n;
      }
    }
    col_ += length;
  }
  void end_row() override {
    ++row_;
    col_ = 0;
  }

 private:
  Jbig2Bitmap& b_;
  std::uint32_t row_ = 0;
  std::uint32_t col_ = 0;
};

// Whether the 24 bits at bit offset p are the end-of-facsimile block.
bool eofb_at(std::span<const std::uint8_t> data, std::uint64_t p) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < 24; ++i) {
    const std::uint64_t q = p + i;
    // A marker cut short by the end of the data does not count as one.
    if ((q >> 3) >= data.size()) return false;
    v = (v << 1) | ((data[static_cast<std::size_t>(q >> 3)] >> (7 - (q & 7))) & 1u);
  }
  // Two 12-bit end-of-line codes, each 0x001, back to back.
  return v == 0x001001;
}

}  // namespace

Result<std::array<AdaptivePixel, 4>> parse_adaptive_pixels(Jbig2Reader& reader,
                                                           unsigned gb_template) {
  std::array<AdaptivePixel, 4> at{};
  const unsigned count = gb_template == 0 ? 4 : 1;
  for (unsigned k = 0; k < count; ++k) {
    auto x = reader.i8();
    if (!x) return fail(x.error());
    auto y = reader.i8();
    if (!y) return fail(y.error());
    at[k] = AdaptivePixel{*x, *y};
  }
  for (unsigned k = 0; k < count; ++k) {
    // Allowed are any column of an earlier row and columns to the left in the current row. So (3,
    // -1) passes, while (0, 0) fails because that pixel is not decoded yet.
    if (at[k].y > 0 || (at[k].y == 0 && at[k].x >= 0)) return fail(errors::invalid_adaptive_pixel);
  }
  return at;
}

Result<GenericRegionParams> parse_generic_region_header(std::span<const std::uint8_t> data,
                                                        bool unknown_length) {
  Jbig2Reader reader(data);
  GenericRegionParams p;
  auto info = parse_region_segment_info(reader);
  if (!info) return fail(info.error());
  p.info = *info;
  auto flags = reader.u8();
  if (!flags) return fail(flags.error());
  p.mmr = (*flags & 1) != 0;
  // Flags 0x0C, for example, mean arithmetic coding, template 2 and typical prediction on.
  p.gb_template = static_cast<std::uint8_t>((*flags >> 1) & 3);
  p.tpgdon = (*flags & 8) != 0;
  // With MMR no adaptive pixels are read: the coded data starts right after the flags.
  if (!p.mmr) {
    auto at = parse_adaptive_pixels(reader, p.gb_template);
    if (!at) return fail(at.error());
    p.at = *at;
  }
  std::span<const std::uint8_t> coded = reader.rest();
  if (unknown_length) {
    if (coded.size() < 4) return fail(errors::unexpected_end);
    const std::uint32_t rows = load_u32(coded, coded.size() - 4);
    // The trailing count may shorten the region but not extend it. With 100 bytes left, the last 4
    // are the count and 96 remain as coded data.
    if (rows > p.info.height) return fail(errors::invalid_dimension);
    p.info.height = rows;
    coded = coded.first(coded.size() - 4);
  }
  // A view into the caller's bytes, which must outlive the parameters.
  p.data = coded;
  return p;
}

void decode_generic_template(Jbig2Bitmap& target, ArithmeticDecoder& decoder,
                             std::span<std::uint8_t> contexts, unsigned gb_template, bool tpgdon,
                             const std::array<AdaptivePixel, 4>& at, const Jbig2Bitmap* skip) {
  // With typical prediction even a region of width 0 has one coded bit per row, which must be
  // taken from the decoder.
  if (target.width == 0 && !tpgdon) return;
  // The contexts must hold generic_context_count(gb_template) bytes, as the row loop indexes them
  // directly.
  std::uint8_t* cx = contexts.data();
  switch (gb_template & 3) {
    case 0:
      return decode_template<0>(target, decoder, cx, tpgdon, at, skip);
    case 1:
      return decode_template<1>(target, decoder, cx, tpgdon, at, skip);
    case 2:
      return decode_template<2>(target, decoder, cx, tpgdon, at, skip);
    default:
      return decode_template<3>(target, decoder, cx, tpgdon, at, skip);
  }
}

Result<std::size_t> decode_mmr_region(Jbig2Bitmap& target, std::span<const std::uint8_t> data) {
  if (target.width == 0 || target.height == 0) return std::size_t{0};
  namespace codecs = varnosta::codecs;
  codecs::CcittDecodeOptions options;
  options.encoding = codecs::CcittEncoding::Group4;
  options.columns = target.width;
  options.rows = target.height;
  options.end_of_block = true;
  BitmapRunSink sink(target);
  const codecs::CcittDecodeReport report = codecs::decode_ccitt(data, options, sink);
  std::uint64_t end = report.bit_offset;
  switch (report.stop) {
    case codecs::CcittStop::RowsDone:
    case codecs::CcittStop::EndOfBlock:
      // The marker's 24 bits count as used when they lie at the stop position, so the returned
      // size covers them.
      if (eofb_at(data, end)) end += 24;
      break;
    // Accepted as a normal end: rows that the sink did not receive keep their 0 pixels.
    case codecs::CcittStop::EndOfData:
      break;
    case codecs::CcittStop::Truncated:
    case codecs::CcittStop::Corrupt:
    case codecs::CcittStop::BadParameters:
      return fail(errors::invalid_mmr_data);
  }
  // A partly used byte counts as whole: bit offset 17 gives 3 bytes, capped at the data size.
  const std::uint64_t bytes = (end + 7) / 8;
  return static_cast<std::size_t>(std::min<std::uint64_t>(bytes, data.size()));
}

Status decode_generic_region_into(const GenericRegionParams& params, Jbig2Bitmap& target,
                                  std::vector<std::uint8_t>& contexts) {
  if (params.mmr) {
    auto used = decode_mmr_region(target, params.data);
    if (!used) return fail(used.error());
    return {};
  }
  ArithmeticDecoder decoder = mq_decoder_init(params.data);
  // Each region starts with zeroed contexts; the caller's vector only lends its storage. The MMR
  // path leaves it untouched.
  reset_contexts(contexts, generic_context_count(params.gb_template));
  decode_generic_template(target, decoder, contexts, params.gb_template, params.tpgdon, params.at);
  return {};
}

Result<Jbig2Bitmap> decode_generic_region(const GenericRegionParams& params,
                                          std::vector<std::uint8_t>& contexts) {
  // The zero fill is what both decoding paths require of their target.
  auto made = new_bitmap(params.info.width, params.info.height, params.info.x, params.info.y, false);
  if (!made) return made;
  if (auto r = decode_generic_region_into(params, *made, contexts); !r) return fail(r.error());
  return made;
}

}  // namespace tovrin::jbig2
