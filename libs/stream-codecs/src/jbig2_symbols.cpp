/*
 * Splits a bitmap into connected black components, stores each distinct shape once and codes the
 * page as a symbol dictionary plus placements. The analysis turns runs into components, then
 * shapes and instances, and its result is read-only afterwards, so it can be encoded repeatedly
 * with different thresholds. Encoding writes the dictionary, then text regions that refer to it,
 * then one generic region for the components left out. Exceeding a limit gives an empty optional,
 * which leaves the caller to use another coding.
 */
#include "jbig2_symbols.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "base/siphash.hpp"
#include "jbig2_generic.hpp"
#include "jbig2_segments.hpp"
#include "stream-codecs/mq_encoder.hpp"

namespace varnosta::codecs::jbig2 {
namespace {

// Union-find over run indices: path halving, the smaller root wins, so the
// root of every set is its first run.
class RunSets {
 public:
  // Each run starts as its own set.
  explicit RunSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0u); }
  // Each step points x at its grandparent, which shortens later walks. With the chain 5, 3, 1, 0,
  // find(5) links 5 to 1, moves to 1 and ends at 0.
  std::uint32_t find(std::uint32_t x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  // Hanging the larger root under the smaller keeps every parent at or below its child. The
  // component numbering relies on this to meet a root before its members.
  void join(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (a < b) {
      parent_[b] = a;
    } else {
      parent_[a] = b;
    }
  }

 private:
  std::vector<std::uint32_t> parent_;
};

// Collects the black runs as half-open column ranges, ordered by row and then column; later steps
// depend on that order. Returns false when one more run would exceed max_runs.
bool find_runs(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height,
               std::vector<Jbig2Run>& runs) {
  const std::size_t row_bytes = (std::size_t{width} + 7) / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = image.data() + std::size_t{y} * row_bytes;
    auto white = [&](std::uint32_t x) { return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0; };
    std::uint32_t x = 0;
    while (x < width) {
      // Skips eight white pixels at once. In the last byte this may carry x past the width, which
      // simply ends the row: at width 10, x goes from 8 to 16.
      if ((x & 7) == 0 && row[x >> 3] == 0xFF) {
        x += 8;
        continue;
      }
      if (white(x)) {
        ++x;
        continue;
      }
      std::uint32_t end = x + 1;
      while (end < width && !white(end)) ++end;
      if (runs.size() >= max_runs) return false;
      runs.push_back({y, x, end});
      x = end;
    }
  }
  return true;
}

// Draws the runs of one component into a bitmap of its box.
void draw_component(const Jbig2Components& c, const Jbig2Component& comp, std::uint8_t* pixels,
                    std::uint32_t w) {
  // Sets only black pixels, so the caller must pass a zeroed buffer of the box's width times
  // height.
  for (std::uint64_t k = comp.start; k < comp.end; ++k) {
    const Jbig2Run& run = c.runs[c.run_order[static_cast<std::size_t>(k)]];
    std::uint8_t* row = pixels + std::size_t{run.row - comp.y_min} * w;
    std::memset(row + (run.start - comp.x_min), 1, run.end - run.start);
  }
}

}  // namespace

// An image without black pixels gives an empty result, not an empty optional; the latter means
// that the run, shape count or shape pixel limit was exceeded.
std::optional<Jbig2Components> analyse_jbig2_components(std::span<const std::uint8_t> image,
                                                        std::uint32_t width,
                                                        std::uint32_t height) {
  Jbig2Components c;
  if (!find_runs(image, width, height, c.runs)) return std::nullopt;
  const auto run_count = static_cast<std::uint32_t>(c.runs.size());

  // Join the runs of neighbouring rows that touch, diagonals included.
  RunSets sets(run_count);
  // Each pass handles the runs of one row and then makes them the upper range for the next.
  std::uint32_t upper_begin = 0;  // the runs of the row above the current one
  std::uint32_t upper_end = 0;
  std::uint32_t i = 0;
  while (i < run_count) {
    const std::uint32_t row = c.runs[i].row;
    std::uint32_t row_end = i;
    while (row_end < run_count && c.runs[row_end].row == row) ++row_end;
    // Rows without runs do not appear in the list, so the row numbers must be compared: a blank
    // row in between separates components.
    const bool upper_adjacent =
        upper_end > upper_begin && c.runs[upper_begin].row + 1 == row;
    if (upper_adjacent) {
      std::uint32_t j = upper_begin;
      for (std::uint32_t l = i; l < row_end; ++l) {
        // Ends are exclusive, so equality means diagonal contact: upper [2, 5) and lower [5, 7)
        // touch at columns 4 and 5, while upper [2, 4) is skipped. Skipped runs cannot touch later
        // lower runs either, because those start further right.
        const Jbig2Run& lower = c.runs[l];
        while (j < upper_end && c.runs[j].end < lower.start) ++j;
        // Scans from j without moving it, since one upper run may touch several lower runs.
        for (std::uint32_t k = j; k < upper_end && c.runs[k].start <= lower.end; ++k) {
          sets.join(l, k);
        }
      }
    }
    upper_begin = i;
    upper_end = row_end;
    i = row_end;
  }

  // Number the components in the order of their first run.
  std::vector<std::uint32_t> component_of(run_count);
  // A root is the smallest index in its set, so its component exists before any other member looks
  // it up.
  for (std::uint32_t r = 0; r < run_count; ++r) {
    const std::uint32_t root = sets.find(r);
    const Jbig2Run& run = c.runs[r];
    if (root == r) {
      component_of[r] = static_cast<std::uint32_t>(c.components.size());
      Jbig2Component comp;
      comp.x_min = run.start;
      comp.x_max = run.end;
      comp.y_min = run.row;
      comp.y_max = run.row + 1;
      c.components.push_back(comp);
    } else {
      component_of[r] = component_of[root];
      Jbig2Component& comp = c.components[component_of[r]];
      comp.x_min = std::min(comp.x_min, run.start);
      comp.x_max = std::max(comp.x_max, run.end);
      // Runs arrive in row order, so the latest one sets the bottom edge and y_min needs no
      // update.
      comp.y_max = run.row + 1;
    }
  }

  // run_order: the runs grouped by component.
  for (std::uint32_t r = 0; r < run_count; ++r) ++c.components[component_of[r]].end;
  std::uint64_t offset = 0;
  for (Jbig2Component& comp : c.components) {
    const std::uint64_t count = comp.end;
    comp.start = offset;
    comp.end = offset;
    offset += count;
  }
  c.run_order.resize(run_count);
  for (std::uint32_t r = 0; r < run_count; ++r) {
    Jbig2Component& comp = c.components[component_of[r]];
    c.run_order[static_cast<std::size_t>(comp.end++)] = r;
  }

  // Shapes: equal bitmaps found through a keyed hash, confirmed by comparison.
  const base::SipKey key = base::random_sip_key();
  std::unordered_multimap<std::uint64_t, std::uint32_t> by_hash;
  std::uint64_t shape_pixels = 0;
  std::vector<std::uint8_t> scratch;
  for (std::uint32_t index = 0; index < c.components.size(); ++index) {
    const Jbig2Component& comp = c.components[index];
    const std::uint32_t w = comp.x_max - comp.x_min;
    const std::uint32_t h = comp.y_max - comp.y_min;
    // Oversized components get no shape or instance and are coded with the leftover pixels.
    if (w > max_shape_side || h > max_shape_side) {
      c.leftovers.push_back(index);
      continue;
    }
    // 8 bytes of width and height, then the pixels.
    scratch.assign(8 + std::size_t{w} * h, 0);
    // Hashing the size separates boxes with equal pixel bytes, such as solid 2 by 3 and 3 by 2
    // blocks.
    for (unsigned b = 0; b < 4; ++b) {
      scratch[b] = static_cast<std::uint8_t>(w >> (8 * b));
      scratch[4 + b] = static_cast<std::uint8_t>(h >> (8 * b));
    }
    draw_component(c, comp, scratch.data() + 8, w);
    const std::uint64_t hash = base::siphash13(key, scratch);
    std::optional<std::uint32_t> found;
    const auto [first, last] = by_hash.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      const Jbig2Shape& s = c.symbols[it->second];
      // The size test comes first because it also keeps the pixel comparison within both buffers.
      if (s.width == w && s.height == h &&
          std::equal(s.pixels.begin(), s.pixels.end(), scratch.begin() + 8)) {
        found = it->second;
        break;
      }
    }
    if (found) {
      Jbig2Shape& s = c.symbols[*found];
      // The count stops at its maximum; wrapping to 0 would make a common shape look unused.
      if (s.uses < std::numeric_limits<std::uint32_t>::max()) ++s.uses;
    } else {
      // Only new shapes count towards the limits, so repeats cost no shape storage.
      shape_pixels += std::uint64_t{w} * h;
      if (shape_pixels > max_shape_pixels || c.symbols.size() >= max_shapes) return std::nullopt;
      Jbig2Shape s;
      s.pixels.assign(scratch.begin() + 8, scratch.end());
      s.width = w;
      s.height = h;
      s.uses = 1;
      found = static_cast<std::uint32_t>(c.symbols.size());
      c.symbols.push_back(std::move(s));
      by_hash.emplace(hash, *found);
    }
    // Links the shape to the component, whose box supplies the position later.
    c.instances.push_back({*found, index});
  }
  return c;
}

// Recorded shapes have at least one use, so a threshold of 1 accepts them all.
bool is_dictionary_symbol(const Jbig2Shape& shape, std::uint32_t min_uses) {
  return shape.uses >= min_uses;
}

namespace {

// Differences are computed in 64 bits and checked here before being narrowed for encode_integer.
bool fits_i32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

// The symbol dictionary segment's data for the given shapes, in dictionary order.
std::optional<Bytes> symbol_dictionary_data(const Jbig2Components& c,
                                            std::span<const std::uint32_t> order) {
  // Expects `order` sorted by height, then width, so that equal heights are adjacent and form one
  // height class. Zero flags select arithmetic coding, template 0 and no refinement.
  Bytes out;
  append_u16(out, 0x0000);
  append_nominal_at_pixels(out);
  append_u32(out, static_cast<std::uint32_t>(order.size()));  // exported
  append_u32(out, static_cast<std::uint32_t>(order.size()));  // new

  // One encoder carries integers and bitmaps interleaved in a single code stream. The contexts
  // live for the whole segment, so what one symbol teaches them helps the next.
  MqEncoder encoder;
  std::vector<MqContext> generic(generic_contexts, 0);
  std::vector<MqContext> iadh(mq_integer_contexts, 0);
  std::vector<MqContext> iadw(mq_integer_contexts, 0);
  std::vector<MqContext> iaex(mq_integer_contexts, 0);
  std::int64_t class_height = 0;
  std::size_t k = 0;
  while (k < order.size()) {
    const std::uint32_t h = c.symbols[order[k]].height;
    // Heights are coded as differences between classes: 5, 5, 8 gives 5 for the first class and 3
    // for the second.
    const std::int64_t hcdh = std::int64_t{h} - class_height;
    if (!fits_i32(hcdh)) return std::nullopt;
    encoder.encode_integer(iadh, true, static_cast<std::int32_t>(hcdh));
    class_height = h;
    // Widths restart from 0 in each class: 3 and 4 are coded as 3 and 1.
    std::int64_t symbol_width = 0;
    for (; k < order.size() && c.symbols[order[k]].height == h; ++k) {
      const Jbig2Shape& s = c.symbols[order[k]];
      const std::int64_t dw = std::int64_t{s.width} - symbol_width;
      if (!fits_i32(dw)) return std::nullopt;
      encoder.encode_integer(iadw, true, static_cast<std::int32_t>(dw));
      symbol_width = s.width;
      BytePixelRows rows(s.pixels, s.width);
      // Symbol bitmaps are coded without typical prediction, so no SLTP decisions appear in the
      // dictionary.
      code_generic_region(encoder, generic, rows, s.width, s.height, false);
    }
    // The out-of-band value ends the height class; a decoder is not told the number of symbols in
    // it.
    encoder.encode_integer(iadw, false, 0);
  }
  // Export flags: no symbol left out, then all of them exported.
  encoder.encode_integer(iaex, true, 0);
  encoder.encode_integer(iaex, true, static_cast<std::int32_t>(order.size()));
  const Bytes code = encoder.finish();
  out.insert(out.end(), code.begin(), code.end());
  return out;
}

// The rows of the leftover region: the runs of the leftover components only.
class LeftoverRows final : public GenericRowSource {
 public:
  // Keeps a reference to the components, which must outlive this object, and takes over the run
  // indices, which must be sorted.
  LeftoverRows(const Jbig2Components& c, std::vector<std::uint32_t> runs, std::uint32_t x0,
               std::uint32_t y0)
      : c_(c), runs_(std::move(runs)), x0_(x0), y0_(y0) {}
  // The cursor only moves forward, so rows must be requested in ascending order and once each, as
  // code_generic_region does. Rows without leftover runs come out white.
  void fill_row(std::uint32_t y, std::span<std::uint8_t> row) override {
    std::fill(row.begin(), row.end(), 0);
    while (next_ < runs_.size() && c_.runs[runs_[next_]].row < y0_ + y) ++next_;
    for (; next_ < runs_.size() && c_.runs[runs_[next_]].row == y0_ + y; ++next_) {
      const Jbig2Run& run = c_.runs[runs_[next_]];
      // Runs hold page columns; subtracting x0_ makes them relative to the region.
      std::fill(row.begin() + (run.start - x0_), row.begin() + (run.end - x0_), 1);
    }
  }

 private:
  const Jbig2Components& c_;
  std::vector<std::uint32_t> runs_;  // sorted: by row, then column
  std::uint32_t x0_;
  std::uint32_t y0_;
  std::size_t next_ = 0;
};

}  // namespace

// Codes placements in strips of 1, 2, 4 or 8 rows. `s` is an instance's left column and `t` its
// bottom row, both on the page; `t` must not be less than `top`, because the difference is
// unsigned.
std::optional<Bytes> encode_jbig2_text_region(std::span<const TextRegionInstance> instances,
                                              std::uint32_t num_symbols,
                                              std::uint32_t page_width, std::uint32_t top,
                                              std::uint32_t band_height,
                                              std::uint32_t log_strips) {
  if (log_strips > 3) return std::nullopt;
  const std::uint32_t strips = 1u << log_strips;
  if (instances.size() > 0xFFFFFFFFu) return std::nullopt;
  if (num_symbols == 0 || num_symbols - 1 >= 0x80000000u) return std::nullopt;
  // The smallest number of bits that can hold every symbol index: 5 symbols need 3, a single
  // symbol needs 0.
  unsigned code_length = 0;
  while ((std::uint64_t{1} << code_length) < num_symbols) ++code_length;

  std::vector<TextRegionInstance> sorted(instances.begin(), instances.end());
  // With top 10 and strips of 4 rows, t = 17 falls in strip 7 >> 2 = 1.
  auto strip_of = [&](const TextRegionInstance& in) { return (in.t - top) >> log_strips; };
  // The loop below needs each strip's instances together and from left to right, even where their
  // rows differ. The input order by row gives that only for strips of one row.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const TextRegionInstance& a, const TextRegionInstance& b) {
                     if (strip_of(a) != strip_of(b)) return strip_of(a) < strip_of(b);
                     return a.s < b.s;
                   });

  Bytes out;
  append_region_information(out, page_width, band_height, 0, top);
  // Only the strip size is set. The zero reference-corner bits mean bottom left, which is why `t`
  // is the bottom row.
  append_u16(out, static_cast<std::uint16_t>(log_strips << 2));
  append_u32(out, static_cast<std::uint32_t>(sorted.size()));

  MqEncoder encoder;
  std::vector<MqContext> iadt(mq_integer_contexts, 0);
  std::vector<MqContext> iafs(mq_integer_contexts, 0);
  std::vector<MqContext> iads(mq_integer_contexts, 0);
  std::vector<MqContext> iait(mq_integer_contexts, 0);
  std::vector<MqContext> iaid(std::size_t{1} << code_length, 0);
  auto code = [&](std::span<MqContext> contexts, std::int64_t v) {
    if (!fits_i32(v)) return false;
    encoder.encode_integer(contexts, true, static_cast<std::int32_t>(v));
    return true;
  };
  // The format begins with an initial strip offset; 0 places the origin at the region's top.
  if (!code(iadt, 0)) return std::nullopt;
  std::int64_t first_s = 0;
  std::int64_t previous_strip_t = 0;
  std::size_t k = 0;
  while (k < sorted.size()) {
    const std::uint32_t strip = strip_of(sorted[k]);
    // Rounds down to the strip's first row: offset 7 with strips of 4 gives 4, coded next as a
    // step of 1 strip. Sorting keeps the steps from being negative.
    const std::int64_t strip_t = std::int64_t{sorted[k].t - top} / strips * strips;
    if (!code(iadt, (strip_t - previous_strip_t) / strips)) return std::nullopt;
    previous_strip_t = strip_t;
    std::int64_t cur_s = 0;
    bool first = true;
    for (; k < sorted.size() && strip_of(sorted[k]) == strip; ++k) {
      const TextRegionInstance& in = sorted[k];
      if (first) {
        // A strip's first instance is coded relative to the first instance of the previous strip,
        // not to the last one placed.
        if (!code(iafs, std::int64_t{in.s} - first_s)) return std::nullopt;
        first_s = in.s;
        first = false;
      } else {
        if (!code(iads, std::int64_t{in.s} - cur_s)) return std::nullopt;
      }
      // The last column covered, which a decoder derives from the symbol's width. After s = 10 and
      // width 6 this is 15, so a next instance at 18 codes 3; overlapping boxes give negative
      // differences.
      cur_s = std::int64_t{in.s} + in.width - 1;
      // The row within the strip, here 7 - 4 = 3. Strips of one row leave nothing to code, and a
      // decoder expects no value.
      if (strips > 1 && !code(iait, std::int64_t{in.t - top} - strip_t)) return std::nullopt;
      encoder.encode_symbol_id(iaid, code_length, in.symbol);
    }
    // The out-of-band value closes the strip, the last one included.
    encoder.encode_integer(iads, false, 0);
  }
  const Bytes mq = encoder.finish();
  out.insert(out.end(), mq.begin(), mq.end());
  return out;
}

// Returns an empty optional if fewer than two shapes qualify, the dictionary would be too large or
// some part cannot be coded.
std::optional<Bytes> encode_jbig2_symbols(const Jbig2Components& c, std::uint32_t page_width,
                                          std::uint32_t page_height, std::uint32_t min_uses) {
  // The dictionary: shapes used often enough, by height then width.
  std::vector<std::uint32_t> order;
  for (std::uint32_t s = 0; s < c.symbols.size(); ++s) {
    if (is_dictionary_symbol(c.symbols[s], min_uses)) order.push_back(s);
  }
  if (order.size() < 2 || order.size() > max_dictionary_symbols) return std::nullopt;
  // Groups equal heights for symbol_dictionary_data and keeps the width differences within a class
  // from being negative.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Jbig2Shape& x = c.symbols[a];
    const Jbig2Shape& y = c.symbols[b];
    if (x.height != y.height) return x.height < y.height;
    return x.width < y.width;
  });
  constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
  // Maps a shape to its place in the sorted dictionary, which is the number the text regions code.
  std::vector<std::uint32_t> dictionary_index(c.symbols.size(), none);
  for (std::uint32_t k = 0; k < order.size(); ++k) dictionary_index[order[k]] = k;

  std::vector<TextRegionInstance> placed;
  // A copy, because this call adds components to the list while `c` stays unchanged for other
  // thresholds.
  std::vector<std::uint32_t> leftovers = c.leftovers;
  for (const Jbig2Instance& in : c.instances) {
    const std::uint32_t index = dictionary_index[in.symbol];
    if (index == none) {
      // The shape missed the threshold, so its component is drawn from its runs in the leftover
      // region.
      leftovers.push_back(in.component);
      continue;
    }
    const Jbig2Component& comp = c.components[in.component];
    const Jbig2Shape& s = c.symbols[in.symbol];
    // y_max is exclusive, so the bottom row is one less.
    placed.push_back({index, comp.x_min, comp.y_max == 0 ? 0 : comp.y_max - 1, s.width, s.height});
  }

  const std::optional<Bytes> dictionary = symbol_dictionary_data(c, order);
  if (!dictionary) return std::nullopt;

  // Text regions of at most 10,000 instances each, in (T, S) order.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const TextRegionInstance& a, const TextRegionInstance& b) {
                     if (a.t != b.t) return a.t < b.t;
                     return a.s < b.s;
                   });
  std::vector<Bytes> regions;
  for (std::size_t begin = 0; begin < placed.size(); begin += max_region_instances) {
    const std::span<const TextRegionInstance> batch =
        std::span<const TextRegionInstance>(placed).subspan(
            begin, std::min(max_region_instances, placed.size() - begin));
    std::int64_t top = std::numeric_limits<std::int64_t>::max();
    std::uint32_t bottom = 0;
    for (const TextRegionInstance& in : batch) {
      // An instance at t = 19 with height 12 starts at row 8. Signed 64-bit arithmetic keeps the
      // subtraction from wrapping.
      top = std::min<std::int64_t>(top, std::int64_t{in.t} + 1 - in.height);
      bottom = std::max(bottom, in.t);
    }
    if (top < 0) top = 0;
    const auto region_top = static_cast<std::uint32_t>(top);
    const std::uint32_t band_height = bottom - region_top + 1;
    std::optional<Bytes> best;
    // Taller strips need fewer strip steps but add a row offset per instance, so all four sizes
    // are coded and the smallest result is kept.
    for (std::uint32_t log_strips = 0; log_strips <= 3; ++log_strips) {
      auto candidate =
          encode_jbig2_text_region(batch, static_cast<std::uint32_t>(order.size()), page_width,
                                   region_top, band_height, log_strips);
      if (candidate && (!best || candidate->size() < best->size())) best = std::move(candidate);
    }
    // Dropping a region would lose pixels, so one failure abandons the whole symbol coding.
    if (!best) return std::nullopt;
    regions.push_back(std::move(*best));
  }

  Bytes out;
  append_jbig2_segment(out, 0, page_information, {}, false,
                       jbig2_page_information(page_width, page_height));
  // Marked as retained because the text regions that follow refer to it as segment 1.
  append_jbig2_segment(out, 1, symbol_dictionary, {}, true, *dictionary);
  std::uint32_t number = 2;
  for (std::size_t r = 0; r < regions.size(); ++r) {
    // The dictionary stays retained until the last text region. With three regions the flags are
    // true, true, false.
    const ReferredSegment dict{1, r + 1 < regions.size()};
    append_jbig2_segment(out, number++, immediate_lossless_text_region,
                         std::span<const ReferredSegment>(&dict, 1), false, regions[r]);
  }
  // One region spans the bounding box of all the leftover components. Regions combine with OR, so
  // its white pixels do not erase symbols inside that box.
  if (!leftovers.empty()) {
    std::uint32_t x0 = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t y0 = x0;
    std::uint32_t x1 = 0;
    std::uint32_t y1 = 0;
    std::vector<std::uint32_t> runs;
    for (const std::uint32_t index : leftovers) {
      const Jbig2Component& comp = c.components[index];
      x0 = std::min(x0, comp.x_min);
      y0 = std::min(y0, comp.y_min);
      x1 = std::max(x1, comp.x_max);
      y1 = std::max(y1, comp.y_max);
      for (std::uint64_t k = comp.start; k < comp.end; ++k) {
        runs.push_back(c.run_order[static_cast<std::size_t>(k)]);
      }
    }
    // Components can share rows, so their lists joined end to end are not in order, and
    // LeftoverRows would miss runs.
    std::sort(runs.begin(), runs.end());  // run indices follow rows, then columns
    const std::uint32_t w = x1 - x0;
    const std::uint32_t h = y1 - y0;
    LeftoverRows rows(c, std::move(runs), x0, y0);
    MqEncoder encoder;
    std::vector<MqContext> generic(generic_contexts, 0);
    code_generic_region(encoder, generic, rows, w, h, true);
    const Bytes code = encoder.finish();
    // `number` already stands one past the last text region. The region refers to no other
    // segment, since its pixels are coded directly.
    append_jbig2_segment(out, number, immediate_lossless_generic_region, {}, false,
                         generic_region_segment_data(w, h, x0, y0, code));
  }
  return out;
}

}  // namespace varnosta::codecs::jbig2
