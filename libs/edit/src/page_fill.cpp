/*
 * Looks for a white fill or an image that covers the page box before anything else is painted, and
 * answers related questions about marks, backdrops and fonts. The search decodes and joins the
 * page's streams, leaving out those with a VNMark entry, and feeds the parsed operations one by
 * one to a scanner. The scanner tracks the graphics state until an operation decides the outcome;
 * painting that does not qualify ends the search without a result. For a fill, the result holds
 * its byte range in the joined text and the part list needed to trace it back to a stream.
 */
#include "edit/page_fill.hpp"

#include "mark_pages.hpp"

#include "base/utf8.hpp"
#include "content/joined_content.hpp"
#include "content/operands.hpp"
#include "content/pages.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::edit {

namespace {

// The result may point into holder, so holder must live as long as the pointer is used. Null means
// either no value or a reference that did not resolve.
const pdf::CosObject* resolved(const pdf::CosDocument& document, const pdf::CosObject* value,
                               pdf::SharedObject& holder) {
  if (value == nullptr) return nullptr;
  if (value->as_reference() == nullptr) return value;
  holder = pdf::resolve_object(document, *value);
  return holder.get();
}

// Accepts scaling, mirroring and quarter turns, which map a rectangle to a rectangle: "0 1 -1 0"
// passes, while a 45 degree turn has four entries near 0.707 in size and fails.
bool axis_aligned(const content::Matrix& m) {
  return (std::abs(m.b) < 1e-9 && std::abs(m.c) < 1e-9) || (std::abs(m.a) < 1e-9 && std::abs(m.d) < 1e-9);
}

// Touching rectangles still intersect: x ranges 0 to 10 and 10 to 20 give a zero-width result at
// 10. Disjoint ones and non-finite results give nullopt.
std::optional<content::Rect> intersect(const content::Rect& a, const content::Rect& b) {
  content::Rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) || !std::isfinite(r.y1)) {
    return std::nullopt;
  }
  if (r.x0 > r.x1 || r.y0 > r.y1) return std::nullopt;
  return r;
}

// Allows one unit of slack per side. For a box starting at 0, a rectangle starting at 0.5 still
// covers it, but one starting at 1.5 does not, since 1.5 - 1 is above 0.
bool covers(const content::Rect& r, const content::Rect& box) {
  return r.x0 - 1 <= box.x0 && r.y0 - 1 <= box.y0 && r.x1 + 1 >= box.x1 && r.y1 + 1 >= box.y1;
}

bool flags_hold(const FillScanState& s) { return s.opaque && s.no_soft_mask && s.normal_blend && s.neutral_transfer; }

// Zero stands for any other colour space and makes is_white fail, so colours in such spaces never
// count as white.
std::uint8_t components_of(std::string_view space) {
  if (space == "DeviceRGB") return 3;
  if (space == "DeviceCMYK") return 4;
  if (space == "DeviceGray") return 1;
  return 0;
}

// The operand count must match exactly. CMYK measures ink, so white is near 0 there and near 1
// elsewhere: "0 0 0 0 k" and "0.99 g" are both white.
bool is_white(std::span<const pdf::CosObject> operands, std::uint8_t count) {
  if (count == 0 || operands.size() != count) return false;
  for (const auto& operand : operands) {
    const auto v = content::operand_number(operand);
    if (!v) return false;
    // The comparisons are negated so that NaN, which fails every comparison, is rejected.
    if (count == 4 ? !(*v <= 0.02) : !(*v >= 0.98)) return false;
  }
  return true;
}

bool is_name_one_of(const pdf::CosObject* value, std::initializer_list<std::string_view> names) {
  if (value == nullptr || value->as_name() == nullptr) return false;
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return value->as_name()->bytes == n; });
}

// Holds the graphics state and the path under construction. The path and the pending clip stay
// outside FillScanState because q and Q do not save or restore them in PDF.
struct Scanner {
  const pdf::CosDocument& document;
  const pdf::CosDictionary* resources;
  content::Rect box;
  FillScanState state;
  std::vector<FillScanState> saved;
  std::vector<content::Rect> path;
  bool path_is_rects = true;
  bool clip_pending = false;

  // Continue moves on to the next operation; the other three end the scan.
  enum class Outcome : std::uint8_t { Continue, Nothing, Fill, Image };

  // Changes just the flags whose keys are present, since a graphics state dictionary leaves other
  // parameters as they were. A name that cannot be looked up ends the scan, because its effect is
  // unknown.
  Outcome gs(const content::ContentOperation& op) {
    if (op.operands.empty() || op.operands.back().as_name() == nullptr || resources == nullptr) return Outcome::Nothing;
    const pdf::SharedObject entry = resource_entry(document, *resources, "ExtGState", op.operands.back().as_name()->bytes);
    const pdf::CosDictionary* dict = entry ? entry->dictionary_or_stream_dict() : nullptr;
    if (dict == nullptr) return Outcome::Nothing;
    pdf::SharedObject h1, h2, h3, h4, h5;
    // ca is the alpha for fills and images; the stroke alpha CA has no bearing on them.
    if (const pdf::CosObject* ca = resolved(document, dict->get("ca"), h1)) {
      const auto v = content::operand_number(*ca);
      if (!v) return Outcome::Nothing;
      state.opaque = *v >= 0.999;
    }
    // Any value other than the name None, including one that does not resolve, counts as an active
    // soft mask.
    if (dict->get("SMask") != nullptr) state.no_soft_mask = is_name_one_of(resolved(document, dict->get("SMask"), h2), {"None"});
    if (dict->get("BM") != nullptr) {
      // An array of blend modes is not a name, so it counts as not normal.
      state.normal_blend = is_name_one_of(resolved(document, dict->get("BM"), h3), {"Normal", "Compatible"});
    }
    // PDF gives TR2 precedence over TR, so TR is looked at only when TR2 is absent. Default is a
    // valid name for TR2 alone.
    if (dict->get("TR2") != nullptr) {
      state.neutral_transfer = is_name_one_of(resolved(document, dict->get("TR2"), h4), {"Default", "Identity"});
    } else if (dict->get("TR") != nullptr) {
      state.neutral_transfer = is_name_one_of(resolved(document, dict->get("TR"), h5), {"Identity"});
    }
    return Outcome::Continue;
  }

  // Applies one operation to the state and reports whether the scan is decided. Operators not
  // listed here, such as line width or font selection, return Continue because they paint nothing.
  Outcome step(const content::ContentOperation& op) {
    const std::string& o = op.op;
    if (o == "q") {
      if (saved.size() >= fill_scan_save_limit) return Outcome::Nothing;
      saved.push_back(state);
    } else if (o == "Q") {
      // Unlike MatrixWalk, an unmatched Q ends the scan, as the state can no longer be relied on.
      if (saved.empty()) return Outcome::Nothing;
      state = saved.back();
      saved.pop_back();
    } else if (o == "cm") {
      const auto m = content::last_operands_as_matrix(op.operands);
      if (!m || !std::isfinite(m->a) || !std::isfinite(m->b) || !std::isfinite(m->c) || !std::isfinite(m->d) ||
          !std::isfinite(m->e) || !std::isfinite(m->f)) {
        return Outcome::Nothing;
      }
      state.ctm = content::concat_matrix(*m, state.ctm);
    } else if (o == "cs") {
      if (op.operands.empty() || op.operands.back().as_name() == nullptr) return Outcome::Nothing;
      state.components = components_of(op.operands.back().as_name()->bytes);
      // Selecting a space resets the colour, so the fill is not taken as white until sc or scn
      // sets one.
      state.white = false;
    } else if (o == "g" || o == "rg" || o == "k") {
      // These operators set space and colour together, so a later sc is judged by the component
      // count stored here.
      state.components = o == "g" ? 1 : o == "rg" ? 3 : 4;
      state.white = is_white(op.operands, state.components);
    } else if (o == "sc" || o == "scn") {
      state.white = is_white(op.operands, state.components);
    } else if (o == "gs") {
      return gs(op);
    } else if (o == "re") {
      const auto r = content::last_operands_as_rect(op.operands);
      if (!r) return Outcome::Nothing;
      const auto [x, y, w, h] = *r;
      if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) {
        path_is_rects = false;
      } else if (axis_aligned(state.ctm)) {
        // Width and height may be negative: "100 100 -100 -100 re" becomes 0 0 100 100. The
        // rectangle is then stored in transformed coordinates, the space in which the clip and the
        // page box are compared.
        const content::Rect user{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)};
        path.push_back(content::transform_rect(state.ctm, user));
      } else {
        path_is_rects = false;
      }
    } else if (o == "m" || o == "l" || o == "c" || o == "v" || o == "y" || o == "h") {
      // Other path building, even a plain h, disqualifies the path until n clears it.
      path_is_rects = false;
    } else if (o == "W" || o == "W*") {
      // W only marks the path; the clip changes when the path ends, which is handled under n.
      clip_pending = true;
    } else if (o == "n") {
      if (clip_pending) {
        // One rectangle narrows a rectangular clip. Anything else leaves a clip of unknown shape,
        // and clip_is_rect then blocks fills and images until a Q restores an earlier state.
        if (path_is_rects && path.size() == 1 && state.clip_is_rect) {
          // When the two do not overlap, the clip becomes a default Rect instead of keeping its
          // old extent.
          state.clip = intersect(path.front(), state.clip).value_or(content::Rect{});
        } else {
          state.clip_is_rect = false;
        }
      }
      path.clear();
      path_is_rects = true;
      clip_pending = false;
    } else if (o == "f" || o == "F" || o == "f*") {
      // The path must be exactly one rectangle, white, with neutral state flags and no clip
      // waiting. For a box of 0 0 612 792, "1 g 0 0 612 792 re f" gives Fill; the same with a
      // width of 300 falls through to Nothing, because something smaller was painted first.
      if (path_is_rects && path.size() == 1 && state.clip_is_rect && state.white && flags_hold(state) &&
          !clip_pending) {
        if (auto r = intersect(path.front(), state.clip); r && covers(*r, box)) return Outcome::Fill;
      }
      return Outcome::Nothing;
    } else if (o == "BI") {
      // An image mask paints the current colour through a stencil, so it cannot be counted as an
      // opaque image.
      const bool eligible = op.inline_image && !inline_image_is_mask(op.inline_image->entries);
      return image_covers_box(state, box, eligible) ? Outcome::Image : Outcome::Nothing;
    } else if (o == "Do") {
      if (op.operands.empty() || op.operands.back().as_name() == nullptr || resources == nullptr) return Outcome::Nothing;
      const pdf::SharedObject x = resource_entry(document, *resources, "XObject", op.operands.back().as_name()->bytes);
      if (!x || x->as_stream() == nullptr) return Outcome::Nothing;
      const pdf::CosDictionary& dict = x->as_stream()->dict;
      // SMask and Mask can let what lies beneath show through. Form XObjects fail on Subtype, so
      // one drawn before a covering fill ends the scan.
      const bool eligible = dict.get("SMask") == nullptr && dict.get("Mask") == nullptr &&
                            !object_is_true(document, dict.get("ImageMask")) &&
                            pdf::dict_get_name(dict, "Subtype") == "Image";
      return image_covers_box(state, box, eligible) ? Outcome::Image : Outcome::Nothing;
    } else if (o == "S" || o == "s" || o == "b" || o == "B" || o == "b*" || o == "B*" || o == "sh" || o == "Tj" ||
               o == "TJ" || o == "'" || o == "\"" || o == "d0" || o == "d1" || o == "EI") {
      // Strokes, shadings and text put marks on the page, so nothing after them can be the leading
      // fill.
      return Outcome::Nothing;
    }
    return Outcome::Continue;
  }
};

}  // namespace

// Joins as read_content_parts does, with a space after each string: "q" and "Q" give "q Q " with
// ends 2 and 4.
JoinedStrings concat_string_list(std::span<const std::string> parts) {
  JoinedStrings out;
  for (const std::string& part : parts) {
    out.text += part;
    out.text.push_back(' ');
    out.ends.push_back(out.text.size());
  }
  return out;
}

// Returns a shared object, so the entry stays valid after the local holder is gone. A missing
// category and a missing name both give null.
pdf::SharedObject resource_entry(const pdf::CosDocument& document, const pdf::CosDictionary& resources,
                                 std::string_view category, std::string_view name) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = detail::dictionary_at(document, resources.get(category), holder);
  if (dict == nullptr) return nullptr;
  const pdf::CosObject* value = dict->get(name);
  if (value == nullptr) return nullptr;
  return pdf::resolve_object(document, *value);
}

// Missing values, unresolved references and non-boolean values all count as false.
bool object_is_true(const pdf::CosDocument& document, const pdf::CosObject* object) {
  pdf::SharedObject holder;
  const pdf::CosObject* value = resolved(document, object, holder);
  return value != nullptr && value->as_boolean() != nullptr && *value->as_boolean();
}

// Inline images may abbreviate their keys, so both spellings are checked.
bool inline_image_is_mask(const pdf::CosDictionary& entries) {
  for (const char* key : {"IM", "ImageMask"}) {
    const pdf::CosObject* v = entries.get(key);
    if (v != nullptr && v->as_boolean() != nullptr && *v->as_boolean()) return true;
  }
  return false;
}

bool image_covers_box(const FillScanState& state, const content::Rect& box, bool eligible) {
  if (!eligible || !flags_hold(state) || !axis_aligned(state.ctm) || !state.clip_is_rect) return false;
  // PDF draws every image into the unit square, so the matrix alone gives its place: "612 0 0 792
  // 0 0 cm" makes it 612 by 792. The clip then trims that rectangle before it is compared with the
  // box.
  const content::Rect square = content::transform_rect(state.ctm, content::Rect{0, 0, 1, 1});
  const auto r = intersect(square, state.clip);
  return r && covers(*r, box);
}

// The object may be a reference, but VNMark must be a direct name; a reference there gives
// nullopt.
std::optional<std::string> read_mark_name(const pdf::CosDocument& document, const pdf::CosObject& object) {
  pdf::SharedObject holder;
  const pdf::CosObject* value = resolved(document, &object, holder);
  const pdf::CosDictionary* dict = value != nullptr ? value->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return std::nullopt;
  const pdf::CosObject* mark = dict->get("VNMark");
  if (mark == nullptr || mark->as_name() == nullptr) return std::nullopt;
  return base::utf8_lossy(mark->as_name()->bytes);
}

// Uses the Resources entry of page itself; the detail function takes it as an argument, so another
// value can be supplied.
std::optional<LeadingFillScan> find_leading_page_fill(const pdf::CosDocument& document,
                                                      const pdf::CosDictionary& page,
                                                      const ContentOverride* override_data) {
  return detail::find_leading_fill(document, page, page.get("Resources"), override_data);
}

namespace detail {

// Works in two stages: gather and join the unmarked streams, then scan their operations. Any
// element that is not a reference to a readable stream gives nullopt, since unseen content could
// paint first.
std::optional<LeadingFillScan> find_leading_fill(const pdf::CosDocument& document, const pdf::CosDictionary& page,
                                                 const pdf::CosObject* resources_value,
                                                 const ContentOverride* override_data) {
  const pdf::CosObject* contents = page.get("Contents");
  if (contents == nullptr) return std::nullopt;
  std::vector<pdf::CosObject> elements;
  {
    pdf::SharedObject holder;
    const pdf::CosObject* value = contents;
    if (contents->as_reference() != nullptr) {
      holder = pdf::resolve_object(document, *contents);
      // Swaps in the resolved value only for an array. A reference to a single stream stays a
      // reference, because the loop below needs its id.
      if (holder && holder->as_array() != nullptr) value = holder.get();
    }
    if (const auto* array = value->as_array()) {
      if (array->size() > 4096) return std::nullopt;
      elements = *array;
    } else {
      elements.push_back(*contents);
    }
  }
  LeadingFillScan scan;
  std::vector<std::string> texts;
  std::uint64_t collected = 0;
  // One budget serves the whole loop, so all the streams draw on the same allowance.
  pdf::DecodeBudget budget = pdf::new_decode_budget(65536, 0);
  for (std::size_t position = 0; position < elements.size(); ++position) {
    const pdf::CosObjectId* id = elements[position].as_reference();
    if (id == nullptr) return std::nullopt;
    const pdf::SharedObject object = pdf::resolve_object(document, elements[position]);
    if (!object || object->as_stream() == nullptr) return std::nullopt;
    const pdf::CosStream& stream = *object->as_stream();
    // Marked streams are left out of the text, but position still counts them: with the second of
    // three marked, the parts have positions 0 and 2.
    if (stream.dict.get("VNMark") != nullptr) continue;
    if (stream.dict.get("F") != nullptr) return std::nullopt;
    // Works on a copy, so override data never reaches the document. The dictionary is kept, so
    // override bytes must be encoded as its filters say.
    pdf::CosStream source = stream;
    if (override_data != nullptr && override_data->id == *id) {
      source.data = pdf::SharedBytes::from_bytes(override_data->data);
    }
    auto decoded = pdf::decode_stream_capped(budget, document, source, UINT64_MAX);
    if (!decoded) return std::nullopt;
    const std::uint64_t length = decoded->data.size();
    if (length > fill_scan_byte_limit - collected) return std::nullopt;
    collected += length + 1;
    texts.emplace_back(decoded->data.begin(), decoded->data.end());
    scan.parts.push_back({position, *id});
  }
  JoinedStrings joined = concat_string_list(texts);
  scan.text = std::move(joined.text);
  scan.part_ends = joined.ends;
  // Each part starts where the one before it ended, after the separator: ends 5 and 9 give starts
  // 0 and 5.
  for (std::size_t i = 0; i < scan.part_ends.size(); ++i) scan.part_starts.push_back(i == 0 ? 0 : scan.part_ends[i - 1]);

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(scan.text.data());
  const content::ParsedContent parsed = content::parse_content(std::span(bytes, scan.text.size()), scan.part_ends);
  pdf::SharedObject resources_holder;
  const pdf::CosDictionary* resources = dictionary_at(document, resources_value, resources_holder);
  const content::Rect box = content::page_box(page, document);
  Scanner scanner{document, resources, box, {}, {}, {}, true, false};
  std::uint64_t count = 0;
  for (const content::ContentOperation& op : parsed.operations) {
    if (++count > fill_scan_operation_limit) return std::nullopt;
    const Scanner::Outcome outcome = scanner.step(op);
    if (outcome == Scanner::Outcome::Continue) continue;
    if (outcome == Scanner::Outcome::Nothing) return std::nullopt;
    if (outcome == Scanner::Outcome::Image) {
      // An image result carries just its kind, without text, parts or a fill range, so callers
      // must check kind before using those.
      LeadingFillScan image;
      image.kind = 1;
      return image;
    }
    scan.kind = 0;
    // These are offsets into the joined text, not into a stream. With part starts 0 and 5, a
    // fill_start of 7 lies 2 bytes into the second part.
    scan.fill_start = op.start;
    scan.fill_end = op.end;
    const std::size_t part = content::content_part_index(scan.part_ends, op.start);
    if (part >= scan.parts.size()) return std::nullopt;
    const pdf::CosObjectId fill_id = scan.parts[part].id;
    // If Contents lists the same stream twice, changing it for this fill would change both uses,
    // so such a page is refused. Marked streams are counted here as well.
    const auto references = std::count_if(elements.begin(), elements.end(), [&](const pdf::CosObject& e) {
      return e.as_reference() != nullptr && *e.as_reference() == fill_id;
    });
    if (references != 1) return std::nullopt;
    return scan;
  }
  // The content ended without painting anything that decides the matter.
  return std::nullopt;
}

}  // namespace detail

// True when some content stream has a VNBackdrop entry, whatever its value, and none is marked
// Background. A page without Contents gives false.
bool page_has_unmarked_backdrop(const pdf::CosDocument& document, const pdf::CosDictionary& page) {
  std::vector<pdf::CosObject> elements;
  if (const pdf::CosObject* contents = page.get("Contents")) {
    const pdf::SharedObject value = pdf::resolve_object(document, *contents);
    if (value && value->as_array() != nullptr) {
      elements = *value->as_array();
    } else {
      elements.push_back(*contents);
    }
  }
  bool backdrop = false;
  for (const pdf::CosObject& element : elements) {
    pdf::SharedObject holder;
    const pdf::CosObject* value = resolved(document, &element, holder);
    const pdf::CosDictionary* dict = value != nullptr ? value->dictionary_or_stream_dict() : nullptr;
    if (dict != nullptr && dict->get("VNBackdrop") != nullptr) {
      backdrop = true;
      break;
    }
  }
  if (!backdrop) return false;
  // An element without a mark yields nullopt, which never equals "Background", so it does not
  // count as one.
  return std::none_of(elements.begin(), elements.end(),
                      [&](const pdf::CosObject& e) { return read_mark_name(document, e) == "Background"; });
}

// An unused name is free to take, so it returns true. An existing entry qualifies only if it is
// the plain font that would be written anyway.
bool font_resource_reusable(const pdf::CosDictionary& font_resources, const pdf::CosDocument& document,
                            std::string_view name, std::string_view base_font) {
  const pdf::CosObject* value = font_resources.get(name);
  if (value == nullptr) return true;
  pdf::SharedObject holder;
  const pdf::CosObject* object = resolved(document, value, holder);
  const pdf::CosDictionary* dict = object != nullptr ? object->dictionary_or_stream_dict() : nullptr;
  // Four entries plus the four matches below leave no room for others: a font that also has Widths
  // has five and is refused, as its text could be laid out differently.
  if (dict == nullptr || dict->size() != 4) return false;
  return pdf::dict_get_name(*dict, "Type") == "Font" && pdf::dict_get_name(*dict, "Subtype") == "Type1" &&
         pdf::dict_get_name(*dict, "BaseFont") == base_font &&
         pdf::dict_get_name(*dict, "Encoding") == "WinAnsiEncoding";
}

}  // namespace varnosta::edit
