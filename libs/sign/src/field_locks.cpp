// Field locks of signatures (FieldMDP transforms and signature fields'
// /Lock), the fields they cover and whether those changed, and whether an
// appearance paints anything.
#include "field_locks.hpp"

#include "content/content_operation.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"
#include "sign/listing.hpp"
#include "sign/readers.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

namespace varnosta::sign {
namespace {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosDocument;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;
using detail::dict_of;

// The lock that a TransformParams or a /Lock dictionary states.
FieldLock read_lock(const CosDocument& document, const CosDictionary& params) {
  FieldLock lock;
  const auto action = pdf::dict_get_name(params, "Action");
  if (action && *action == "Include") {
    lock.action = FieldLock::Action::Include;
  } else if (action && *action == "Exclude") {
    lock.action = FieldLock::Action::Exclude;
  }
  // Any other action, or none, locks every field: what the signer meant
  // cannot be told, so nothing is taken as free to change.
  if (const CosObject* fields = params.get("Fields")) {
    const SharedObject resolved = pdf::resolve_object(document, *fields);
    if (const CosArray* names = resolved->as_array()) {
      for (std::size_t i = 0; i < names->size() && i < field_lock_name_limit; ++i) {
        const SharedObject name = pdf::resolve_object(document, (*names)[i]);
        if (const pdf::CosString* text = name->as_string()) {
          // Decoded from PDF's text string encoding, so that the names can be compared with those
          // built from the fields' /T entries. Elements that are not strings are passed over.
          lock.fields.push_back(pdf::decode_text_string(std::string_view(text->bytes)));
        }
      }
    }
  }
  return lock;
}

// --- the signed form, walked for the locked fields --------------------------

struct LockedField {
  // The full name, with the partial names joined by dots.
  std::string name;
  CosObjectId id;  // the nearest indirect object holding the field
};

// A node still to be visited, with what it takes from above: the name so far, whether the parent
// is a signature field, and the nearest indirect object.
struct Pending {
  // A copy, because the array it was read from may be released before the node's turn comes.
  CosObject node;
  std::string parent_name;
  bool parent_signature = false;
  std::optional<CosObjectId> holder;
};

// The fields of the signed form that the locks cover, each with the object
// to compare; `complete` is cleared when a budget cut the walk short.
std::vector<LockedField> locked_fields_of(const CosDocument& revision, std::span<const FieldLock> locks,
                                          bool& complete) {
  // The walk goes depth first with a stack of its own, so deep nesting does not use up the call
  // stack. A document without a readable form gives an empty list and leaves `complete` as it was.
  std::vector<LockedField> out;
  const auto root = pdf::dict_get_reference(revision.trailer(), "Root");
  if (!root) return out;
  const SharedObject catalog = pdf::get_object(revision, root->number, root->generation);
  const CosDictionary* catalog_dict = dict_of(catalog);
  if (catalog_dict == nullptr || catalog_dict->get("AcroForm") == nullptr) return out;
  const SharedObject form = pdf::resolve_object(revision, *catalog_dict->get("AcroForm"));
  const CosDictionary* form_dict = dict_of(form);
  if (form_dict == nullptr || form_dict->get("Fields") == nullptr) return out;
  const SharedObject fields = pdf::resolve_object(revision, *form_dict->get("Fields"));
  const CosArray* top = fields->as_array();
  if (top == nullptr) return out;

  // Two budgets, because they bound different work: nodes are counted when taken off the stack,
  // entries when an array element is read. A huge array of widgets pushes nothing but still costs
  // entries.
  std::size_t nodes = detail::lock_walk_node_budget;
  std::size_t entries = detail::lock_walk_entry_budget;
  ObjectIdSet visited;
  std::vector<Pending> stack;
  // Pushed backwards so that they come off in form order: for A, B the stack gets B, then A, and A
  // is visited first.
  for (auto it = top->rbegin(); it != top->rend(); ++it) {
    if (entries == 0) {
      complete = false;
      break;
    }
    --entries;
    stack.push_back({pdf::clone_object(*it), {}, false, std::nullopt});
  }
  while (!stack.empty()) {
    Pending item = std::move(stack.back());
    stack.pop_back();
    if (nodes == 0) {
      complete = false;
      break;
    }
    --nodes;
    std::optional<CosObjectId> holder = item.holder;
    if (const CosObjectId* id = item.node.as_reference()) {
      // An object already visited is skipped, which ends loops in the tree and keeps a field
      // referenced twice from being listed twice.
      if (!visited.insert(*id).second) continue;
      holder = *id;
    }
    const SharedObject resolved = pdf::resolve_object(revision, item.node);
    const CosDictionary* dict = dict_of(resolved);
    if (dict == nullptr || !holder) continue;
    const std::optional<std::string> partial = read_text_entry(revision, *dict, "T");
    const auto type = pdf::dict_get_name(*dict, "FT");
    // /FT is inherited: a kid without one under a signature field is a signature field too.
    const bool signature = type ? *type == "Sig" : item.parent_signature;
    std::string name = item.parent_name;
    // Under parent "a", a /T of "b" gives "a.b". A node without /T keeps its parent's name.
    if (partial) name = name.empty() ? *partial : name + "." + *partial;
    if (name.size() > listing_name_limit) {
      // Names as long as this come only from nests made to be walked for
      // ever; the fields below are not reached.
      complete = false;
      continue;
    }
    // A node without /T is no field of its own and is not listed. Parents and kids are tested
    // separately, so "a" and "a.b" can both appear.
    if (partial && !signature && field_is_locked(locks, name)) out.push_back({name, *holder});
    const CosObject* kids = dict->get("Kids");
    if (kids == nullptr) continue;
    const SharedObject kid_array = pdf::resolve_object(revision, *kids);
    const CosArray* array = kid_array->as_array();
    if (array == nullptr) continue;
    std::optional<CosObjectId> kids_holder = holder;
    if (const CosObjectId* id = kids->as_reference()) kids_holder = *id;
    for (auto it = array->rbegin(); it != array->rend(); ++it) {
      // Stops reading this array only; what is already on the stack is still visited, with the
      // result marked incomplete.
      if (entries == 0) {
        complete = false;
        break;
      }
      --entries;
      // The kid is resolved here only to sort out widgets. The unresolved element is what gets
      // pushed, so that its reference is still there for the visited test.
      const SharedObject kid = pdf::resolve_object(revision, *it);
      const CosDictionary* kid_dict = dict_of(kid);
      // Widgets are compared with their field; only fields are walked.
      if (kid_dict == nullptr || (kid_dict->get("T") == nullptr && kid_dict->get("Kids") == nullptr)) continue;
      stack.push_back({pdf::clone_object(*it), partial ? name : item.parent_name, signature, kids_holder});
    }
  }
  return out;
}

// --- comparison across the two documents -----------------------------------

class DeepComparison {
 public:
  // Both documents are held by reference and must outlive the comparison. The first argument of
  // each method belongs to the current document, the second to the signed one.
  DeepComparison(const CosDocument& current, const CosDocument& revision) : current_(current), signed_(revision) {}

  // The same value once every reference is followed in its own document,
  // with /Parent and /P (links up the tree and to the page) left out.
  bool same(const CosObject& c, const CosObject& s, std::size_t depth) {
    // The depth limit also ends reference loops: levels 0 to 32 are compared and 33 counts as
    // different. Running out of either limit reads as a difference, never as equality.
    if (budget_ == 0 || depth > 32) return false;
    --budget_;
    // These keep the fetched objects alive while cv and sv point into them.
    SharedObject c_holder;
    SharedObject s_holder;
    const CosObject* cv = &c;
    const CosObject* sv = &s;
    // Numbers of references are not compared, only what they lead to: 5 0 R and 9 0 R with equal
    // contents are the same, as are a reference and an equal direct value.
    if (const CosObjectId* id = c.as_reference()) {
      c_holder = pdf::get_object(current_, id->number, id->generation);
      cv = c_holder.get();
    }
    if (const CosObjectId* id = s.as_reference()) {
      s_holder = pdf::get_object(signed_, id->number, id->generation);
      sv = s_holder.get();
    }
    // Past this line both kinds are equal, so the accessors used on sv below give a value whenever
    // those on cv do.
    if (cv->kind() != sv->kind()) return same_object(*cv, *sv);
    if (const CosArray* a = cv->as_array()) {
      const CosArray& b = *sv->as_array();
      if (a->size() != b.size()) return false;
      for (std::size_t i = 0; i < a->size(); ++i) {
        if (!same((*a)[i], b[i], depth + 1)) return false;
      }
      return true;
    }
    if (cv->as_stream() != nullptr) {
      // The depth is passed on unchanged, as same_dictionaries adds the level for its values.
      return pdf::stream_data_eq(cv->as_stream()->data, sv->as_stream()->data) &&
             same_dictionaries(cv->as_stream()->dict, sv->as_stream()->dict, depth);
    }
    if (cv->as_dictionary() != nullptr) return same_dictionaries(*cv->as_dictionary(), *sv->as_dictionary(), depth);
    return same_object(*cv, *sv);
  }

  bool same_entry(const CosDictionary& c, const CosDictionary& s, std::string_view key, std::size_t depth) {
    const CosObject* x = c.get(key);
    const CosObject* y = s.get(key);
    // With one of them null, x == y holds only if both are: a key absent on both sides is no
    // difference, a key added or removed is.
    if (x == nullptr || y == nullptr) return x == y;
    return same(*x, *y, depth + 1);
  }

 private:
  bool same_dictionaries(const CosDictionary& c, const CosDictionary& s, std::size_t depth) {
    // Equal counts, together with every signed key being found in the current dictionary, mean
    // that no key was added. Signed {T, V} against current {T, V, DA} fails here with 2 against 3.
    const auto counted = [](const CosDictionary& d) {
      return std::count_if(d.entries().begin(), d.entries().end(),
                           [](const pdf::DictEntry& e) { return e.key != "Parent" && e.key != "P"; });
    };
    if (counted(c) != counted(s)) return false;
    for (const pdf::DictEntry& entry : s.entries()) {
      // Following these links would lead back up the tree and compare far more than the field.
      if (entry.key == "Parent" || entry.key == "P") continue;
      const CosObject* value = c.get(entry.key);
      if (value == nullptr || !same(*value, entry.value, depth + 1)) return false;
    }
    return true;
  }

  const CosDocument& current_;
  const CosDocument& signed_;
  // Shared by all comparisons made with this object. Once it is spent, every further call of same
  // returns false, so the fields compared later tend to be reported as changed.
  std::size_t budget_ = detail::lock_comparison_budget;
};

// The widgets of a field: itself when merged, and its kids without /T.
std::vector<CosObject> widget_kids(const CosDocument& document, const CosDictionary& field) {
  // A field merged with its widget has no such kids and gives an empty list; field_changed then
  // sees its look through AP and AS on the field itself.
  std::vector<CosObject> out;
  const CosObject* kids = field.get("Kids");
  if (kids == nullptr) return out;
  const SharedObject resolved = pdf::resolve_object(document, *kids);
  const CosArray* array = resolved->as_array();
  if (array == nullptr) return out;
  for (std::size_t i = 0; i < array->size() && i < detail::lock_walk_entry_budget; ++i) {
    const SharedObject kid = pdf::resolve_object(document, (*array)[i]);
    const CosDictionary* dict = dict_of(kid);
    // The counterpart of the test in locked_fields_of: a kid with /T or /Kids is walked there as a
    // field, any other dictionary is taken here as a widget.
    if (dict != nullptr && dict->get("T") == nullptr && dict->get("Kids") == nullptr) {
      out.push_back(pdf::clone_object((*array)[i]));
    }
  }
  return out;
}

// Looks the same object number up in both documents, compares the field's own entries, then its
// widgets. The first difference settles it.
bool field_changed(DeepComparison& compare, const CosDocument& current, const CosDocument& revision,
                   const CosObjectId& id) {
  const SharedObject c_object = pdf::get_object(current, id.number, id.generation);
  const SharedObject s_object = pdf::get_object(revision, id.number, id.generation);
  const CosDictionary* c = dict_of(c_object);
  const CosDictionary* s = dict_of(s_object);
  if (s == nullptr) return false;
  // The signed field no longer exists as a dictionary under its number, which counts as a change.
  if (c == nullptr) return true;
  for (const std::string_view key : {"V", "AP", "AS", "Opt"}) {
    if (!compare.same_entry(*c, *s, key, 0)) return true;
  }
  const std::vector<CosObject> c_widgets = widget_kids(current, *c);
  const std::vector<CosObject> s_widgets = widget_kids(revision, *s);
  if (c_widgets.size() != s_widgets.size()) return true;
  // Widgets are paired by position, so two that swapped places are compared crosswise and differ
  // in Rect.
  for (std::size_t i = 0; i < c_widgets.size(); ++i) {
    const SharedObject cw = pdf::resolve_object(current, c_widgets[i]);
    const SharedObject sw = pdf::resolve_object(revision, s_widgets[i]);
    const CosDictionary* cd = dict_of(cw);
    const CosDictionary* sd = dict_of(sw);
    if (cd == nullptr || sd == nullptr) return true;
    // Rect and F are included because moving or hiding a widget changes what is seen even with the
    // same appearance.
    for (const std::string_view key : {"AP", "AS", "Rect", "F"}) {
      if (!compare.same_entry(*cd, *sd, key, 0)) return true;
    }
  }
  return false;
}

// Operators that put marks on the page.
constexpr std::array<std::string_view, 16> painting_operators = {"Tj", "TJ", "'", "\"", "Do", "sh", "f", "F",
                                                                 "f*", "B",  "B*", "b", "b*", "S", "s", "BI"};

bool stream_draws(const CosDocument& document, const pdf::CosStream& stream) {
  // 16u << 20 is 16,777,216 bytes, the most that is decoded. A stream that exceeds it or cannot be
  // decoded counts as painting.
  pdf::DecodeBudget budget = pdf::new_decode_budget(16u << 20, 1);
  auto decoded = pdf::decode_stream_capped(budget, document, stream, 16u << 20);
  if (!decoded) return true;
  content::ContentLexer lexer;
  lexer.input = decoded->data;
  while (auto operation = content::read_content_operation(lexer)) {
    // Only the operator's name is looked at. "q Q" paints nothing, while "Do" counts even if the
    // form it names is empty.
    if (std::ranges::find(painting_operators, operation->op) != painting_operators.end()) return true;
  }
  return false;
}

}  // namespace

// Collects the locks of the signature's FieldMDP references first, then the field's own /Lock.
// They are not merged: field_is_locked treats a name as locked if one of them covers it. `field`
// may be null.
std::vector<FieldLock> read_field_locks(const CosDocument& revision, const CosDictionary& signature,
                                        const CosDictionary* field) {
  std::vector<FieldLock> locks;
  if (const CosObject* reference = signature.get("Reference")) {
    const SharedObject resolved = pdf::resolve_object(revision, *reference);
    if (const CosArray* array = resolved->as_array()) {
      for (std::size_t i = 0; i < array->size() && i < field_lock_reference_limit; ++i) {
        const SharedObject item = pdf::resolve_object(revision, (*array)[i]);
        const CosDictionary* dict = dict_of(item);
        if (dict == nullptr) continue;
        const auto method = pdf::dict_get_name(*dict, "TransformMethod");
        if (!method || *method != "FieldMDP") continue;
        const CosObject* params = dict->get("TransformParams");
        // Missing parameters give a null object, for which dict_of returns null.
        const SharedObject params_object = params != nullptr ? pdf::resolve_object(revision, *params) : nullptr;
        const CosDictionary* params_dict = dict_of(params_object);
        // A FieldMDP transform without parameters says nothing it locks.
        if (params_dict != nullptr) locks.push_back(read_lock(revision, *params_dict));
      }
    }
  }
  if (field != nullptr) {
    if (const CosObject* lock = field->get("Lock")) {
      const SharedObject resolved = pdf::resolve_object(revision, *lock);
      if (const CosDictionary* dict = dict_of(resolved)) locks.push_back(read_lock(revision, *dict));
    }
  }
  return locks;
}

bool field_is_locked(std::span<const FieldLock> locks, std::string_view name) {
  // A listed name covers itself and everything below it. "a.b" covers "a.b" and "a.b.c" but not
  // "a.bc", because the next character must be a dot; the size test comes first so that this
  // character exists.
  const auto covers = [&](const std::string& listed) {
    return name == listed || (name.size() > listed.size() && name.starts_with(listed) && name[listed.size()] == '.');
  };
  for (const FieldLock& lock : locks) {
    switch (lock.action) {
      case FieldLock::Action::All:
        return true;
      case FieldLock::Action::Include:
        // A miss leaves only the switch, and the next lock is still asked.
        if (std::ranges::any_of(lock.fields, covers)) return true;
        break;
      case FieldLock::Action::Exclude:
        // With an empty list none_of is true, so Exclude without names locks every field, whereas
        // Include without names locks none.
        if (std::ranges::none_of(lock.fields, covers)) return true;
        break;
    }
  }
  return false;
}

namespace detail {

// Works in two passes: the signed form's locked fields are compared by object number, then the
// current form is searched for other fields that took over their names. Both walks share
// `complete`, so a cut in either one is reported.
std::vector<std::string> changed_locked_fields(const CosDocument& current, const CosDocument& signed_revision,
                                               std::span<const FieldLock> locks) {
  bool complete = true;
  std::vector<LockedField> fields = locked_fields_of(signed_revision, locks, complete);
  std::vector<std::string> changed;
  DeepComparison compare(current, signed_revision);
  for (const LockedField& field : fields) {
    if (field_changed(compare, current, signed_revision, field.id)) changed.push_back(field.name);
  }
  // A field of the current form that holds a locked field's name, or a name
  // under it, and is not that field (one added under the same name, or as
  // a field below it) changes what the locked name reads as: viewers and
  // form data take fields by their names.
  std::set<std::string, std::less<>> signed_names;
  // The views point into the names held by `fields`, which must stay unmodified while this set is
  // in use.
  std::set<std::pair<std::string_view, CosObjectId>> signed_fields;
  for (const LockedField& field : fields) {
    signed_names.insert(field.name);
    signed_fields.emplace(field.name, field.id);
  }
  const auto under_signed_name = [&](std::string_view name) {
    for (;;) {
      // Tries the name, then each parent: "a.b.c", "a.b", "a". The set's transparent comparison
      // lets a view be looked up without making a string.
      if (signed_names.contains(name)) return true;
      const std::size_t dot = name.rfind('.');
      if (dot == std::string_view::npos) return false;
      name = name.substr(0, dot);
    }
  };
  for (LockedField& field : locked_fields_of(current, locks, complete)) {
    // Name and object number together identify the signed field. If "a" was object 7, a current
    // "a" in object 7 was compared above, while another "a" in object 12 is reported.
    if (signed_fields.contains({field.name, field.id}) || !under_signed_name(field.name)) continue;
    // The first pass may have reported this name already.
    if (std::ranges::find(changed, field.name) == changed.end())
      changed.push_back(std::move(field.name));
  }
  // A form too large to walk within the budgets is not known to keep its
  // locked fields.
  if (!complete) changed.emplace_back("(the form is too large to check)");
  return changed;
}

bool appearance_draws(const CosDocument& document, const CosDictionary& widget) {
  const CosObject* appearances = widget.get("AP");
  if (appearances == nullptr) return false;
  const SharedObject ap = pdf::resolve_object(document, *appearances);
  const CosDictionary* ap_dict = dict_of(ap);
  if (ap_dict == nullptr) return false;
  // Viewers show the rollover and down appearances in place of the normal
  // one while the pointer is over the widget or pressed on it.
  std::size_t examined = 0;
  for (const std::string_view key : {"N", "R", "D"}) {
    const CosObject* entry = ap_dict->get(key);
    if (entry == nullptr) continue;
    const SharedObject look = pdf::resolve_object(document, *entry);
    if (const pdf::CosStream* stream = look->as_stream()) {
      if (stream_draws(document, *stream)) return true;
      continue;
    }
    const CosDictionary* states = look->as_dictionary();
    if (states == nullptr) continue;
    // Every state is examined, not just the one /AS selects, since another can be shown later.
    for (const pdf::DictEntry& state_entry : states->entries()) {
      // The seventeenth state ends the search as painting: with 10 states under N and 7 under R,
      // the last of R is not looked at.
      if (++examined > 16) return true;
      const SharedObject state = pdf::resolve_object(document, state_entry.value);
      if (const pdf::CosStream* stream = state->as_stream();
          stream != nullptr && stream_draws(document, *stream)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace detail
}  // namespace varnosta::sign
