/*
 * Decides whether patterns reached from pages, annotations or the page tree carry text or images,
 * and takes pattern names no longer used out of a page's resources. The inspection is a recursion
 * over values, dictionaries and resources that passes down a flag, inside, telling whether a
 * pattern has been entered; content is refused only there. All its calls share one
 * PatternInspection, which holds the work left, the decoded bytes left and the objects already
 * seen. An empty PatternStep means carry on, and the first refusal travels straight back to the
 * caller. Pruning reports the object ids it let go, and check_removed_patterns then inspects those
 * that something else still reaches.
 */
#include "redact/patterns.hpp"

#include "redact/marks.hpp"
#include "redact/page_tree.hpp"

#include "content/content_operation.hpp"
#include "content/pages.hpp"
#include "cos_helpers.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_set>

namespace varnosta::redact {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// Limits on references followed for one value, on filters of one stream, and on ids recorded for
// one removed pattern name.
constexpr std::uint32_t max_dereferences = 511;
constexpr std::size_t max_filters = 16;
constexpr std::size_t max_pattern_chain = 50;

// Pays for one unit of work. Callers answer OverBudget on false, which bounds wide structures as
// the depth limit bounds deep ones.
bool take_step(PatternInspection& inspection) {
  if (inspection.work == 0) return false;
  --inspection.work;
  return true;
}

const CosDictionary* dict_of(const CosObject& object) { return object.dictionary_or_stream_dict(); }

// An Integer, or a Real with an integral value.
std::optional<std::int64_t> integral(const CosObject& value) {
  if (const auto* i = value.as_integer()) return *i;
  if (const auto* r = value.as_real()) {
    // The bound keeps the cast within 64 bits, where a larger Real would be undefined. So 3.0
    // gives 3, while 3.5, infinity and 1e19 give nothing.
    if (std::isfinite(*r) && std::floor(*r) == *r && std::fabs(*r) < 9.0e18) return static_cast<std::int64_t>(*r);
  }
  return std::nullopt;
}

// Stricter than integral: a Real 1.0 does not count as 1.
bool is_exact_integer(const CosObject& value, std::int64_t n) {
  const auto* i = value.as_integer();
  return i != nullptr && *i == n;
}

// The operators pattern content may use without carrying text or images.
bool allowed_operator(std::string_view op) {
  // Text state and positioning operators are listed because they draw nothing by themselves. The
  // operators that show text and BI are caught earlier as content, and DP and BDC are handled
  // before this list is asked; whatever else is missing here makes the pattern Unreadable.
  static constexpr std::string_view allowed[] = {
      "b",  "c",  "d",  "f",  "g",  "h",  "i",  "j",  "k",  "l",  "m",  "n",  "q",   "s",   "v",   "w",   "y",
      "B",  "F",  "G",  "J",  "K",  "M",  "Q",  "S",  "W",  "B*", "BT", "BX", "CS",  "Do",  "ET",  "EX",  "MP",
      "RG", "SC", "T*", "TD", "TL", "Tc", "Td", "Tf", "Tm", "Tr", "Ts", "Tw", "Tz",  "W*",  "b*",  "cm",  "cs",
      "d0", "d1", "f*", "gs", "re", "rg", "ri", "sc", "sh", "BMC", "EMC", "SCN", "scn",
  };
  return std::find(std::begin(allowed), std::end(allowed), op) != std::end(allowed);
}

// The normalised decoding parameters of one filter, or Unreadable.
std::expected<CosObject, PatternRefusal> normalise_parameters(const pdf::CosDocument& document,
                                                             const CosObject& element) {
  if (element.is_null()) return CosObject{};
  const CosDictionary* dict = element.as_dictionary();
  if (dict == nullptr) return std::unexpected(PatternRefusal::Unreadable);
  CosDictionary copy = *dict;
  // Each value is replaced by a direct Integer, so the decoder meets neither a reference nor a
  // Real: Columns 5.0 becomes 5. A key that is present but resolves to null is refused, while an
  // absent one takes its default below.
  for (const char* key : {"Predictor", "Colors", "BitsPerComponent", "Columns", "EarlyChange"}) {
    const CosObject* value = copy.get(key);
    if (value == nullptr) continue;
    auto resolved = resolve_for_inspection(document, value);
    if (!resolved) return std::unexpected(resolved.error());
    const auto n = integral(*resolved);
    if (!n) return std::unexpected(PatternRefusal::Unreadable);
    pdf::dict_set(copy, key, CosObject::integer(*n));
  }
  const auto value_of = [&](const char* key) { return pdf::dict_get_integer(copy, key); };
  const std::int64_t predictor = value_of("Predictor").value_or(1);
  const std::int64_t bits = value_of("BitsPerComponent").value_or(8);
  // Refuses odd parameters before decoding. Predictor 12 with 3 colours and 8 bits passes;
  // Predictor 9 or 3 bits does not.
  const bool ok = (predictor == 1 || predictor == 2 || (predictor >= 10 && predictor <= 15)) &&
                  value_of("Colors").value_or(1) >= 1 && value_of("Columns").value_or(1) >= 1 &&
                  (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) &&
                  (!value_of("EarlyChange") || *value_of("EarlyChange") == 0 || *value_of("EarlyChange") == 1);
  if (!ok) return std::unexpected(PatternRefusal::Unreadable);
  return CosObject::dictionary(std::move(copy));
}

// Loads an object by number with the generation the table records.
std::expected<pdf::SharedObject, PatternRefusal> load_by_number(const pdf::CosDocument& document,
                                                                std::uint32_t number) {
  auto loaded = pdf::get_object_by_id(document, number, pdf::object_generation(document, number));
  if (!loaded) return std::unexpected(PatternRefusal::Unreadable);
  return *loaded;
}

// Resolves `key` of the dictionary; absent is Null.
std::expected<CosObject, PatternRefusal> resolve_key(const pdf::CosDocument& document, const CosDictionary& dict,
                                                     std::string_view key) {
  return resolve_for_inspection(document, dict.get(key));
}

// Each entry of a resources subdictionary, resolved, handed to `each`.
template <typename Each>
PatternStep for_each_entry(PatternInspection& inspection, const pdf::CosDocument& document,
                           const CosDictionary& resources, std::string_view key, Each each) {
  // An absent or null subdictionary is nothing to check, but one of another type is Unreadable.
  // Every entry costs a step, even one that turns out to be null.
  auto sub = resolve_key(document, resources, key);
  if (!sub) return sub.error();
  if (sub->is_null()) return std::nullopt;
  const CosDictionary* dict = dict_of(*sub);
  if (dict == nullptr) return PatternRefusal::Unreadable;
  for (const pdf::DictEntry& entry : dict->entries()) {
    if (!take_step(inspection)) return PatternRefusal::OverBudget;
    auto value = resolve_for_inspection(document, &entry.value);
    if (!value) return value.error();
    // The raw entry goes along with the resolved value, because a caller that descends needs the
    // reference itself to recognise an object it has seen.
    if (PatternStep r = each(entry, *value)) return r;
  }
  return std::nullopt;
}

}  // namespace

std::size_t PatternKeyHash::operator()(const PatternKey& key) const noexcept {
  // The flag is part of the key because an object first met outside a pattern was checked less
  // strictly and must be gone through again when met inside one.
  return ids(CosObjectId{key.number, key.generation}) * 2 + (key.inside ? 1 : 0);
}

std::string_view pattern_refusal_text(PatternRefusal refusal) {
  switch (refusal) {
    case PatternRefusal::CarriesContent:
      return "a tiling pattern carries text or images that cannot be removed safely";
    case PatternRefusal::Unreadable:
      return "pattern resources or content cannot be read completely";
    case PatternRefusal::OverBudget:
      return "pattern inspection exceeded its resource, depth or decoded-content budget";
    case PatternRefusal::UnreadableFont:
      return "a font the page uses cannot be read, so where its text stands is not known";
  }
  return "pattern resources or content cannot be read completely";
}

PatternInspection new_pattern_inspection() { return PatternInspection{}; }

// Follows references until a value that is not one, and returns a copy, so the result does not
// depend on the loaded object staying alive. A null pointer or an object that loads as nothing
// gives Null. A circle of references ends as OverBudget.
std::expected<CosObject, PatternRefusal> resolve_for_inspection(const pdf::CosDocument& document,
                                                                const CosObject* value) {
  if (value == nullptr) return CosObject{};
  pdf::SharedObject current;
  const CosObject* at = value;
  for (std::uint32_t followed = 0; at->as_reference() != nullptr; ++followed) {
    if (followed >= max_dereferences) return std::unexpected(PatternRefusal::OverBudget);
    auto loaded = load_by_number(document, at->as_reference()->number);
    if (!loaded) return std::unexpected(loaded.error());
    // Holds the loaded object while at points into it.
    current = *loaded;
    if (!current) return CosObject{};
    at = current.get();
  }
  return *at;
}

// Accepts only a plain form. Subtype2 or Ref that is not null is refused, since such a form may
// take what it shows from somewhere other than its own operators.
PatternStep check_form_xobject(const pdf::CosDocument& document, const CosDictionary& form) {
  auto subtype = resolve_key(document, form, "Subtype");
  if (!subtype) return subtype.error();
  if (!subtype->is_name("Form")) return PatternRefusal::Unreadable;
  for (const char* key : {"Subtype2", "Ref"}) {
    auto value = resolve_key(document, form, key);
    if (!value) return value.error();
    if (!value->is_null()) return PatternRefusal::Unreadable;
  }
  return std::nullopt;
}

// These keys hold words in strings of their own, which an operator check would not see. Any value
// but null counts, even an empty string.
PatternStep check_property_list(const pdf::CosDocument& document, const CosDictionary& properties) {
  for (const char* key : {"ActualText", "Alt", "E"}) {
    auto value = resolve_key(document, properties, key);
    if (!value) return value.error();
    if (!value->is_null()) return PatternRefusal::CarriesContent;
  }
  return std::nullopt;
}

// Brings the stream's filters and parameters into a plain form, decodes within the budget, then
// goes through each operator. It looks at the stream's own operators only; the Resources they name
// are followed by inspect_pattern_dictionary.
PatternStep inspect_pattern_content(PatternInspection& inspection, const pdf::CosDocument& document,
                                    const pdf::CosStream& stream) {
  for (const char* key : {"F", "FFilter", "FDecodeParms", "DP"}) {
    // The presence of the key is enough and its value is not read, because the bytes or their
    // decoding might then not be what the stream itself holds and describes.
    if (stream.dict.get(key) != nullptr) return PatternRefusal::Unreadable;
  }
  // Filters.
  auto filter = resolve_key(document, stream.dict, "Filter");
  if (!filter) return filter.error();
  pdf::CosArray names;
  if (filter->as_name() != nullptr) {
    // A single name is treated as a list of one, so the parameters can be paired with the filters
    // by position.
    names.push_back(*filter);
  } else if (const auto* array = filter->as_array()) {
    if (array->size() > max_filters) return PatternRefusal::Unreadable;
    for (const CosObject& element : *array) {
      auto name = resolve_for_inspection(document, &element);
      if (!name) return name.error();
      if (name->as_name() == nullptr) return PatternRefusal::Unreadable;
      names.push_back(std::move(*name));
    }
  } else if (!filter->is_null()) {
    return PatternRefusal::Unreadable;
  }
  // Their parameters.
  auto parms = resolve_key(document, stream.dict, "DecodeParms");
  if (!parms) return parms.error();
  pdf::CosArray raw_params;
  if (parms->is_null()) {
    // No parameters at all means a null for each filter, which keeps both lists the same length.
    raw_params.assign(names.size(), CosObject{});
  } else if (const auto* array = parms->as_array()) {
    if (array->size() != names.size()) return PatternRefusal::Unreadable;
    for (const CosObject& element : *array) {
      auto e = resolve_for_inspection(document, &element);
      if (!e) return e.error();
      raw_params.push_back(std::move(*e));
    }
  } else if (parms->as_dictionary() != nullptr) {
    // A lone dictionary is clear only beside exactly one filter; with none or several it is not
    // known where it belongs.
    if (names.size() != 1) return PatternRefusal::Unreadable;
    raw_params.push_back(*parms);
  } else {
    return PatternRefusal::Unreadable;
  }
  pdf::CosArray params;
  for (const CosObject& element : raw_params) {
    auto normal = normalise_parameters(document, element);
    if (!normal) return normal.error();
    params.push_back(std::move(*normal));
  }
  // The resolved lists go into a copy, so the chain is built from direct values and the document's
  // stream stays as it was.
  CosDictionary dict = stream.dict;
  pdf::dict_set(dict, "Filter", CosObject::array(std::move(names)));
  pdf::dict_set(dict, "DecodeParms", CosObject::array(std::move(params)));
  const pdf::FilterChain chain = pdf::stream_filters_and_params(dict);
  // Decoding, under 1 MiB and what the inspection has left.
  const std::uint64_t limit = std::min(pattern_stream_bytes, inspection.decoded);
  const std::span<const std::uint8_t> data = stream.data.bytes();
  pdf::ByteBuffer decoded;
  // Unfiltered data is held to the same limit as decoded data.
  if (chain.empty()) {
    if (data.size() > limit) return PatternRefusal::OverBudget;
    decoded.assign(data.begin(), data.end());
  } else {
    pdf::ChainOutput out = pdf::decode_filters_into(chain, data, limit);
    if (!out.ok()) {
      // Hitting the output limit says the stream is too large, not that it is damaged, so the two
      // are told apart in the refusal.
      return out.error->kind == codecs::StreamCodecErrorKind::OutputLimit ? PatternRefusal::OverBudget
                                                                           : PatternRefusal::Unreadable;
    }
    decoded = std::move(out.data);
  }
  // Keeps the unsigned subtraction below from wrapping. The amount left is shared by all the
  // streams of one inspection, so many small ones can use it up too.
  if (decoded.size() > inspection.decoded) return PatternRefusal::OverBudget;
  inspection.decoded -= decoded.size();
  // The operators.
  const content::ParsedContent parsed = content::parse_content(decoded, {decoded.size()});
  // Whatever the parser skipped could hold text, so a partial reading is not accepted.
  if (parsed.skipped > 0) return PatternRefusal::Unreadable;
  for (const content::ContentOperation& op : parsed.operations) {
    if (!take_step(inspection)) return PatternRefusal::OverBudget;
    // Refused by the operator alone, whatever its operands: even an empty string shown with Tj
    // counts as content.
    if (op.op == "'" || op.op == "\"" || op.op == "Tj" || op.op == "TJ" || op.op == "BI") {
      return PatternRefusal::CarriesContent;
    }
    if (op.op == "DP" || op.op == "BDC") {
      // A property list written in place is checked here. One given by name is no dictionary and
      // passes, as the Properties of the resources are checked in inspect_pattern_resources.
      for (const CosObject& operand : op.operands) {
        auto value = resolve_for_inspection(document, &operand);
        if (!value) return value.error();
        if (const CosDictionary* d = dict_of(*value)) {
          if (PatternStep r = check_property_list(document, *d)) return r;
        }
      }
      // Needed because these two are not in the allowed list and would be refused below.
      continue;
    }
    if (!allowed_operator(op.op)) return PatternRefusal::Unreadable;
  }
  return std::nullopt;
}

// Goes through one value of any type. With inside false it only looks for patterns further down;
// with inside true it also refuses images and reads the content of forms and tiling patterns.
// Names, numbers and strings fall through as nothing to check.
PatternStep inspect_pattern_value(PatternInspection& inspection, const pdf::CosDocument& document,
                                  const CosObject& value, bool inside, std::uint32_t depth) {
  // Depth grows with each nested array, dictionary, stream and reference, which bounds the call
  // stack.
  if (!take_step(inspection) || depth > pattern_max_depth) return PatternRefusal::OverBudget;
  if (const auto* array = value.as_array()) {
    for (const CosObject& element : *array) {
      if (PatternStep r = inspect_pattern_value(inspection, document, element, inside, depth + 1)) return r;
    }
    return std::nullopt;
  }
  if (const auto* dict = value.as_dictionary()) {
    return inspect_pattern_dictionary(inspection, document, *dict, inside, false, depth + 1);
  }
  if (const auto* stream = value.as_stream()) {
    // Outside a pattern the stream's operators are not read, since page and appearance content may
    // well hold text; only its Resources are followed for patterns.
    if (inside) {
      auto subtype = resolve_key(document, stream->dict, "Subtype");
      if (!subtype) return subtype.error();
      auto pattern_type = resolve_key(document, stream->dict, "PatternType");
      if (!pattern_type) return pattern_type.error();
      if (subtype->is_name("Image")) return PatternRefusal::CarriesContent;
      if (subtype->is_name("Form")) {
        for (const char* key : {"Subtype2", "Ref"}) {
          auto v = resolve_key(document, stream->dict, key);
          if (!v) return v.error();
          if (!v->is_null()) return PatternRefusal::Unreadable;
        }
        // A stream that is neither an image, a form nor a tiling pattern is not decoded, but its
        // dictionary is still gone through below.
        if (PatternStep r = inspect_pattern_content(inspection, document, *stream)) return r;
      } else if (is_exact_integer(*pattern_type, 1)) {
        if (PatternStep r = inspect_pattern_content(inspection, document, *stream)) return r;
      }
    }
    return inspect_pattern_dictionary(inspection, document, stream->dict, inside, true, depth + 1);
  }
  if (const auto* ref = value.as_reference()) {
    const PatternKey key{ref->number, ref->generation, inside};
    // Must come before the test of done: the key enters done before the descent, so a pattern that
    // contains itself would otherwise look already checked and pass. Outside a pattern such a
    // circle simply ends at done.
    if (inside && inspection.in_progress.contains(key)) return PatternRefusal::Unreadable;
    // An object met again needs no second look, because a refusal the first time would have ended
    // the whole inspection.
    if (!inspection.done.insert(key).second) return std::nullopt;
    auto loaded = load_by_number(document, ref->number);
    if (!loaded) return loaded.error();
    // Keeps the object alive while the recursion works on references into it.
    const pdf::SharedObject object = *loaded;
    inspection.in_progress.insert(key);
    PatternStep result =
        object ? inspect_pattern_value(inspection, document, *object, inside, depth + 1) : std::nullopt;
    // Cleared on the way back, so the same object used twice side by side is not taken for a
    // circle.
    inspection.in_progress.erase(key);
    return result;
  }
  return std::nullopt;
}

// Chooses which entries to follow. For a dictionary that bears content, Resources get the checks
// of their own; its other entries are followed only inside a pattern. Other dictionaries have all
// their entries followed, which is how an annotation's AP leads through its states to the
// appearance streams.
PatternStep inspect_pattern_dictionary(PatternInspection& inspection, const pdf::CosDocument& document,
                                       const CosDictionary& dictionary, bool inside, bool is_stream,
                                       std::uint32_t depth) {
  auto subtype = resolve_key(document, dictionary, "Subtype");
  if (!subtype) return subtype.error();
  auto pattern_type = resolve_key(document, dictionary, "PatternType");
  if (!pattern_type) return pattern_type.error();
  const bool bears_content =
      is_stream || subtype->is_name("Type3") || subtype->is_name("Form") || is_exact_integer(*pattern_type, 1);
  // A shading paints colour only: its functions, coordinates and mesh data
  // can hold neither text nor images, so only the pattern's graphics state
  // is followed.
  const bool shading_pattern = inside && !is_stream && is_exact_integer(*pattern_type, 2);
  for (const pdf::DictEntry& entry : dictionary.entries()) {
    if (shading_pattern && entry.key == "Shading") continue;
    PatternStep r;
    if (bears_content && entry.key == "Resources") {
      r = inspect_pattern_resources(inspection, document, &entry.value, inside, depth + 1);
    } else if (!bears_content || inside) {
      // A form met outside a pattern comes to neither branch for entries other than Resources, so
      // r stays empty and the loop moves on.
      r = inspect_pattern_value(inspection, document, entry.value, inside, depth + 1);
    }
    if (r) return r;
  }
  return std::nullopt;
}

// Goes through the kinds of resources that can lead to a pattern or, inside one, to content:
// fonts, patterns, graphics states, property lists and XObjects. Other keys are passed over. This
// call keeps no record of dictionaries seen, so resources that lead back to themselves are stopped
// by the depth or work limit and come out as OverBudget.
PatternStep inspect_pattern_resources(PatternInspection& inspection, const pdf::CosDocument& document,
                                      const CosObject* resources, bool inside, std::uint32_t depth) {
  if (!take_step(inspection) || depth > pattern_max_depth) return PatternRefusal::OverBudget;
  auto resolved = resolve_for_inspection(document, resources);
  if (!resolved) return resolved.error();
  if (resolved->is_null()) return std::nullopt;
  const CosDictionary* dict = dict_of(*resolved);
  if (dict == nullptr) return PatternRefusal::Unreadable;
  const std::uint32_t below = depth + 1;
  for (const pdf::DictEntry& entry : dict->entries()) {
    PatternStep r;
    if (entry.key == "Font") {
      auto fonts = resolve_for_inspection(document, &entry.value);
      if (!fonts) return fonts.error();
      const CosDictionary* font_dict = dict_of(*fonts);
      // Stricter than the other kinds: a Font entry that resolves to null is refused too, where a
      // null Pattern or ExtGState counts as empty.
      if (font_dict == nullptr) return PatternRefusal::UnreadableFont;
      for (const pdf::DictEntry& font_entry : font_dict->entries()) {
        if (!take_step(inspection)) return PatternRefusal::OverBudget;
        auto font = resolve_for_inspection(document, &font_entry.value);
        if (!font) return font.error();
        const CosDictionary* f = dict_of(*font);
        if (f == nullptr) return PatternRefusal::UnreadableFont;
        auto font_subtype = resolve_key(document, *f, "Subtype");
        if (!font_subtype) return font_subtype.error();
        // The glyphs of a Type3 font are content streams, so its own Resources may name patterns
        // in turn. Fonts of other subtypes need only be readable dictionaries.
        if (font_subtype->is_name("Type3") && f->get("Resources") != nullptr) {
          if (PatternStep s = inspect_pattern_resources(inspection, document, f->get("Resources"), inside, below)) {
            return s;
          }
        }
      }
    } else if (entry.key == "Pattern") {
      // This is where inside turns true, whatever it was before: all that is reached from an entry
      // here is pattern content.
      r = for_each_entry(inspection, document, *dict, "Pattern",
                         [&](const pdf::DictEntry& e, const CosObject& pattern) -> PatternStep {
                           if (pattern.is_null()) return std::nullopt;
                           const CosDictionary* p = dict_of(pattern);
                           if (p == nullptr) return PatternRefusal::Unreadable;
                           auto type = resolve_key(document, *p, "PatternType");
                           if (!type) return type.error();
                           if (type->as_integer() == nullptr) return PatternRefusal::Unreadable;
                           // A stream must be a tiling pattern, type 1, with Resources that
                           // resolve to a dictionary; a plain dictionary must be a shading
                           // pattern, type 2. A stream of type 2 or a dictionary of type 1 is
                           // Unreadable, as is a type written as 1.0.
                           if (pattern.as_stream() != nullptr) {
                             if (*type->as_integer() != 1) return PatternRefusal::Unreadable;
                             auto res = resolve_key(document, *p, "Resources");
                             if (!res) return res.error();
                             if (dict_of(*res) == nullptr) return PatternRefusal::Unreadable;
                           } else if (*type->as_integer() != 2) {
                             return PatternRefusal::Unreadable;
                           }
                           // Passes the entry as written, not the resolved copy, so a reference is
                           // recorded in done and in_progress.
                           return inspect_pattern_value(inspection, document, e.value, true, below);
                         });
    } else if (entry.key == "ExtGState") {
      r = for_each_entry(inspection, document, *dict, "ExtGState",
                         [&](const pdf::DictEntry&, const CosObject& state) -> PatternStep {
                           if (state.is_null()) return std::nullopt;
                           const CosDictionary* s = dict_of(state);
                           if (s == nullptr) return PatternRefusal::Unreadable;
                           auto mask = resolve_key(document, *s, "SMask");
                           if (!mask) return mask.error();
                           // No soft mask, so nothing further is drawn through this state.
                           if (mask->is_null() || mask->is_name("None")) return std::nullopt;
                           const CosDictionary* m = mask->as_dictionary();
                           if (m == nullptr) return PatternRefusal::Unreadable;
                           auto group = resolve_key(document, *m, "G");
                           if (!group) return group.error();
                           const auto* g = group->as_stream();
                           if (g == nullptr) return PatternRefusal::Unreadable;
                           if (PatternStep f = check_form_xobject(document, g->dict)) return f;
                           // get("G") cannot be null here, since an absent G resolves to Null and
                           // was refused above. The mask's form keeps the caller's flag, so
                           // outside a pattern it may hold text.
                           return inspect_pattern_value(inspection, document, *m->get("G"), inside, below);
                         });
    } else if (entry.key == "Properties") {
      // Outside a pattern, words in property lists are not this check's concern.
      if (!inside) continue;
      r = for_each_entry(inspection, document, *dict, "Properties",
                         [&](const pdf::DictEntry&, const CosObject& list) -> PatternStep {
                           if (list.is_null()) return std::nullopt;
                           const CosDictionary* l = dict_of(list);
                           if (l == nullptr) return PatternRefusal::Unreadable;
                           return check_property_list(document, *l);
                         });
    } else if (entry.key == "XObject") {
      // Inside a pattern this first pass settles the kind of every entry before the second
      // descends into any form, so an image listed last is refused before an earlier form is
      // decoded. Each entry then costs a step in both passes.
      if (inside) {
        r = for_each_entry(inspection, document, *dict, "XObject",
                           [&](const pdf::DictEntry&, const CosObject& xobject) -> PatternStep {
                             if (xobject.is_null()) return std::nullopt;
                             const auto* x = xobject.as_stream();
                             if (x == nullptr) return PatternRefusal::Unreadable;
                             auto subtype = resolve_key(document, x->dict, "Subtype");
                             if (!subtype) return subtype.error();
                             if (subtype->is_name("Image")) return PatternRefusal::CarriesContent;
                             return check_form_xobject(document, x->dict);
                           });
        // The second pass assigns r again and would lose this refusal.
        if (r) return r;
      }
      r = for_each_entry(inspection, document, *dict, "XObject",
                         [&](const pdf::DictEntry& e, const CosObject& xobject) -> PatternStep {
                           const auto* x = xobject.as_stream();
                           // Outside a pattern, entries that are not streams and XObjects that are
                           // not forms are passed over instead of refused.
                           if (x == nullptr) return std::nullopt;
                           auto subtype = resolve_key(document, x->dict, "Subtype");
                           if (!subtype) return subtype.error();
                           if (!subtype->is_name("Form")) return std::nullopt;
                           return inspect_pattern_value(inspection, document, e.value, inside, below);
                         });
    }
    if (r) return r;
  }
  return std::nullopt;
}

// Takes page indexes counted from 0 and reports errors counted from 1, stopping at the first
// refusal. Each page is inspected with its annotations' appearances; the page tree's resources are
// looked at first when check_tree is set.
std::expected<void, RedactionError> check_page_patterns(const pdf::CosDocument& document,
                                                        const std::vector<std::uint64_t>& pages,
                                                        bool check_tree) {
  if (pages.empty()) return {};
  // Resources of the tree belong to no single page, so their errors carry the number of the first
  // page asked for. The empty list was answered above, as front() needs an element.
  const std::uint64_t first_number = pages.front() + 1;
  if (check_tree) {
    const PageTreeResources gathered = collect_page_tree_resources(document);
    if (std::holds_alternative<PageTreeUnreadable>(gathered)) {
      return std::unexpected(RedactionError::unsafe_pattern(
          first_number, std::string(pattern_refusal_text(PatternRefusal::Unreadable))));
    }
    if (std::holds_alternative<PageTreeOverBudget>(gathered)) {
      return std::unexpected(RedactionError::unsafe_pattern(
          first_number, std::string(pattern_refusal_text(PatternRefusal::OverBudget))));
    }
    for (const CosObject& value : std::get<std::vector<CosObject>>(gathered)) {
      // Every gathered value starts with a full budget and an empty record, so one large
      // dictionary does not use up the next one's share.
      PatternInspection inspection = new_pattern_inspection();
      if (PatternStep r = inspect_pattern_resources(inspection, document, &value, false, 0)) {
        return std::unexpected(RedactionError::unsafe_pattern(first_number, std::string(pattern_refusal_text(*r))));
      }
    }
  }
  const std::vector<content::PageEntry> list = content::list_pages(document);
  for (const std::uint64_t index : pages) {
    if (index >= list.size()) return std::unexpected(RedactionError::unreadable_content(index + 1));
    const CosDictionary& page = list[index].dictionary;
    // One inspection serves the page and all its annotations: they draw on the same budget, and an
    // object shared between them is gone through once.
    PatternInspection inspection = new_pattern_inspection();
    PatternStep r;
    if (const CosObject* resources = page.get("Resources")) {
      r = inspect_pattern_resources(inspection, document, resources, false, 0);
    }
    if (!r) {
      for (const CosObject& entry : read_page_annots(document, page)) {
        auto annotation = resolve_for_inspection(document, &entry);
        if (!annotation) {
          r = annotation.error();
          break;
        }
        const CosDictionary* a = dict_of(*annotation);
        // An annotation without AP has no appearance to follow; one that cannot be resolved ends
        // the page with a refusal instead.
        if (a == nullptr || a->get("AP") == nullptr) continue;
        r = inspect_pattern_value(inspection, document, *a->get("AP"), false, 0);
        if (r) break;
      }
    }
    if (r) return std::unexpected(RedactionError::unsafe_pattern(index + 1, std::string(pattern_refusal_text(*r))));
  }
  return {};
}

// Answers the candidates that are not in use and do exist in the Pattern dictionary, in their
// first order and without repeats. With candidates P1, P2, P1, P3, P2 in use and a dictionary of
// P1 and P2, the answer is P1. prune_page_patterns relies on each name being present.
std::vector<std::string> unused_page_patterns(const pdf::CosDocument& document, const CosDictionary& resources,
                                              const std::vector<std::string>& candidates,
                                              const std::vector<std::string>& in_use) {
  const CosObject* entry = resources.get("Pattern");
  if (entry == nullptr) return {};
  pdf::SharedObject holder;
  const CosDictionary* patterns = pdf::resolve_to_dictionary(document, entry, holder);
  if (patterns == nullptr) return {};
  std::vector<std::string> unused;
  for (const std::string& name : candidates) {
    if (std::find(in_use.begin(), in_use.end(), name) != in_use.end()) continue;
    if (patterns->get(name) == nullptr) continue;
    if (std::find(unused.begin(), unused.end(), name) == unused.end()) unused.push_back(name);
  }
  return unused;
}

// Drops the operators that select one of the named patterns and writes the rest anew. No value
// means the content needs no change or could not be read in full.
std::optional<pdf::ByteBuffer> without_pattern_selections(std::span<const std::uint8_t> content,
                                                          const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  content::ParsedContent parsed = content::parse_content(content, {content.size()});
  // Rewriting from an incomplete reading would drop or alter the bytes the parser did not
  // understand.
  if (parsed.skipped != 0 || parsed.uncertain_inline_images != 0 || parsed.truncated) return std::nullopt;
  const auto selects_one = [&](const content::ContentOperation& op) {
    if ((op.op != "scn" && op.op != "SCN") || op.operands.empty()) return false;
    // The pattern's name is the last operand; colour components may stand before it, as in 0.2 0.4
    // 0.6 /P1 scn.
    const auto* name = op.operands.back().as_name();
    return name != nullptr && std::find(names.begin(), names.end(), name->bytes) != names.end();
  };
  const auto before = parsed.operations.size();
  std::erase_if(parsed.operations, selects_one);
  if (parsed.operations.size() == before) return std::nullopt;
  return content::write_content(parsed.operations);
}

// Changes only the resources passed in and leaves the document as it is. The ids let go are
// appended to removed_ids, so a caller may gather them over several pages, and the number of names
// removed is returned.
std::uint64_t prune_page_patterns(const pdf::CosDocument& document, CosDictionary& resources,
                                  const std::vector<std::string>& candidates,
                                  const std::vector<std::string>& in_use, std::vector<CosObjectId>& removed_ids) {
  const std::vector<std::string> unused = unused_page_patterns(document, resources, candidates, in_use);
  if (unused.empty()) return 0;
  pdf::SharedObject holder;
  // Cannot be null: an unused name was found only because this same entry resolved to a
  // dictionary.
  const CosDictionary* patterns = pdf::resolve_to_dictionary(document, resources.get("Pattern"), holder);
  // Worked on as a copy because the dictionary may be an object other pages use too; the result is
  // stored directly in these resources.
  CosDictionary copy = *patterns;
  std::uint64_t count = 0;
  for (const std::string& name : unused) {
    const CosObject* value = copy.get(name);
    if (const auto* ref = value->as_reference()) {
      removed_ids.push_back(*ref);
      std::size_t recorded = 1;
      pdf::SharedObject loaded = pdf::get_object(document, ref->number, ref->generation);
      // An entry may point to an object that is itself a reference, and every id on the way is
      // recorded. If P1 points to 12 and object 12 holds a reference to 15, both 12 and 15 are
      // added. The limit also ends a circle.
      while (loaded && loaded->as_reference() != nullptr && recorded < max_pattern_chain) {
        const CosObjectId next = *loaded->as_reference();
        removed_ids.push_back(next);
        ++recorded;
        loaded = pdf::get_object(document, next.number, next.generation);
      }
    }
    // Comes last for this name, because value and ref point into the copy.
    pdf::dict_remove(copy, name);
    ++count;
  }
  if (count == 0) return 0;
  // An empty Pattern dictionary is removed altogether.
  if (copy.empty()) {
    pdf::dict_remove(resources, "Pattern");
  } else {
    pdf::dict_set(resources, "Pattern", CosObject::dictionary(std::move(copy)));
  }
  return count;
}

// Tells whether an annotation on a page outside marked uses one of the given appearance objects.
// marked holds indexes counted from 0, as in the page list.
bool unmarked_pages_share_appearances(const pdf::CosDocument& document, const std::vector<std::uint64_t>& marked,
                                      const AnnotationIdSet& appearance_ids) {
  const std::vector<content::PageEntry> list = content::list_pages(document);
  for (std::uint64_t index = 0; index < list.size(); ++index) {
    if (std::find(marked.begin(), marked.end(), index) != marked.end()) continue;
    for (const CosObject& entry : read_page_annots(document, list[index].dictionary)) {
      pdf::SharedObject holder;
      const CosDictionary* annotation = pdf::resolve_to_dictionary(document, &entry, holder);
      if (annotation == nullptr) continue;
      const auto ids = appearance_object_ids(document, *annotation);
      // Ids that cannot be determined count as shared, so doubt gives the answer true.
      if (!ids) return true;
      for (const CosObjectId& id : *ids) {
        if (appearance_ids.contains(id)) return true;
      }
    }
  }
  return false;
}

// A removed name does not free its object if something else still points to it. Each removed id
// that is still reachable is therefore inspected as a pattern, and content found there is an error
// under page_number, which is reported as given.
std::expected<void, RedactionError> check_removed_patterns(const pdf::CosDocument& document,
                                                           const std::vector<CosObjectId>& removed,
                                                           std::uint64_t page_number) {
  if (removed.empty()) return {};
  auto reachable = pdf::reachable_object_set(document);
  if (!reachable) return std::unexpected(RedactionError::from_pdf(std::move(reachable.error())));
  // Shared by all the removed patterns, so they draw on one budget together.
  PatternInspection inspection = new_pattern_inspection();
  std::unordered_set<std::uint32_t> inspected;
  for (const CosObjectId& id : removed) {
    // Both sets go by object number alone, so ids that differ only in generation are inspected
    // once.
    if (!reachable->contains(id.number) || !inspected.insert(id.number).second) continue;
    if (PatternStep r =
            inspect_pattern_value(inspection, document, CosObject::reference(id.number, id.generation), true, 0)) {
      return std::unexpected(RedactionError::unsafe_pattern(page_number, std::string(pattern_refusal_text(*r))));
    }
  }
  return {};
}

}  // namespace varnosta::redact
