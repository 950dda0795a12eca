/*
 * Creates, combines and cuts out bilevel bitmaps a 32-bit word at a time. Storage comes from
 * new_bitmap, which extract_page_reference also uses, while combine_bitmap clips the columns once
 * and hands the row work to combine_rows, instantiated per operator. The code keeps the bits after
 * a row's last pixel at 0, because row_bits_at reads whole words and would otherwise deliver
 * padding as pixels.
 */
#include "bitmap.hpp"

#include <algorithm>

namespace tovrin::jbig2 {

Result<Jbig2Bitmap> new_bitmap(std::uint32_t width, std::uint32_t height, std::uint32_t x,
                               std::uint32_t y, bool fill) {
  // The check comes before the allocation, so a refused size costs no memory. A zero side passes
  // and gives an empty word vector.
  if (!bitmap_size_allowed(width, height)) return fail(errors::bitmap_too_large);
  Jbig2Bitmap b;
  b.width = width;
  b.height = height;
  b.stride = stride_of(width);
  b.x = x;
  b.y = y;
  b.words.assign(std::size_t{b.stride} * height, fill ? 0xFFFFFFFFu : 0u);
  // A fill with 1 sets the padding too: at width 40 the second word of each row goes from
  // 0xFFFFFFFF to 0xFF000000.
  if (fill) clear_row_padding(b);
  return b;
}

void clear_row_padding(Jbig2Bitmap& bitmap) {
  const unsigned used = bitmap.width % 32;
  if (used == 0 || bitmap.stride == 0) return;
  const std::uint32_t mask = leading_mask(used);
  for (std::uint32_t r = 0; r < bitmap.height; ++r) bitmap.row(r)[bitmap.stride - 1] &= mask;
}

namespace {


template <CombinationOperator Op>
void combine_rows(Jbig2Bitmap& target, const Jbig2Bitmap& source, std::int64_t x, std::int64_t y,
                  std::int64_t x0, std::int64_t x1) {
  const std::uint32_t first_word = static_cast<std::uint32_t>(x0 >> 5);
  // x1 is exclusive, hence the - 1: with x1 = 64 the last word is 1, not 2, which may lie past the
  // row.
  const std::uint32_t last_word = static_cast<std::uint32_t>((x1 - 1) >> 5);
  for (std::uint32_t i = 0; i < source.height; ++i) {
    const std::int64_t t = y + i;
    if (t < 0) continue;
    if (t >= target.height) break;
    const std::uint32_t* src = source.row(i);
    std::uint32_t* dst = target.row(static_cast<std::uint32_t>(t));
    for (std::uint32_t w = first_word; w <= last_word; ++w) {
      const std::int64_t start = std::int64_t{w} * 32;
      const std::int64_t lo = std::max(start, x0);
      const std::int64_t hi = std::min(start + 32, x1);
      std::uint32_t mask = ~0u;
      // For x0 = 5 and x1 = 40 the mask is 0x07FFFFFF in word 0 and 0xFF000000 in word 1.
      if (lo > start) mask >>= (lo - start);
      if (hi < start + 32) mask &= leading_mask(static_cast<unsigned>(hi - start));
      // start - x is the source column under the word's first pixel; it may be negative, and the
      // zeros read there are masked out.
      const std::uint32_t s = row_bits_at(src, source.stride, start - x);
      const std::uint32_t old = dst[w];
      dst[w] = (old & ~mask) | (combine_words(Op, s, old) & mask);
    }
  }
}

}  // namespace

void combine_bitmap(Jbig2Bitmap& target, const Jbig2Bitmap& source, std::int32_t x,
                    std::int32_t y, CombinationOperator op) {
  if (source.width == 0 || source.height == 0) return;
  const std::int64_t x0 = std::max<std::int64_t>(x, 0);
  // The sum is made in 64 bits, so a large x cannot overflow.
  const std::int64_t x1 = std::min<std::int64_t>(target.width, std::int64_t{x} + source.width);
  if (x0 >= x1) return;
  if (std::int64_t{y} + source.height <= 0 || y >= std::int64_t{target.height}) return;
  switch (op) {
    case CombinationOperator::Or:
      return combine_rows<CombinationOperator::Or>(target, source, x, y, x0, x1);
    case CombinationOperator::And:
      return combine_rows<CombinationOperator::And>(target, source, x, y, x0, x1);
    case CombinationOperator::Xor:
      return combine_rows<CombinationOperator::Xor>(target, source, x, y, x0, x1);
    case CombinationOperator::Xnor:
      return combine_rows<CombinationOperator::Xnor>(target, source, x, y, x0, x1);
    case CombinationOperator::Replace:
      return combine_rows<CombinationOperator::Replace>(target, source, x, y, x0, x1);
  }
}

Result<Jbig2Bitmap> extract_page_reference(const Jbig2Bitmap& page, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t x,
                                           std::uint32_t y) {
  auto made = new_bitmap(width, height, x, y, false);
  if (!made) return made;
  Jbig2Bitmap& out = *made;
  if (width == 0) return made;
  const unsigned used = width % 32;
  for (std::uint32_t j = 0; j < height; ++j) {
    const std::uint64_t page_row = std::uint64_t{y} + j;
    // Rows below the page keep the 0 from new_bitmap.
    if (page_row >= page.height) break;
    const std::uint32_t* src = page.row(static_cast<std::uint32_t>(page_row));
    std::uint32_t* dst = out.row(j);
    for (std::uint32_t w = 0; w < out.stride; ++w) {
      const std::int64_t col = std::int64_t{x} + std::int64_t{w} * 32;
      // Page pixels past the page width are 0 in the page's padding.
      dst[w] = row_bits_at(src, page.stride, col);
    }
    // The last word may bring in page pixels to the right of the requested width.
    if (used != 0) dst[out.stride - 1] &= leading_mask(used);
  }
  return made;
}

}  // namespace tovrin::jbig2
