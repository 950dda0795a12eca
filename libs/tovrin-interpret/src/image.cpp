/*
 * Turns image and mask streams into decoded rasters. Loading reads a dictionary into an
 * InterpImage; decoding runs the filters, maps the samples through their Decode ranges and colour
 * space into gray or RGB bytes, and then attaches alpha from a mask stream, the decoder or a
 * colour key. Rasters much larger than they are drawn pass through RowShrinker row by row. The
 * calls without "uncached" or "shrunk" in their name go through cached_decode, which shares
 * results and remembered failures between threads. RunLimits is shared state: image_budget falls
 * as images are decoded, and image_flag tells cached_decode whether a limit refusal may be
 * remembered.
 */
#include "tovrin-interpret/image.hpp"

#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/ext_gstate.hpp"
#include "tovrin-interpret/function.hpp"

#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/filters.hpp"
#include "tovrin-syntax/typed_access.hpp"
#include "tovrin-syntax/xref.hpp"

#include <base/siphash.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace tovrin::interpret {

using syntax::SyntaxArray;
using syntax::SyntaxDict;
using syntax::SyntaxName;
using syntax::SyntaxObject;
using syntax::SyntaxStream;

namespace {

// Compared with the 64-bit product of the stated width and height before a filter runs: 16384 x
// 16384 is just allowed, one more row is not.
constexpr std::uint64_t max_image_pixels = 0x10000000;

// The first of an abbreviated and a full key that holds a value of type T.
template <typename T>
std::optional<T> either(const SyntaxDict& dict, std::string_view brief, std::string_view full) {
  if (auto v = syntax::syntax_dict_get_typed<T>(dict, brief)) return v;
  return syntax::syntax_dict_get_typed<T>(dict, full);
}

bool has_filter(const SyntaxDict& dict, syntax::SyntaxFilter filter) {
  const auto chain = syntax::read_filter_chain(dict);
  return std::find(chain.filters.begin(), chain.filters.end(), filter) != chain.filters.end();
}

DecodeRanges default_ranges(std::size_t components) {
  DecodeRanges ranges;
  for (std::size_t k = 0; k < components; ++k) ranges.push_back({0.0F, 1.0F});
  return ranges;
}

// The Decode ranges an image has without a Decode entry: indices for
// Indexed, L* and the a*, b* ranges for Lab, [0 1] per component else.
DecodeRanges default_ranges(const InterpColorSpace& space_in, std::uint8_t bpc) {
  const InterpColorSpace& space = space_in.underlying();
  if (space.family == ColorFamily::Indexed) {
    // With this top value the Decode step gives the index back unchanged: at 8 bits, sample 7
    // becomes 0 + 7 * 255 / 255 = 7. The depth is checked first because a shift by 32 or more is
    // undefined.
    const float top = bpc >= 1 && bpc <= 16 ? static_cast<float>((1u << bpc) - 1) : 0.0F;
    DecodeRanges ranges;
    ranges.push_back({0.0F, top});
    return ranges;
  }
  if (const LabParams* lab = space.lab()) {
    DecodeRanges ranges;
    ranges.push_back({0.0F, 100.0F});
    ranges.push_back({lab->range[0], lab->range[1]});
    ranges.push_back({lab->range[2], lab->range[3]});
    return ranges;
  }
  // At least one range is returned, even for a space that reports no components, so callers may
  // read the first one.
  return default_ranges(std::max<std::size_t>(space.component_count(), 1));
}

bool same_ranges(const DecodeRanges& a, const DecodeRanges& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The ranges of a negative image: [0 1] becomes [1 0]. Comparing an image's ranges with these lets
// the decoders flip bytes instead of going through floats.
DecodeRanges inverted(const DecodeRanges& ranges) {
  DecodeRanges out;
  for (const auto& [lo, hi] : ranges) out.push_back({hi, lo});
  return out;
}

// What a filter run leaves for the converters. The samples are interleaved by component, with bpc
// bits each. Width and height are those of the raster the decoder made, which may differ from the
// dictionary's; the scales are stated size over decoded size. When decode_image_samples succeeds,
// space is set and components is at least 1.
struct ImageSamples {
  std::vector<std::uint8_t> bytes;
  // One alpha byte a pixel, handed over by the decoder itself. attach_alpha uses it only when the
  // dictionary's SMaskInData is 1.
  std::optional<std::vector<std::uint8_t>> decoder_alpha;
  ColorSpaceHandle space;
  float scale_x = 1;
  float scale_y = 1;
  DecodeRanges ranges;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bpc = 8;
  std::size_t components = 1;
};

// With `packed_bilevel` a fax or JBIG2 image comes from its decoder as rows
// of bits (a set bit white, bpc 1) rather than a byte a pixel.
std::optional<ImageSamples> decode_image_samples(const InterpImage& image,
                                                 std::optional<ImageSize> requested,
                                                 bool packed_bilevel = false) {
  // The order of the steps matters. The dictionary's values go to the filter as hints, the
  // decoder's own report then overrides them, and the Decode ranges come last because their
  // defaults depend on the final space and depth.
  const SyntaxDict& dict = image.stream.dict;
  const bool jbig2 = has_filter(dict, syntax::SyntaxFilter::JBIG2Decode);
  RunLimits& limits = *image.limits;
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (pixels < 1 || pixels > max_image_pixels) {
    // cached_decode looks at image_flag after a failed decode to choose whether the failure is
    // kept, so each failing path here sets or clears it. A value left over from an earlier image
    // would decide wrongly.
    if (image.is_sub_mask && jbig2) {
      limits.image_flag = true;
      image.report(InterpWarning::LimitReached);
    } else {
      limits.image_flag = false;
      image.report(InterpWarning::ImageNotDecodable);
    }
    return std::nullopt;
  }
  ImageSamples samples;
  auto bpc = either<std::uint8_t>(dict, "BPC", "BitsPerComponent");
  // A stencil without a stated depth has 1 bit a sample, another image 8. The hints also say
  // whether the depth was stated, so a filter can tell a default from a given value.
  samples.bpc = bpc.value_or(image.image_mask ? 1 : 8);
  samples.space = image.color_space;
  // Provisional: an image without a colour space counts as one component here, and the count is
  // taken again once the decoder has reported its layout.
  samples.components = samples.space ? std::max<std::size_t>(samples.space->component_count(), 1) : 1;
  syntax::SyntaxImageHints hints;
  if (requested) {
    hints.has_target_size = true;
    hints.target_width = requested->first;
    hints.target_height = requested->second;
  }
  hints.width = image.width;
  hints.height = image.height;
  hints.has_bits_per_component = bpc.has_value();
  hints.bits_per_component = samples.bpc;
  hints.has_color_space = image.color_space != nullptr;
  hints.components = static_cast<std::uint8_t>(samples.components);
  hints.packed_bilevel = packed_bilevel;
  // Every image of the page draws on one decoding budget: the JBIG2 filter
  // charges its work to it as it goes (handed the page's budget in the
  // hints, and the rest taken back after) and refuses once it is spent;
  // every other filter is charged its output once it is decoded.
  std::optional<syntax::SyntaxDecodedStream> decoded;
  bool jbig2_instances = false;
  // The hints hold a pointer to this local, so it has to stay alive until decode_filter returns.
  // It starts with the whole remaining budget.
  syntax::SyntaxJbig2Work jbig2_work{limits.image_budget, 0};
  hints.jbig2 = &jbig2_work;
  {
    auto result = syntax::decode_filter(image.stream, syntax::syntax_stream_decode(image.stream), hints,
                                        syntax::no_cap);
    if (jbig2) {
      // The minimum keeps the shared budget from growing, whatever the filter hands back.
      limits.image_budget = std::min(limits.image_budget, jbig2_work.budget);
      jbig2_instances = jbig2_work.failure_reason == 1;
    }
    if (result) decoded = std::move(*result);
  }
  if (!decoded) {
    // The limit warning is given for a JBIG2 image when the budget stands at 0, or for a JBIG2
    // mask refused for its symbol instances. Other failures are reported as not decodable and
    // clear the flag.
    const bool budget_spent = limits.image_budget == 0;
    if (jbig2 && (budget_spent || (image.is_sub_mask && jbig2_instances))) {
      // A JBIG2 mask refused for its symbol instances is remembered as
      // such; one refused for the budget may be tried again later.
      if (image.is_sub_mask) limits.image_flag = jbig2_instances;
      image.report(InterpWarning::LimitReached);
    } else {
      limits.image_flag = false;
      image.report(InterpWarning::ImageNotDecodable);
    }
    return std::nullopt;
  }
  samples.bytes = decoded->bytes.take();
  if (!jbig2) {
    // Rows of bits are charged the bytes a pixel they stand for.
    std::uint64_t charge = samples.bytes.size();
    if (packed_bilevel && decoded->image && decoded->image->bits_per_component == 1 &&
        decoded->image->width > 0) {
      const std::uint64_t columns = decoded->image->width;
      // Dividing by the row's bytes first gives whole rows. A raster 17 columns wide has 3 bytes a
      // row, so 30 bytes are 10 rows and are charged 170, as if each pixel had been a byte.
      charge = charge / ((columns + 7) / 8) * columns;
    }
    // Subtracting no more than what is left stops the unsigned budget at 0; a plain subtraction
    // could wrap round to a huge value.
    limits.image_budget -= std::min<std::uint64_t>(limits.image_budget, charge);
  }
  samples.width = image.width;
  samples.height = image.height;
  if (decoded->image) {
    const syntax::SyntaxDecodedImageInfo& info = *decoded->image;
    if (info.width > 0 && info.height > 0) {
      // A decoder may return a smaller raster than stated. An image stated as 2000 wide and
      // decoded at 500 gets scale_x 4, so each decoded pixel stands for four stated ones.
      samples.scale_x = static_cast<float>(image.width) / static_cast<float>(info.width);
      samples.scale_y = static_cast<float>(image.height) / static_cast<float>(info.height);
      samples.width = info.width;
      samples.height = info.height;
    }
    // The decoder's depth wins over the dictionary's, because the bytes are laid out the way the
    // decoder wrote them.
    if (info.bits_per_component > 0) samples.bpc = info.bits_per_component;
    samples.decoder_alpha = info.alpha;
    if (!samples.space) {
      if (info.family == syntax::SyntaxColorFamily::Gray) samples.space = new_device_gray();
      if (info.family == syntax::SyntaxColorFamily::Rgb) samples.space = new_device_rgb();
      if (info.family == syntax::SyntaxColorFamily::Cmyk) samples.space = new_device_cmyk();
    }
    // Reading one-component data as RGB would take three pixels for one and misplace every row, so
    // the space gives way to the data. A count other than 1, 3 or 4 leaves the space as it was.
    if (info.components > 0 && samples.space && info.components != samples.space->component_count()) {
      // The decoder's own layout decides how samples group.
      if (info.components == 1) samples.space = new_device_gray();
      if (info.components == 3) samples.space = new_device_rgb();
      if (info.components == 4) samples.space = new_device_cmyk();
    }
  }
  // From here on the space is not null; the converters and attach_alpha dereference it without a
  // test. The component count has to be read again because the space may have been replaced above.
  if (!samples.space) samples.space = new_device_gray();
  samples.components = std::max<std::size_t>(samples.space->component_count(), 1);
  // A Decode array may hold fewer pairs than there are components. It is not filled up here:
  // apply_decode_ranges gives 0 for a component without a range, and pixel_table declines such an
  // image.
  if (auto decode = either<SyntaxArray>(dict, "D", "Decode")) {
    for (const auto& pair : syntax::syntax_array_collect_pairs(*decode)) samples.ranges.push_back(pair);
  } else {
    samples.ranges = default_ranges(*samples.space, samples.bpc);
  }
  return samples;
}

// Short data shortens the height to the rows it starts (the last one
// completed with zeros); false when no row is left.
template <typename T>
bool fit_to_rows(std::vector<T>& values, std::size_t row_length, std::uint32_t& height) {
  if (row_length == 0 || height == 0) return false;
  const std::size_t wanted = row_length * height;
  if (values.size() < wanted) {
    // Rounded up, so a row that has only begun is kept. With rows of 4 and 10 values, (10 + 3) / 4
    // = 3 rows remain, the values are padded to 12 and the caller's height becomes 3.
    const std::size_t rows = (values.size() + row_length - 1) / row_length;
    height = static_cast<std::uint32_t>(rows);
    values.resize(rows * row_length, T{});
  } else {
    // Surplus data after the last row is cut off, so the size is exactly row_length * height
    // afterwards.
    values.resize(wanted);
  }
  return height > 0;
}

// Gives 1 for 0 and 1, 8 for both 5 and 8. The 64-bit counter lets the loop end for inputs above
// 2^31, where the next power no longer fits in 32 bits; the result is then capped at the largest
// 32-bit value.
std::uint32_t power_of_two_at_least(std::uint32_t x) {
  if (x < 2) return 1;
  std::uint64_t p = 1;
  while (p < x) p <<= 1;
  return p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(p);
}

// The size a raster of (w, h) is decoded at for a drawn size: one more
// than twice the drawn size in some direction is reduced to the smallest
// power of two not below the drawn size (never above its own size); none
// keeps its own size.
std::optional<ImageSize> reduction_for(std::uint32_t w, std::uint32_t h, std::optional<ImageSize> requested) {
  if (!requested || requested->first == 0 || requested->second == 0) return std::nullopt;
  // Exactly twice the drawn size is still kept whole: 5100 x 6600 drawn at 2550 x 3300 is not
  // reduced. The products are 64-bit so that doubling cannot wrap.
  if (std::uint64_t{w} <= 2ull * requested->first && std::uint64_t{h} <= 2ull * requested->second) return std::nullopt;
  // Once one direction is over the limit both are rounded, even one that is under it: 1000 x 100
  // drawn at 100 x 60 gives 128 x 64.
  const std::uint32_t tw = std::max(1u, std::min(w, power_of_two_at_least(requested->first)));
  const std::uint32_t th = std::max(1u, std::min(h, power_of_two_at_least(requested->second)));
  if (tw == w && th == h) return std::nullopt;
  return ImageSize{tw, th};
}

// The box reduction of the mask shrink, fed one source row at a time so
// that the full-size raster is never held: source column x falls in bin
// min(tw - 1, (2x + 1) tw / (2w)), rows alike, and each bin is the integer
// average of its pixels.
class RowShrinker {
 public:
  // Feed the h source rows from the top down, with add_row or with add_bits but not both, and then
  // call take once. The four sizes must not be 0, since the bin formulas divide by the source size
  // and subtract 1 from the target size.
  RowShrinker(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th, std::uint32_t channels)
      : w_(w), h_(h), tw_(tw), th_(th), channels_(channels), bin_of_(w), column_count_(tw, 0),
        sums_(std::size_t{tw} * channels, 0) {
    for (std::uint64_t x = 0; x < w; ++x) {
      // For w = 5 and tw = 2 the columns fall in bins 0, 0, 1, 1, 1, which gives column counts of
      // 2 and 3. Bins never decrease from left to right, and add_row relies on that when it walks
      // the row by counts alone.
      bin_of_[x] = static_cast<std::uint32_t>(std::min<std::uint64_t>(tw - 1, (2 * x + 1) * tw / (2 * std::uint64_t{w})));
      ++column_count_[bin_of_[x]];
    }
    out_.reserve(std::size_t{tw} * th * channels);
  }

  void add_row(const std::uint8_t* row) {
    // Must come before the row is counted, because it may first flush the bin above, using the row
    // count as it stood.
    begin_row();
    ++rows_in_bin_;
    // The bins take runs of neighbouring columns, in order (column_count_
    // long each): a run is summed whole before its bin is touched.
    if (channels_ == 1) {
      std::uint32_t x = 0;
      for (std::uint32_t g = 0; g < tw_; ++g) {
        std::uint64_t sum = 0;
        for (const std::uint32_t end = x + column_count_[g]; x < end; ++x) sum += row[x];
        sums_[g] += sum;
      }
      return;
    }
    if (channels_ == 3) {
      const std::uint8_t* p = row;
      for (std::uint32_t g = 0; g < tw_; ++g) {
        std::uint64_t red = 0;
        std::uint64_t green = 0;
        std::uint64_t blue = 0;
        for (const std::uint8_t* end = p + std::size_t{column_count_[g]} * 3; p < end; p += 3) {
          red += p[0];
          green += p[1];
          blue += p[2];
        }
        std::uint64_t* sum = &sums_[std::size_t{g} * 3];
        sum[0] += red;
        sum[1] += green;
        sum[2] += blue;
      }
      return;
    }
    // For other channel counts the bin of each column is looked up instead of walking the runs;
    // the sums come out the same.
    for (std::uint32_t x = 0; x < w_; ++x) {
      std::uint64_t* sum = &sums_[std::size_t{bin_of_[x]} * channels_];
      for (std::uint32_t c = 0; c < channels_; ++c) sum[c] += row[std::size_t{x} * channels_ + c];
    }
  }

  // One row of one-bit samples, most significant bit first: a set bit is
  // `one`, a clear bit `zero` (one channel; the same two for every row).
  // Only the clear bits are counted, by bin, and a byte with none is passed
  // over: a scan is mostly white, and most of its bytes are then skipped.
  void add_bits(const std::uint8_t* packed, std::uint8_t zero, std::uint8_t one) {
    // Comes first because it may flush the previous bin, which reads the clear-bit counts, the row
    // count and the two sample values gathered so far.
    begin_row();
    // The bit runs are laid out on the first packed row only, so a shrinker fed with bytes never
    // builds them.
    if (byte_runs_.empty()) lay_bit_runs();
    zero_ = zero;
    one_ = one;
    const std::size_t bytes = byte_runs_.size() - 1;
    for (std::size_t j = 0; j < bytes; ++j) {
      const auto clear = static_cast<std::uint8_t>(~packed[j]);
      if (clear == 0) continue;
      for (std::uint32_t r = byte_runs_[j]; r < byte_runs_[j + 1]; ++r) {
        // For the byte 0xF0 the clear bits are 0x0F. If its first six columns belong to one bin
        // (mask 0xFC) and the last two to the next (0x03), each of the two bins counts 2 clear
        // bits. Padding bits after the row's end are in no mask, so their values do not matter.
        clear_bits_[bit_runs_[r].bin] += static_cast<std::uint32_t>(
            std::popcount(static_cast<std::uint8_t>(clear & bit_runs_[r].mask)));
      }
    }
    ++rows_in_bin_;
  }

  std::vector<std::uint8_t> take() {
    // No later row starts after the last one, so the bin still being filled has to be flushed
    // here.
    if (rows_in_bin_ > 0) flush();
    // Brings the output to its full size even when fewer rows were fed; rows of bins that were not
    // reached are 0. The buffer is then moved out, so the object cannot be used again.
    out_.resize(std::size_t{tw_} * th_ * channels_, 0);
    return std::move(out_);
  }

 private:
  // The columns of a packed row's bytes by bin: byte j's bits fall in the
  // bins of bit_runs_[byte_runs_[j]] up to bit_runs_[byte_runs_[j + 1]],
  // each with the byte's bits in it (none past the row's end).
  struct BitRun {
    std::uint32_t bin;
    std::uint8_t mask;
  };

  // For w = 10 and tw = 3 the columns fall in bins 0 (0 to 2), 1 (3 to 6) and 2 (7 to 9). Byte 0
  // gets the runs 0xE0, 0x1E and 0x01, byte 1 the run 0xC0, and byte_runs_ becomes 0, 3, 4.
  void lay_bit_runs() {
    const std::size_t bytes = (std::size_t{w_} + 7) / 8;
    byte_runs_.reserve(bytes + 1);
    for (std::size_t j = 0; j < bytes; ++j) {
      byte_runs_.push_back(static_cast<std::uint32_t>(bit_runs_.size()));
      for (std::uint32_t b = 0; b < 8 && j * 8 + b < w_; ++b) {
        const std::uint32_t bin = bin_of_[j * 8 + b];
        const auto bit = static_cast<std::uint8_t>(0x80u >> b);
        // A new byte starts a new run even when its first column stays in the same bin, because a
        // mask covers the bits of one byte only.
        if (b == 0 || bit_runs_.back().bin != bin) {
          bit_runs_.push_back({bin, bit});
        } else {
          bit_runs_.back().mask |= bit;
        }
      }
    }
    // A closing entry, so that the last byte also has an end to its runs; add_bits takes the
    // number of bytes as one less than the size of this list.
    byte_runs_.push_back(static_cast<std::uint32_t>(bit_runs_.size()));
    // A non-empty clear_bits_ also marks the shrinker as fed with bits: flush then computes the
    // sums from these counts and overwrites whatever sums_ held.
    clear_bits_.assign(tw_, 0);
  }

  void begin_row() {
    // Rows are binned by the same formula as columns. With h = 5 and th = 2, rows 0 and 1 fall in
    // bin 0 and rows 2 to 4 in bin 1, so the start of row 2 is what flushes bin 0.
    const auto bin = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(th_ - 1, (2 * std::uint64_t{y_} + 1) * th_ / (2 * std::uint64_t{h_})));
    ++y_;
    if (bin != bin_ && rows_in_bin_ > 0) flush();
    // Bins no row fell in (none when th ≤ h) stay 0.
    if (out_.size() < std::size_t{bin} * tw_ * channels_) out_.resize(std::size_t{bin} * tw_ * channels_, 0);
    bin_ = bin;
  }

  void flush() {
    if (!clear_bits_.empty()) {
      for (std::uint32_t g = 0; g < tw_; ++g) {
        // The sum is rebuilt from the counts. A bin 3 columns wide over 4 rows has 12 pixels; with
        // 5 clear bits, one = 255 and zero = 0 the sum is 7 * 255 = 1785, and the average written
        // below is 148.
        const std::uint64_t count = std::uint64_t{column_count_[g]} * rows_in_bin_;
        sums_[g] = (count - clear_bits_[g]) * one_ + clear_bits_[g] * std::uint64_t{zero_};
      }
      std::fill(clear_bits_.begin(), clear_bits_.end(), 0);
    }
    const std::size_t at = out_.size();
    out_.resize(at + std::size_t{tw_} * channels_);
    std::uint8_t* dest = out_.data() + at;
    for (std::uint32_t g = 0; g < tw_; ++g) {
      // The average is truncated, not rounded. The count can be 0 only where no column falls in
      // the bin, which needs a target wider than the source; such a bin is written as 0.
      const std::uint64_t count = std::uint64_t{column_count_[g]} * rows_in_bin_;
      for (std::uint32_t c = 0; c < channels_; ++c) {
        const std::uint64_t sum = sums_[std::size_t{g} * channels_ + c];
        *dest++ = count ? static_cast<std::uint8_t>(sum / count) : 0;
      }
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    // Resetting the sums and the row count together starts the next bin empty; begin_row and take
    // both read a row count of 0 as nothing left to flush.
    rows_in_bin_ = 0;
  }

  std::uint32_t w_, h_, tw_, th_, channels_;
  // The bin of each source column, fixed by the constructor.
  std::vector<std::uint32_t> bin_of_;
  std::vector<BitRun> bit_runs_;
  std::vector<std::uint32_t> byte_runs_;
  std::vector<std::uint64_t> clear_bits_;
  // The bytes a clear and a set bit stand for. They are applied at flush time to the whole bin,
  // which is why they must be the same for all rows.
  std::uint8_t zero_ = 0;
  std::uint8_t one_ = 0;
  std::vector<std::uint32_t> column_count_;
  // 64 bits wide, as 2^28 pixels of 255 would overflow a 32-bit sum if they fell in one bin.
  std::vector<std::uint64_t> sums_;
  std::vector<std::uint8_t> out_;
  std::uint32_t y_ = 0;
  std::uint32_t bin_ = 0;
  std::uint32_t rows_in_bin_ = 0;
};

// The transfer function on RGB bytes: one function for all three channels,
// or the first three of a per-component setting for red, green and blue.
void apply_transfer_bytes(std::vector<std::uint8_t>& rgb, const InterpTransferFunction& transfer) {
  // Expects interleaved RGB, where the position modulo 3 is the channel, and a setting with at
  // least one function; the callers test for the latter. A function that fails or returns nothing
  // leaves its byte as it was.
  for (std::size_t k = 0; k < rgb.size(); ++k) {
    const InterpFunction& f = transfer.per_component() ? transfer.functions[std::min<std::size_t>(k % 3, 2)]
                                                       : transfer.functions[0];
    const float in = static_cast<float>(rgb[k]) / 255.0F;
    auto out = evaluate_function(f, std::span<const float>(&in, 1));
    if (!out || out->empty()) continue;
    rgb[k] = static_cast<std::uint8_t>(std::clamp((*out)[0] * 255.0F + 0.5F, 0.0F, 255.0F));
  }
}

// Spaces whose 8-bit samples convert as bytes.
bool converts_bytes(const InterpColorSpace& space) {
  // The other families have to go through their Decode ranges as numbers first. An Indexed sample,
  // for one, is a position in a table and not an intensity.
  switch (space.underlying().family) {
    case ColorFamily::DeviceGray:
    case ColorFamily::DeviceRGB:
    case ColorFamily::DeviceCMYK:
    case ColorFamily::IccBased: return true;
    default: return false;
  }
}

void unpremultiply_matte(InterpDecodedImage& image, const std::vector<std::uint8_t>& alpha,
                         const std::array<std::uint8_t, 3>& matte) {
  // A gray raster has one byte a pixel and is compared with the first matte byte only. Pixels
  // without a matching alpha byte are left alone.
  const std::size_t channels = image.kind == DecodedImageKind::Rgb8 ? 3 : 1;
  const std::size_t count = std::min(alpha.size(), image.pixels.size() / channels);
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint8_t a = alpha[p];
    // A fully transparent pixel holds no colour to recover, and its factor would divide by zero.
    if (a == 0) continue;
    const float factor = 255.0F / static_cast<float>(a);
    for (std::size_t c = 0; c < channels; ++c) {
      std::uint8_t& v = image.pixels[p * channels + c];
      const float m = matte[c];
      // Undoes the blend with the matte: the distance from the matte is stretched by 255 / alpha.
      // For a byte of 100, a matte of 50 and an alpha of 128 that is 50 * 1.992 + 50 = 149.6,
      // stored as 149.
      const float r = (static_cast<float>(v) - m) * factor + m;
      v = static_cast<std::uint8_t>(std::isnan(r) ? 0.0F : std::clamp(r, 0.0F, 255.0F));
    }
  }
}

// The Matte colour of a soft mask as RGB bytes, when it has as many numbers
// as the image's space has components.
std::optional<std::array<std::uint8_t, 3>> matte_rgb(RunLimits& limits, const SyntaxStream& smask,
                                                     const InterpColorSpace& space) {
  auto matte = syntax::syntax_dict_get_typed<SyntaxArray>(smask.dict, "Matte");
  if (!matte) return std::nullopt;
  std::vector<float> values;
  syntax::SyntaxArrayIter iter(*matte);
  while (auto v = syntax::syntax_array_next_typed<float>(iter)) values.push_back(*v);
  // The loop above stops at the first element that is not a number, so an array broken off early
  // normally fails this count and the matte is ignored.
  if (values.size() != space.component_count()) return std::nullopt;
  // The matte is stated in the image's own space and has to go through the same space as the
  // pixels, since unpremultiply_matte subtracts it from converted bytes.
  auto rgba = convert_color_components(limits, space, values, 1);
  if (!rgba) return std::nullopt;
  return std::array<std::uint8_t, 3>{to_byte((*rgba)[0]), to_byte((*rgba)[1]), to_byte((*rgba)[2])};
}

// SMask wins over Mask. A Mask that is an array is a colour key and not a stream, so it gives none
// here.
std::optional<SyntaxStream> mask_stream(const SyntaxDict& dict) {
  if (auto smask = syntax::syntax_dict_get_typed<SyntaxStream>(dict, "SMask")) return smask;
  return syntax::syntax_dict_get_typed<SyntaxStream>(dict, "Mask");
}

// Declared ahead because mask_at_size needs both templates; they are defined after the cache key
// code. The result_size argument becomes part of the key, so different reductions of one image are
// separate entries.
template <typename T, typename Decode>
std::shared_ptr<const T> cached_decode(const InterpImage& image, bool for_mask, std::optional<ImageSize> requested,
                                       std::optional<ImageSize> result_size, Decode&& decode);
template <typename T>
std::optional<T> copied(const std::shared_ptr<const T>& shared);

constexpr std::uint32_t intermediate_mask_side = 4096;

// A mask stream of an image decoded for the image's decoded size (iw, ih)
// and the drawn size: at its own resolution unless it is larger than the
// image and more than twice the drawn size, else straight into its
// reduction; reductions go through the cache, very large masks by way of
// a cached copy of at most 4096 × 4096.
std::optional<InterpDecodedMask> mask_at_size(const InterpImage& mask, std::uint32_t iw, std::uint32_t ih,
                                              std::optional<ImageSize> requested) {
  const std::uint32_t mw = mask.width;
  const std::uint32_t mh = mask.height;
  // The mask keeps its own resolution if no usable drawn size is given, if it is no larger than
  // the image, or if it is at most twice the drawn size in both directions.
  if (!requested || requested->first == 0 || requested->second == 0 || (mw <= iw && mh <= ih) ||
      (std::uint64_t{mw} <= 2ull * requested->first && std::uint64_t{mh} <= 2ull * requested->second)) {
    return decode_alpha_mask_uncached(mask, requested);
  }
  // For an image of 1000 x 1000 with a mask of 8000 x 8000 drawn at 300 x 300, the target is 512 x
  // 512 and the middle copy 4096 x 4096. A later draw at 1000 x 1000 needs 1024 x 1024 and can
  // start from that same middle copy without running the filter again.
  const ImageSize target{std::max(1u, std::min(mw, power_of_two_at_least(requested->first))),
                         std::max(1u, std::min(mh, power_of_two_at_least(requested->second)))};
  const auto shrunk_to = [requested](ImageSize size) {
    return [requested, size](const InterpImage& m) { return decode_alpha_mask_shrunk(m, size, requested); };
  };
  // Without a cache a middle copy could not be reused, so the mask is reduced in one step.
  if (!mask.cache) return decode_alpha_mask_shrunk(mask, target, requested);
  const ImageSize middle{std::min(mw, intermediate_mask_side), std::min(mh, intermediate_mask_side)};
  // A target equal to the middle size must not take the nested path, as the inner call would have
  // the very key the outer one is decoding. A target beyond the middle size cannot be made from
  // the smaller copy.
  if (target == middle || target.first > middle.first || target.second > middle.second) {
    return copied(cached_decode<InterpDecodedMask>(mask, true, requested, target, shrunk_to(target)));
  }
  // A cached decode inside another: the outer key stays marked as being decoded while the inner
  // one runs, and only their result sizes keep the two keys apart. A failed middle copy makes the
  // outer decode fail too.
  return copied(cached_decode<InterpDecodedMask>(mask, true, requested, target, [&](const InterpImage& m) {
    auto copy = cached_decode<InterpDecodedMask>(m, true, requested, middle, shrunk_to(middle));
    if (!copy) return std::optional<InterpDecodedMask>();
    return std::optional<InterpDecodedMask>(shrink_mask_or_same(*copy, target.first, target.second));
  }));
}

// The alpha of a colour image; false when the image must be dropped (its
// JBIG2 mask was refused by the run limits).
bool attach_alpha(InterpDecodedImage& decoded, const InterpImage& image, const ImageSamples& samples,
                  std::optional<ImageSize> requested, bool reduced) {
  // Sources of alpha are tried in order: an SMask with a usable Matte, the decoder's alpha when
  // SMaskInData is 1, a mask stream, and last a colour key. The caller must already have set the
  // final width and height, because mask sizes are compared with them. Returning true without
  // alpha means the image is drawn opaque.
  const SyntaxDict& dict = image.stream.dict;
  auto smask = syntax::syntax_dict_get_typed<SyntaxStream>(dict, "SMask");
  if (smask) {
    if (auto matte = matte_rgb(*image.limits, *smask, *samples.space)) {
      if (auto mask = load_mask_image(*smask, image)) {
        // A reduced image un-premultiplies with its mask reduced alike.
        auto alpha = reduced ? decode_alpha_mask_shrunk(*mask, ImageSize{decoded.width, decoded.height}, requested)
                             : decode_alpha_mask_uncached(*mask, requested);
        // The colours are corrected pixel by pixel, so the mask must have exactly the raster's
        // size. Otherwise the colours stay as they are and the search goes on below, where the
        // same SMask may still be used as plain alpha.
        if (alpha && alpha->width == decoded.width && alpha->height == decoded.height) {
          unpremultiply_matte(decoded, alpha->alpha, *matte);
          decoded.alpha = std::move(alpha);
          return true;
        }
      }
    }
  }
  if (syntax::syntax_dict_get_typed<std::int64_t>(dict, "SMaskInData") == 1) {
    if (samples.decoder_alpha) {
      std::vector<std::uint8_t> alpha = *samples.decoder_alpha;
      std::uint32_t h = decoded.height;
      if (reduced) {
        // The decoder's alpha is at the samples' size: reduced as the
        // colour was.
        std::uint32_t rows = samples.height;
        // Alpha too short for even one row leaves the image without alpha rather than dropping it.
        if (!fit_to_rows(alpha, samples.width, rows)) return true;
        RowShrinker shrinker(samples.width, rows, decoded.width, std::min(decoded.height, rows), 1);
        for (std::uint32_t y = 0; y < rows; ++y) shrinker.add_row(&alpha[std::size_t{y} * samples.width]);
        alpha = shrinker.take();
        h = std::min(decoded.height, rows);
      }
      if (fit_to_rows(alpha, decoded.width, h)) {
        decoded.alpha = InterpDecodedMask{std::move(alpha), decoded.scale_x, decoded.scale_y, decoded.width, h,
                                          decoded.interpolate};
      }
    }
    return true;
  }
  if (auto stream = mask_stream(dict)) {
    auto mask = load_mask_image(*stream, image);
    if (!mask) return true;
    // A JBIG2 mask refused by the run limits drops the image rather than
    // showing it unmasked.
    auto limited = std::make_shared<bool>(false);
    // The mask gets its own sink, which notes a limit refusal and still passes each warning on to
    // the image's sink. The note is behind a shared pointer because copies of the sink travel with
    // copies of the mask. It works for a failure found in the cache as well, since cached_decode
    // reports the remembered warnings again.
    mask->warnings = std::make_shared<const WarningSink>([limited, sink = image.warnings](InterpWarning w) {
      if (w == InterpWarning::LimitReached) *limited = true;
      if (sink && *sink) (*sink)(w);
    });
    decoded.alpha = mask_at_size(*mask, decoded.width, decoded.height, requested);
    // False needs all three: no alpha, a limit warning during this decode, and a JBIG2 filter on
    // the mask. A mask that failed for another reason leaves the image unmasked.
    return decoded.alpha || !*limited || !has_filter(stream->dict, syntax::SyntaxFilter::JBIG2Decode);
  }
  auto key = syntax::syntax_dict_get_typed<SyntaxArray>(dict, "Mask");
  if (!key) return true;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
  {
    syntax::SyntaxArrayIter iter(*key);
    std::vector<std::uint16_t> values;
    while (auto n = syntax::syntax_array_next_typed<std::uint16_t>(iter)) values.push_back(*n);
    // Values are taken two by two as lowest and highest; an odd one at the end is dropped.
    for (std::size_t k = 0; k + 1 < values.size(); k += 2) pairs.emplace_back(values[k], values[k + 1]);
  }
  // Reads the samples a second time at their decoded size. This depends on
  // decode_interp_image_uncached, which puts the bytes back into samples and does not reduce an
  // image that has a colour key.
  auto unpacked = unpack_samples(samples.bytes, samples.width, samples.height, samples.components, samples.bpc);
  if (!unpacked) return true;
  const std::size_t n = samples.components;
  const std::size_t checked = std::min(pairs.size(), n);
  std::vector<std::uint8_t> alpha;
  alpha.reserve(unpacked->size() / n);
  for (std::size_t p = 0; p + n <= unpacked->size(); p += n) {
    bool outside = false;
    for (std::size_t c = 0; c < checked; ++c) {
      // A pixel is transparent only when all its checked components lie within their pairs. With
      // 250 to 255 for each of three components, (252, 255, 250) gets alpha 0 and (252, 100, 250)
      // gets 255. Components without a pair are not tested.
      const std::uint16_t v = (*unpacked)[p + c];
      if (v < pairs[c].first || v > pairs[c].second) outside = true;
    }
    alpha.push_back(outside ? 255 : 0);
  }
  std::uint32_t h = decoded.height;
  if (fit_to_rows(alpha, decoded.width, h)) {
    decoded.alpha = InterpDecodedMask{std::move(alpha), decoded.scale_x, decoded.scale_y, decoded.width, h,
                                      decoded.interpolate};
  }
  return true;
}

}  // namespace

std::optional<InterpImage> load_image_xobject(const SyntaxStream& stream, const ImageLoadContext& load) {
  const SyntaxDict& dict = stream.dict;
  InterpImage image;
  image.stream = stream;
  if (dict.is_inline_image()) {
    const syntax::ByteView head = dict.bytes();
    // An inline image's dictionary and data are views into bytes the image does not own. Both are
    // copied into one buffer, dictionary first, and the dictionary is read again from the copy, so
    // that the image can outlive the content it came from.
    auto copy = std::make_shared<std::vector<std::uint8_t>>(head.begin(), head.end());
    copy->insert(copy->end(), stream.data.begin(), stream.data.end());
    syntax::SyntaxReader reader(syntax::ByteView(copy->data(), head.size()));
    auto reread = syntax::syntax_read_dict(reader, dict.context(), syntax::DictForm::InlineImage);
    if (!reread) return std::nullopt;
    image.stream = syntax::SyntaxStream{*reread, syntax::ByteView(copy->data() + head.size(), stream.data.size())};
    // Moving the shared pointer does not move the buffer, so the views made just above stay valid
    // for as long as owned_bytes is held.
    image.owned_bytes = std::move(copy);
  }
  // Taken only after the stream may have been replaced, so the lookups below read the owned copy.
  const SyntaxDict& own = image.stream.dict;
  image.object_id = load.object_id;
  image.context_handles = load.handles;
  image.limits = load.limits;
  image.warnings = load.warnings;
  image.transfer = load.transfer;
  image.cache = load.cache;
  image.cache_flag = load.cache_flag;
  image.image_mask = either<bool>(own, "IM", "ImageMask").value_or(false);
  // The colour space warning waits until width and height have proved usable; an image dropped for
  // its size then does not report its space as well.
  bool warn_later = false;
  if (image.image_mask) {
    image.color_space = new_device_gray();
  } else if (auto cs = either<SyntaxObject>(own, "CS", "ColorSpace")) {
    InterpObjectCache* objects = load.handles ? load.handles->objects.get() : nullptr;
    std::optional<InterpDefaultSpaces> own_defaults;
    InterpDefaultSpaces* defaults = load.defaults;
    // Default spaces not passed in are built here from the resources, in a local that lasts to the
    // end of this branch. After this line defaults is set whenever resources is, which the name
    // lookup below relies on when it dereferences both.
    if (defaults == nullptr && load.resources != nullptr) defaults = &own_defaults.emplace(*load.resources, objects);
    const SyntaxName* name = cs->as_name();
    if (name != nullptr && load.resources != nullptr &&
        (own.is_inline_image() || !new_color_space_from_name(name->text()))) {
      // A name is resolved as a cs operand would be: device names with
      // their default spaces, else the resources' ColorSpace entries.
      image.color_space = resolve_color_space_operand(name->text(), *load.resources, *defaults, objects);
    } else {
      std::optional<InterpDefaultSpaces::Entry> entry;
      // A device name of an image that is not inline ends up here and not in the name branch, so
      // that a default space replacing it also leaves its identity on the image. The cache key
      // carries that identity: the same dictionary can give other colours under other resources.
      if (defaults != nullptr) entry = defaults->get(device_kind_of_object(*cs));
      if (entry) {
        image.color_space = entry->space;
        image.default_space_identity = entry->key;
      } else {
        warn_later = indexed_hival_unusable(*cs);
        image.color_space = new_color_space_lenient(*cs, objects);
      }
    }
    if (image.color_space) {
      if (const IndexedParams* indexed = image.color_space->underlying().indexed()) {
        // Without its lookup table an Indexed image has no colours and is dropped with a warning.
        // An incomplete one is kept and only warned about.
        if (indexed->lookup_missing) {
          image.report(InterpWarning::ImageColorSpaceUnusable);
          return std::nullopt;
        }
        if (indexed->incomplete) warn_later = true;
      }
    }
  }
  image.interpolate = either<bool>(own, "I", "Interpolate").value_or(false);
  auto width = either<std::uint32_t>(own, "W", "Width");
  auto height = either<std::uint32_t>(own, "H", "Height");
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  if (warn_later) image.report(InterpWarning::ImageColorSpaceUnusable);
  image.width = *width;
  image.height = *height;
  // Splits the two decode paths: a stencil is decoded by the alpha mask calls, and the image calls
  // return nothing for it.
  image.decodes_as_mask = image.image_mask;
  return image;
}

std::optional<InterpImage> load_mask_image(const SyntaxStream& mask, const InterpImage& parent) {
  const SyntaxDict& dict = mask.dict;
  auto width = either<std::uint32_t>(dict, "W", "Width");
  auto height = either<std::uint32_t>(dict, "H", "Height");
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  // Limits, warnings, cache and handles come from the parent, so a mask spends the same budget and
  // reports to the same place. The transfer function is not passed on, and no object id is set.
  InterpImage image;
  image.stream = mask;
  image.context_handles = parent.context_handles;
  image.limits = parent.limits;
  image.warnings = parent.warnings;
  image.cache = parent.cache;
  image.cache_flag = parent.cache_flag;
  // A mask is read as gray; a ColorSpace entry of its own is not looked at.
  image.color_space = new_device_gray();
  image.width = *width;
  image.height = *height;
  image.interpolate = either<bool>(dict, "I", "Interpolate").value_or(false);
  image.image_mask = either<bool>(dict, "IM", "ImageMask").value_or(false);
  image.decodes_as_mask = true;
  // Marks the mask as belonging to an image, which decides how a JBIG2 refusal is remembered and
  // keeps it out of the stencil reduction in decode_alpha_mask_shared.
  image.is_sub_mask = true;
  return image;
}

bool image_has_mask_entries(const InterpImage& image) {
  const SyntaxDict& dict = image.stream.dict;
  // Tests only that a key is present, whatever its value, so true does not promise that alpha will
  // be attached.
  return syntax::syntax_dict_lookup(dict, "SMaskInData") || syntax::syntax_dict_lookup(dict, "SMask") ||
         syntax::syntax_dict_lookup(dict, "Mask");
}

std::optional<std::vector<std::uint16_t>> unpack_samples(syntax::ByteView bytes, std::uint32_t width,
                                                         std::uint32_t height, std::size_t components,
                                                         std::uint8_t bpc) {
  std::vector<std::uint16_t> out;
  // At 8 and 16 bits the width and height are not used, and the result is as long as the data
  // allows. Other depths return exactly width * components * height samples, with missing bits
  // read as 0. Callers have to allow for both, by fit_to_rows or by counting the rows present.
  if (bpc == 8) {
    out.assign(bytes.begin(), bytes.end());
    return out;
  }
  if (bpc == 16) {
    out.reserve(bytes.size() / 2 + 1);
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) out.push_back(static_cast<std::uint16_t>(bytes[k] << 8 | bytes[k + 1]));
    // A lone last byte counts as a sample of 0. Code that counts 16-bit samples as (size + 1) / 2
    // depends on this.
    if (bytes.size() % 2 == 1) out.push_back(0);
    return out;
  }
  if (bpc == 0 || bpc > 16) return std::nullopt;
  const std::uint64_t per_row = std::uint64_t{width} * components;
  // Rows start on whole bytes: 3 samples of 4 bits take 12 bits but 2 bytes, and the last 4 bits
  // are skipped.
  const std::uint64_t row_bytes = (per_row * bpc + 7) / 8;
  out.reserve(static_cast<std::size_t>(per_row * height));
  for (std::uint64_t row = 0; row < height; ++row) {
    const std::uint64_t base = row * row_bytes * 8;
    for (std::uint64_t s = 0; s < per_row; ++s) {
      std::uint32_t value = 0;
      const std::uint64_t first = base + s * bpc;
      for (std::uint32_t b = 0; b < bpc; ++b) {
        const std::uint64_t bit = first + b;
        const std::uint64_t byte = bit / 8;
        const std::uint32_t v = byte < bytes.size() ? (bytes[byte] >> (7 - bit % 8)) & 1 : 0;
        // Bits are taken from the most significant end: the byte 0xB4 at 2 bits a sample gives 2,
        // 3, 1, 0.
        value = value << 1 | v;
      }
      out.push_back(static_cast<std::uint16_t>(value));
    }
  }
  return out;
}

std::vector<float> apply_decode_ranges(std::span<const std::uint16_t> samples, std::size_t components,
                                       std::uint8_t bpc, const DecodeRanges& ranges) {
  std::vector<float> out(samples.size());
  // The depth must be from 1 to 16. A depth of 0 would make this maximum 0 and the division below
  // meaningless; the callers rule it out first.
  const float max = static_cast<float>((1u << bpc) - 1);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    // The component follows from the position alone, so the samples must start at the first
    // component of a pixel.
    const std::size_t c = components == 0 ? 0 : k % components;
    if (c >= ranges.size()) {
      out[k] = 0;
      continue;
    }
    const auto [lo, hi] = ranges[c];
    // Maps 0 to lo and the largest sample to hi. At 8 bits with the range [0 100], sample 51 gives
    // 51 * 100 / 255 = 20.
    out[k] = lo + static_cast<float>(samples[k]) * (hi - lo) / max;
  }
  return out;
}

namespace {

// Samples of one or more rows through the Decode ranges into RGB bytes.
bool convert_rows(RunLimits& limits, const InterpColorSpace& space,
                  std::span<const std::uint16_t> samples, std::size_t components, std::uint8_t bpc,
                  const DecodeRanges& ranges, std::span<std::uint8_t> out) {
  const std::vector<float> values = apply_decode_ranges(samples, components, bpc, ranges);
  return convert_components_to_rgb8(limits, space, values, out);
}

// Every packed pixel value (the first component in the high bits) decoded
// and converted once; none when the table path does not apply.
std::optional<std::vector<std::uint8_t>> pixel_table(RunLimits& limits, const ImageSamples& samples,
                                                     std::uint64_t pixels) {
  const std::size_t n = samples.components;
  const std::size_t bits = n * samples.bpc;
  // The table is limited to 16 bits a pixel: three components of 4 bits make 4096 entries, while
  // 8-bit RGB would need 2^24 and is converted row by row.
  if (samples.ranges.size() < n || samples.bpc > 16 || n == 0 || bits > 16) return std::nullopt;
  const std::size_t entries = std::size_t{1} << bits;
  // With no more pixels than entries, filling the table would cost at least as much as converting
  // the pixels themselves.
  if (pixels <= entries) return std::nullopt;
  const std::uint16_t sample_mask = static_cast<std::uint16_t>((1u << samples.bpc) - 1);
  std::vector<std::uint16_t> all(entries * n);
  for (std::size_t p = 0; p < entries; ++p) {
    for (std::size_t c = 0; c < n; ++c) {
      // For n = 3 and 4 bits, entry 0xABC stands for the samples 0xA, 0xB, 0xC. The lookup in
      // decode_interp_image_uncached packs its samples in the same order; the two must change
      // together.
      all[p * n + c] = static_cast<std::uint16_t>(p >> ((n - 1 - c) * samples.bpc) & sample_mask);
    }
  }
  std::vector<std::uint8_t> table(entries * 3);
  if (!convert_rows(limits, *samples.space, all, n, samples.bpc, samples.ranges, table))
    return std::nullopt;
  return table;
}

// Rows of bits (a set bit white, rows padded to whole bytes) as a byte a
// pixel, 255 for a set bit: what the decoder gives unpacked.
std::vector<std::uint8_t> bytes_of_bits(const std::vector<std::uint8_t>& bits,
                                        std::uint32_t width) {
  const std::size_t row_bytes = (std::size_t{width} + 7) / 8;
  // A row that is not complete is dropped, so the result may have fewer rows than the image;
  // fit_to_rows corrects the height later. The width must not be 0.
  const std::size_t rows = bits.size() / row_bytes;
  std::vector<std::uint8_t> bytes(rows * width);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = &bits[y * row_bytes];
    std::uint8_t* out = &bytes[y * width];
    for (std::uint32_t x = 0; x < width; ++x)
      out[x] = (row[x / 8] >> (7 - x % 8) & 1) != 0 ? 0xFF : 0x00;
  }
  return bytes;
}

}  // namespace

std::optional<InterpDecodedImage> decode_interp_image_uncached(const InterpImage& image,
                                                               std::optional<ImageSize> requested) {
  // Masks and stencils hold alpha and no colour; they belong to the alpha mask calls.
  if (image.decodes_as_mask) return std::nullopt;
  const bool transfer = image.transfer && !image.transfer->functions.empty();
  const bool colour_key =
      syntax::syntax_dict_get_typed<SyntaxArray>(image.stream.dict, "Mask").has_value();
  // A gray fax or JBIG2 scan drawn much smaller than its size is reduced
  // from its decoder's rows of bits: a 5100 x 6600 page then never stands
  // at a byte a pixel (34 MB), which cost more than a third of drawing it.
  const bool from_bits =
      !colour_key && !transfer && reduction_for(image.width, image.height, requested) &&
      (!image.color_space || image.color_space->underlying().family == ColorFamily::DeviceGray) &&
      (has_filter(image.stream.dict, syntax::SyntaxFilter::CCITTFaxDecode) ||
       has_filter(image.stream.dict, syntax::SyntaxFilter::JBIG2Decode));
  auto samples = decode_image_samples(image, requested, from_bits);
  if (!samples) return std::nullopt;
  const InterpColorSpace& space = *samples->space;
  const std::size_t n = samples->components;
  // Worked out before bits may be widened to bytes below. That is harmless, as the depth changes
  // the defaults of Indexed spaces only.
  const DecodeRanges defaults = default_ranges(space, samples->bpc);
  const bool is_default = same_ranges(samples->ranges, defaults);
  const bool is_inverted = same_ranges(samples->ranges, inverted(defaults));
  // An image far larger than it is drawn is reduced row by row as it is
  // converted, never held whole in RGB (a colour key reads the samples
  // again and keeps the image's own size).
  std::optional<ImageSize> target = colour_key ? std::nullopt : reduction_for(image.width, image.height, requested);
  if (target) {
    // The target came from the stated size, but the decoder may have returned a smaller raster.
    // The target is cut to that raster, and if nothing is left to reduce it is dropped.
    target->first = std::min(target->first, samples->width);
    target->second = std::min(target->second, samples->height);
    if (target->first == samples->width && target->second == samples->height) target.reset();
  }
  InterpDecodedImage decoded;
  decoded.width = samples->width;
  decoded.height = samples->height;
  decoded.scale_x = samples->scale_x;
  decoded.scale_y = samples->scale_y;
  decoded.interpolate = image.interpolate;
  std::optional<RowShrinker> shrinker;
  const auto start_shrinker = [&](std::uint32_t rows, std::uint32_t channels) {
    // Must run while decoded.width still holds the source width, so the callers overwrite the size
    // only afterwards. The scales grow by the reduction: 5100 x 6600 at scale 1 reduced to 1024 x
    // 1024 gets about 4.98 and 6.45. The height it returns can be below the target's when the data
    // is short.
    const std::uint32_t th = std::max(1u, std::min(target->second, rows));
    shrinker.emplace(decoded.width, rows, target->first, th, channels);
    decoded.scale_x = samples->scale_x * static_cast<float>(decoded.width) / static_cast<float>(target->first);
    decoded.scale_y = samples->scale_y * static_cast<float>(rows) / static_cast<float>(th);
    return th;
  };
  // Packed rows were only asked for through the hints. The depth the decoder reports shows whether
  // they were delivered.
  if (from_bits && samples->bpc == 1) {
    const bool gray = space.underlying().family == ColorFamily::DeviceGray && n == 1;
    if (target && gray && (is_default || is_inverted)) {
      // The sums of the reduction are those of the rows a byte a pixel.
      std::vector<std::uint8_t>& bits = samples->bytes;
      const std::size_t row_bytes = (std::size_t{decoded.width} + 7) / 8;
      if (!fit_to_rows(bits, row_bytes, decoded.height)) return std::nullopt;
      decoded.kind = DecodedImageKind::Luma8;
      const std::uint32_t th = start_shrinker(decoded.height, 1);
      // A set bit is white by default. With the inverted range [1 0] the two values change places,
      // which saves flipping the data.
      const std::uint8_t zero = is_inverted ? 0xFF : 0x00;
      const std::uint8_t one = is_inverted ? 0x00 : 0xFF;
      for (std::uint32_t y = 0; y < decoded.height; ++y)
        shrinker->add_bits(&bits[y * row_bytes], zero, one);
      decoded.pixels = shrinker->take();
      decoded.width = target->first;
      decoded.height = th;
      if (!attach_alpha(decoded, image, *samples, requested, true)) return std::nullopt;
      return decoded;
    }
    // Otherwise drawn as the decoder's bytes would have been.
    samples->bytes = bytes_of_bits(samples->bytes, samples->width);
    samples->bpc = 8;
  }
  // The fast path: the bytes already are the values, or exactly their negatives. Another Decode
  // range, depth or family, or a transfer function, needs the row by row path.
  if (samples->bpc == 8 && (is_default || is_inverted) && converts_bytes(space) && !transfer) {
    std::vector<std::uint8_t> bytes = std::move(samples->bytes);
    if (!fit_to_rows(bytes, std::size_t{decoded.width} * n, decoded.height)) return std::nullopt;
    if (is_inverted) {
      // Equal to applying the range [1 0]: 200 becomes 55.
      for (auto& b : bytes) b = static_cast<std::uint8_t>(255 - b);
    }
    const bool gray = space.underlying().family == ColorFamily::DeviceGray;
    decoded.kind = gray ? DecodedImageKind::Luma8 : DecodedImageKind::Rgb8;
    if (target) {
      const std::uint32_t th = start_shrinker(decoded.height, gray ? 1 : 3);
      const std::size_t in_row = std::size_t{decoded.width} * n;
      if (gray) {
        for (std::uint32_t y = 0; y < decoded.height; ++y) shrinker->add_row(&bytes[y * in_row]);
      } else if (space.underlying().family == ColorFamily::DeviceRGB) {
        // Its bytes are the pixels already.
        for (std::uint32_t y = 0; y < decoded.height; ++y) shrinker->add_row(&bytes[y * in_row]);
      } else {
        // Converted a band of rows at a time.
        constexpr std::uint32_t band = 32;
        std::vector<std::uint8_t> rgb(std::size_t{decoded.width} * 3 * band);
        for (std::uint32_t y = 0; y < decoded.height; y += band) {
          // The last band may be shorter, and the output span is cut to match, so that only rows
          // that exist are converted and fed to the shrinker.
          const std::uint32_t count = std::min(band, decoded.height - y);
          const std::span<std::uint8_t> out(rgb.data(), std::size_t{decoded.width} * 3 * count);
          if (!convert_bytes_to_rgb8(space, std::span<const std::uint8_t>(&bytes[y * in_row], in_row * count), out)) {
            return std::nullopt;
          }
          for (std::uint32_t r = 0; r < count; ++r) shrinker->add_row(&rgb[std::size_t{r} * decoded.width * 3]);
        }
      }
      decoded.pixels = shrinker->take();
      decoded.width = target->first;
      decoded.height = th;
    } else if (gray) {
      // A colour-key mask reads the samples again below.
      if (colour_key) {
        // Copied and not moved, because attach_alpha still needs the bytes to test the colour key.
        decoded.pixels = bytes;
      } else {
        decoded.pixels = std::move(bytes);
      }
    } else if (space.underlying().family == ColorFamily::DeviceRGB && !colour_key) {
      // The rows fitted above are the pixels.
      decoded.pixels = std::move(bytes);
    } else {
      // An RGB image with a colour key takes this branch too, which leaves the source bytes
      // untouched for the key.
      decoded.pixels.resize(std::size_t{decoded.width} * decoded.height * 3);
      if (!convert_bytes_to_rgb8(space, bytes, decoded.pixels)) return std::nullopt;
    }
    // Hands the buffer back to samples for attach_alpha. Where it was moved into the pixels above
    // there is no colour key, and the samples are not read again.
    samples->bytes = std::move(bytes);
  } else {
    // Row by row: samples unpacked, ranged and converted, so that no
    // whole-image list of samples or values is held.
    decoded.kind = DecodedImageKind::Rgb8;
    const std::uint8_t bpc = samples->bpc;
    // Checked ahead of the shifts and divisions below, which need a depth from 1 to 16 and at
    // least one component.
    if (bpc == 0 || bpc > 16 || n == 0 || space.component_count() == 0) return std::nullopt;
    const std::size_t row_len = std::size_t{decoded.width} * n;
    const std::size_t row_bytes = (row_len * bpc + 7) / 8;
    const std::vector<std::uint8_t>& data = samples->bytes;
    std::uint64_t rows = decoded.height;
    if (bpc == 8 || bpc == 16) {
      // Whole-byte depths lose the rows the data does not start.
      const std::uint64_t present = bpc == 8 ? data.size() : (data.size() + 1) / 2;
      // With 300 samples a row and 1000 present, (1000 + 299) / 300 gives 4 rows; the last one is
      // completed with zeros in the loop.
      rows = std::min<std::uint64_t>(rows, (present + row_len - 1) / row_len);
    }
    if (rows == 0 || row_len == 0) return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> table =
        pixel_table(*image.limits, *samples, rows * decoded.width);
    const std::size_t out_row = std::size_t{decoded.width} * 3;
    std::uint32_t reduced_height = 0;
    std::vector<std::uint8_t> one_row;
    if (target) {
      reduced_height = start_shrinker(static_cast<std::uint32_t>(rows), 3);
      one_row.resize(out_row);
    } else {
      decoded.pixels.resize(static_cast<std::size_t>(rows) * out_row);
    }
    for (std::uint64_t r = 0; r < rows; ++r) {
      // The start is held at the end of the data, so a row past it has length 0 instead of
      // reaching outside the buffer. Its samples are then read as 0 or filled in by the resize
      // below.
      const std::size_t start = std::min<std::size_t>(data.size(), static_cast<std::size_t>(r) * row_bytes);
      const std::size_t length = std::min(row_bytes, data.size() - start);
      auto row = unpack_samples(syntax::ByteView(data.data() + start, length), decoded.width, 1, n, bpc);
      if (!row) return std::nullopt;
      row->resize(row_len, 0);
      const std::span<std::uint8_t> out =
          target ? std::span<std::uint8_t>(one_row) : std::span<std::uint8_t>(decoded.pixels.data() + r * out_row, out_row);
      if (table) {
        for (std::size_t x = 0; x < decoded.width; ++x) {
          std::size_t packed = 0;
          // Builds the table index with the first component in the highest bits, as pixel_table
          // laid its entries out.
          for (std::size_t c = 0; c < n; ++c) packed = packed << bpc | (*row)[x * n + c];
          std::copy_n(table->begin() + static_cast<std::ptrdiff_t>(packed * 3), 3, out.begin() + x * 3);
        }
      } else if (!convert_rows(*image.limits, space, *row, n, bpc, samples->ranges, out)) {
        return std::nullopt;
      }
      if (target) {
        // The transfer function is applied to full-size rows before they are averaged. It need not
        // be linear, so applying it to the averages would give other colours.
        if (transfer) apply_transfer_bytes(one_row, *image.transfer);
        shrinker->add_row(one_row.data());
      }
    }
    if (target) {
      decoded.pixels = shrinker->take();
      decoded.width = target->first;
      decoded.height = reduced_height;
    } else {
      decoded.height = static_cast<std::uint32_t>(rows);
      if (transfer) apply_transfer_bytes(decoded.pixels, *image.transfer);
    }
  }
  // Alpha comes last because it is fitted to the final size, and the last argument says whether
  // that size is a reduced one.
  if (!attach_alpha(decoded, image, *samples, requested, target.has_value())) return std::nullopt;
  return decoded;
}

namespace {

// The samples must be set; both callers test them first. They are taken by value so that the byte
// buffer can become the alpha without a copy.
std::optional<InterpDecodedMask> mask_from_samples(const InterpImage& image, std::optional<ImageSamples> samples) {
  InterpDecodedMask mask;
  mask.width = samples->width;
  mask.height = samples->height;
  mask.scale_x = samples->scale_x;
  mask.scale_y = samples->scale_y;
  mask.interpolate = image.interpolate;
  // A mask has a single component, so only the first range counts, compared with [0 1] and [1 0].
  const DecodeRanges defaults = default_ranges(1);
  const bool is_default = samples->ranges.size() >= 1 && samples->ranges[0] == defaults[0];
  const bool is_inverted = samples->ranges.size() >= 1 && samples->ranges[0] == inverted(defaults)[0];
  if (samples->bpc == 8 && (is_default || is_inverted)) {
    mask.alpha = std::move(samples->bytes);
    // In a stencil sample 0 paints, so with the default range it is flipped to alpha 255. The
    // range [1 0] flips once more, and for a stencil the two cancel out. A soft mask is flipped
    // only by [1 0].
    if (image.image_mask != is_inverted) {
      for (auto& b : mask.alpha) b = static_cast<std::uint8_t>(255 - b);
    }
  } else {
    auto unpacked = unpack_samples(samples->bytes, samples->width, samples->height, 1, samples->bpc);
    if (!unpacked) return std::nullopt;
    const std::vector<float> values = apply_decode_ranges(*unpacked, 1, samples->bpc, samples->ranges);
    mask.alpha.resize(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
      // The same rule in floats: a stencil sample of 0 with the range [0 1] gives 1 - 0 = 1 and is
      // stored as 255.
      const float v = image.image_mask ? 1 - values[k] : values[k];
      mask.alpha[k] = static_cast<std::uint8_t>(std::clamp(v * 255.0F + 0.5F, 0.0F, 255.0F));
    }
  }
  // Done after any flipping, so the end of a short last row is filled with alpha 0, that is,
  // transparent. The shrunk decode has to treat short rows the same way.
  if (!fit_to_rows(mask.alpha, mask.width, mask.height)) return std::nullopt;
  return mask;
}

}  // namespace

std::optional<InterpDecodedMask> decode_alpha_mask_uncached(const InterpImage& image,
                                                            std::optional<ImageSize> requested) {
  if (!image.decodes_as_mask) return std::nullopt;
  auto samples = decode_image_samples(image, requested);
  if (!samples) return std::nullopt;
  return mask_from_samples(image, std::move(samples));
}

std::optional<InterpDecodedMask> decode_alpha_mask_shrunk(const InterpImage& image, ImageSize largest,
                                                          std::optional<ImageSize> requested) {
  // Must give the average of exactly the alpha that mask_from_samples would produce, without ever
  // holding it whole. A change to the flipping, rounding or short-data rules there has to be made
  // here too.
  if (!image.decodes_as_mask) return std::nullopt;
  auto samples = decode_image_samples(image, requested);
  if (!samples) return std::nullopt;
  const std::uint32_t w = samples->width;
  const std::uint8_t bpc = samples->bpc;
  if (w == 0 || samples->height == 0) return std::nullopt;
  const std::vector<std::uint8_t>& data = samples->bytes;
  const DecodeRanges defaults = default_ranges(1);
  const bool is_default = samples->ranges.size() >= 1 && samples->ranges[0] == defaults[0];
  const bool is_inverted = samples->ranges.size() >= 1 && samples->ranges[0] == inverted(defaults)[0];
  const bool fast = bpc == 8 && (is_default || is_inverted);
  if (!fast && (bpc == 0 || bpc > 16)) return std::nullopt;
  // The rows the full decode keeps: whole-byte depths lose the rows their
  // data does not start; other depths read missing samples as 0.
  std::uint64_t rows = samples->height;
  if (bpc == 8 || bpc == 16) {
    const std::uint64_t present = bpc == 8 ? data.size() : (data.size() + 1) / 2;
    rows = std::min<std::uint64_t>(rows, (present + w - 1) / w);
  }
  if (rows == 0) return std::nullopt;
  const auto h = static_cast<std::uint32_t>(rows);
  const std::uint32_t tw = std::max(1u, std::min(w, largest.first));
  const std::uint32_t th = std::max(1u, std::min(h, largest.second));
  InterpDecodedMask mask;
  mask.scale_x = samples->scale_x;
  mask.scale_y = samples->scale_y;
  mask.interpolate = image.interpolate;
  const auto alpha_of = [&](float v) {
    const float a = image.image_mask ? 1 - v : v;
    return static_cast<std::uint8_t>(std::clamp(a * 255.0F + 0.5F, 0.0F, 255.0F));
  };
  // Nothing to reduce, so the full conversion is used. This moves the samples away, and data
  // refers to their bytes, hence the immediate return.
  if (tw == w && th == h) return mask_from_samples(image, std::move(samples));
  RowShrinker shrinker(w, h, tw, th, 1);
  const std::size_t row_bytes = (std::size_t{w} * bpc + 7) / 8;
  std::vector<std::uint8_t> row(std::max<std::size_t>(row_bytes, w));
  const auto source_row = [&](std::uint32_t y) {
    // The row's bytes, zero past the end of the data.
    const std::size_t start = std::min(data.size(), std::size_t{y} * row_bytes);
    const std::size_t length = std::min(row_bytes, data.size() - start);
    std::copy_n(data.data() + start, length, row.begin());
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(length), row.begin() + static_cast<std::ptrdiff_t>(row_bytes),
              0);
    return length;
  };
  if (fast) {
    const bool invert = image.image_mask != is_inverted;
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::size_t length = source_row(y);
      if (invert) {
        // Only real bytes are flipped. Flipping the zero filling would turn the missing end of a
        // short row opaque, where the full decode leaves it transparent.
        for (std::size_t x = 0; x < length; ++x) row[x] = static_cast<std::uint8_t>(255 - row[x]);
      }
      shrinker.add_row(row.data());  // a short last row is completed with 0
    }
  } else if (bpc == 1) {
    const float lo = samples->ranges.empty() ? 0.0F : samples->ranges[0].first;
    const float hi = samples->ranges.empty() ? 0.0F : samples->ranges[0].second;
    // One-bit samples have two possible results, so both are computed once: sample 0 decodes to lo
    // and sample 1 to hi. A stencil with [0 1] gets zero = 255 and one = 0. Without a range each
    // sample decodes to 0.
    const std::uint8_t zero = samples->ranges.empty() ? alpha_of(0) : alpha_of(lo);
    const std::uint8_t one = samples->ranges.empty() ? alpha_of(0) : alpha_of(hi);
    for (std::uint32_t y = 0; y < h; ++y) {
      source_row(y);
      shrinker.add_bits(row.data(), zero, one);
    }
  } else {
    std::vector<std::uint8_t> alpha(w);
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::size_t length = source_row(y);
      // At 8 and 16 bits only the real bytes are passed, so missing samples are absent and get
      // alpha 0 below. At other depths the zero bits go through the range like data, as in the
      // full decode.
      auto unpacked = unpack_samples(syntax::ByteView(row.data(), bpc == 8 || bpc == 16 ? length : row_bytes), w, 1, 1, bpc);
      if (!unpacked) return std::nullopt;
      const std::vector<float> values = apply_decode_ranges(*unpacked, 1, bpc, samples->ranges);
      for (std::uint32_t x = 0; x < w; ++x) alpha[x] = x < values.size() ? alpha_of(values[x]) : 0;
      shrinker.add_row(alpha.data());
    }
  }
  // The scales keep the decoder's values and do not take in the reduction made here;
  // decode_alpha_mask_shared sets its own for stencils.
  mask.width = tw;
  mask.height = th;
  mask.alpha = shrinker.take();
  return mask;
}

std::optional<InterpDecodedMask> shrink_mask(const InterpDecodedMask& mask, std::uint32_t largest_width,
                                             std::uint32_t largest_height) {
  const std::uint32_t nw = std::max(1u, std::min(mask.width, largest_width));
  const std::uint32_t nh = std::max(1u, std::min(mask.height, largest_height));
  if (nw == mask.width && nh == mask.height) return mask;
  // Each row is read at full width, so the alpha has to hold exactly width * height bytes before
  // it is fed to the shrinker.
  if (mask.width == 0 || mask.height == 0 || mask.alpha.size() != std::size_t{mask.width} * mask.height) {
    return std::nullopt;
  }
  RowShrinker shrinker(mask.width, mask.height, nw, nh, 1);
  for (std::uint32_t y = 0; y < mask.height; ++y) shrinker.add_row(&mask.alpha[std::size_t{y} * mask.width]);
  InterpDecodedMask out;
  out.alpha = shrinker.take();
  out.scale_x = mask.scale_x;
  out.scale_y = mask.scale_y;
  out.width = nw;
  out.height = nh;
  out.interpolate = mask.interpolate;
  return out;
}

InterpDecodedMask shrink_mask_or_same(const InterpDecodedMask& mask, std::uint32_t w, std::uint32_t h) {
  // A mask that cannot be reduced is returned at its own size, so callers must read the size from
  // the result and not assume w and h.
  return shrink_mask(mask, w, h).value_or(mask);
}

// The cache.

std::size_t InterpImageCache::KeyHasher::operator()(const ImageCacheKey& key) const {
  // Drawn once per process, so hash values differ from run to run and must not be stored or
  // compared between processes.
  static const base::SipKey process_key = base::random_sip_key();
  std::vector<std::uint8_t> bytes;
  auto put = [&](std::uint64_t v) {
    // Bytes are written lowest first, whatever the machine's byte order. Optional parts of the key
    // add bytes only when they are set.
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  put(key.for_mask | key.decodes_as_mask << 1 | key.image_mask << 2 | key.interpolate << 3 | key.cache_flag << 4);
  if (key.dict_span) {
    put(key.dict_span->first);
    put(key.dict_span->second);
  }
  put(key.dict_hash.lo);
  put(key.dict_hash.hi);
  // The number fills the high half and the generation the low half; the cast to 32 bits keeps a
  // negative generation from spilling over the number.
  if (key.object_id) put(static_cast<std::uint64_t>(key.object_id->number) << 32 | static_cast<std::uint32_t>(key.object_id->generation));
  if (key.default_space_identity) put(key.default_space_identity->lo);
  if (key.size_part) put(std::uint64_t{key.size_part->first} << 32 | key.size_part->second);
  if (key.result_size) put(std::uint64_t{key.result_size->first} << 32 | key.result_size->second);
  return static_cast<std::size_t>(base::siphash13(process_key, bytes));
}

std::optional<ImageCacheKey> image_cache_key(const InterpImage& image, bool for_mask,
                                             std::optional<ImageSize> requested) {
  // The key says nothing about a transfer function, so an image with one gets no key and is
  // decoded afresh each time.
  if (image.transfer && !image.transfer->functions.empty()) return std::nullopt;
  const SyntaxDict& dict = image.stream.dict;
  ImageCacheKey key;
  key.for_mask = for_mask;
  key.object_id = image.object_id;
  key.decodes_as_mask = image.decodes_as_mask;
  key.image_mask = image.image_mask;
  key.interpolate = image.interpolate;
  key.default_space_identity = image.default_space_identity;
  key.cache_flag = image.cache_flag;
  const syntax::ByteView bytes = dict.bytes();
  if (dict.is_inline_image()) {
    // An inline image lies in content bytes and has no object: its key is
    // its dictionary and its data, so equal dictionaries with different
    // samples stay apart.
    std::vector<std::uint8_t> both(bytes.begin(), bytes.end());
    both.insert(both.end(), image.stream.data.begin(), image.stream.data.end());
    key.dict_hash = fixed_hash_bytes(both);
  } else {
    key.dict_hash = fixed_hash_bytes(bytes);
    const syntax::SyntaxXRef* document = dict.context().document();
    if (document != nullptr && !bytes.empty()) {
      const syntax::ByteView all = document->bytes();
      if (bytes.data() >= all.data() && bytes.data() + bytes.size() <= all.data() + all.size()) {
        // A dictionary lying in the document's bytes is also identified by offset and length. Two
        // dictionaries with equal text but different places, and so perhaps different data, then
        // do not share an entry.
        key.dict_span = std::pair<std::uint64_t, std::uint64_t>(static_cast<std::uint64_t>(bytes.data() - all.data()),
                                                                bytes.size());
      }
    }
  }
  auto mask = mask_stream(dict);
  bool jpx = has_filter(dict, syntax::SyntaxFilter::JPXDecode) ||
             (mask && has_filter(mask->dict, syntax::SyntaxFilter::JPXDecode));
  if (jpx) {
    // JPX decoding is handed the drawn size as a hint and its raster may depend on it, so the
    // exact size goes into the key.
    key.size_part = requested;
  } else if (mask && requested) {
    const auto mw = either<std::uint32_t>(mask->dict, "W", "Width").value_or(0);
    const auto mh = either<std::uint32_t>(mask->dict, "H", "Height").value_or(0);
    if (mw > image.width || mh > image.height) {
      // A mask larger than its image is reduced to a power of two, so the key is rounded likewise:
      // drawn widths of 300 and 500 both count as 512.
      key.size_part = ImageSize{power_of_two_at_least(requested->first), power_of_two_at_least(requested->second)};
    }
  }
  return key;
}

namespace {

std::uint8_t warning_bit(InterpWarning w) {
  // Codes 0 to 5 get a bit each and other codes none, so those are not remembered with a failure.
  // The bit 0x80 is left free, as cached_decode stores image_flag in it.
  switch (static_cast<int>(w)) {
    case 0: return 0x01;
    case 1: return 0x02;
    case 2: return 0x04;
    case 3: return 0x08;
    case 4: return 0x20;
    case 5: return 0x10;
    default: return 0;
  }
}

// A decode's result as the cache holds it: shared, never copied.
template <typename T>
std::shared_ptr<const T> shared_result(std::optional<T> result) {
  // A null pointer stands for a failed decode throughout the cached calls.
  return result ? std::make_shared<const T>(std::move(*result)) : nullptr;
}

template <typename T, typename Decode>
std::shared_ptr<const T> cached_decode(const InterpImage& image, bool for_mask, std::optional<ImageSize> requested,
                                       std::optional<ImageSize> result_size, Decode&& decode) {
  std::optional<ImageCacheKey> key = image.cache ? image_cache_key(image, for_mask, requested) : std::nullopt;
  // No cache or no key means a plain decode, with nothing shared and nothing remembered.
  if (!key) return shared_result(decode(image));
  key->result_size = result_size;
  InterpImageCache& cache = *image.cache;
  // While another thread decodes the same key its result is waited for; a
  // key this thread is decoding already is decoded again, uncached.
  bool decoder = false;
  {
    std::unique_lock lock(cache.mutex);
    // The whole check is repeated after each wake-up. The other decode may have stored a value or
    // a failure, or kept nothing because it was too large or refused for the budget; in the last
    // case this thread takes over the decode.
    for (;;) {
      auto it = cache.entries.find(*key);
      if (it != cache.entries.end()) {
        if (const auto* hit = std::get_if<std::shared_ptr<const T>>(&it->second)) return *hit;
        if (const auto* failure = std::get_if<InterpImageCache::Failure>(&it->second)) {
          // Copied before unlocking, as another thread may clear the entries afterwards. The
          // warnings are reported outside the lock because the sink is the caller's code and could
          // come back into the cache.
          const std::uint8_t flags = failure->flags;
          lock.unlock();
          // Replays the failure as it first happened, with the same flag and the same warnings, so
          // a caller such as attach_alpha decides the same way on a hit.
          image.limits->image_flag = (flags & 0x80) != 0;
          for (int code = 0; code <= 5; ++code) {
            if (flags & warning_bit(static_cast<InterpWarning>(code))) image.report(static_cast<InterpWarning>(code));
          }
          return nullptr;
        }
      }
      const auto busy = cache.decoding.find(*key);
      if (busy == cache.decoding.end()) {
        cache.decoding.emplace(*key, std::this_thread::get_id());
        decoder = true;
        break;
      }
      // Waiting here would be waiting for itself, so a nested decode of the same key runs on its
      // own and stores nothing.
      if (busy->second == std::this_thread::get_id()) break;
      cache.decoded.wait(lock);
    }
  }
  if (!decoder) return shared_result(decode(image));
  // Clears the busy mark on every way out, an exception included; otherwise threads waiting for
  // this key would never go on. It locks the mutex itself, which works at the end of the function
  // because the guard taken below is declared later and so is released first.
  struct DecodeDone {
    InterpImageCache& cache;
    const ImageCacheKey& key;
    ~DecodeDone() {
      {
        std::lock_guard lock(cache.mutex);
        cache.decoding.erase(key);
      }
      cache.decoded.notify_all();
    }
  } done{cache, *key};
  // Decoded outside the lock, the warnings noted on the way.
  auto flags = std::make_shared<std::uint8_t>(0);
  // A copy of the image with a sink that records each warning as a bit and passes it on. The
  // decode has to be given this copy, or a stored failure would later replay without its warnings.
  InterpImage wrapped = image;
  wrapped.warnings = std::make_shared<const WarningSink>([flags, sink = image.warnings](InterpWarning w) {
    *flags |= warning_bit(w);
    if (sink && *sink) (*sink)(w);
  });
  std::optional<T> result = decode(wrapped);
  // A failure holds no pixels but is charged a fixed amount, so failures also count towards the
  // cache's limit.
  std::uint64_t charge = InterpImageCache::failure_charge;
  if (result) {
    if constexpr (std::is_same_v<T, InterpDecodedImage>) {
      charge = result->pixels.size() + (result->alpha ? result->alpha->alpha.size() : 0);
    } else {
      charge = result->alpha.size();
    }
    // A result larger than the whole cache is returned without being stored. Threads waiting for
    // it will decode it themselves.
    if (charge > InterpImageCache::max_bytes) return shared_result(std::move(result));
  } else {
    const RunLimits& limits = *image.limits;
    const bool limit_warned = (*flags & 0x04) != 0;
    // With the budget spent the failure says nothing lasting about the image, which may decode
    // well under a fresh budget, so it is not stored. The same goes for a limit warning without
    // image_flag.
    if (limits.image_budget == 0) return nullptr;
    if (limit_warned && !limits.image_flag) return nullptr;
    if (limit_warned) *flags |= 0x80;
  }
  std::shared_ptr<const T> value = shared_result(std::move(result));
  std::lock_guard lock(cache.mutex);
  // A full cache is emptied at once, with no choice of what to evict. Results already handed out
  // live on through their shared pointers.
  if (cache.held_bytes + charge > InterpImageCache::max_bytes) {
    cache.entries.clear();
    cache.held_bytes = 0;
    ++cache.clears;
  }
  cache.held_bytes += charge;
  ++cache.misses;
  if (value) {
    cache.entries.insert_or_assign(*key, InterpImageCache::Value(value));
  } else {
    cache.entries.insert_or_assign(*key, InterpImageCache::Value(InterpImageCache::Failure{*flags}));
  }
  return value;
}

// The copy the optional-valued calls hand out.
template <typename T>
std::optional<T> copied(const std::shared_ptr<const T>& shared) {
  if (!shared) return std::nullopt;
  return *shared;
}

}  // namespace

std::optional<InterpDecodedImage> decode_interp_image(const InterpImage& image, std::optional<ImageSize> requested) {
  // Hands out a full copy of the pixels; the shared variant avoids that when the caller only reads
  // them.
  return copied(decode_interp_image_shared(image, requested));
}

std::optional<InterpDecodedMask> decode_alpha_mask(const InterpImage& image, std::optional<ImageSize> requested) {
  return copied(decode_alpha_mask_shared(image, requested));
}

std::shared_ptr<const InterpDecodedImage> decode_interp_image_shared(const InterpImage& image,
                                                                     std::optional<ImageSize> requested) {
  if (image.decodes_as_mask) return nullptr;
  const SyntaxDict& dict = image.stream.dict;
  // An image masked by a colour key alone is decoded at its own size whatever the drawn size.
  // Dropping the request lets all drawn sizes share one entry.
  if (syntax::syntax_dict_get_typed<SyntaxArray>(dict, "Mask") &&
      syntax::syntax_dict_get_typed<std::int64_t>(dict, "SMaskInData") != 1 &&
      !syntax::syntax_dict_get_typed<SyntaxStream>(dict, "SMask")) {
    requested.reset();
  }
  // A reduced decode is remembered by the size it was reduced to.
  const std::optional<ImageSize> reduced =
      syntax::syntax_dict_get_typed<SyntaxArray>(dict, "Mask") ? std::nullopt
                                                              : reduction_for(image.width, image.height, requested);
  // The key holds the reduced size: 5100 x 6600 drawn at 600 x 800 or at 700 x 900 is 1024 x 1024
  // both times and is decoded once. The lambda decodes its argument and not the outer image, as
  // the argument carries the recording sink.
  return cached_decode<InterpDecodedImage>(
      image, false, requested, reduced, [&](const InterpImage& i) { return decode_interp_image_uncached(i, requested); });
}

std::shared_ptr<const InterpDecodedMask> decode_alpha_mask_shared(const InterpImage& image,
                                                                   std::optional<ImageSize> requested) {
  // A stencil far larger than it is drawn is decoded straight into its
  // reduction; its scales then say how many of its pixels each reduced
  // one stands for.
  if (image.image_mask && !image.is_sub_mask) {
    if (const auto target = reduction_for(image.width, image.height, requested)) {
      return cached_decode<InterpDecodedMask>(image, true, requested, target, [&](const InterpImage& i) {
        auto mask = decode_alpha_mask_shrunk(i, *target, requested);
        if (mask && mask->width > 0 && mask->height > 0) {
          // Replaces the decoder's scales with stated size over reduced size: a stencil 8000 wide
          // reduced to 512 gets 15.625.
          mask->scale_x = static_cast<float>(image.width) / static_cast<float>(mask->width);
          mask->scale_y = static_cast<float>(image.height) / static_cast<float>(mask->height);
        }
        return mask;
      });
    }
  }
  return cached_decode<InterpDecodedMask>(image, true, requested, std::nullopt,
                                          [&](const InterpImage& i) { return decode_alpha_mask_uncached(i, requested); });
}

}  // namespace tovrin::interpret
