/*
 * Turns a PDF font dictionary into a PdfFont, starting from default Helvetica values and
 * overwriting them with what the dictionary supplies. Type0 fonts take their code space and CID
 * ranges from the encoding, and widths from the first descendant; other fonts use Widths, and Type
 * 3 fonts also have their glyph procedures measured for ascent and descent. The descriptor is
 * applied last, because for Type 3 it must know whether that measuring succeeded. CMap and glyph
 * streams are decoded against the budget in FontReadContext, and a refusal there is recorded in
 * budget_exhausted so that callers can tell an incomplete result from a finished one.
 */
#include "fonts/font_reader.hpp"

#include "base/utf8.hpp"
#include "fonts/cmap_text.hpp"
#include "pdf/parser.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace varnosta::fonts {
namespace {

constexpr std::uint64_t cmap_cap = 16777216;
constexpr std::size_t max_width_ranges = 1048576;
constexpr std::size_t max_type3_glyphs = 256;
// All measured procedures of one font share this allowance, while type3_glyph_cap limits a single
// one; 64 procedures at the full cap would use it up.
constexpr std::uint64_t type3_allowance = 4194304;
constexpr std::uint64_t type3_glyph_cap = 65536;

// Accepts a null pointer, so the result of a dictionary lookup can be passed straight in. Values
// that are neither integer nor real give nullopt.
std::optional<double> number_of(const pdf::CosDocument& document, const pdf::CosObject* value) {
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  if (const std::int64_t* i = resolved->as_integer()) return static_cast<double>(*i);
  if (const double* r = resolved->as_real()) return *r;
  return std::nullopt;
}

// Converting an out-of-range double to an unsigned integer is undefined in C++, so NaN and
// negatives become 0 and large values stick at the maximum. Fractions are cut off, so 32.9 becomes
// 32.
std::uint32_t to_u32(double v) {
  if (std::isnan(v) || v < 0) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

// A finite decimal number as a Type 3 glyph procedure writes it: a sign,
// digits with an optional point, an optional exponent.
std::optional<double> decimal_number(std::span<const std::uint8_t> token) {
  const std::string_view s(reinterpret_cast<const char*>(token.data()), token.size());
  if (s.empty() || !base::is_valid_utf8(s)) return std::nullopt;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits are counted on both sides of the point, so "5." and ".5" pass while "." and "-" do not.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // std::from_chars rejects a leading plus but reads a minus, so only the plus is removed.
  const std::string text(s.front() == '+' ? s.substr(1) : s);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A well-formed token can still be too large for a double, as 1e999 is, and is refused here.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

struct Box {
  double x0, y0, x1, y1;
};

// The glyph box of a procedure that starts with "wx wy llx lly urx ury d1".
std::optional<Box> d1_box(std::span<const std::uint8_t> data) {
  pdf::CosLexer lexer(data);
  double v[6];
  // All six operands must parse. A procedure that opens with "wx wy d0" fails on the third token
  // and so gives no box.
  for (double& value : v) {
    pdf::skip_whitespace_and_comments(lexer);
    const auto n = decimal_number(pdf::lex_take_while(lexer));
    if (!n) return std::nullopt;
    value = *n;
  }
  pdf::skip_whitespace_and_comments(lexer);
  const auto op = pdf::lex_take_while(lexer);
  if (std::string_view(reinterpret_cast<const char*>(op.data()), op.size()) != "d1") {
    return std::nullopt;
  }
  // The corners may come in either order. For "500 0 40 700 10 -20 d1" the box is x 10 to 40 and y
  // -20 to 700; the two widths are read but not kept.
  return Box{std::min(v[2], v[4]), std::min(v[3], v[5]), std::max(v[2], v[4]),
             std::max(v[3], v[5])};
}

struct Type3Extent {
  std::optional<Box> glyph_union;
  // False when the union may miss glyphs the font can show, because of a BaseEncoding, the glyph
  // limit or a spent budget. read_font_metrics then prefers FontBBox and uses the union only as a
  // last resort.
  bool complete = true;
};

Type3Extent measure_type3_glyphs(const pdf::CosDictionary& font, FontReadContext& context) {
  Type3Extent extent;
  const pdf::CosDocument& document = context.document;
  const auto procs = resolve_optional_dictionary(document, font.get("CharProcs"));
  if (!procs) return extent;
  const auto encoding = resolve_optional_dictionary(document, font.get("Encoding"));
  // With a BaseEncoding, codes outside Differences can select glyphs too, so the names listed
  // there are not the full set.
  extent.complete = !encoding || encoding->get("BaseEncoding") == nullptr;
  std::vector<std::string> chosen;
  if (encoding) {
    const pdf::SharedObject differences =
        encoding->get("Differences") != nullptr
            ? pdf::resolve_object(document, *encoding->get("Differences"))
            : pdf::share_object(pdf::CosObject::null());
    if (const pdf::CosArray* items = differences->as_array()) {
      for (const pdf::CosObject& item : *items) {
        const pdf::CosName* name = item.as_name();
        // Differences mixes start codes with names; the codes are skipped here, as are names
        // without a procedure.
        if (name == nullptr || procs->get(name->bytes) == nullptr) continue;
        if (std::find(chosen.begin(), chosen.end(), name->bytes) != chosen.end()) continue;
        // Tested after the duplicate check, so a repeated name does not mark a full list as
        // incomplete.
        if (chosen.size() == max_type3_glyphs) {
          extent.complete = false;
          break;
        }
        chosen.push_back(name->bytes);
      }
    }
  }
  if (chosen.empty()) {
    for (const pdf::DictEntry& entry : procs->entries()) {
      if (chosen.size() == max_type3_glyphs) break;
      chosen.push_back(entry.key);
    }
    // The candidates are now the procedures themselves rather than the encoding, so this replaces
    // the BaseEncoding verdict above. Exactly 256 procedures still count as complete; 257 do not.
    extent.complete = procs->size() <= max_type3_glyphs;
  }
  std::uint64_t allowance = type3_allowance;
  for (const std::string& name : chosen) {
    const pdf::SharedObject proc = pdf::resolve_object(document, *procs->get(name));
    const pdf::CosStream* stream = proc->as_stream();
    if (stream == nullptr) continue;
    // With nothing left in the shared budget, the refusal is counted here without trying to
    // decode. An empty stream needs no bytes and still goes through.
    if (context.budget.remaining == 0 && !stream->data.empty()) {
      context.budget.refused = context.budget.refused + 1;
      context.budget_exhausted = true;
      extent.complete = false;
      break;
    }
    const std::uint64_t remaining_before = context.budget.remaining;
    const std::uint64_t refused_before = context.budget.refused;
    auto decoded = pdf::decode_stream_capped(context.budget, document, *stream,
                                             std::min(type3_glyph_cap, allowance));
    // The drop in the shared budget is what this stream cost. Both subtractions are limited by
    // std::min, since unsigned values would otherwise wrap to a huge allowance.
    const std::uint64_t charged = remaining_before - std::min(remaining_before, context.budget.remaining);
    allowance -= std::min(allowance, charged);
    if (!decoded) {
      // Three failures are told apart. A refusal by the shared budget marks the whole context
      // exhausted, a spent font allowance only stops the measuring, and any other decode failure
      // skips this one glyph.
      if (context.budget.refused > refused_before) {
        context.budget_exhausted = true;
        extent.complete = false;
        break;
      }
      if (allowance == 0) {
        extent.complete = false;
        break;
      }
      continue;
    }
    if (auto box = d1_box(decoded->data)) {
      if (!extent.glyph_union) {
        extent.glyph_union = *box;
      } else {
        Box& u = *extent.glyph_union;
        u = {std::min(u.x0, box->x0), std::min(u.y0, box->y0), std::max(u.x1, box->x1),
             std::max(u.y1, box->y1)};
      }
    }
  }
  return extent;
}

// Ascent and descent from a box under the font matrix, when its corners
// give a proper vertical extent.
bool apply_extent(PdfFont& f, const Box& box, const std::vector<double>& matrix,
                  double ascent_floor, double descent_floor) {
  const double b = matrix[1];
  const double d = matrix[3];
  const double e = matrix[5];
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  // All four corners are transformed because a skewed or rotated matrix lets x affect the height.
  // With b = 0, d = 0.001, e = 0 and y from -200 to 800, lo is -0.2 and hi is 0.8.
  for (const auto& [x, y] : {std::pair{box.x0, box.y0}, std::pair{box.x1, box.y0},
                             std::pair{box.x0, box.y1}, std::pair{box.x1, box.y1}}) {
    const double v = b * x + d * y + e;
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // A flat box or an infinite edge is rejected before anything is written, so f keeps its earlier
  // values and the caller can try another box.
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return false;
  f.ascent = std::max(ascent_floor, std::min(hi, 1000000.0));
  f.descent = std::min(descent_floor, std::max(lo, -1000000.0));
  return true;
}

// W mixes two forms. In [1 [500 600] 10 20 700], CID 1 gets width 500 and CID 2 gets 600 in
// cid_widths, while CIDs 10 to 20 become one range of width 700. Reading stops at the first entry
// that should be a start CID but is not a number; what was read before it is kept.
void read_w_array(const pdf::CosDocument& document, const pdf::CosObject* w, PdfFont& f) {
  if (w == nullptr) return;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *w);
  const pdf::CosArray* items = resolved->as_array();
  if (items == nullptr) return;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  std::size_t i = 0;
  while (i < items->size()) {
    const auto first = number_of(document, &(*items)[i]);
    if (!first || i + 1 >= items->size()) break;
    const std::uint32_t c = to_u32(*first);
    const pdf::SharedObject next = pdf::resolve_object(document, (*items)[i + 1]);
    if (const pdf::CosArray* list = next->as_array()) {
      for (std::size_t k = 0; k < list->size(); ++k) {
        // The sum is taken in 64 bits, so a list near the top of the range ends instead of
        // wrapping round to CID 0.
        if (std::uint64_t{c} + k > 4294967295u) break;
        if (const auto width = number_of(document, &(*list)[k])) {
          f.cid_widths[static_cast<std::uint32_t>(c + k)] = *width;
        }
      }
      i += 2;
      continue;
    }
    const auto last = number_of(document, &(*items)[i + 1]);
    const auto width = i + 2 < items->size() ? number_of(document, &(*items)[i + 2]) : std::nullopt;
    if (last && width && f.cid_width_ranges.values.size() < max_width_ranges) {
      f.cid_width_ranges.values.push_back({c, to_u32(*last), *width});
      // One span is added for each stored value, in the same order, because the lookup table is
      // built from the spans alone.
      spans.emplace_back(c, to_u32(*last));
    }
    // An unusable triple is skipped whole, which keeps the next start CID in step.
    i += 3;
  }
  f.cid_width_ranges.table = build_range_table(spans, false);
}

void read_descriptor(const pdf::CosDocument& document, const pdf::CosDictionary& descriptor,
                     bool type3, bool extent_found, PdfFont& f) {
  const std::uint32_t flags = font_descriptor_flags(document, descriptor);
  // Italic and bold are only ever switched on here, so flags, angle and weight add up. Fixed pitch
  // and serif are overwritten by the flags.
  if ((flags & 64) != 0) f.is_italic = true;
  if ((flags & 262144) != 0) f.is_bold = true;
  f.is_fixed_pitch = (flags & 1) != 0;
  f.is_serif = (flags & 2) != 0;
  if (const auto angle = number_of(document, descriptor.get("ItalicAngle"));
      angle && std::abs(*angle) > 0.1) {
    f.is_italic = true;
  }
  if (const auto weight = number_of(document, descriptor.get("FontWeight")); weight && *weight >= 600) {
    f.is_bold = true;
  }
  const auto ascent = number_of(document, descriptor.get("Ascent"));
  const auto descent = number_of(document, descriptor.get("Descent"));
  // Type 3 values replace the current ones only if no box was usable and the descriptor has an
  // entry. Other fonts are always set here, if only to the fallback.
  if (!type3 || (!extent_found && ascent)) {
    const double a = ascent.value_or(0) / 1000;
    // Descriptor values are in thousandths. 718 gives 0.718, 2000 is held to 1.5, and a missing or
    // tiny ascent becomes 0.9.
    f.ascent = a > 0.3 ? std::min(a, 1.5) : 0.9;
  }
  if (!type3 || (!extent_found && descent)) {
    // Likewise, -207 gives -0.207, -900 is held to -0.6, and a missing or positive descent becomes
    // -0.25.
    const double d = descent.value_or(0) / 1000;
    f.descent = d < -0.05 ? std::max(d, -0.6) : -0.25;
  }
}

}  // namespace

// Only the byte count is unbounded; the default limit on streams still applies.
pdf::DecodeBudget unlimited_decode_budget() {
  return pdf::new_decode_budget(std::numeric_limits<std::uint64_t>::max(),
                                pdf::default_decode_budget_streams);
}

// Returns a copy, so the result does not depend on the resolved object staying alive. The
// dictionary of a stream is accepted too.
std::optional<pdf::CosDictionary> resolve_optional_dictionary(const pdf::CosDocument& document,
                                                              const pdf::CosObject* value) {
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  if (const pdf::CosDictionary* dict = resolved->dictionary_or_stream_dict()) return *dict;
  return std::nullopt;
}

std::optional<pdf::ByteBuffer> decode_font_stream(FontReadContext& context,
                                                  const pdf::CosStream& stream,
                                                  std::uint64_t cap) {
  // Comparing the refusal count before and after tells a spent budget from a damaged stream; only
  // the former sets budget_exhausted.
  const std::uint64_t refused = context.budget.refused;
  auto decoded = pdf::decode_stream_capped(context.budget, context.document, stream, cap);
  if (!decoded) {
    if (context.budget.refused > refused) context.budget_exhausted = true;
    return std::nullopt;
  }
  return std::move(decoded->data);
}

std::string font_base_name(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  if (const auto name = pdf::dict_get_name(font, "BaseFont")) return base::utf8_lossy(*name);
  if (pdf::dict_get_name(font, "Subtype") == "Type3") {
    if (const auto descriptor = resolve_optional_dictionary(document, font.get("FontDescriptor"))) {
      if (const auto name = pdf::dict_get_name(*descriptor, "FontName")) {
        return base::utf8_lossy(*name);
      }
    }
  }
  return {};
}

PdfFont read_font_metrics(const pdf::CosDictionary& font, FontReadContext& context) {
  const pdf::CosDocument& document = context.document;
  PdfFont f = default_helvetica_font();
  f.standard_font = no_standard_font;
  const std::string_view subtype = pdf::dict_get_name(font, "Subtype").value_or("Type1");
  std::optional<pdf::CosDictionary> descriptor;
  const bool type3 = subtype == "Type3";
  bool extent_found = false;
  if (subtype == "Type0") {
    f.is_cid = true;
    f.missing_width = 1000;
    // This stays in force if the encoding below is missing, unknown or cannot be decoded.
    f.code_space.kind = CodeSpace::TwoByteIdentity;
    if (const pdf::CosObject* encoding = font.get("Encoding")) {
      const pdf::SharedObject resolved = pdf::resolve_object(document, *encoding);
      if (const pdf::CosStream* stream = resolved->as_stream()) {
        if (auto text = decode_font_stream(context, *stream, cmap_cap)) {
          CidCmap cmap = read_cid_cmap(
              std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
          // A predefined CMap it uses adds its code space and ranges after
          // the embedded ones, which win where both map a code.
          if (!cmap.parent.empty()) {
            if (std::optional<CidCmap> used = predefined_encoding_cmap(cmap.parent)) {
              cmap.code_space.insert(cmap.code_space.end(), used->code_space.begin(), used->code_space.end());
              // The stable sort keeps embedded ranges ahead of the parent's ranges of the same
              // byte length.
              std::stable_sort(cmap.code_space.begin(), cmap.code_space.end(),
                               [](const CodeSpaceRange& a, const CodeSpaceRange& b) { return a.byte_count < b.byte_count; });
              cmap.cid_ranges.insert(cmap.cid_ranges.end(), used->cid_ranges.begin(), used->cid_ranges.end());
            }
          }
          if (!cmap.code_space.empty()) {
            f.code_space.kind = CodeSpace::Ranges;
            f.code_space.ranges = std::move(cmap.code_space);
          }
          std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
          spans.reserve(cmap.cid_ranges.size());
          // The bounds must be copied before the next statement moves the ranges away.
          for (const CidRange& r : cmap.cid_ranges) spans.emplace_back(r.low, r.high);
          f.cid_ranges.values = std::move(cmap.cid_ranges);
          f.cid_ranges.table = build_range_table(spans, false);
        }
      } else if (const pdf::CosName* name = resolved->as_name()) {
        if (std::optional<CidCmap> cmap = predefined_encoding_cmap(name->bytes)) {
          f.code_space.kind = CodeSpace::Ranges;
          f.code_space.ranges = std::move(cmap->code_space);
          std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
          spans.reserve(cmap->cid_ranges.size());
          for (const CidRange& r : cmap->cid_ranges) spans.emplace_back(r.low, r.high);
          f.cid_ranges.values = std::move(cmap->cid_ranges);
          f.cid_ranges.table = build_range_table(spans, false);
        }
      }
    }
    std::optional<pdf::CosDictionary> descendant;
    if (const pdf::CosObject* kids = font.get("DescendantFonts")) {
      const pdf::SharedObject array = pdf::resolve_object(document, *kids);
      if (const pdf::CosArray* items = array->as_array(); items != nullptr && !items->empty()) {
        descendant = resolve_optional_dictionary(document, &items->front());
      }
    }
    if (descendant) {
      if (const auto dw = number_of(document, descendant->get("DW"))) {
        f.missing_width = *dw;
        f.has_dw = true;
      }
      read_w_array(document, descendant->get("W"), f);
      descriptor = resolve_optional_dictionary(document, descendant->get("FontDescriptor"));
    }
  } else {
    if (const auto first = number_of(document, font.get("FirstChar"))) f.first_char = to_u32(*first);
    f.widths = read_number_list(document, font.get("Widths"));
    descriptor = resolve_optional_dictionary(document, font.get("FontDescriptor"));
    f.missing_width = 0;
    if (descriptor) {
      if (const auto missing = number_of(document, descriptor->get("MissingWidth"))) {
        f.missing_width = *missing;
      }
    }
    if (!type3) {
      if (f.widths.empty()) {
        const std::string base_font =
            base::utf8_lossy(pdf::dict_get_name(font, "BaseFont").value_or(""));
        const auto match = standard_font_for_name(base_font);
        // Reached only without Widths; a font that has them keeps no_standard_font.
        f.standard_font = match ? match->font : helvetica;
      }
    } else {
      const std::vector<double> matrix = read_number_list(document, font.get("FontMatrix"));
      // Without a six-number FontMatrix, neither the glyphs nor FontBBox are used, and
      // apply_extent relies on this size check.
      if (matrix.size() == 6) {
        f.scale = matrix[0];
        const Type3Extent glyphs = measure_type3_glyphs(font, context);
        const std::vector<double> bbox = read_number_list(document, font.get("FontBBox"));
        std::optional<Box> font_box;
        if (bbox.size() == 4 && !std::all_of(bbox.begin(), bbox.end(), [](double v) { return v == 0; })) {
          font_box = Box{bbox[0], bbox[1], bbox[2], bbox[3]};
        }
        if (glyphs.glyph_union && glyphs.complete) {
          extent_found = apply_extent(f, *glyphs.glyph_union, matrix, 0, 0);
        }
        // FontBBox gets floors of 0.5 and -0.1, whereas measured glyphs may give an ascent or
        // descent of 0.
        if (!extent_found && font_box) extent_found = apply_extent(f, *font_box, matrix, 0.5, -0.1);
        if (!extent_found && glyphs.glyph_union && !glyphs.complete) {
          extent_found = apply_extent(f, *glyphs.glyph_union, matrix, 0, 0);
        }
      }
    }
  }
  if (descriptor) read_descriptor(document, *descriptor, type3, extent_found, f);
  return f;
}

}  // namespace varnosta::fonts
