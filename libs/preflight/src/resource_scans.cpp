/*
 * Walks PDF objects and page content and gathers facts for a preflight report: values beyond size
 * limits, ids of content streams, spot colorants defined inconsistently or not at all, and notable
 * graphics state settings. Findings pile up in a scan or flags object that the caller passes in,
 * so one object has to serve all calls whose results belong together. The limit and colour space
 * walks do not descend through references, so indirect objects must be handed in one by one; the
 * graphics state walk puts the references it meets on scan.queue instead. Separation checks rest
 * on objects_equivalent, which does look through references, under a shared allowance of
 * comparisons.
 */
#include "preflight/resource_scans.hpp"

#include "content/content_operation.hpp"
#include "content/pages.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/value_helpers.hpp"
#include "walk_helpers.hpp"

#include <cmath>
#include <limits>

namespace varnosta::preflight {
namespace {

using detail::resolved;

// A DeviceN space may use these names without describing them in its Colorants dictionary.
constexpr std::string_view process_colorants[] = {"Cyan", "Magenta", "Yellow", "Black"};
// For these colorants a halftone component is reported when it has a TransferFunction; for other
// names, Default aside, it is reported when it has none.
constexpr std::string_view primary_colorants[] = {"Gray", "Red",     "Green",  "Blue",
                                                  "Cyan", "Magenta", "Yellow", "Black"};
// Keys of a type 5 halftone that describe the halftone itself. Its other keys are taken as
// colorant names, so a key dropped from this list would be examined as a component.
constexpr std::string_view halftone_own_keys[] = {"Type", "HalftoneType", "HalftoneName", "TransferFunction"};
// These tell how the bytes are stored, not what they mean. Equivalence leaves them out of the
// dictionary comparison so that the same data packed with different filters can still match.
constexpr std::string_view stream_keys_ignored[] = {"Length", "Filter", "DecodeParms"};
constexpr std::string_view resource_keys[] = {"Resources", "DR"};

// Each limit is the deepest level still examined, as the checks use a strict greater-than. Past it
// the walks just stop, while the equivalence test answers false.
constexpr std::uint64_t type3_depth_limit = 8;
constexpr std::uint64_t colour_space_depth_limit = 128;
constexpr std::uint64_t equivalence_depth_limit = 32;
constexpr std::uint64_t graphics_state_depth_limit = 128;

// Declared ahead because the dictionary walk and the value walk call each other. The depth handed
// back and forth is what ends the recursion.
void collect_type3_charprocs(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                             std::uint64_t depth, pdf::CosObjectIdSet& visited,
                             std::set<pdf::CosObjectId>& result);

// Descends only into values written inline. A reference is left alone, because
// collect_content_stream_ids starts a walk at each object in its list, and following references
// here would repeat that work and could run in circles.
void collect_type3_charprocs_in_value(const pdf::CosDocument& document, const pdf::CosObject& value,
                                      std::uint64_t depth, pdf::CosObjectIdSet& visited,
                                      std::set<pdf::CosObjectId>& result) {
  if (depth > type3_depth_limit) return;
  if (const pdf::CosDictionary* d = value.as_dictionary()) {
    collect_type3_charprocs(document, *d, depth, visited, result);
  } else if (const pdf::CosArray* a = value.as_array()) {
    for (const pdf::CosObject& e : *a) collect_type3_charprocs_in_value(document, e, depth + 1, visited, result);
  }
}

// Adds the glyph procedures of a Type 3 font to the result, then searches the nested values
// whether or not this dictionary was a font, since a font can sit inline inside a resource
// dictionary.
void collect_type3_charprocs(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                             std::uint64_t depth, pdf::CosObjectIdSet& visited,
                             std::set<pdf::CosObjectId>& result) {
  const auto subtype = pdf::dict_get_name(dict, "Subtype");
  const pdf::CosObject* procs = dict.get("CharProcs");
  if (subtype && *subtype == "Type3" && procs != nullptr) {
    const pdf::CosObjectId* id = procs->as_reference();
    if (id == nullptr || !pdf::object_id_set_insert(visited, *id)) {
      pdf::SharedObject holder;
      if (const pdf::CosDictionary* d = resolved(document, *procs, holder).dictionary_or_stream_dict()) {
        for (const pdf::DictEntry& e : d->entries()) {
          // PDF streams are indirect objects, so a glyph procedure is known by its reference. A
          // direct value here has no id to record and is passed over.
          if (const pdf::CosObjectId* r = e.value.as_reference()) result.insert(*r);
        }
      }
    }
  }
  for (const pdf::DictEntry& e : dict.entries()) {
    collect_type3_charprocs_in_value(document, e.value, depth + 1, visited, result);
  }
}

// Elements that do not resolve to a name are dropped, so positions in the result need not match
// the array. The bytes are copied, which lets the result outlive the holders.
std::vector<std::string> collect_name_bytes(const pdf::CosDocument& document, const pdf::CosArray& elements) {
  std::vector<std::string> out;
  for (const pdf::CosObject& e : elements) {
    pdf::SharedObject h;
    if (const pdf::CosName* n = resolved(document, e, h).as_name()) out.push_back(n->bytes);
  }
  return out;
}

// A pair is stored in the order it was compared, so both orders have to be looked up.
bool pair_known_equivalent(const EquivalenceContext& c, pdf::CosObjectId a, pdf::CosObjectId b) {
  return c.proven_pairs.contains({a, b}) || c.proven_pairs.contains({b, a});
}

// A missing key and a direct null count as the same, so a stream without DecodeParms matches one
// that has null there. A value on one side only gives false without using up a comparison.
bool key_values_equivalent(EquivalenceContext& c, const pdf::CosDictionary& a, const pdf::CosDictionary& b,
                           std::string_view key, std::uint64_t depth) {
  const pdf::CosObject* va = a.get(key);
  const pdf::CosObject* vb = b.get(key);
  const bool absent_a = va == nullptr || va->is_null();
  const bool absent_b = vb == nullptr || vb->is_null();
  if (absent_a && absent_b) return true;
  if (absent_a || absent_b) return false;
  return objects_equivalent(c, *va, *vb, depth);
}

bool compared_key(std::string_view key, bool stream) {
  return !stream || !pdf::bytes_in_list(key, stream_keys_ignored);
}

// Compares entries by key, whatever their order, and treats an entry that resolves to null as
// missing. So {X 1, Y null} equals {X 1}: both count one entry, and Y is skipped in the loop.
bool dict_values_equivalent(EquivalenceContext& c, const pdf::CosDictionary& a, const pdf::CosDictionary& b,
                            bool stream, std::uint64_t depth) {
  const auto counted = [&](const pdf::CosDictionary& d) {
    std::size_t n = 0;
    for (const pdf::DictEntry& e : d.entries()) {
      if (!compared_key(e.key, stream)) continue;
      pdf::SharedObject h;
      if (!resolved(c.document, e.value, h).is_null()) ++n;
    }
    return n;
  };
  // Equal counts are what make the one-way loop below enough. Without this test {X 1} would match
  // {X 1, Z 2}, because the loop looks only at the keys of the first dictionary.
  if (counted(a) != counted(b)) return false;
  for (const pdf::DictEntry& e : a.entries()) {
    if (!compared_key(e.key, stream)) continue;
    pdf::SharedObject h;
    if (resolved(c.document, e.value, h).is_null()) continue;
    const pdf::CosObject* other = b.get(e.key);
    if (other == nullptr) return false;
    pdf::SharedObject h2;
    if (resolved(c.document, *other, h2).is_null()) return false;
    // The unresolved values are passed on, so that objects_equivalent can still see their ids and
    // use or extend the proven pairs.
    if (!objects_equivalent(c, e.value, *other, depth + 1)) return false;
  }
  return true;
}

// True only when both numbers are exactly the same. For i = 9007199254740993 and r =
// 9007199254740992.0, converting i to double would round it onto r, but converting r to an integer
// gives ...992, so the result is false.
bool integer_equals_real(std::int64_t i, double r) {
  if (!std::isfinite(r) || std::trunc(r) != r) return false;
  // The bounds are -2^63, which fits in the integer type, and 2^63, which does not. The cast below
  // is undefined outside them, so this test has to come first.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  return static_cast<std::int64_t>(r) == i && static_cast<double>(i) == r;
}

// Works on values that objects_equivalent has already resolved, and hands nested elements back to
// it, so each of them passes the id shortcut, the allowance and the depth limit again.
bool equivalent_resolved(EquivalenceContext& c, const pdf::CosObject& a, const pdf::CosObject& b,
                         std::uint64_t depth) {
  // Mixed numbers are settled before the kinds are compared; otherwise 1 and 1.0 would be told
  // apart by their kind alone.
  if (const auto* i = a.as_integer()) {
    if (const auto* r = b.as_real()) return integer_equals_real(*i, *r);
  }
  if (const auto* r = a.as_real()) {
    if (const auto* i = b.as_integer()) return integer_equals_real(*i, *r);
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case pdf::CosKind::Null: return true;
    case pdf::CosKind::Boolean: return *a.as_boolean() == *b.as_boolean();
    case pdf::CosKind::Integer: return *a.as_integer() == *b.as_integer();
    case pdf::CosKind::Real: return *a.as_real() == *b.as_real();
    case pdf::CosKind::Name: return a.as_name()->bytes == b.as_name()->bytes;
    case pdf::CosKind::String: return *a.as_string() == *b.as_string();
    case pdf::CosKind::Array: {
      const pdf::CosArray& x = *a.as_array();
      const pdf::CosArray& y = *b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t k = 0; k < x.size(); ++k) {
        if (!objects_equivalent(c, x[k], y[k], depth + 1)) return false;
      }
      return true;
    }
    case pdf::CosKind::Dictionary:
      return dict_values_equivalent(c, *a.as_dictionary(), *b.as_dictionary(), false, depth);
    case pdf::CosKind::Stream: {
      const pdf::CosStream& x = *a.as_stream();
      const pdf::CosStream& y = *b.as_stream();
      // When the stored bytes and the way to decode them agree, the decoded data must agree too,
      // so the costly decoding is skipped.
      const bool raw_equal = pdf::stream_data_eq(x.data, y.data) &&
                             key_values_equivalent(c, x.dict, y.dict, "Filter", depth + 1) &&
                             key_values_equivalent(c, x.dict, y.dict, "DecodeParms", depth + 1);
      if (!raw_equal) {
        // The cap is the largest possible value, which leaves the budget in the context as the
        // bound on this work.
        auto dx = pdf::decode_stream_capped(c.budget, c.document, x, std::numeric_limits<std::uint64_t>::max());
        auto dy = pdf::decode_stream_capped(c.budget, c.document, y, std::numeric_limits<std::uint64_t>::max());
        // Only two successful decodings with different data prove a difference. If either one
        // fails, the decision falls to the dictionaries.
        if (dx && dy && dx->data != dy->data) return false;
      }
      return dict_values_equivalent(c, x.dict, y.dict, true, depth);
    }
    case pdf::CosKind::Reference: return false;
  }
  return false;
}

// The first definition met for a colorant name becomes the yardstick, and later ones are compared
// with it, not with each other. With tints T1, T2, T1 for one name, only the second differs, which
// is enough to list the name. The array is laid out as family, name, alternate space, tint
// transform, so fewer than four elements cannot be checked.
void check_separation_space(ColourSpaceScan& scan, const pdf::CosArray& elements) {
  if (elements.size() < 4) return;
  pdf::SharedObject h;
  const pdf::CosName* name = resolved(scan.document, elements[1], h).as_name();
  if (name == nullptr) return;
  auto found = scan.separation_definitions.find(name->bytes);
  if (found == scan.separation_definitions.end()) {
    // Clones are stored because the scan keeps them for later calls, beyond the walk over the
    // current object.
    scan.separation_definitions.emplace(
        name->bytes, SeparationDefinition{pdf::clone_object(elements[2]), pdf::clone_object(elements[3])});
    return;
  }
  const bool same = objects_equivalent(scan.equivalence, found->second.alternate, elements[2], 0) &&
                    objects_equivalent(scan.equivalence, found->second.tint_transform, elements[3], 0);
  if (!same) scan.inconsistent_separations.insert(detail::name_text(name->bytes));
}

// A usable entry is itself a Separation array for the very same colorant, with an alternate space
// and a tint transform that are not null. An entry under Orange that names Green does not count.
bool valid_colorant_entry(const pdf::CosDocument& document, const pdf::CosObject& value,
                          const std::string& colorant) {
  pdf::SharedObject h;
  const pdf::CosArray* a = resolved(document, value, h).as_array();
  if (a == nullptr || a->size() <= 3) return false;
  // One holder per element, because the resolved values are still in use together in the final
  // test.
  pdf::SharedObject h0;
  pdf::SharedObject h1;
  pdf::SharedObject h2;
  pdf::SharedObject h3;
  const pdf::CosName* kind = resolved(document, (*a)[0], h0).as_name();
  const pdf::CosName* name = resolved(document, (*a)[1], h1).as_name();
  return kind != nullptr && kind->bytes == "Separation" && name != nullptr && name->bytes == colorant &&
         !resolved(document, (*a)[2], h2).is_null() && !resolved(document, (*a)[3], h3).is_null();
}

// Reports the names in a DeviceN space that nothing explains. With names [Cyan Orange] and no
// attributes, Cyan passes as a process colorant and Orange is listed as missing.
void check_devicen_space(ColourSpaceScan& scan, const pdf::CosArray& elements) {
  const pdf::CosDocument& document = scan.document;
  if (elements.size() < 2) return;
  pdf::SharedObject names_holder;
  const pdf::CosArray* names = resolved(document, elements[1], names_holder).as_array();
  if (names == nullptr) return;
  const pdf::CosDictionary* colorants = nullptr;
  std::vector<std::string> process;
  // These holders live outside the blocks below because colorants points into what they hold and
  // is read again in the loop over the names.
  pdf::SharedObject attr_holder;
  pdf::SharedObject colorants_holder;
  // The attributes are the optional fifth element. Without them colorants stays null and process
  // stays empty, so only None and the four process names are exempt.
  if (elements.size() >= 5) {
    if (const pdf::CosDictionary* attributes = resolved(document, elements[4], attr_holder).dictionary_or_stream_dict()) {
      colorants = detail::resolved_dict(document, *attributes, "Colorants", colorants_holder);
      const auto subtype = detail::resolved_name(document, *attributes, "Subtype");
      // Process components are honoured only for NChannel. In a plain DeviceN space a name listed
      // there still needs its own Colorants entry.
      if (subtype && *subtype == "NChannel") {
        pdf::SharedObject ph;
        if (const pdf::CosDictionary* p = detail::resolved_dict(document, *attributes, "Process", ph)) {
          pdf::SharedObject ch;
          const pdf::CosObject* components = detail::resolved_entry(document, *p, "Components", ch);
          if (components != nullptr && components->as_array() != nullptr) {
            process = collect_name_bytes(document, *components->as_array());
          }
        }
      }
    }
  }
  for (const pdf::CosObject& e : *names) {
    pdf::SharedObject h;
    const pdf::CosName* n = resolved(document, e, h).as_name();
    if (n == nullptr) continue;
    const std::string& name = n->bytes;
    if (name == "None" || pdf::bytes_in_list(name, process_colorants)) continue;
    bool in_process = false;
    for (const std::string& p : process) in_process = in_process || p == name;
    if (in_process) continue;
    if (colorants != nullptr) {
      const pdf::CosObject* entry = colorants->get(name);
      if (entry != nullptr && valid_colorant_entry(document, *entry, name)) continue;
    }
    scan.missing_colorants.insert(detail::name_text(name));
  }
}

// The value of the key resolved; nothing when missing or Null.
const pdf::CosObject* dict_get_resolved(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                        std::string_view key, pdf::SharedObject& holder) {
  const pdf::CosObject* value = detail::resolved_entry(document, dict, key, holder);
  if (value == nullptr || value->is_null()) return nullptr;
  return value;
}

// Handles both a halftone set directly in a graphics state, where colorant is null, and a
// component of a type 5 halftone, where it is the component's key. The type and name checks apply
// to both; the rule for TransferFunction depends on which one it is.
void check_halftone(GraphicsStateScan& scan, const pdf::CosDictionary& halftone,
                    const std::string* colorant) {
  pdf::SharedObject th;
  const pdf::CosObject* type = dict_get_resolved(scan.document, halftone, "HalftoneType", th);
  const std::int64_t* t = type == nullptr ? nullptr : type->as_integer();
  if (t != nullptr) {
    // A type that is present but not 1 or 5 is recorded by its number, while an absent or
    // non-integer type raises the flag below.
    if (*t != 1 && *t != 5) scan.halftone_types.insert(*t);
  } else {
    scan.halftone_type_missing = true;
  }
  pdf::SharedObject nh;
  if (dict_get_resolved(scan.document, halftone, "HalftoneName", nh) != nullptr) scan.has_halftone_name = true;
  pdf::SharedObject fh;
  const bool has_transfer = dict_get_resolved(scan.document, halftone, "TransferFunction", fh) != nullptr;
  if (colorant != nullptr) {
    // For the Default component a TransferFunction is neither demanded nor reported.
    if (*colorant == "Default") return;
    if (pdf::bytes_in_list(*colorant, primary_colorants)) {
      if (has_transfer) scan.misplaced_transfer_function = true;
    } else if (!has_transfer) {
      scan.colorants_without_transfer.insert(detail::name_text(*colorant));
    }
    // Components return here, before the loop over entries, so the recursion goes one level deep
    // and a type 5 halftone nested in another is not opened.
    return;
  }
  if (has_transfer) scan.misplaced_transfer_function = true;
  if (t == nullptr || *t != 5) return;
  for (const pdf::DictEntry& e : halftone.entries()) {
    if (pdf::bytes_in_list(e.key, halftone_own_keys)) continue;
    pdf::SharedObject h;
    const pdf::CosObject* component = dict_get_resolved(scan.document, halftone, e.key, h);
    if (component == nullptr) continue;
    if (const pdf::CosDictionary* d = component->dictionary_or_stream_dict()) {
      check_halftone(scan, *d, &e.key);
    } else {
      // A component that is not a dictionary has neither a type nor a transfer function, so it is
      // recorded as lacking both, the latter only for colorants that need one.
      scan.halftone_type_missing = true;
      if (e.key != "Default" && !pdf::bytes_in_list(e.key, primary_colorants)) {
        scan.colorants_without_transfer.insert(detail::name_text(e.key));
      }
    }
  }
}

// Null entries count as absent throughout. The flags in the scan are only ever raised, so one
// state with a setting marks the whole scan and a later state cannot undo it.
void check_graphics_state(GraphicsStateScan& scan, const pdf::CosDictionary& gs) {
  const pdf::CosDocument& document = scan.document;
  pdf::SharedObject h1;
  if (dict_get_resolved(document, gs, "TR", h1) != nullptr) scan.has_tr = true;
  pdf::SharedObject h2;
  // The name Default is let through here, whereas for TR above any value other than null raises
  // the flag.
  if (const pdf::CosObject* tr2 = dict_get_resolved(document, gs, "TR2", h2); tr2 != nullptr && !tr2->is_name("Default")) {
    scan.has_tr2 = true;
  }
  pdf::SharedObject h3;
  if (dict_get_resolved(document, gs, "HTP", h3) != nullptr) scan.has_htp = true;
  pdf::SharedObject h4;
  if (const pdf::CosObject* ht = dict_get_resolved(document, gs, "HT", h4)) {
    // Only a dictionary or stream can be examined as a halftone; a name is passed over without a
    // finding.
    if (const pdf::CosDictionary* d = ht->dictionary_or_stream_dict()) check_halftone(scan, *d, nullptr);
  }
  pdf::SharedObject h5;
  if (const pdf::CosObject* ri = dict_get_resolved(document, gs, "RI", h5)) {
    if (const pdf::CosName* n = ri->as_name()) {
      if (!detail::standard_rendering_intent(n->bytes)) {
        scan.rendering_intents.insert(detail::name_text(n->bytes));
      }
    } else {
      scan.rendering_intent_not_name = true;
    }
  }
}

// A value not yet examined, resolved; nullptr when it was seen already.
const pdf::CosObject* unseen_resolved(GraphicsStateScan& scan, const pdf::CosObject& value,
                                      pdf::SharedObject& holder) {
  if (const pdf::CosObjectId* id = value.as_reference()) {
    // Marks the object as seen on first sight, so resources shared by many pages are examined
    // once. Only the object number is kept, not the generation. Direct values have no number and
    // are examined each time they are reached.
    if (!scan.seen_resources.insert(id->number).second) return nullptr;
  }
  return &resolved(scan.document, value, holder);
}

}  // namespace

// Records values outside fixed limits for integers, reals, strings and names. A flag once set
// stays set, and when all are set nothing more can be learned, hence the early exits here and in
// the loops. References are not followed; they fall into the default case.
void scan_object_limits(ContentLimitFlags& flags, const pdf::CosObject& object, std::uint64_t depth) {
  if (flags.all() || depth >= limit_scan_depth + 1) return;
  switch (object.kind()) {
    case pdf::CosKind::Integer: {
      const std::int64_t v = *object.as_integer();
      // The integer must fit in 32 signed bits: 2147483647 passes and 2147483648 does not.
      if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        flags.integer_out_of_range = true;
      }
      return;
    }
    case pdf::CosKind::Real: {
      const double v = *object.as_real();
      const double m = std::abs(v);
      // Values too large and values too close to zero both count, so 1e39 and 1e-40 are out of
      // range. Zero itself is exempt, as it would otherwise fail the lower bound.
      if (!std::isfinite(v) || m > 3.403e38 || (v != 0.0 && m < 1.175e-38)) flags.real_out_of_range = true;
      return;
    }
    case pdf::CosKind::String:
      // Lengths are in bytes: 32767 is the longest string accepted, and 127 the longest name.
      if (object.as_string()->bytes.size() >= 32768) flags.string_too_long = true;
      return;
    case pdf::CosKind::Name:
      if (object.as_name()->bytes.size() > 127) flags.name_too_long = true;
      return;
    case pdf::CosKind::Array:
      for (const pdf::CosObject& e : *object.as_array()) {
        scan_object_limits(flags, e, depth + 1);
        if (flags.all()) return;
      }
      return;
    case pdf::CosKind::Dictionary:
      scan_dictionary_limits(flags, *object.as_dictionary(), depth);
      return;
    case pdf::CosKind::Stream:
      scan_dictionary_limits(flags, object.as_stream()->dict, depth);
      return;
    default:
      return;
  }
}

// Keys are names too, so they obey the same length limit as name values. Going down one level per
// nested dictionary keeps the mutual recursion with scan_object_limits bounded.
void scan_dictionary_limits(ContentLimitFlags& flags, const pdf::CosDictionary& dictionary,
                            std::uint64_t depth) {
  for (const pdf::DictEntry& e : dictionary.entries()) {
    if (flags.all()) return;
    if (e.key.size() > 127) flags.name_too_long = true;
    scan_object_limits(flags, e.value, depth + 1);
  }
}

// Applies the limits to operands in page content, which are not objects of the document and so
// would be missed by a walk over those. It ends when no operation can be read or when all flags
// are set.
void scan_content_limits(ContentLimitFlags& flags, std::span<const std::uint8_t> content) {
  content::ContentLexer lexer = content::new_content_lexer(content, {});
  while (!flags.all()) {
    auto op = content::read_content_operation(lexer);
    if (!op) return;
    for (const pdf::CosObject& operand : op->operands) scan_object_limits(flags, operand, 0);
    // An inline image carries its settings in a dictionary of its own, apart from the operands.
    if (op->inline_image) scan_dictionary_limits(flags, op->inline_image->entries, 0);
  }
}

// A Subtype that is a name decides alone. Otherwise a BBox suggests a form, but shadings may have
// one as well, so ShadingType rules them out.
bool is_form_like_stream(const pdf::CosDictionary& dictionary) {
  const pdf::CosObject* subtype = dictionary.get("Subtype");
  if (subtype != nullptr && subtype->as_name() != nullptr) return subtype->as_name()->bytes == "Form";
  return dictionary.get("BBox") != nullptr && dictionary.get("ShadingType") == nullptr;
}

// Gathers ids from two sources: the Contents of pages and the glyph procedures of Type 3 fonts.
// Being a set, the result holds a stream shared by several pages once.
std::set<pdf::CosObjectId> collect_content_stream_ids(const pdf::CosDocument& document,
                                                      const ObjectList& objects) {
  std::set<pdf::CosObjectId> result;
  for (const content::PageEntry& page : content::list_pages(document)) {
    const pdf::CosObject* contents = page.dictionary.get("Contents");
    if (contents == nullptr) continue;
    const pdf::CosArray* array = contents->as_array();
    pdf::SharedObject holder;
    if (const pdf::CosObjectId* id = contents->as_reference()) {
      holder = pdf::get_object(document, id->number, id->generation);
      array = holder->as_array();
      // The reference may lead to a stream or to an array of streams. If 5 0 R is the array [6 0 R
      // 7 0 R], then 6 and 7 are added and 5 is not, since it is no stream itself.
      if (array == nullptr) result.insert(*id);
    }
    if (array == nullptr) continue;
    for (const pdf::CosObject& e : *array) {
      if (const pdf::CosObjectId* id = e.as_reference()) result.insert(*id);
    }
  }
  pdf::CosObjectIdSet visited;
  for (const auto& [id, object] : objects) {
    if (const pdf::CosDictionary* d = object->dictionary_or_stream_dict()) {
      collect_type3_charprocs(document, *d, 0, visited, result);
    }
  }
  return result;
}

// Compares two values through their references. The same id on both sides, or a pair already
// proven, is settled first and costs nothing from the allowance.
bool objects_equivalent(EquivalenceContext& context, const pdf::CosObject& a, const pdf::CosObject& b,
                        std::uint64_t depth) {
  const pdf::CosObjectId* ra = a.as_reference();
  const pdf::CosObjectId* rb = b.as_reference();
  if (ra != nullptr && rb != nullptr) {
    if (*ra == *rb || pair_known_equivalent(context, *ra, *rb)) return true;
  }
  // When the allowance runs out the answer is true, so a difference is not claimed that was never
  // found. It is shared by all comparisons made with this context.
  if (context.comparisons_left == 0) return true;
  --context.comparisons_left;
  // Pairs are recorded only after a comparison succeeds, so objects that refer back to themselves
  // along different ids are stopped by this limit, with the answer false.
  if (depth > equivalence_depth_limit) return false;
  pdf::SharedObject ha;
  pdf::SharedObject hb;
  const bool same = equivalent_resolved(context, resolved(context.document, a, ha),
                                        resolved(context.document, b, hb), depth);
  if (same && ra != nullptr && rb != nullptr) context.proven_pairs.emplace(*ra, *rb);
  return same;
}

// Looks at each array, at any level, whose first element is a colour space family name. The
// elements are searched as well, so a Separation space used as the base of an Indexed one is found
// if it is written inline.
void scan_colour_spaces(ColourSpaceScan& scan, const pdf::CosObject& object, std::uint64_t depth) {
  if (depth > colour_space_depth_limit) return;
  if (const pdf::CosDictionary* d = object.dictionary_or_stream_dict()) {
    for (const pdf::DictEntry& e : d->entries()) scan_colour_spaces(scan, e.value, depth + 1);
    return;
  }
  const pdf::CosArray* array = object.as_array();
  if (array == nullptr) return;
  if (!array->empty()) {
    pdf::SharedObject h;
    if (const pdf::CosName* first = resolved(scan.document, array->front(), h).as_name()) {
      if (first->bytes == "Separation") {
        check_separation_space(scan, *array);
      } else if (first->bytes == "DeviceN") {
        check_devicen_space(scan, *array);
      }
    }
  }
  for (const pdf::CosObject& e : *array) scan_colour_spaces(scan, e, depth + 1);
}

// Finds graphics states by the places where they can be used, not by their own contents.
// References are queued, not followed, so whoever starts the walk must also work through
// scan.queue to reach the rest.
void scan_graphics_states(GraphicsStateScan& scan, const pdf::CosObject& object, std::uint64_t depth) {
  if (depth > graphics_state_depth_limit) return;
  if (const pdf::CosArray* array = object.as_array()) {
    for (const pdf::CosObject& e : *array) scan_graphics_states(scan, e, depth + 1);
    return;
  }
  if (const pdf::CosObjectId* id = object.as_reference()) {
    // The insert succeeds once per object number, so an object is queued only once and cycles
    // between objects come to an end. This set is separate from seen_resources: a resource
    // examined below can still be queued for the general walk.
    if (scan.visited_numbers.insert(id->number).second) scan.queue.push_back(*id);
    return;
  }
  const pdf::CosDictionary* dict = object.dictionary_or_stream_dict();
  if (dict == nullptr) return;
  // The path from resources to ExtGState to a single state is followed through references at once,
  // because only here is it known that the objects at its end are graphics states.
  for (std::string_view key : resource_keys) {
    const pdf::CosObject* value = dict->get(key);
    if (value == nullptr) continue;
    pdf::SharedObject rh;
    const pdf::CosObject* resources = unseen_resolved(scan, *value, rh);
    const pdf::CosDictionary* rd = resources == nullptr ? nullptr : resources->dictionary_or_stream_dict();
    if (rd == nullptr) continue;
    const pdf::CosObject* ext = rd->get("ExtGState");
    if (ext == nullptr) continue;
    pdf::SharedObject eh;
    const pdf::CosObject* states = unseen_resolved(scan, *ext, eh);
    const pdf::CosDictionary* sd = states == nullptr ? nullptr : states->dictionary_or_stream_dict();
    if (sd == nullptr) continue;
    for (const pdf::DictEntry& e : sd->entries()) {
      pdf::SharedObject gh;
      const pdf::CosObject* gs = unseen_resolved(scan, e.value, gh);
      if (gs == nullptr) continue;
      if (const pdf::CosDictionary* gd = gs->dictionary_or_stream_dict()) check_graphics_state(scan, *gd);
    }
  }
  if (dict->get("PatternType") != nullptr) {
    // In a pattern, ExtGState is one graphics state, whereas in resources it is a dictionary of
    // named ones, so it is checked directly.
    if (const pdf::CosObject* ext = dict->get("ExtGState")) {
      pdf::SharedObject h;
      const pdf::CosObject* gs = unseen_resolved(scan, *ext, h);
      if (gs != nullptr) {
        if (const pdf::CosDictionary* gd = gs->dictionary_or_stream_dict()) check_graphics_state(scan, *gd);
      }
    }
  }
  for (const pdf::DictEntry& e : dict->entries()) {
    // PieceInfo holds private data of applications, so nothing below it is searched.
    if (e.key == "PieceInfo") continue;
    scan_graphics_states(scan, e.value, depth + 1);
  }
}

}  // namespace varnosta::preflight
