// Ungrouping artwork: a Form XObject's Do replaced by the form's own
// operations, its resources merged into the page's under new names, with
// every form refused whose look would change once it stands in the page.
#include "content/operands.hpp"
#include "edit/images.hpp"
#include "edit/object_edits.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <map>
#include <set>

namespace varnosta::edit {

namespace {

using content::ContentOperation;

// Reasons are written as clauses that read on from the shared lead, so a new one should start in
// lower case and carry no lead of its own.
EditError refuse(std::string_view reason) {
  return EditError::with_message(std::string(ungroup_refusal_lead) + std::string(reason));
}

// Tested on the form's and the page's entries before a category is merged, and on the page's again
// afterwards. With 4000 page entries and 200 renamed form entries both inputs pass, but the merged
// 4200 are refused.
constexpr std::size_t category_limit = 4096;
// The counters are compared with this before they are raised, so it is also the highest number a
// generated name can carry.
constexpr std::uint64_t counter_last = 4294967294ULL;
constexpr std::size_t pattern_limit = 256;
// Comes to 67108864 bytes, counted over the stream data of the pattern copies as it is held,
// without decoding it. Patterns that are plain dictionaries add nothing to the sum.
constexpr std::uint64_t pattern_bytes_limit = 64ULL << 20;
// Bounds how many q operators of the form may stand open at once, not how many it has in total.
// Each one left open at the end costs a closing Q in the output.
constexpr std::size_t state_limit = 4096;

// Returns a copy because the holder that keeps the resolved object alive ends with this function.
// A missing value or one that isn't a dictionary gives an empty dictionary, so callers can look
// names up without a null check, but can't tell missing from unreadable. Where that difference
// matters, the code resolves the value itself.
pdf::CosDictionary owned_dictionary(const pdf::CosDocument& document, const pdf::CosObject* value) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, value, holder);
  return dict != nullptr ? pdf::clone_dict_entries(*dict) : pdf::CosDictionary{};
}

// Passes null through, so the result of a dictionary lookup can be handed in unchecked.
pdf::SharedObject resolved(const pdf::CosDocument& document, const pdf::CosObject* value) {
  return value != nullptr ? pdf::resolve_object(document, *value) : nullptr;
}

// Gives no value both for a missing entry and for one that isn't a number. Callers choose the
// fallback: apply_state reads it as 1, while opaque_fill reads it as 0 and so turns the fill down.
std::optional<double> number_of(const pdf::CosDocument& document, const pdf::CosObject* value) {
  const pdf::SharedObject v = resolved(document, value);
  return v ? content::operand_number(*v) : std::nullopt;
}

// Judges an array by its first entry alone: [/Multiply /Normal] blends, [/Normal /Multiply]
// doesn't. An empty array counts as blending, a value that resolves to nothing as not blending.
// Compatible is an old name for Normal.
bool blends(const pdf::CosDocument& document, const pdf::CosObject& bm) {
  const pdf::SharedObject v = pdf::resolve_object(document, bm);
  if (!v) return false;
  const pdf::CosObject* first = v.get();
  if (const auto* array = v->as_array()) {
    if (array->empty()) return true;
    first = &array->front();
  }
  return !(first->is_name("Normal") || first->is_name("Compatible"));
}

// The state flags of the page at the Do: translucent fill, translucent
// stroke, soft mask, blend mode.
using StateFlags = std::array<bool, 4>;

// Changes just the flags whose keys the dictionary has, as a gs operator leaves all other
// parameters alone. A state with only /ca 0.5 sets the fill flag and keeps an earlier soft mask in
// force. Any SMask other than the name None counts as a mask, even one that doesn't resolve.
void apply_state(const pdf::CosDocument& document, const pdf::CosDictionary& gs, StateFlags& flags) {
  if (const auto ca = gs.get("ca")) flags[0] = number_of(document, ca).value_or(1) < 1;
  if (const auto ca = gs.get("CA")) flags[1] = number_of(document, ca).value_or(1) < 1;
  if (const auto mask = gs.get("SMask")) {
    const pdf::SharedObject v = pdf::resolve_object(document, *mask);
    flags[2] = !(v && v->is_name("None"));
  }
  if (const auto bm = gs.get("BM")) flags[3] = blends(document, *bm);
}

// The pointer leads into the operation's own operand list, so it holds only until those operands
// are changed.
const pdf::CosObject* first_name(const ContentOperation& op) {
  return !op.operands.empty() && op.operands.front().as_name() != nullptr ? &op.operands.front() : nullptr;
}

// W and W* belong here because they only mark the path for clipping; the path stays open until a
// painting operator, n included, ends it.
bool is_path_op(std::string_view op) {
  return op == "re" || op == "W" || op == "W*" || op == "m" || op == "l" || op == "c" || op == "v" || op == "y" ||
         op == "h";
}
bool is_paint_op(std::string_view op) {
  return op == "B" || op == "F" || op == "S" || op == "b" || op == "f" || op == "n" || op == "s" || op == "B*" ||
         op == "b*" || op == "f*";
}

// Gives nothing when decoding fails and also when the parser skipped anything, since a skipped
// part could hide an operator that the checks look for. The budget is shared by all nested
// streams, so many small forms draw on the same allowance as one large one.
std::optional<std::vector<ContentOperation>> parse_stream(const pdf::CosDocument& document, const pdf::CosStream& stream,
                                                          pdf::DecodeBudget& budget) {
  auto bytes = pdf::decode_stream_budgeted(budget, document, stream);
  if (!bytes) return std::nullopt;
  auto parsed = content::parse_content(*bytes, {bytes->size()});
  if (parsed.skipped != 0) return std::nullopt;
  return std::move(parsed.operations);
}

// The check of content inside a transparency group: no blend mode, and
// everything readable, through nested forms and patterns.
struct BlendCheck {
  const pdf::CosDocument& document;
  pdf::DecodeBudget& budget;
  // References already visited, kept for the whole check. A form met again is passed without a
  // second reading, which also ends circular references. That loses no failure, because a first
  // visit that fails ends the whole check at once.
  std::set<pdf::CosObjectId> seen;
  // Counts distinct references and every visit to a direct object, as the latter have no id to
  // remember. The 1025th makes the check fail.
  std::size_t objects = 0;
  // Set as soon as a transparency group is met below the form. It is complete only if the check
  // ran to its end, so read it only after clean returned true.
  bool nested_group = false;

  // Walks one content stream and, through nested, the forms and patterns it uses; the two call
  // each other with the depth raised by one. The ungrouped form is depth 0, so content down to
  // depth 8 is read and anything deeper fails. False means either that something blends or that
  // something couldn't be checked; the caller can't tell which.
  bool clean(std::span<const ContentOperation> ops, const pdf::CosDictionary& resources, int depth) {
    if (depth > 8) return false;
    const pdf::CosDictionary states = owned_dictionary(document, resources.get("ExtGState"));
    const pdf::CosDictionary xobjects = owned_dictionary(document, resources.get("XObject"));
    const pdf::CosDictionary patterns = owned_dictionary(document, resources.get("Pattern"));
    for (const ContentOperation& op : ops) {
      const pdf::CosObject* name = first_name(op);
      if (op.op == "gs" && name != nullptr) {
        pdf::SharedObject holder;
        const pdf::CosDictionary* gs = pdf::resolve_to_dictionary(document, states.get(name->as_name()->bytes), holder);
        if (gs != nullptr && gs->get("BM") != nullptr && blends(document, *gs->get("BM"))) return false;
      } else if (op.op == "Do" && name != nullptr) {
        if (!nested(xobjects.get(name->as_name()->bytes), depth)) return false;
      } else if ((op.op == "scn" || op.op == "SCN") && !op.operands.empty() && op.operands.back().as_name() != nullptr) {
        if (!nested(patterns.get(op.operands.back().as_name()->bytes), depth)) return false;
      }
    }
    return true;
  }

  // True for whatever holds no content stream to check: a missing entry, an image, a shading
  // pattern. Only forms and tiling patterns are parsed, and there an unreadable stream gives
  // false.
  bool nested(const pdf::CosObject* entry, int depth) {
    if (entry == nullptr) return true;
    if (const auto* id = entry->as_reference()) {
      if (!seen.insert(*id).second) return true;
    }
    if (++objects > 1024) return false;
    const pdf::SharedObject object = pdf::resolve_object(document, *entry);
    if (!object || object->as_stream() == nullptr) return true;
    const pdf::CosDictionary& dict = object->as_stream()->dict;
    const auto subtype = pdf::dict_get_name(dict, "Subtype");
    const bool form = subtype && *subtype == "Form";
    const bool tiling = pdf::dict_get_integer(dict, "PatternType").value_or(0) == 1;
    if (!form && !tiling) return true;
    pdf::SharedObject holder;
    const pdf::CosDictionary* group = pdf::resolve_to_dictionary(document, dict.get("Group"), holder);
    if (group != nullptr && pdf::dict_get_name(*group, "S") == "Transparency") nested_group = true;
    auto ops = parse_stream(document, *object->as_stream(), budget);
    if (!ops) return false;
    return clean(*ops, owned_dictionary(document, dict.get("Resources")), depth + 1);
  }
};

// A single opaque fill covering the whole box.
bool opaque_fill(const pdf::CosDocument& document, std::span<const ContentOperation> ops,
                 const pdf::CosDictionary& resources, const content::Rect& bbox) {
  // Operators that may come before the rectangle. None of them paints, clips or selects a colour
  // by resource name, so the fill that follows has a plain device colour and reaches its full
  // extent. Anything else, such as W, scn, BT or Do, ends the test with false. The point of the
  // test is that an opaque fill over the whole box hides the page beneath, so later blending meets
  // the same backdrop with or without the group.
  static const std::set<std::string_view> allowed = {"d",  "g",  "G",  "i",  "j",  "J",   "k",   "K",  "M",  "w", "q",
                                                     "Q",  "cm", "rg", "RG", "ri", "DP",  "MP",  "BDC", "BMC", "EMC"};
  const pdf::CosDictionary states = owned_dictionary(document, resources.get("ExtGState"));
  content::Matrix matrix;
  std::vector<content::Matrix> saved;
  std::optional<std::array<double, 4>> rect;
  // Scales the tolerance with the box, but never below a side of 1. A box of 200 by 100 gives side
  // 200, so each edge of the fill may fall short by 0.2 units.
  const double side = std::max({1.0, bbox.x1 - bbox.x0, bbox.y1 - bbox.y0});
  // Looks at no more than the first 64 operations; a covering fill that comes later isn't found
  // and the result is false.
  for (std::size_t i = 0; i < ops.size() && i < 64; ++i) {
    const ContentOperation& op = ops[i];
    if (op.op == "re" && !rect) {
      rect = content::last_operands_as_rect(op.operands);
      if (!rect) return false;
      continue;
    }
    if (op.op == "f" || op.op == "F" || op.op == "f*") {
      // With rotation or skew the transformed rectangle is only a bounding box of the filled shape
      // and would claim corners that stay bare. Quarter turns are turned down too, since they also
      // have b and c away from zero.
      if (!rect || std::fabs(matrix.b) > 1e-9 || std::fabs(matrix.c) > 1e-9) return false;
      // A width or height may be negative, so the corners are sorted first: x 100 with width -100
      // becomes 0 to 100. For a box of 200 by 100, "2 0 0 1 0 0 cm" and "0 0 100 100 re" give 0 to
      // 200 by 0 to 100, which covers it.
      const content::Rect r = content::transform_rect(
          matrix, {std::min((*rect)[0], (*rect)[0] + (*rect)[2]), std::min((*rect)[1], (*rect)[1] + (*rect)[3]),
                   std::max((*rect)[0], (*rect)[0] + (*rect)[2]), std::max((*rect)[1], (*rect)[1] + (*rect)[3])});
      const double tolerance = 0.001 * side;
      return r.x0 <= bbox.x0 + tolerance && r.y0 <= bbox.y0 + tolerance && r.x1 >= bbox.x1 - tolerance &&
             r.y1 >= bbox.y1 - tolerance;
    }
    // Once the rectangle is set, the very next operation has to be the fill. A second re, a clip
    // or a stroke would make the painted area something other than this rectangle.
    if (rect) return false;
    if (op.op == "gs") {
      const pdf::CosObject* name = first_name(op);
      pdf::SharedObject holder;
      const pdf::CosDictionary* gs =
          name != nullptr ? pdf::resolve_to_dictionary(document, states.get(name->as_name()->bytes), holder) : nullptr;
      if (gs == nullptr) return false;
      // Only the fill alpha matters, as only a fill is accepted. Any state with a lower alpha ends
      // the test, even if a later one would set it back to 1.
      if (gs->get("ca") && number_of(document, gs->get("ca")).value_or(0) < 1) return false;
      if (const auto* mask = gs->get("SMask")) {
        const pdf::SharedObject v = pdf::resolve_object(document, *mask);
        if (!(v && v->is_name("None"))) return false;
      }
      if (gs->get("BM") && blends(document, *gs->get("BM"))) return false;
      continue;
    }
    if (!allowed.contains(op.op)) return false;
    if (op.op == "q") saved.push_back(matrix);
    if (op.op == "Q" && !saved.empty()) {
      matrix = saved.back();
      saved.pop_back();
    }
    if (op.op == "cm") {
      // The new matrix is applied before the current one, as cm prescribes: a scale by 2 inside an
      // earlier shift by 10 takes x 5 to 20.
      if (const auto m = content::matrix_from_operands(op.operands)) matrix = content::concat_matrix(*m, matrix);
    }
  }
  return false;
}

constexpr std::array<std::string_view, 7> categories = {"Font",    "XObject", "ExtGState", "ColorSpace",
                                                        "Pattern", "Shading", "Properties"};

// Resource names by category.
using ResourceNames = std::map<std::string, std::set<std::string>, std::less<>>;

// Names that a colour space operator or an inline image takes as built in rather than looking them
// up, including the short forms inline images use. Counting them as resources would report names
// that no dictionary needs to have.
bool device_space(const pdf::CosObject& n) {
  return n.is_name("DeviceGray") || n.is_name("DeviceRGB") || n.is_name("DeviceCMYK") || n.is_name("Pattern") ||
         n.is_name("G") || n.is_name("RGB") || n.is_name("CMYK") || n.is_name("I") || n.is_name("Indexed");
}

// The resource names that content looks up, by category.
ResourceNames used_names(std::span<const ContentOperation> ops) {
  ResourceNames names;
  // Operands that aren't names are passed over. So scn with plain numbers adds no pattern, and BDC
  // with a property list written in place adds no Properties entry.
  const auto add = [&](std::string_view category, const pdf::CosObject& operand) {
    if (const auto* name = operand.as_name()) names[std::string(category)].insert(name->bytes);
  };
  for (const ContentOperation& op : ops) {
    const std::string_view o = op.op;
    if (op.operands.empty()) continue;
    if (o == "Tf") add("Font", op.operands.front());
    else if (o == "Do") add("XObject", op.operands.front());
    else if (o == "gs") add("ExtGState", op.operands.front());
    else if (o == "sh") add("Shading", op.operands.front());
    else if ((o == "cs" || o == "CS") && !device_space(op.operands.front())) add("ColorSpace", op.operands.front());
    else if (o == "scn" || o == "SCN") add("Pattern", op.operands.back());
    else if ((o == "BDC" || o == "DP") && op.operands.size() >= 2) add("Properties", op.operands[1]);
    if (op.inline_image) {
      for (const char* key : {"ColorSpace", "CS"}) {
        const pdf::CosObject* cs = op.inline_image->entries.get(key);
        if (cs != nullptr && cs->as_name() != nullptr && !device_space(*cs)) add("ColorSpace", *cs);
      }
    }
  }
  return names;
}

// Looks in this one dictionary and doesn't follow the chain. Null provides nothing, which is how a
// form without resources comes to leave all its names to its surroundings.
bool provides(const pdf::CosDocument& document, const pdf::CosDictionary* resources, std::string_view category,
              std::string_view name) {
  if (resources == nullptr) return false;
  const pdf::CosDictionary entries = owned_dictionary(document, resources->get(category));
  return entries.get(name) != nullptr;
}

// The names that the forms and tiling patterns drawn by some content leave
// to that content's resources: names their own resources lack (all of them
// for one without resources), through nested objects. A viewer looks those
// up in the resources of the content that draws them, then in those of what
// draws that content, up to the page's; so the entries must keep their
// names when that content's resources move. A name the content's own
// resources lack is looked up the same way. False when a nested object
// can't be read or the nesting is too deep to follow.
struct InheritedNames {
  // Resource dictionaries in lookup order: the content's own first (null
  // for content without resources), the page's last.
  using Chain = std::vector<const pdf::CosDictionary*>;

  const pdf::CosDocument& document;
  pdf::DecodeBudget& budget;
  // Objects on the current path only: each is taken out again when its visit ends. The same form
  // drawn from two places is therefore walked twice, as it should be, because the chain, and with
  // it what a name finds, can differ between them.
  std::set<pdf::CosObjectId> open;
  // Bounds those repeated walks, which the set above doesn't stop; more than 1024 visits make the
  // walk fail.
  std::size_t objects = 0;

  // The entry the chain gives a name: the first dictionary that has it.
  std::optional<pdf::CosObject> lookup(const Chain& chain, std::string_view category, std::string_view name) const {
    // The order of the chain decides: a nearer dictionary hides a same-named entry further out,
    // and null links are stepped over.
    for (const pdf::CosDictionary* resources : chain) {
      if (resources == nullptr) continue;
      const pdf::CosDictionary entries = owned_dictionary(document, resources->get(category));
      if (const pdf::CosObject* entry = entries.get(name)) return pdf::clone_object(*entry);
    }
    return std::nullopt;
  }

  // Adds to `out` what the objects drawn by these operations leave over, not the names the
  // operations use themselves; leaves adds those for each nested object. A name found nowhere in
  // the chain is skipped, as it has no object to follow.
  bool nested(std::span<const ContentOperation> ops, const Chain& chain, int depth, ResourceNames& out) {
    if (depth > 8) return false;
    const ResourceNames uses = used_names(ops);
    for (const char* category : {"XObject", "Pattern"}) {
      const auto names = uses.find(category);
      if (names == uses.end()) continue;
      for (const std::string& name : names->second) {
        const std::optional<pdf::CosObject> entry = lookup(chain, category, name);
        if (!entry) continue;
        ResourceNames left;
        if (!leaves(*entry, chain, depth + 1, left)) return false;
        for (auto& [cat, set] : left) {
          for (const std::string& n : set) out[cat].insert(n);
        }
      }
    }
    return true;
  }

  // What one object drawn within `chain` leaves to it.
  bool leaves(const pdf::CosObject& entry, const Chain& chain, int depth, ResourceNames& out) {
    if (depth > 8 || ++objects > 1024) return false;
    const pdf::CosObjectId* id = entry.as_reference();
    // The object draws itself through some circle. Its outer visit is still under way and collects
    // its names, so nothing is lost by stopping here.
    if (id != nullptr && open.contains(*id)) return true;
    const pdf::SharedObject object = pdf::resolve_object(document, entry);
    if (!object || object->as_stream() == nullptr) return true;
    const pdf::CosDictionary& dict = object->as_stream()->dict;
    const bool form = pdf::dict_get_name(dict, "Subtype") == "Form";
    const bool tiling = pdf::dict_get_integer(dict, "PatternType").value_or(0) == 1;
    if (!form && !tiling) return true;
    auto ops = parse_stream(document, *object->as_stream(), budget);
    if (!ops) return false;
    pdf::SharedObject holder;
    // Stays null when the form has no resources or they don't resolve to a dictionary. The holder
    // has to live to the end of the method, because `own` is read again in the last loop.
    const pdf::CosDictionary* own = dict.get("Resources") != nullptr
                                        ? pdf::resolve_to_dictionary(document, dict.get("Resources"), holder)
                                        : nullptr;
    Chain inner_chain = {own};
    inner_chain.insert(inner_chain.end(), chain.begin(), chain.end());
    if (id != nullptr) open.insert(*id);
    ResourceNames inner;
    const bool read = nested(*ops, inner_chain, depth, inner);
    // The object's own names join those left by deeper objects, and both then pass the same
    // filter. If a nested form without resources uses /F1 in Tf, Font F1 is left to the drawing
    // content; if its own resources have F1, nothing is left.
    for (const auto& [category, names] : used_names(*ops)) {
      for (const std::string& name : names) inner[category].insert(name);
    }
    // Taken out before the failure is reported, so the set is back as it was on either path.
    if (id != nullptr) open.erase(*id);
    if (!read) return false;
    for (const auto& [category, names] : inner) {
      for (const std::string& name : names) {
        if (!provides(document, own, category, name)) out[category].insert(name);
      }
    }
    return true;
  }
};

}  // namespace

// Works in numbered steps whose order matters: first the refusals that depend on the page and the
// form, then the merge that fixes the new names, then the rewriting of the operations with those
// names. The document and the page's resources are only read. All changes go into the result, so a
// refusal at any step leaves nothing half done.
std::expected<UngroupResult, EditError> ungroup_artwork(const pdf::CosDocument& document,
                                                        const pdf::CosDictionary& page_resources,
                                                        std::span<const ContentOperation> operations,
                                                        std::uint64_t do_index, const pdf::CosObject* group_colour_space,
                                                        const content::Matrix& placement, pdf::DecodeBudget& budget) {
  // 1. The Do.
  if (do_index >= operations.size() || operations[do_index].op != "Do") return std::unexpected(refuse("it is missing"));
  const ContentOperation& draw = operations[do_index];
  if (draw.operands.size() != 1) return std::unexpected(refuse("it is drawn with an operand too many"));
  if (draw.operands.front().as_name() == nullptr) return std::unexpected(refuse("it is missing"));
  const std::string form_name = draw.operands.front().as_name()->bytes;

  // 2, 3. The page's state at the Do.
  const pdf::CosDictionary page_states = owned_dictionary(document, page_resources.get("ExtGState"));
  bool in_text = false, path = false;
  StateFlags flags{};
  std::vector<StateFlags> saved;
  // Replays the page up to, but not including, the Do. Only the four flags are saved by q and
  // restored by Q; an open path or text object isn't part of the graphics state. A Q with nothing
  // saved is passed over.
  for (std::uint64_t i = 0; i < do_index; ++i) {
    const ContentOperation& op = operations[i];
    if (op.op == "BT") in_text = true;
    else if (op.op == "ET") in_text = false;
    else if (is_path_op(op.op)) path = true;
    else if (is_paint_op(op.op)) path = false;
    else if (op.op == "q") saved.push_back(flags);
    else if (op.op == "Q") {
      if (!saved.empty()) {
        flags = saved.back();
        saved.pop_back();
      }
    } else if (op.op == "gs" && first_name(op) != nullptr) {
      pdf::SharedObject holder;
      const pdf::CosDictionary* gs =
          pdf::resolve_to_dictionary(document, page_states.get(first_name(op)->as_name()->bytes), holder);
      if (gs != nullptr) apply_state(document, *gs, flags);
    }
  }
  // The replacement brings its own q, path and clip operators, which can't stand within a text
  // object and would become part of a path the page has begun.
  if (in_text || path) return std::unexpected(refuse("it is drawn inside an unfinished path or text object"));

  // 4-6. The form.
  const pdf::CosDictionary page_xobjects = owned_dictionary(document, page_resources.get("XObject"));
  const pdf::CosObject* entry = page_xobjects.get(form_name);
  if (entry == nullptr) return std::unexpected(refuse("it is missing"));
  const pdf::SharedObject form_object = pdf::resolve_object(document, *entry);
  if (!form_object || form_object->as_stream() == nullptr ||
      pdf::dict_get_name(form_object->as_stream()->dict, "Subtype") != "Form") {
    return std::unexpected(refuse("it is not a Form XObject"));
  }
  const pdf::CosStream& form = *form_object->as_stream();
  const pdf::CosDictionary& dict = form.dict;
  const pdf::SharedObject bbox_value = resolved(document, dict.get("BBox"));
  const auto bbox_numbers = bbox_value && bbox_value->as_array() && bbox_value->as_array()->size() == 4
                                ? content::last_operands_as_rect(*bbox_value->as_array())
                                : std::nullopt;
  if (!bbox_numbers) return std::unexpected(refuse("its bounding box is missing or unreadable"));
  // The box may name any two opposite corners, so [200 100 0 0] becomes 0 0 200 100. The four
  // numbers are corners here, whereas opaque_fill reads the same helper's result as x, y, width
  // and height.
  const content::Rect bbox{std::min((*bbox_numbers)[0], (*bbox_numbers)[2]), std::min((*bbox_numbers)[1], (*bbox_numbers)[3]),
                           std::max((*bbox_numbers)[0], (*bbox_numbers)[2]), std::max((*bbox_numbers)[1], (*bbox_numbers)[3])};
  std::optional<content::Matrix> form_matrix;
  if (dict.get("Matrix") != nullptr) {
    const pdf::SharedObject m = resolved(document, dict.get("Matrix"));
    if (m && m->as_array()) form_matrix = content::matrix_from_operands(*m->as_array());
    // A missing matrix means identity and is fine. An unreadable one is refused, because taking it
    // for identity could move the artwork.
    if (!form_matrix) return std::unexpected(refuse("its matrix is unreadable"));
  }
  pdf::CosDictionary form_resources;
  // A form without resources goes on with an empty dictionary. Nothing is then merged or renamed,
  // and its names are looked up in the page's resources as they stand.
  if (dict.get("Resources") != nullptr) {
    pdf::SharedObject holder;
    const pdf::CosDictionary* r = pdf::resolve_to_dictionary(document, dict.get("Resources"), holder);
    if (r == nullptr) return std::unexpected(refuse("its resources can't be read"));
    form_resources = pdf::clone_dict_entries(*r);
  }

  // 7. Tagged content.
  constexpr std::string_view tagged_reason = "it is tagged content (Tags panel); edit its text in a copy without tags";
  UngroupResult result;
  // StructParent ties the form as a whole to the structure tree, and that tie has no equivalent
  // once the form is gone. StructParents ties the marked content inside it, which can move to the
  // page under the conditions below.
  if (dict.get("StructParent") != nullptr) return std::unexpected(refuse(tagged_reason));
  if (dict.get("StructParents") != nullptr) {
    const auto value = pdf::dict_get_integer(dict, "StructParents");
    // Accepts only a non-negative integer that stands directly in the dictionary; one given by
    // reference is refused.
    if (!value || *value < 0 || dict.get("StructParents")->as_integer() == nullptr) {
      return std::unexpected(refuse(tagged_reason));
    }
    const pdf::CosDictionary properties = owned_dictionary(document, page_resources.get("Properties"));
    std::size_t draws = 0;
    for (const ContentOperation& op : operations) {
      if (op.op == "Do" && !op.operands.empty() && op.operands.front().is_name(form_name)) ++draws;
      if (op.op != "BDC" || op.operands.size() < 2) continue;
      const pdf::CosObject& props = op.operands[1];
      pdf::SharedObject holder;
      const pdf::CosDictionary* d = props.as_dictionary();
      if (d == nullptr && props.as_name() != nullptr) {
        d = pdf::resolve_to_dictionary(document, properties.get(props.as_name()->bytes), holder);
      }
      // Marked-content numbers are unique within one content stream. If the page has some of its
      // own, those of the form could clash with them after the move.
      if (d != nullptr && d->get("MCID") != nullptr) return std::unexpected(refuse(tagged_reason));
    }
    // The form's content must end up in one place only. A second Do of the same name on the page
    // would still need the form while its tagged content also stood in the page.
    if (draws != 1) return std::unexpected(refuse(tagged_reason));
    result.tagged = *value;
  }

  // 8. Transparency groups.
  bool transparency = false;
  if (dict.get("Group") != nullptr) {
    pdf::SharedObject holder;
    const pdf::CosDictionary* group = pdf::resolve_to_dictionary(document, dict.get("Group"), holder);
    if (group == nullptr) return std::unexpected(refuse("its group dictionary can't be read"));
    const pdf::SharedObject s = resolved(document, group->get("S"));
    transparency = s && s->is_name("Transparency");
    if (transparency) {
      const pdf::SharedObject knockout = resolved(document, group->get("K"));
      if (knockout && knockout->as_boolean() && *knockout->as_boolean()) {
        return std::unexpected(refuse("it is a knockout transparency group"));
      }
      // A group is composited once as a whole, its parts one by one. At alpha 0.5, two overlapping
      // black shapes in a group cover the page by half throughout; drawn separately, their overlap
      // covers it by 0.75.
      if (flags[0] || flags[1] || flags[2] || flags[3]) {
        return std::unexpected(refuse("it is a transparency group drawn translucent, blended or under a soft mask"));
      }
      if (group->get("CS") != nullptr) {
        const pdf::SharedObject cs = resolved(document, group->get("CS"));
        // The group's space has to equal the one passed in for the page; without one, only
        // DeviceRGB is accepted. A group that names no space takes that of its surroundings and
        // needs no test.
        const bool same = group_colour_space != nullptr ? cs && pdf::object_eq(*cs, *group_colour_space)
                                                        : cs && cs->is_name("DeviceRGB");
        if (!same) return std::unexpected(refuse("it is a transparency group that blends in a colour space of its own"));
      }
    }
  }

  // 9. The content.
  auto bytes = pdf::decode_stream_budgeted(budget, document, form);
  if (!bytes) return std::unexpected(refuse(fmt::format("its content can't be read ({})", bytes.error().text())));
  auto parsed = content::parse_content(*bytes, {bytes->size()});
  if (parsed.skipped != 0) return std::unexpected(refuse("its content has parts that can't be read"));
  std::vector<ContentOperation>& ops = parsed.operations;

  // 10. What blends inside.
  BlendCheck check{document, budget, {}, 0, false};
  // Runs for every form, since the result also feeds the transparency note. Only a transparency
  // group can be refused for it: without a group, the content already blends straight with the
  // page.
  const bool checked_clean = check.clean(ops, form_resources, 0);
  bool reduced = false;
  if (transparency && !checked_clean) {
    reduced = opaque_fill(document, ops, form_resources, bbox);
    if (!reduced) {
      return std::unexpected(
          refuse("it is a transparency group with blend modes inside, or content inside that can't be checked"));
    }
  }
  // The second flag depends on a finished check, because one that stopped early may have missed a
  // nested group.
  result.transparency_note = {!checked_clean, checked_clean && check.nested_group,
                               checked_clean && transparency && !reduced};

  // 11. Device colour spaces.
  const pdf::CosDictionary form_spaces = owned_dictionary(document, form_resources.get("ColorSpace"));
  const pdf::CosDictionary page_spaces = owned_dictionary(document, page_resources.get("ColorSpace"));
  // Compares what the entries resolve to, so two separate objects with equal content match. A
  // missing entry on either side counts as unequal, and the two loops below rely on that.
  const auto equal_resolved = [&](const pdf::CosObject* a, const pdf::CosObject* b) {
    const pdf::SharedObject ra = resolved(document, a), rb = resolved(document, b);
    return ra && rb && pdf::object_eq(*ra, *rb);
  };
  constexpr std::array<std::string_view, 3> defaults = {"DefaultGray", "DefaultRGB", "DefaultCMYK"};
  for (std::string_view name : defaults) {
    if (form_spaces.get(name) != nullptr && !equal_resolved(form_spaces.get(name), page_spaces.get(name))) {
      return std::unexpected(refuse(fmt::format("it remaps its device colours with a /{} the page doesn't share", name)));
    }
  }
  // The loop above starts from the form's entries and can't see a default that only the page has.
  // This one covers that direction, where the form's device colours would be remapped after the
  // move.
  for (std::string_view name : defaults) {
    if (page_spaces.get(name) != nullptr && !equal_resolved(page_spaces.get(name), form_spaces.get(name))) {
      return std::unexpected(
          refuse(fmt::format("the page's /{} would remap its device colours, which it draws as they are", name)));
    }
  }

  // The entries of the form's resources that the objects it draws look up
  // by name: they join the page under the same name, or the form stays.
  ResourceNames inherited;
  // The chain starts with the form's resources and ends with the page's, the order in which names
  // are looked up while the form is still a form.
  InheritedNames walk{document, budget, {}, 0};
  const bool inheritance_read = walk.nested(ops, {&form_resources, &page_resources}, 0, inherited);
  const auto keeps_name = [&](std::string_view category, std::string_view name) {
    const auto it = inherited.find(category);
    return it != inherited.end() && it->second.contains(std::string(name));
  };

  // 12. Merging the resources.
  result.resources = pdf::clone_dict_entries(page_resources);
  // Category, then old name, then new name. Step 14 rewrites the operands from it, so each renamed
  // entry has to be recorded here.
  std::map<std::string, std::map<std::string, std::string>> renames;
  // Runs on through all categories: if Font F1 becomes VNUg1, a ColorSpace CS0 renamed next
  // becomes VNUg2 at the earliest.
  std::uint64_t counter = 0;
  bool renamed = false;
  for (std::string_view category : categories) {
    if (form_resources.get(category) == nullptr) continue;
    const pdf::CosDictionary form_entries = owned_dictionary(document, form_resources.get(category));
    pdf::CosDictionary page_entries = owned_dictionary(document, result.resources.get(category));
    if (form_entries.size() > category_limit || page_entries.size() > category_limit) {
      return std::unexpected(refuse("too many resources"));
    }
    for (const auto& e : form_entries.entries()) {
      const pdf::CosObject* existing = page_entries.get(e.key);
      // Compared as written, without resolving: an entry equal to the page's under the same name
      // is shared, so neither a copy nor a rename is needed.
      if (existing != nullptr && pdf::object_eq(*existing, e.value)) continue;
      if (category == "ColorSpace" &&
          (e.key == "DefaultGray" || e.key == "DefaultRGB" || e.key == "DefaultCMYK")) {
        // Step 11 has already shown that the page has equal defaults. They also work by their
        // fixed names, so a renamed one would have no effect.
        continue;
      }
      if ((result.tagged || keeps_name(category, e.key)) && existing == nullptr) {
        pdf::dict_set(page_entries, e.key, pdf::clone_object(e.value));
        continue;
      }
      // The page uses this name for something else and the nested content isn't rewritten, so
      // neither a rename nor the old name would lead it to the right entry.
      if (keeps_name(category, e.key)) {
        return std::unexpected(refuse(fmt::format(
            "it draws a nested form or pattern that uses its {} /{}, a name the page gives to another", category,
            e.key)));
      }
      std::string name;
      do {
        if (counter >= counter_last) return std::unexpected(refuse("too many resources"));
        ++counter;
        name = fmt::format("VNUg{}", counter);
      } while (page_entries.get(name) != nullptr || form_entries.get(name) != nullptr);
      pdf::dict_set(page_entries, name, pdf::clone_object(e.value));
      renames[std::string(category)][e.key] = name;
      renamed = true;
    }
    if (page_entries.size() > category_limit) return std::unexpected(refuse("too many resources"));
    // Stored as a dictionary of the page's own. If the category was a reference before, the object
    // it pointed to stays unchanged for others that use it.
    pdf::dict_set(result.resources, std::string(category), pdf::CosObject::dictionary(std::move(page_entries)));
  }

  // 13. Nested objects that would look up the old names.
  if (renamed && !inheritance_read) {
    return std::unexpected(refuse("it draws a nested form or pattern whose content can't be read"));
  }
  if (renamed) {
    // Forms and tiling patterns keep the names they look up (above); a
    // Type 3 font without resources of its own is refused.
    const pdf::CosDictionary fonts = owned_dictionary(document, form_resources.get("Font"));
    constexpr std::string_view nested_reason = "it draws a nested form, Type 3 font or pattern that uses its resources";
    for (const ContentOperation& op : ops) {
      if (op.op != "Tf" || !first_name(op)) continue;
      const pdf::CosObject* target = fonts.get(first_name(op)->as_name()->bytes);
      if (target == nullptr) continue;
      const pdf::SharedObject object = pdf::resolve_object(document, *target);
      const pdf::CosDictionary* d = object ? object->dictionary_or_stream_dict() : nullptr;
      if (d == nullptr || d->get("Resources") != nullptr) continue;
      if (pdf::dict_get_name(*d, "Subtype") == "Type3") return std::unexpected(refuse(nested_reason));
    }
  }

  // 14. The form's operations with the new names.
  const auto rename = [&](std::string_view category, pdf::CosObject& operand) {
    const auto cat = renames.find(std::string(category));
    if (cat == renames.end() || operand.as_name() == nullptr) return;
    const auto it = cat->second.find(operand.as_name()->bytes);
    // Names without a record stay as they are: they are shared with the page, were merged
    // unchanged, or are missing from the form's resources.
    if (it != cat->second.end()) operand = pdf::new_name_object(it->second);
  };
  constexpr std::string_view unreadable = "its content selects a resource with operands that can't be read";
  // Tracks nesting over the form's content, which has to balance in itself now that it runs on
  // into the page's. Text objects and marked content must be closed by the form, while states left
  // open are only counted and closed in step 17.
  std::size_t open_states = 0, open_marked = 0;
  bool text_open = false;
  for (ContentOperation& op : ops) {
    const std::string_view o = op.op;
    if (o == "BT") {
      if (text_open) return std::unexpected(refuse("its content begins a text object inside another"));
      text_open = true;
    } else if (o == "ET") {
      if (!text_open) return std::unexpected(refuse("its content ends a text object it didn't begin"));
      text_open = false;
    } else if (o == "BMC" || o == "BDC") {
      ++open_marked;
    } else if (o == "EMC") {
      if (open_marked == 0) return std::unexpected(refuse("its content ends marked content it didn't begin"));
      --open_marked;
    } else if (o == "q") {
      if (open_states >= state_limit) return std::unexpected(refuse("its graphics states are nested too deeply"));
      ++open_states;
    } else if (o == "Q") {
      // One Q too many would undo the q put around the content and, with it, the matrix and the
      // clip to the box, for everything that follows.
      if (open_states == 0) return std::unexpected(refuse("its content restores more graphics states than it saves"));
      --open_states;
    }
    const auto first = [&](std::string_view category) -> std::expected<void, EditError> {
      if (op.operands.empty() || op.operands.front().as_name() == nullptr) return std::unexpected(refuse(unreadable));
      rename(category, op.operands.front());
      return {};
    };
    std::expected<void, EditError> done;
    if (o == "Tf") done = first("Font");
    else if (o == "Do") done = first("XObject");
    else if (o == "gs") done = first("ExtGState");
    else if (o == "cs" || o == "CS") done = first("ColorSpace");
    else if (o == "sh") done = first("Shading");
    else if ((o == "scn" || o == "SCN") && !op.operands.empty()) rename("Pattern", op.operands.back());
    else if (o == "BDC" || o == "DP") {
      if (op.operands.size() < 2) done = std::unexpected(refuse(unreadable));
      else rename("Properties", op.operands[1]);
    }
    if (!done) return std::unexpected(done.error());
    if (op.inline_image) {
      for (const char* key : {"ColorSpace", "CS"}) {
        if (pdf::CosObject* cs = op.inline_image->entries.get_mut(key)) rename("ColorSpace", *cs);
      }
    }
  }
  if (open_marked != 0 || text_open) {
    return std::unexpected(refuse("its content leaves marked content or a text object open"));
  }

  // 15. Patterns painted under a placement that moves them.
  const content::Matrix identity;
  // A pattern's matrix leads to the starting space of the content that uses it, not to the space
  // set by later cm operators. Moving the content from form to page changes that starting space,
  // so the placement has to go into the pattern itself. This has to follow step 14, as the
  // patterns are looked up by their new names.
  if (!(placement == identity)) {
    pdf::CosDictionary page_patterns = owned_dictionary(document, result.resources.get("Pattern"));
    // Maps a pattern's merged name to its copy, so a pattern selected a hundred times is copied
    // once and counts once towards the limits.
    std::map<std::string, std::string> copies;
    std::uint64_t pattern_counter = 0;
    std::uint64_t copied_bytes = 0;
    for (ContentOperation& op : ops) {
      if ((op.op != "scn" && op.op != "SCN") || op.operands.empty() || op.operands.back().as_name() == nullptr) continue;
      const std::string name = op.operands.back().as_name()->bytes;
      if (const auto it = copies.find(name); it != copies.end()) {
        op.operands.back() = pdf::new_name_object(it->second);
        continue;
      }
      const pdf::SharedObject pattern = resolved(document, page_patterns.get(name));
      // A name that leads to no pattern keeps its operand, so it finds as little as before.
      if (!pattern || pattern->dictionary_or_stream_dict() == nullptr) continue;
      if (copies.size() >= pattern_limit) return std::unexpected(refuse("it paints with too many patterns"));
      pdf::CosObject copy = pdf::clone_object(*pattern);
      // A shading pattern is a plain dictionary and a tiling pattern a stream; either way the
      // matrix is in the dictionary.
      pdf::CosDictionary* d = copy.as_dictionary() != nullptr ? copy.as_dictionary() : &copy.as_stream()->dict;
      content::Matrix own;
      if (const pdf::SharedObject m = resolved(document, d->get("Matrix")); m && m->as_array()) {
        own = content::matrix_from_operands(*m->as_array()).value_or(identity);
      }
      // The pattern's own matrix comes first, then the placement: an own shift of 10 in x under a
      // placement that scales by 2 gives a shift of 20. A missing or unreadable matrix counts as
      // identity, leaving just the placement.
      const content::Matrix moved = content::concat_matrix(own, placement);
      for (double v : {moved.a, moved.b, moved.c, moved.d, moved.e, moved.f}) {
        if (!std::isfinite(v)) return std::unexpected(refuse("it paints with a pattern whose position can't be kept"));
      }
      pdf::dict_set(*d, "Matrix",
                    pdf::CosObject::array({pdf::CosObject::real(moved.a), pdf::CosObject::real(moved.b),
                                           pdf::CosObject::real(moved.c), pdf::CosObject::real(moved.d),
                                           pdf::CosObject::real(moved.e), pdf::CosObject::real(moved.f)}));
      if (copy.as_stream() != nullptr) copied_bytes += copy.as_stream()->data.size();
      if (copied_bytes > pattern_bytes_limit) return std::unexpected(refuse("its pattern copies would be too large"));
      std::string copy_name;
      do {
        if (pattern_counter >= counter_last) return std::unexpected(refuse("too many resources"));
        ++pattern_counter;
        copy_name = fmt::format("VNUgPat{}", pattern_counter);
      } while (page_patterns.get(copy_name) != nullptr);
      // Null only reserves the name so that the next copy can't take it. The copy itself leaves
      // through pattern_copies under the same name, since a stream can't stand directly in a
      // dictionary; until an object is entered here, the name paints nothing.
      pdf::dict_set(page_patterns, copy_name, pdf::CosObject::null());
      copies[name] = copy_name;
      result.pattern_copies.emplace_back(copy_name, std::move(copy));
      op.operands.back() = pdf::new_name_object(copy_name);
    }
    if (!copies.empty()) pdf::dict_set(result.resources, "Pattern", pdf::CosObject::dictionary(std::move(page_patterns)));
  }

  // 16. Optional content.
  std::optional<std::string> oc_name;
  if (const pdf::CosObject* oc = dict.get("OC")) {
    pdf::CosDictionary properties = owned_dictionary(document, result.resources.get("Properties"));
    for (const auto& e : properties.entries()) {
      // If the page already has a name for the same optional content entry, that name is used and
      // Properties stays as it is.
      if (pdf::object_eq(e.value, *oc)) {
        oc_name = e.key;
        break;
      }
    }
    if (!oc_name) {
      oc_name = first_unused_resource_name("VNUgOC", 1, 4294967295ULL, properties);
      if (!oc_name) return std::unexpected(refuse("too many resources"));
      pdf::dict_set(properties, *oc_name, pdf::clone_object(*oc));
      pdf::dict_set(result.resources, "Properties", pdf::CosObject::dictionary(std::move(properties)));
    }
  }

  // 17. The operations that replace the Do.
  auto& out = result.operations;
  // The form's visibility was controlled by its OC entry, which goes with it, so marked content
  // around the whole replacement takes over. It opens before q and closes after the last Q, which
  // keeps the two kinds of nesting from crossing.
  if (oc_name) {
    out.push_back(content::new_content_operation("BDC", {pdf::new_name_object("OC"), pdf::new_name_object(*oc_name)}));
  }
  // From here the operators do what Do does by itself: save the state, apply the form's matrix,
  // then clip to its box. The matrix comes before the rectangle because the box is given in the
  // form's own space.
  out.push_back(content::new_content_operation("q", {}));
  if (form_matrix) {
    const auto& m = *form_matrix;
    out.push_back(content::new_content_operation("cm", content::numbers_to_operands(std::array{m.a, m.b, m.c, m.d, m.e, m.f})));
  }
  out.push_back(content::new_content_operation(
      "re", {pdf::CosObject::real(bbox.x0), pdf::CosObject::real(bbox.y0), pdf::CosObject::real(bbox.x1 - bbox.x0),
             pdf::CosObject::real(bbox.y1 - bbox.y0)}));
  out.push_back(content::new_content_operation("W", {}));
  // Ends the path without painting it. The clip set by W takes effect only at this point, so
  // content placed before it wouldn't be clipped.
  out.push_back(content::new_content_operation("n", {}));
  for (ContentOperation& op : ops) out.push_back(std::move(op));
  // Drops a path the form may have built but never painted; without it, that path would run on
  // into the Q operators and the page's next one.
  out.push_back(content::new_content_operation("n", {}));
  // One Q for each state the form left open, then one for the q put around it: with two left open,
  // three Q operators follow. The page goes on with the state it had before the Do.
  for (std::size_t i = 0; i < open_states; ++i) out.push_back(content::new_content_operation("Q", {}));
  out.push_back(content::new_content_operation("Q", {}));
  if (oc_name) out.push_back(content::new_content_operation("EMC", {}));
  return result;
}

}  // namespace varnosta::edit
