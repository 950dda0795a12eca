/*
 * Decodes the segments of one parsed page, in list order, into a packed page bitmap. The page
 * information segment is looked up first, because the regions need a page to draw on.
 * Dictionaries, tables and intermediate regions are kept under their segment number for later
 * segments to refer to, while immediate regions are combined with the page or decoded straight
 * into it. Two budgets run alongside: the caller's allowance for work, and a per-page limit on
 * kept words. The first failure ends the decode, and the page is handed over only after the loop
 * succeeds.
 */
#include "tovrin-jbig2/jbig2_decoder.hpp"

#include <algorithm>
#include <utility>

#include "base/checked.hpp"
#include "bitmap.hpp"
#include "decode/generic.hpp"
#include "decode/generic_refinement.hpp"
#include "decode/halftone.hpp"
#include "decode/pattern.hpp"
#include "decode/symbol.hpp"
#include "decode/text_region.hpp"
#include "error_codes.hpp"
#include "huffman_table.hpp"
#include "region_info.hpp"
#include "segment_kind.hpp"

namespace tovrin::jbig2 {
namespace {

using base::saturating_add;
using base::saturating_mul;

// What the kept results of one page may hold, in words.
constexpr std::uint64_t max_retained_words = 0x1000058;
// The most input symbols of a dictionary or text region.
constexpr std::uint64_t max_referred_symbols = 0x100000;
// The bookkeeping of one kept result, in words.
constexpr std::uint64_t kept_result_words = 32;

// Segment numbers paired with results, appended in decoding order. Lookups are binary searches, so
// the numbers must arrive in ascending order.
template <typename T>
using Kept = std::vector<std::pair<std::uint32_t, T>>;

// The first kept entry with this segment number.
template <typename T>
const T* find_kept(const Kept<T>& list, std::uint32_t number) {
  // With 2, 5 and 9 kept, a search for 6 stops at 9 and the number test turns that into null. The
  // pointer returned leads into the vector, so it must not be used after the list grows.
  auto it = std::lower_bound(list.begin(), list.end(), number,
                             [](const auto& e, std::uint32_t n) { return e.first < n; });
  return it != list.end() && it->first == number ? &it->second : nullptr;
}

// The working state of one page decode: the page, what the segments keep
// for later ones and the reusable context buffer.
class PageDecoder {
 public:
  // The page and the allowance are held by reference and must outlive the decoder. A page without
  // bytes becomes an empty span.
  PageDecoder(const Jbig2ParsedPage& page, std::uint64_t& allowance)
      : parsed_(page),
        bytes_(page.bytes ? std::span<const std::uint8_t>(*page.bytes)
                          : std::span<const std::uint8_t>()),
        allowance_(allowance) {}

  Status run(Jbig2DecoderState& state);

 private:
  std::span<const std::uint8_t> data_of(const Jbig2Segment& s) const {
    // The offset is tested first so that the subtraction cannot wrap, and no sum of offset and
    // length is formed that could. With 100 bytes, offset 90 and length 20, only 10 remain and the
    // result is empty, which callers see as data that is too short.
    if (s.data_offset > bytes_.size() || bytes_.size() - s.data_offset < s.data_length) return {};
    return bytes_.subspan(static_cast<std::size_t>(s.data_offset),
                          static_cast<std::size_t>(s.data_length));
  }
  // What the dictionary decoders may still use, passed to them so that the limit is known before
  // retain makes the final count.
  std::uint64_t retained_room() const {
    return retained_words_ >= max_retained_words ? 0 : max_retained_words - retained_words_;
  }
  Status retain(std::uint64_t words) {
    // Saturating sums keep a huge count above the limit instead of wrapping below it. A result of
    // 1000 words counts as 1032, and a refused one leaves the total as it was.
    const std::uint64_t total =
        saturating_add(retained_words_, saturating_add(words, kept_result_words));
    if (total > max_retained_words) return fail(errors::too_many_retained_bitmaps);
    retained_words_ = total;
    return {};
  }

  Status set_up_page();
  Result<std::vector<const Jbig2Bitmap*>> collect_referred_symbols(const Jbig2Segment& s) const;
  std::vector<SharedHuffmanTable> referred_tables(const Jbig2Segment& s) const;
  // Whether an immediate region covers the fresh page exactly.
  bool covers_fresh_page(const RegionSegmentInfo& info) const {
    return page_fresh_ && info.x == 0 && info.y == 0 && info.width == page_.width &&
           info.height == page_.height;
  }
  // Whether a text or halftone region filled with `fill` may go straight
  // into the fresh page.
  bool direct_filled(const RegionSegmentInfo& info, bool fill) const {
    // The page already holds its default colour, so a region that starts from the same fill needs
    // no fill of its own.
    if (!covers_fresh_page(info) || fill != page_default_) return false;
    // Direct decoding is right only where combining with the default gives the region's own bit: 0
    // or r and 0 xor r are r, as are 1 and r and 1 xnor r. On a page of zeros, And would give 0
    // everywhere, so it has to go through combine_bitmap.
    switch (info.op) {
      case CombinationOperator::Replace:
        return true;
      case CombinationOperator::Or:
      case CombinationOperator::Xor:
        return !page_default_;
      case CombinationOperator::And:
      case CombinationOperator::Xnor:
        return page_default_;
    }
    return false;
  }
  // For regions without a fill bit. The page must be all zeros, as is the separate bitmap
  // refinement_region starts from; And and Xnor are left out because on zeros they do not yield
  // the region.
  bool direct_plain(const RegionSegmentInfo& info) const {
    return covers_fresh_page(info) && !page_default_ &&
           (info.op == CombinationOperator::Or || info.op == CombinationOperator::Xor ||
            info.op == CombinationOperator::Replace);
  }
  // Keeps an intermediate result, or puts an immediate one on the page.
  Status finish_region(const Jbig2Segment& s, bool intermediate, Jbig2Bitmap region,
                       CombinationOperator op) {
    if (intermediate) {
      // The size has to be counted before the move empties the region, and a result over the limit
      // is never added. The operator plays no part for a kept region.
      if (auto r = retain(region.words.size() + 12); !r) return r;
      results_.emplace_back(s.number, std::move(region));
      return {};
    }
    combine_bitmap(page_, region, page_coordinate(region.x), page_coordinate(region.y), op);
    page_fresh_ = false;
    return {};
  }

  Status symbol_dictionary(const Jbig2Segment& s);
  Status text_region(const Jbig2Segment& s, bool intermediate);
  Status pattern_dictionary(const Jbig2Segment& s);
  Status halftone_region(const Jbig2Segment& s, bool intermediate);
  Status generic_region(const Jbig2Segment& s, bool intermediate);
  Status refinement_region(const Jbig2Segment& s, bool intermediate);
  Status tables(const Jbig2Segment& s);

  const Jbig2ParsedPage& parsed_;
  std::span<const std::uint8_t> bytes_;
  // The caller's own counter, which the handlers charge before the costly decoding starts.
  std::uint64_t& allowance_;
  Jbig2Bitmap page_;
  bool page_default_ = false;
  // True from set_up_page until the first immediate region; after that the page may hold drawn
  // bits and regions must be combined with it.
  bool page_fresh_ = false;
  // Intermediate regions only, which refinement_region can use as its reference.
  Kept<Jbig2Bitmap> results_;
  Kept<PatternDictionary> patterns_;
  Kept<SymbolDictionary> symbols_;
  Kept<SharedHuffmanTable> tables_;
  // Only grows, since kept results stay until the decoder is destroyed.
  std::uint64_t retained_words_ = 0;
  Jbig2StandardTables standard_;
  // Scratch space lent to the region and pattern decoders to save allocations; symbol dictionaries
  // are not given it.
  std::vector<std::uint8_t> contexts_;
};

Status PageDecoder::set_up_page() {
  // The first segment of type 48 counts, wherever it stands in the list; run passes over it later.
  auto info = std::find_if(parsed_.segments.begin(), parsed_.segments.end(),
                           [](const Jbig2Segment& s) { return s.type == 48; });
  if (info == parsed_.segments.end()) return fail(errors::missing_page_information);
  const std::span<const std::uint8_t> d = data_of(*info);
  if (d.size() < 19) return fail(errors::unexpected_end);
  const std::uint32_t width = load_u32(d, 0);
  std::uint32_t height = load_u32(d, 4);
  // This value marks a height not known in advance, which the parser's stripe height then
  // replaces.
  if (height == 0xFFFFFFFF) {
    if (!parsed_.stripe_height) return fail(errors::unknown_page_height);
    height = *parsed_.stripe_height;
  }
  // Tested after the replacement, so a stripe height of zero is refused as well.
  if (width == 0 || height == 0) return fail(errors::empty_page);
  // Bit 2 of the flags byte is the default pixel: flags 0x04 start the page with ones, 0x03 with
  // zeros.
  page_default_ = (d[16] & 4) != 0;
  auto page = new_bitmap(width, height, 0, 0, page_default_);
  if (!page) return fail(page.error());
  page_ = std::move(*page);
  page_fresh_ = true;
  return {};
}

// Gathers the exported symbols in referral order, then export order. After a dictionary with 3
// exports, the first symbol of the next one has index 3. References to other kinds of segment are
// passed over, and a dictionary named twice counts twice.
Result<std::vector<const Jbig2Bitmap*>> PageDecoder::collect_referred_symbols(
    const Jbig2Segment& s) const {
  std::uint64_t total = 0;
  for (const std::uint32_t r : s.referred_to) {
    if (const SymbolDictionary* d = find_kept(symbols_, r)) {
      total = saturating_add<std::uint64_t>(total, d->exported.size());
    }
  }
  // Counting first means the limit is checked before anything is reserved.
  if (total > max_referred_symbols) return fail(errors::too_many_symbols);
  std::vector<const Jbig2Bitmap*> out;
  out.reserve(static_cast<std::size_t>(total));
  for (const std::uint32_t r : s.referred_to) {
    if (const SymbolDictionary* d = find_kept(symbols_, r)) {
      for (const Jbig2Bitmap& b : d->exported) out.push_back(&b);
    }
  }
  return out;
}

// Keeps the referral order, since the decoders receive a plain list without segment numbers.
std::vector<SharedHuffmanTable> PageDecoder::referred_tables(const Jbig2Segment& s) const {
  std::vector<SharedHuffmanTable> out;
  for (const std::uint32_t r : s.referred_to) {
    if (const SharedHuffmanTable* t = find_kept(tables_, r)) out.push_back(*t);
  }
  return out;
}

Status PageDecoder::symbol_dictionary(const Jbig2Segment& s) {
  auto input = collect_referred_symbols(s);
  if (!input) return fail(input.error());
  auto header = parse_symbol_dictionary_header(data_of(s));
  if (!header) return fail(header.error());
  if (auto r = charge(allowance_, input->size()); !r) return r;
  const std::vector<SharedHuffmanTable> user = referred_tables(s);
  const RetainedContexts* retained = nullptr;
  // Contexts are taken over only from the last segment referred to, and only if it is a symbol
  // dictionary that kept some. The test for empty must come first, as back() needs an element.
  if (!s.referred_to.empty()) {
    if (const SymbolDictionary* last = find_kept(symbols_, s.referred_to.back());
        last != nullptr && last->contexts) {
      retained = &*last->contexts;
    }
  }
  auto dict = decode_symbol_dictionary(*header, *input, user, standard_, retained,
                                       retained_room(), allowance_);
  if (!dict) return fail(dict.error());
  if (auto r = retain(dict->retained_words()); !r) return r;
  // Added only now because the input pointers and retained contexts lead into symbols_, which may
  // reallocate as it grows.
  symbols_.emplace_back(s.number, std::move(*dict));
  return {};
}

Status PageDecoder::text_region(const Jbig2Segment& s, bool intermediate) {
  auto input = collect_referred_symbols(s);
  if (!input) return fail(input.error());
  // The cast loses nothing, as collect_referred_symbols allows at most 0x100000 symbols.
  auto header = parse_text_region_header(data_of(s), static_cast<std::uint32_t>(input->size()));
  if (!header) return fail(header.error());
  const RegionSegmentInfo& info = header->info;
  if (auto r = charge(allowance_, input->size()); !r) return r;
  // Height times stride plus one: 100 rows with a stride of 2 cost 300. The added one makes even a
  // row of zero stride cost something.
  if (auto r = charge(allowance_, saturating_mul<std::uint64_t>(
                                      info.height, std::uint64_t{stride_of(info.width)} + 1));
      !r) {
    return r;
  }
  if (header->sbhuff) {
    if (auto r = charge(allowance_, saturating_mul<std::uint64_t>(10, input->size())); !r) return r;
  }
  const std::vector<SharedHuffmanTable> user = referred_tables(s);
  if (!intermediate && direct_filled(info, header->sbdefpixel)) {
    page_fresh_ = false;
    return set_up_text_region_decoding(*header, *input, user, standard_, page_, contexts_,
                                       allowance_);
  }
  auto region = decode_text_region_segment(*header, *input, user, standard_, contexts_, allowance_);
  if (!region) return fail(region.error());
  return finish_region(s, intermediate, std::move(*region), info.op);
}

Status PageDecoder::pattern_dictionary(const Jbig2Segment& s) {
  auto header = parse_pattern_dictionary_header(data_of(s));
  if (!header) return fail(header.error());
  // The cost follows from the header alone, so it is charged before any pattern is decoded.
  if (auto r = charge(allowance_, pattern_dictionary_cost(*header)); !r) return r;
  auto dict = decode_pattern_dictionary(*header, retained_room(), contexts_);
  if (!dict) return fail(dict.error());
  if (auto r = retain(dict->retained_words()); !r) return r;
  patterns_.emplace_back(s.number, std::move(*dict));
  return {};
}

Status PageDecoder::halftone_region(const Jbig2Segment& s, bool intermediate) {
  auto header = parse_halftone_region_header(data_of(s));
  if (!header) return fail(header.error());
  // Only the first reference is looked up; none at all, or one that is not a kept pattern
  // dictionary, gives the same error.
  const PatternDictionary* dict =
      s.referred_to.empty() ? nullptr : find_kept(patterns_, s.referred_to.front());
  if (dict == nullptr) return fail(errors::missing_pattern_dictionary);
  if (auto r = charge(allowance_, halftone_cost(*header, *dict)); !r) return r;
  const RegionSegmentInfo& info = header->info;
  if (!intermediate && direct_filled(info, header->hdefpixel)) {
    page_fresh_ = false;
    return render_halftone_region(*header, *dict, page_, contexts_);
  }
  auto region = decode_halftone_region(*header, *dict, contexts_);
  if (!region) return fail(region.error());
  return finish_region(s, intermediate, std::move(*region), info.op);
}

Status PageDecoder::generic_region(const Jbig2Segment& s, bool intermediate) {
  // The flag is true only for an immediate region whose segment length was not known.
  auto params = parse_generic_region_header(data_of(s), !intermediate && !s.length_known);
  if (!params) return fail(params.error());
  const RegionSegmentInfo& info = params->info;
  // A region 64 wide and 100 high costs 100 * 68 = 6800. Saturation matters here, since the
  // largest 32-bit width and height would overflow 64 bits.
  if (auto r = charge(allowance_,
                      saturating_mul<std::uint64_t>(info.height, std::uint64_t{info.width} + 4));
      !r) {
    return r;
  }
  if (!intermediate && direct_plain(info)) {
    page_fresh_ = false;
    return decode_generic_region_into(*params, page_, contexts_);
  }
  auto region = decode_generic_region(*params, contexts_);
  if (!region) return fail(region.error());
  return finish_region(s, intermediate, std::move(*region), info.op);
}

Status PageDecoder::refinement_region(const Jbig2Segment& s, bool intermediate) {
  auto header = parse_refinement_region_header(data_of(s));
  if (!header) return fail(header.error());
  const RegionSegmentInfo& info = header->info;
  if (auto r = charge(allowance_,
                      saturating_mul<std::uint64_t>(info.height, std::uint64_t{info.width} + 4));
      !r) {
    return r;
  }
  // The reference is the kept region named first. Without a match in results_, the area under the
  // region is taken from the page instead.
  const Jbig2Bitmap* kept =
      s.referred_to.empty() ? nullptr : find_kept(results_, s.referred_to.front());
  // Declared at this level because the reference below may point into it until decoding ends.
  std::optional<Jbig2Bitmap> under;
  if (kept == nullptr) {
    auto area = extract_page_reference(page_, info.width, info.height, info.x, info.y);
    if (!area) return fail(area.error());
    under = std::move(*area);
  }
  const Jbig2Bitmap& reference = kept != nullptr ? *kept : *under;
  // Only a kept reference allows direct decoding; one taken from the page leads to a separate
  // bitmap, which is then combined.
  if (!intermediate && kept != nullptr && direct_plain(info)) {
    page_fresh_ = false;
    return decode_refinement_region(*header, reference, page_, contexts_);
  }
  auto region = new_bitmap(info.width, info.height, info.x, info.y, false);
  if (!region) return fail(region.error());
  if (auto r = decode_refinement_region(*header, reference, *region, contexts_); !r) return r;
  return finish_region(s, intermediate, std::move(*region), info.op);
}

Status PageDecoder::tables(const Jbig2Segment& s) {
  auto lines = read_table_segment(data_of(s));
  if (!lines) return fail(lines.error());
  auto table = build_huffman_table(*lines);
  if (!table) return fail(table.error());
  // Each node counts 12 and the table 520, divided by 4 to give words: 100 nodes make 430, to
  // which retain adds its 32.
  if (auto r = retain((12 * (*table)->nodes.size() + 520) / 4); !r) return r;
  tables_.emplace_back(s.number, std::move(*table));
  return {};
}

Status PageDecoder::run(Jbig2DecoderState& state) {
  // Cleared first, so after a failure the caller finds an empty state and no partial page.
  state = Jbig2DecoderState{};
  if (auto r = set_up_page(); !r) return r;
  for (const Jbig2Segment& s : parsed_.segments) {
    const std::optional<SegmentKind> kind = segment_kind(s.type);
    // Comes before the check for unknown types, so nothing after the end of the page is examined.
    // An empty kind equals neither value and falls through to that check.
    if (kind == SegmentKind::EndOfPage || kind == SegmentKind::EndOfFile) break;
    if (!kind) return fail(errors::unknown_segment_type);
    // Starts as success, which is what the kinds without a handler leave it at.
    Status r;
    switch (*kind) {
      case SegmentKind::SymbolDictionary:
        r = symbol_dictionary(s);
        break;
      case SegmentKind::IntermediateTextRegion:
      case SegmentKind::ImmediateTextRegion:
      case SegmentKind::ImmediateLosslessTextRegion:
        r = text_region(s, *kind == SegmentKind::IntermediateTextRegion);
        break;
      case SegmentKind::PatternDictionary:
        r = pattern_dictionary(s);
        break;
      case SegmentKind::IntermediateHalftoneRegion:
      case SegmentKind::ImmediateHalftoneRegion:
      case SegmentKind::ImmediateLosslessHalftoneRegion:
        r = halftone_region(s, *kind == SegmentKind::IntermediateHalftoneRegion);
        break;
      case SegmentKind::IntermediateGenericRegion:
      case SegmentKind::ImmediateGenericRegion:
      case SegmentKind::ImmediateLosslessGenericRegion:
        r = generic_region(s, *kind == SegmentKind::IntermediateGenericRegion);
        break;
      case SegmentKind::IntermediateGenericRefinementRegion:
      case SegmentKind::ImmediateGenericRefinementRegion:
      case SegmentKind::ImmediateLosslessGenericRefinementRegion:
        r = refinement_region(s, *kind == SegmentKind::IntermediateGenericRefinementRegion);
        break;
      case SegmentKind::Tables:
        r = tables(s);
        break;
      // The two end kinds have already left the loop; the others here draw nothing and are
      // skipped.
      case SegmentKind::EndOfPage:
      case SegmentKind::EndOfFile:
      case SegmentKind::PageInformation:
      case SegmentKind::EndOfStripe:
      case SegmentKind::Profiles:
      case SegmentKind::ColourPalette:
      case SegmentKind::Extension:
        break;
    }
    if (!r) return r;
  }
  // The sizes are read before the move, which takes the words out of page_.
  state.width = page_.width;
  state.height = page_.height;
  state.words_per_row = page_.stride;
  state.word_count = page_.words.size();
  state.bitmap = std::move(page_.words);
  return {};
}

}  // namespace

// The decoder lives only for this call, so nothing kept for one page carries over to the next.
std::expected<void, Jbig2Error> jbig2_decode_segments(const Jbig2ParsedPage& page,
                                                      Jbig2DecoderState& state,
                                                      std::uint64_t& allowance) {
  PageDecoder decoder(page, allowance);
  return decoder.run(state);
}

}  // namespace tovrin::jbig2
