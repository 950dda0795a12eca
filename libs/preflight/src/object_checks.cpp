/*
 * Tests one PDF object at a time against PDF/A rules and adds a finding for each breach it meets.
 * check_pdfa_objects is the way in: it reads the dictionary's keys to decide what the object is,
 * then applies the rules for actions, annotations, form fields, streams, embedded files,
 * signatures and the catalog. Actions can be chained, so they go through find_forbidden_action,
 * whose helpers share one ActionWalk that bounds the work and remembers the references followed.
 * The small predicates settle cases where the keys alone are ambiguous.
 */
#include "preflight/object_checks.hpp"

#include "pdf/decode_budget.hpp"
#include "pdf/value_helpers.hpp"
#include "preflight/conversion_repairs.hpp"
#include "walk_helpers.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::preflight {
namespace {

using detail::has_key;
using detail::name_text;
using detail::resolved;

// Named isn't listed here because whether it is allowed depends on its N entry.
constexpr std::string_view forbidden_action_types[] = {
    "JavaScript", "Launch",     "Sound", "Movie", "ResetForm", "ImportData", "Hide",
    "SetOCGState", "Rendition", "Trans", "GoTo3DView", "SetState", "NOP",
};
constexpr std::string_view allowed_named_actions[] = {"NextPage", "PrevPage", "FirstPage", "LastPage"};

// Caps both what one array adds to the examined count and how many references are taken from it.
constexpr std::uint64_t array_count_limit = 1024;

// This is returned in the place of an action's name, so it must read well in "A {} action isn't
// allowed".
std::string too_deeply_chained_text() { return "too deeply chained"; }

// The state of one search through an action and all that is chained to it. Every step of a search
// must get the same walk, or the limit and the loop protection would start afresh.
struct ActionWalk {
  std::uint64_t examined = 0;
  // Ids of the references already queued. They stop a chain such as B to C and back to B.
  pdf::CosObjectIdSet visited;
  // Objects reached by reference and not yet examined; the shared handles are kept until their
  // turn comes.
  std::vector<pdf::SharedObject> pending;

  // Stops at the maximum instead of wrapping, as a wrapped count would be small and pass the limit
  // again.
  void add(std::uint64_t n) { examined = examined > UINT64_MAX - n ? UINT64_MAX : examined + n; }
};

void queue_referenced_actions(ActionWalk& walk, const pdf::CosDocument& document,
                              const pdf::CosArray& elements) {
  std::uint64_t references = 0;
  for (const pdf::CosObject& e : elements) {
    const pdf::CosObjectId* id = e.as_reference();
    if (id == nullptr) continue;
    // Repeated references count too, so an array of one reference written many times also ends
    // here.
    if (++references > array_count_limit) break;
    // A true result is taken to mean that the id was in the set before.
    if (pdf::object_id_set_insert(walk.visited, *id)) continue;
    walk.pending.push_back(pdf::resolve_object(document, e));
  }
}

// Examines the given dictionary and the actions written directly inside it; those reached by
// reference are left in walk.pending for find_forbidden_action. Gives the text for the finding, or
// nothing if no action here is forbidden.
std::optional<std::string> check_action_chain_step(ActionWalk& walk, const pdf::CosDocument& document,
                                                   const pdf::CosDictionary& dictionary) {
  // An explicit stack takes the place of recursion, so deep nesting can't exhaust the call stack.
  // The pointers lead into the caller's dictionary, which must stay alive during the call.
  std::vector<const pdf::CosDictionary*> stack{&dictionary};
  while (!stack.empty()) {
    const pdf::CosDictionary* d = stack.back();
    stack.pop_back();
    walk.add(1);
    // Exactly max_examined_actions may be examined; the next one ends the search and counts as
    // forbidden.
    if (walk.examined > max_examined_actions) return too_deeply_chained_text();
    pdf::SharedObject s_holder;
    if (const pdf::CosObject* s = detail::resolved_entry(document, *d, "S", s_holder)) {
      if (const pdf::CosName* name = s->as_name()) {
        if (pdf::bytes_in_list(name->bytes, forbidden_action_types)) return name_text(name->bytes);
        if (name->bytes == "Named") {
          pdf::SharedObject n_holder;
          const pdf::CosObject* n = detail::resolved_entry(document, *d, "N", n_holder);
          const pdf::CosName* n_name = n == nullptr ? nullptr : n->as_name();
          // A Named action without a name in N can't be matched with the allowed ones, so it is
          // reported too.
          if (n_name == nullptr) return std::string("Named");
          if (!pdf::bytes_in_list(n_name->bytes, allowed_named_actions)) {
            return "Named " + name_text(n_name->bytes);
          }
        }
      }
    }
    // Next is read without resolving it, as the id of a reference is needed for the visited set.
    const pdf::CosObject* next = d->get("Next");
    if (next == nullptr) continue;
    if (const pdf::CosDictionary* nd = next->as_dictionary()) {
      stack.push_back(nd);
    } else if (const pdf::CosObjectId* id = next->as_reference()) {
      if (!pdf::object_id_set_insert(walk.visited, *id)) {
        walk.pending.push_back(pdf::resolve_object(document, *next));
      }
    } else if (const pdf::CosArray* array = next->as_array()) {
      // The array is charged before its elements are looked at. Three dictionaries written in it
      // cost 3 here and 1 more each when they leave the stack.
      walk.add(std::min<std::uint64_t>(array->size(), array_count_limit));
      if (walk.examined >= max_examined_actions + 1) return too_deeply_chained_text();
      queue_referenced_actions(walk, document, *array);
      // The references were queued above; this loop takes the elements that are dictionaries
      // themselves.
      for (const pdf::CosObject& e : *array) {
        if (const pdf::CosDictionary* ed = e.dictionary_or_stream_dict()) stack.push_back(ed);
      }
    }
  }
  return std::nullopt;
}

// Only the presence of N counts here; check_appearance_dictionary looks at what kind of object it
// is.
bool has_appearance(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* ap = detail::resolved_dict(document, dict, "AP", holder);
  return ap != nullptr && has_key(*ap, "N");
}

// True only if both width and height are practically zero: [10 10 10 10] is empty, [10 10 10 50]
// isn't. A missing Rect, or one without exactly four numbers, gives false, so the annotation still
// needs an appearance.
bool empty_rect(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  pdf::SharedObject holder;
  const pdf::CosObject* rect = detail::resolved_entry(document, dict, "Rect", holder);
  const pdf::CosArray* array = rect == nullptr ? nullptr : rect->as_array();
  if (array == nullptr) return false;
  std::vector<double> numbers;
  for (const pdf::CosObject& e : *array) {
    if (auto v = pdf::resolved_is_number(document, e)) numbers.push_back(*v);
    // A fifth number settles the answer, so a long array isn't collected to its end.
    if (numbers.size() > 4) return false;
  }
  if (numbers.size() != 4) return false;
  return std::abs(numbers[2] - numbers[0]) < 0.000001 && std::abs(numbers[3] - numbers[1]) < 0.000001;
}


// An appearance dictionary holds only N; a button's N is a subdictionary of
// appearance states and every other annotation's N one stream.
void check_appearance_dictionary(const pdf::CosDocument& document, const pdf::CosDictionary& dict, bool widget,
                                 const std::string& subtype_text, std::optional<std::uint64_t> page,
                                 std::vector<PdfaFinding>& findings) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* ap = detail::resolved_dict(document, dict, "AP", holder);
  if (ap == nullptr) return;
  for (const pdf::DictEntry& e : ap->entries()) {
    if (e.key == "N") continue;
    add_finding(findings, "6.3.3", "A {} annotation's appearance dictionary has entries other than N", subtype_text,
                page, true);
    // One finding is enough, however many other entries there are.
    break;
  }
  const pdf::CosObject* normal = ap->get("N");
  if (normal == nullptr) return;
  pdf::SharedObject nh;
  const pdf::CosObject& n = resolved(document, *normal, nh);
  // The field type may stand on a parent field, so the widget's own FT isn't enough to tell a
  // button.
  const bool button = widget && inherited_field_type(document, dict) == "Btn";
  // An N that is neither a stream nor a dictionary matches no branch and gives no finding here.
  if (button && n.as_stream() != nullptr) {
    add_finding(findings, "6.3.3", "A button's normal appearance is one stream, not a subdictionary of states",
                std::nullopt, page, true);
  } else if (!button && n.as_dictionary() != nullptr) {
    add_finding(findings, "6.3.3", "A {} annotation's normal appearance is a subdictionary, not one stream",
                subtype_text, page, true);
  }
}

}  // namespace

// The field type of a widget: its own FT, else its parent field's, up the
// chain.
std::optional<std::string> inherited_field_type(const pdf::CosDocument& document, const pdf::CosDictionary& widget) {
  const pdf::CosDictionary* dict = &widget;
  pdf::SharedObject holder;
  // The limit of 32 levels also ends a Parent chain that leads back to itself.
  for (int depth = 0; dict != nullptr && depth < 32; ++depth) {
    if (auto ft = detail::resolved_name(document, *dict, "FT")) return ft;
    pdf::SharedObject parent;
    const pdf::CosDictionary* next = detail::resolved_dict(document, *dict, "Parent", parent);
    // Keeps the resolved parent alive after this round, as dict is about to point into it.
    holder = parent;
    dict = next;
  }
  return std::nullopt;
}

// T alone doesn't make a field, since markup annotations use T for their title; it counts only
// together with Kids or Parent.
bool is_form_field_dict(const pdf::CosDictionary& dictionary) {
  return has_key(dictionary, "FT") || (has_key(dictionary, "T") && (has_key(dictionary, "Kids") || has_key(dictionary, "Parent")));
}

// A dictionary with EF and no Type name is accepted as a file specification; another Type rules it
// out.
bool embeds_files(const pdf::CosDictionary& dictionary) {
  if (!has_key(dictionary, "EF")) return false;
  const auto type = pdf::dict_get_name(dictionary, "Type");
  return !type || *type == "Filespec";
}

// A subtype is refused if it is listed as forbidden or if it isn't a defined one, so unknown names
// don't slip through.
bool is_forbidden_annotation_subtype(std::string_view subtype) {
  return pdf::bytes_in_list(subtype, forbidden_annotation_subtypes) ||
         !pdf::bytes_in_list(subtype, defined_annotation_subtypes);
}

// Meant for a dictionary that has S, which structure elements use as well. A Type name decides if
// there is one; without it, P and K together mark a structure element, so {S, P, K} gives false
// and {S, Next} true.
bool looks_like_action(const pdf::CosDictionary& dictionary) {
  if (auto type = pdf::dict_get_name(dictionary, "Type")) return *type == "Action";
  return !(has_key(dictionary, "P") && has_key(dictionary, "K"));
}

// Examines the action itself first, then the queue until it is empty. The first action has no
// known id, so a chain that leads back to it examines it once more and then stops, as its id is in
// the set by then.
std::optional<std::string> find_forbidden_action(const pdf::CosDocument& document,
                                                 const pdf::CosDictionary& action) {
  ActionWalk walk;
  if (auto found = check_action_chain_step(walk, document, action)) return found;
  while (!walk.pending.empty()) {
    // Taken out of the queue into a local handle, because the step below may add to the queue
    // while it still reads this object.
    const pdf::SharedObject object = std::move(walk.pending.back());
    walk.pending.pop_back();
    if (const pdf::CosDictionary* d = object->as_dictionary()) {
      if (auto found = check_action_chain_step(walk, document, *d)) return found;
    } else if (const pdf::CosArray* array = object->as_array()) {
      // The extra 1 stands for the array itself, so an array of three costs 4. Thus even empty
      // arrays use up the limit.
      walk.add(std::min<std::uint64_t>(array->size(), array_count_limit) + 1);
      if (walk.examined >= max_examined_actions + 1) return too_deeply_chained_text();
      queue_referenced_actions(walk, document, *array);
      std::uint64_t taken = 0;
      for (const pdf::CosObject& e : *array) {
        const pdf::CosDictionary* ed = e.dictionary_or_stream_dict();
        if (ed == nullptr) continue;
        // Elements that aren't dictionaries don't count towards this cap, as they are skipped
        // above.
        if (++taken > array_count_limit) break;
        if (auto found = check_action_chain_step(walk, document, *ed)) return found;
      }
    }
  }
  return std::nullopt;
}

// Type is optional in an annotation, so without "Annot" the shape decides: a Subtype, a Rect that
// is an array, and either a place on a page or a P entry.
bool is_annotation_dict(const pdf::CosDocument& document, const pdf::CosDictionary& dictionary,
                        std::optional<std::string_view> type_name,
                        std::optional<std::string_view> subtype_name, bool on_page) {
  if (type_name && *type_name == "Annot") return true;
  if (!subtype_name) return false;
  pdf::SharedObject holder;
  const pdf::CosObject* rect = detail::resolved_entry(document, dictionary, "Rect", holder);
  if (rect == nullptr || rect->as_array() == nullptr) return false;
  return on_page || has_key(dictionary, "P");
}

// The dictionary is the object's own, or its stream dictionary; object itself tells the two apart.
// page_index is used only if on_page is true. Findings are added to those already in the vector.
void check_pdfa_objects(const pdf::CosDocument& document, PdfaLevel level,
                        const pdf::CosDictionary& dictionary, const pdf::CosObject& object, bool on_page,
                        std::uint64_t page_index, std::vector<PdfaFinding>& findings) {
  const auto type_name = pdf::dict_get_name(dictionary, "Type");
  const auto subtype_name = pdf::dict_get_name(dictionary, "Subtype");

  // 1. Actions written in the object itself.
  const auto check_action = [&](const pdf::CosDictionary& action) {
    if (auto found = find_forbidden_action(document, action)) {
      add_finding(findings, "6.5.1", "A {} action isn't allowed", std::move(found), std::nullopt, true);
    }
  };
  // The S test alone would also take in structure elements, hence looks_like_action.
  if (has_key(dictionary, "S") && looks_like_action(dictionary)) check_action(dictionary);
  // These values are used as they stand, without resolving a reference; an action that is an
  // object of its own meets the S test above when it is passed in.
  for (std::string_view key : {std::string_view("A"), std::string_view("OpenAction")}) {
    const pdf::CosObject* value = dictionary.get(key);
    if (value == nullptr) continue;
    if (const pdf::CosDictionary* d = value->dictionary_or_stream_dict()) check_action(*d);
  }

  // 2. Annotations.
  const bool annotation = object.kind() == pdf::CosKind::Dictionary &&
                          is_annotation_dict(document, dictionary, type_name, subtype_name, on_page);
  if (annotation) {
    // A page number is given only for an annotation met on a page, since page_index means nothing
    // otherwise.
    const std::optional<std::uint64_t> page = on_page ? std::optional<std::uint64_t>(page_index) : std::nullopt;
    const std::string subtype_text = subtype_name ? name_text(*subtype_name) : std::string();
    const bool popup = subtype_name && *subtype_name == "Popup";
    if (subtype_name && is_forbidden_annotation_subtype(*subtype_name)) {
      add_finding(findings, "6.3.1", "{} annotations aren't allowed", subtype_text, page, true);
      // No further rule is applied to an annotation of a forbidden kind; only findings for its
      // actions can come before this one.
      return;
    }
    const auto flags = pdf::dict_get_integer(dictionary, "F");
    // Bit value 4 is Print. The mask keeps it together with the hiding bits, so the result is 4
    // only if Print is set and no hiding bit is. F 4 passes; F 0 or a missing F doesn't.
    if (!popup && !(flags && (*flags & (annotation_hiding_flags | 4)) == 4)) {
      add_finding(findings, "6.3.2", "A {} annotation isn't set to print, or is hidden", subtype_text, page,
                  true);
    }
    const bool link = subtype_name && *subtype_name == "Link";
    const bool widget = subtype_name && *subtype_name == "Widget";
    // Popups, links and annotations with an empty rectangle may go without an appearance.
    if (!has_appearance(document, dictionary) && !popup && !link && !empty_rect(document, dictionary)) {
      add_finding(findings, "6.3.3", "A {} annotation has no appearance stream", subtype_text, page, true);
    }
    // This runs for the exempt kinds too: an appearance needn't be there, but one that is must
    // have the right form.
    check_appearance_dictionary(document, dictionary, widget, subtype_text, page, findings);
    // A widget is often merged with its form field. Such a dictionary is handled here as an
    // annotation, and the form field branch below is not reached, so its AA is reported once.
    if (widget) {
      // Widgets take no actions of their own.
      if (has_key(dictionary, "A")) {
        add_finding(findings, "6.4.1", "A Widget annotation has an action (A)", std::nullopt, page, true);
      }
      if (has_key(dictionary, "AA")) {
        add_finding(findings, "6.4.1", "A Widget annotation has additional actions (AA)", std::nullopt, page, true);
      }
    } else if (has_key(dictionary, "AA")) {
      add_finding(findings, "6.5.2", "A {} annotation has additional actions", subtype_text, page, true);
    }
  } else if (is_form_field_dict(dictionary) && has_key(dictionary, "AA")) {
    // 3. Form fields.
    add_finding(findings, "6.4.1", "A form field has additional actions", std::nullopt, std::nullopt, true);
  }

  // 5. Streams.
  if (const pdf::CosStream* stream = object.as_stream()) {
    (void)stream;
    pdf::SharedObject holder;
    // The names are copied because the handle of a resolved array element ends with its round of
    // the loop.
    std::vector<std::string> filters;
    if (const pdf::CosObject* filter = detail::resolved_entry(document, dictionary, "Filter", holder)) {
      if (const pdf::CosName* n = filter->as_name()) {
        filters.push_back(n->bytes);
      } else if (const pdf::CosArray* array = filter->as_array()) {
        // Filter may be one name or an array of them, and each element may be a reference.
        for (const pdf::CosObject& e : *array) {
          pdf::SharedObject h;
          if (const pdf::CosName* element = resolved(document, e, h).as_name()) filters.push_back(element->bytes);
        }
      }
    }
    for (const std::string& f : filters) {
      if (f == "LZWDecode" || f == "LZW") {
        add_finding(findings, "6.1.7.2", "A stream uses LZW compression", std::nullopt, std::nullopt, true);
        // A stream that lists LZW twice still gets one finding.
        break;
      }
    }
    // In a stream dictionary F names an external file, unlike the F of an annotation, which holds
    // its flags.
    if (has_key(dictionary, "F") || has_key(dictionary, "FFilter")) {
      add_finding(findings, "6.1.7.1", "A stream refers to an external file", std::nullopt, std::nullopt, false);
    }
    if (subtype_name && *subtype_name == "Image") {
      const pdf::CosObject* interpolate = dictionary.get("Interpolate");
      // Only an explicit true is a breach; false, the default, passes.
      if (interpolate != nullptr && interpolate->as_boolean() != nullptr && *interpolate->as_boolean()) {
        add_finding(findings, "6.2.8", "An image asks to be interpolated", std::nullopt, std::nullopt, true);
      }
      if (has_key(dictionary, "Alternates") || has_key(dictionary, "OPI")) {
        add_finding(findings, "6.2.8", "An image has alternates or OPI information", std::nullopt, std::nullopt,
                    true);
      }
      // Intent is optional, so an image without one gets no finding. A reference is resolved
      // before the name is judged.
      if (const pdf::CosObject* intent = dictionary.get("Intent")) {
        pdf::SharedObject h;
        const pdf::CosName* name = resolved(document, *intent, h).as_name();
        if (name == nullptr) {
          add_finding(findings, "6.2.5", "An image has a rendering intent that isn't a name", std::nullopt,
                      std::nullopt, false);
        } else if (!detail::standard_rendering_intent(name->bytes)) {
          add_finding(findings, "6.2.5", "An image has the rendering intent {}, which isn't a standard one",
                      name_text(name->bytes), std::nullopt, false);
        }
      }
    }
    if (subtype_name && *subtype_name == "PS") {
      add_finding(findings, "6.2.9.3", "PostScript XObjects aren't allowed", std::nullopt, std::nullopt, false);
    }
    if (subtype_name && *subtype_name == "Form") {
      if (has_key(dictionary, "OPI")) {
        add_finding(findings, "6.2.9.1", "A form XObject has OPI information", std::nullopt, std::nullopt, true);
      }
      const pdf::CosObject* subtype2 = dictionary.get("Subtype2");
      // PostScript can be marked in either of two ways; a form that has both gets one finding.
      if (has_key(dictionary, "PS") || (subtype2 != nullptr && subtype2->is_name("PS"))) {
        add_finding(findings, "6.2.9.1", "A form XObject carries PostScript (PS or Subtype2 PS)", std::nullopt,
                    std::nullopt, true);
      }
      if (has_key(dictionary, "Ref")) {
        add_finding(findings, "6.2.9.2", "A form XObject refers to a page of another file (Ref)", std::nullopt,
                    std::nullopt, true);
      }
    }
  }

  // 6. Embedded files.
  if (embeds_files(dictionary)) {
    // PDF/A-3 takes files of any format but wants them described, so the entries are tested. The
    // other levels want the embedded file itself to be PDF/A, so its content is tested instead.
    if (level == PdfaLevel::Pdfa3b) {
      if (!has_key(dictionary, "AFRelationship")) {
        add_finding(findings, "6.8", "An embedded file has no AFRelationship", std::nullopt, std::nullopt, true);
      }
      // Both names are required, so a specification with only one of them is reported.
      if (!has_key(dictionary, "F") || !has_key(dictionary, "UF")) {
        add_finding(findings, "6.8", "An embedded file's specification lacks its F or UF name", std::nullopt,
                    std::nullopt, true);
      }
      // Each of its streams, as a reader may extract any.
      const std::vector<pdf::CosObjectId> streams = embedded_file_streams(document, dictionary);
      // One stream without a Subtype is enough for the finding. The empty case needs its own test,
      // as any_of gives false for an empty list.
      if (streams.empty() || std::any_of(streams.begin(), streams.end(), [&](const pdf::CosObjectId& id) {
            return pdf::get_object(document, id.number, id.generation)->as_stream()->dict.get("Subtype") == nullptr;
          })) {
        add_finding(findings, "6.8", "An embedded file has no MIME type (Subtype)", std::nullopt, std::nullopt, true);
      }
    } else if (!embedded_file_is_pdfa(document, dictionary)) {
      // A PDF/A-1 or PDF/A-2 file may be embedded; the file says which it
      // is in its metadata.
      add_finding(findings, "6.8", "Embedded files must be PDF/A files themselves (use PDF/A-3 for others)",
                  std::nullopt, std::nullopt, true);
    }
  }

  // 7. Signature references that name a digest of their own, and
  // permissions other than the two signatures may grant.
  const pdf::CosObject* reference = dictionary.get("Reference");
  // ByteRange marks the dictionary as a signature; other dictionaries may have a Reference entry
  // with another meaning.
  if (reference != nullptr && has_key(dictionary, "ByteRange")) {
    pdf::SharedObject rh;
    if (const pdf::CosArray* list = resolved(document, *reference, rh).as_array()) {
      for (const pdf::CosObject& e : *list) {
        pdf::SharedObject eh;
        const pdf::CosDictionary* r = resolved(document, e, eh).dictionary_or_stream_dict();
        // Any one of the three keys is enough, and the first such reference ends the loop, so a
        // signature gets at most one finding.
        if (r != nullptr &&
            (has_key(*r, "DigestLocation") || has_key(*r, "DigestMethod") || has_key(*r, "DigestValue"))) {
          add_finding(findings, "6.1.12",
                      "A signature reference has a digest of its own (DigestLocation, DigestMethod or DigestValue)",
                      std::nullopt, std::nullopt, false);
          break;
        }
      }
    }
  }
  if (type_name && *type_name == "Catalog") {
    pdf::SharedObject ph;
    if (const pdf::CosDictionary* perms = detail::resolved_dict(document, dictionary, "Perms", ph)) {
      // Unlike the loop above, this one doesn't stop at the first breach, since each finding names
      // its entry: UR3, DocMDP and two others give two findings.
      for (const pdf::DictEntry& entry : perms->entries()) {
        if (entry.key != "UR3" && entry.key != "DocMDP") {
          add_finding(findings, "6.1.12", "The permissions dictionary has the entry {}, not only UR3 and DocMDP",
                      detail::name_text(entry.key), std::nullopt, false);
        }
      }
    }
  }
}

}  // namespace varnosta::preflight
