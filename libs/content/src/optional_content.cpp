/*
 * Works out which optional content is hidden in a PDF document. One path reads the catalog's
 * default configuration and returns the ids of the groups that are off. The other judges a single
 * membership object, asking the caller's predicate for each group's state, so it does not consult
 * the configuration itself. Visibility expressions are walked by Evaluation, which limits depth
 * and steps and tracks the references it is inside, because the document may nest deeply or refer
 * back to itself.
 */
#include "content/optional_content.hpp"

#include "pdf/object_helpers.hpp"

#include <algorithm>
#include <string_view>

namespace varnosta::content {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

constexpr int max_reference_steps = 16;
constexpr int max_expression_depth = 64;
constexpr std::uint64_t expression_steps = 4096;

// Undetermined marks an expression that could not be judged, which lets the caller fall back to
// other evidence instead of taking it as visible or hidden.
enum class Visibility : std::uint8_t { Visible, Hidden, Undetermined };

// Follows references at most 16 steps; Null past that.
pdf::SharedObject resolve_through_references(const pdf::CosDocument& document, const CosObject& value) {
  pdf::SharedObject current = pdf::share_object(value);
  for (int i = 0; i <= max_reference_steps; ++i) {
    const auto* ref = current->as_reference();
    if (ref == nullptr) return current;
    current = pdf::get_object(document, ref->number, ref->generation);
    // A missing target becomes a null object, so callers can test the result without checking the
    // pointer first.
    if (!current) return pdf::share_object(CosObject{});
  }
  return pdf::share_object(CosObject{});
}

// The type entry may itself be a reference, hence the resolving before the name is compared. A
// missing entry matches nothing.
bool dict_type_is(const pdf::CosDocument& document, const CosDictionary& dict, std::string_view type) {
  const CosObject* t = dict.get("Type");
  if (t == nullptr) return false;
  return resolve_through_references(document, *t)->is_name(type);
}

// One walk of a visibility expression, under its own step count.
struct Evaluation {
  // Held by reference, so the predicate and the document must outlive the walk.
  const GroupIsOff& off;
  const pdf::CosDocument& document;
  // Ids of the references met on the current path, used to detect cycles.
  std::set<CosObjectId> visiting;
  std::uint64_t steps = expression_steps;

  // Judges one operand: a group reference gives that group's state, and an array, direct or
  // referenced, is evaluated as a nested expression. Everything else is Undetermined, including a
  // reference that leads to another reference.
  Visibility evaluate(const CosObject& operand, int depth) {
    if (depth > max_expression_depth || steps == 0) return Visibility::Undetermined;
    --steps;
    if (const auto* ref = operand.as_reference()) {
      pdf::SharedObject target = pdf::get_object(document, ref->number, ref->generation);
      if (!target || target->as_reference() != nullptr || visiting.contains(*ref)) {
        return Visibility::Undetermined;
      }
      visiting.insert(*ref);
      Visibility v = Visibility::Undetermined;
      if (const CosDictionary* d = target->dictionary_or_stream_dict();
          d != nullptr && dict_type_is(document, *d, "OCG")) {
        v = off(*ref) ? Visibility::Hidden : Visibility::Visible;
      } else if (target->as_array() != nullptr) {
        v = evaluate_array(*target->as_array(), depth);
      }
      // Removed on the way out, so the same group or subexpression may appear again in a sibling
      // operand; only a reference nested inside itself is refused.
      visiting.erase(*ref);
      return v;
    }
    if (const auto* array = operand.as_array()) return evaluate_array(*array, depth);
    return Visibility::Undetermined;
  }

  Visibility evaluate_array(const pdf::CosArray& array, int depth) {
    // At least an operator and one operand, at most an operator and 4096 operands.
    if (array.size() < 2 || array.size() > 4097) return Visibility::Undetermined;
    const auto* op = array[0].as_name();
    if (op == nullptr) return Visibility::Undetermined;
    std::vector<Visibility> values;
    for (std::size_t i = 1; i < array.size(); ++i) {
      Visibility v = evaluate(array[i], depth + 1);
      // One unknown operand makes the whole array unknown, even for an Or that already has a
      // visible operand. The loops below therefore see only Visible and Hidden.
      if (v == Visibility::Undetermined) return Visibility::Undetermined;
      values.push_back(v);
    }
    if (op->bytes == "Or") {
      for (auto v : values) {
        if (v == Visibility::Visible) return Visibility::Visible;
      }
      return Visibility::Hidden;
    }
    if (op->bytes == "And") {
      for (auto v : values) {
        if (v != Visibility::Visible) return Visibility::Hidden;
      }
      return Visibility::Visible;
    }
    if (op->bytes == "Not" && values.size() == 1) {
      // Not takes exactly one operand; with two or more it falls through to Undetermined.
      return values[0] == Visibility::Visible ? Visibility::Hidden : Visibility::Visible;
    }
    return Visibility::Undetermined;
  }

  // Cautious search for use when evaluate reached no verdict. It ignores the operators and answers
  // true if a group that is off turns up, and also when a limit, a cycle or an unexpected
  // dictionary prevents a clear answer.
  bool mentions_hidden(const CosObject& operand, int depth) {
    if (depth > max_expression_depth || steps == 0) return true;
    --steps;
    if (const auto* ref = operand.as_reference()) {
      if (off(*ref)) return true;
      pdf::SharedObject target = pdf::get_object(document, ref->number, ref->generation);
      // A reference to a missing object counts as no evidence of hiding.
      if (!target) return false;
      if (target->as_reference() != nullptr || visiting.contains(*ref)) return true;
      visiting.insert(*ref);
      bool answer = false;
      if (const CosDictionary* d = target->dictionary_or_stream_dict()) {
        // The off case has returned above, so a group reaching this point is on; a dictionary of
        // another type cannot be judged and counts as hidden.
        answer = !dict_type_is(document, *d, "OCG");
      } else if (const auto* array = target->as_array()) {
        for (const auto& e : *array) answer = answer || mentions_hidden(e, depth + 1);
      }
      visiting.erase(*ref);
      return answer;
    }
    if (operand.as_dictionary() != nullptr) return true;
    if (const auto* array = operand.as_array()) {
      for (const auto& e : *array) {
        if (mentions_hidden(e, depth + 1)) return true;
      }
    }
    return false;
  }

  // Gathers the ids of groups that are off from a well-formed expression, whatever operator they
  // stand under. A false result can still leave ids found earlier in out, so the caller must check
  // it before using the set.
  bool collect(const CosObject& operand, int depth, std::set<CosObjectId>& out) {
    if (depth > max_expression_depth || steps == 0) return false;
    --steps;
    const pdf::CosArray* array = operand.as_array();
    // Keeps a referenced array alive while the array pointer is used in the loop below.
    pdf::SharedObject holder;
    if (const auto* ref = operand.as_reference()) {
      if (visiting.contains(*ref)) return false;
      holder = pdf::get_object(document, ref->number, ref->generation);
      if (!holder) return false;
      if (const CosDictionary* d = holder->dictionary_or_stream_dict();
          d != nullptr && dict_type_is(document, *d, "OCG")) {
        // A group that is on is still a valid operand: it adds nothing, yet the walk succeeds.
        if (off(*ref)) out.insert(*ref);
        return true;
      }
      array = holder->as_array();
      if (array == nullptr) return false;
      visiting.insert(*ref);
    }
    if (array == nullptr || array->empty()) return false;
    const auto* op = (*array)[0].as_name();
    if (op == nullptr) return false;
    const std::size_t operands = array->size() - 1;
    const bool well_formed_count =
        ((op->bytes == "Or" || op->bytes == "And") && operands >= 1 && operands <= 4096) ||
        (op->bytes == "Not" && operands == 1);
    if (!well_formed_count) return false;
    for (std::size_t i = 1; i < array->size(); ++i) {
      if (!collect((*array)[i], depth + 1, out)) return false;
    }
    return true;
  }
};

}  // namespace

bool is_membership_dictionary(const pdf::CosDocument& document, const CosDictionary& dict) {
  return dict_type_is(document, dict, "OCMD");
}

// Accepts a single group reference, a reference to an array, or a direct array. Order and
// duplicates are kept, and array entries that are not references are skipped.
std::vector<CosObjectId> optional_content_group_list(const pdf::CosDocument& document, const CosObject* value) {
  std::vector<CosObjectId> out;
  if (value == nullptr) return out;
  if (const auto* ref = value->as_reference()) {
    pdf::SharedObject r = pdf::resolve_object(document, *value);
    if (const auto* array = r->as_array()) {
      for (const auto& e : *array) {
        if (const auto* id = e.as_reference()) out.push_back(*id);
      }
    } else {
      // The target is not an array, so the reference itself is taken as the one group.
      out.push_back(*ref);
    }
    return out;
  }
  if (const auto* array = value->as_array()) {
    for (const auto& e : *array) {
      if (const auto* id = e.as_reference()) out.push_back(*id);
    }
  }
  return out;
}

// Decides in order: a membership that is itself an off group, then the visibility expression, then
// the policy over the listed groups. A resolved object that is not a membership dictionary does
// not hide anything.
bool optional_content_hides(const pdf::CosDocument& document, const GroupIsOff& off, const CosObject& membership) {
  if (const CosObjectId* ref = membership.as_reference(); ref != nullptr && off(*ref)) return true;
  pdf::SharedObject resolved = pdf::resolve_object(document, membership);
  const CosDictionary* dict = resolved->dictionary_or_stream_dict();
  if (dict == nullptr || !is_membership_dictionary(document, *dict)) return false;
  const std::vector<CosObjectId> groups = optional_content_group_list(document, dict->get("OCGs"));
  if (const CosObject* ve = dict->get("VE")) {
    Evaluation e{off, document, {}, expression_steps};
    const Visibility v = e.evaluate(*ve, 0);
    // A definite verdict from the expression wins, and the group list and policy are then not
    // consulted.
    if (v != Visibility::Undetermined) return v == Visibility::Hidden;
    if (std::any_of(groups.begin(), groups.end(), off)) return true;
    // A fresh walk with its own step count, since the first may have stopped by using up its
    // steps.
    Evaluation m{off, document, {}, expression_steps};
    return m.mentions_hidden(*ve, 0);
  }
  // Without this, an empty list would satisfy off_count == groups.size() and hide the content.
  if (groups.empty()) return false;
  const CosObject* p = dict->get("P");
  const auto off_count = static_cast<std::size_t>(std::count_if(groups.begin(), groups.end(), off));
  // Each test states when the content is hidden, the opposite of what the policy name asks for.
  // With three groups and one off, AnyOn gives 1 == 3, so it shows; AllOn gives 1 > 0, so it
  // hides; AnyOff shows; AllOff gives 1 < 3, so it hides.
  if (p == nullptr || p->is_name("AnyOn")) return off_count == groups.size();
  if (p->is_name("AllOn")) return off_count > 0;
  if (p->is_name("AnyOff")) return off_count == 0;
  if (p->is_name("AllOff")) return off_count < groups.size();
  // An unrecognised policy hides as soon as one group is off, the same as AllOn.
  return off_count > 0;
}

// Fills out with the off groups named in the expression; false means the expression could not be
// walked completely.
bool hidden_groups_named(const pdf::CosDocument& document, const GroupIsOff& off, const CosObject& expression,
                         std::set<CosObjectId>& out) {
  Evaluation c{off, document, {}, expression_steps};
  return c.collect(expression, 0, out);
}

// Starts from the base state and the ON and OFF lists, then lets view usage settings hide further
// groups. A missing or mistyped step on the way to the configuration yields an empty list, and
// without usable usage applications the first stage's result stands.
std::vector<CosObjectId> hidden_optional_content_groups(const pdf::CosDocument& document) {
  std::vector<CosObjectId> hidden;
  const CosObject* root = document.trailer().get("Root");
  if (root == nullptr || root->as_reference() == nullptr) return hidden;
  pdf::SharedObject catalog_holder = pdf::resolve_object(document, *root);
  const CosDictionary* catalog = catalog_holder->dictionary_or_stream_dict();
  if (catalog == nullptr) return hidden;
  const CosObject* ocp_value = catalog->get("OCProperties");
  if (ocp_value == nullptr) return hidden;
  pdf::SharedObject ocp_holder = resolve_through_references(document, *ocp_value);
  const CosDictionary* ocp = ocp_holder->dictionary_or_stream_dict();
  if (ocp == nullptr) return hidden;
  const CosObject* d_value = ocp->get("D");
  if (d_value == nullptr) return hidden;
  pdf::SharedObject d_holder = resolve_through_references(document, *d_value);
  const CosDictionary* config = d_holder->dictionary_or_stream_dict();
  if (config == nullptr) return hidden;
  auto group_list = [&](const CosDictionary& dict, std::string_view key) {
    std::vector<CosObjectId> out;
    const CosObject* v = dict.get(key);
    if (v == nullptr) return out;
    pdf::SharedObject r = pdf::resolve_object(document, *v);
    if (const auto* array = r->as_array()) {
      for (const auto& e : *array) {
        if (const auto* id = e.as_reference()) out.push_back(*id);
      }
    }
    return out;
  };
  const std::vector<CosObjectId> all = group_list(*ocp, "OCGs");
  const std::vector<CosObjectId> on_list = group_list(*config, "ON");
  const std::vector<CosObjectId> off_list = group_list(*config, "OFF");
  const std::set<CosObjectId> on(on_list.begin(), on_list.end());
  const std::set<CosObjectId> off(off_list.begin(), off_list.end());
  const std::set<CosObjectId> all_set(all.begin(), all.end());
  bool base_off = false;
  if (const CosObject* bs = config->get("BaseState")) {
    base_off = resolve_through_references(document, *bs)->is_name("OFF");
  }
  std::set<CosObjectId> taken;
  for (const auto& id : all) {
    // OFF wins over ON, and ON matters only against a base state of OFF. With base OFF, groups 5
    // and 6 and ON holding 5, only 6 is hidden.
    if (off.contains(id) || (base_off && !on.contains(id))) {
      hidden.push_back(id);
      taken.insert(id);
    }
  }
  const CosObject* as_value = config->get("AS");
  if (as_value == nullptr) return hidden;
  pdf::SharedObject as_holder = pdf::resolve_object(document, *as_value);
  const auto* applications = as_holder->as_array();
  if (applications == nullptr) return hidden;
  // Holds referenced applications and referenced group arrays alike, so one shared by several
  // entries is processed once.
  std::set<CosObjectId> seen;
  for (const auto& element : *applications) {
    if (const auto* ref = element.as_reference()) {
      if (!seen.insert(*ref).second) continue;
    }
    pdf::SharedObject app_holder = pdf::resolve_object(document, element);
    const CosDictionary* app = app_holder->dictionary_or_stream_dict();
    if (app == nullptr) continue;
    bool view_category = false;
    if (const CosObject* c = app->get("Category")) {
      pdf::SharedObject cr = pdf::resolve_object(document, *c);
      if (const auto* array = cr->as_array()) {
        for (const auto& e : *array) view_category = view_category || e.is_name("View");
      }
    }
    const CosObject* event = app->get("Event");
    // Only applications for the View event that also list the View category affect the result.
    if (event == nullptr || !event->is_name("View") || !view_category) continue;
    const CosObject* groups_value = app->get("OCGs");
    if (groups_value == nullptr) continue;
    if (const auto* ref = groups_value->as_reference()) {
      if (!seen.insert(*ref).second) continue;
    }
    pdf::SharedObject gr = pdf::resolve_object(document, *groups_value);
    const auto* groups = gr->as_array();
    if (groups == nullptr) continue;
    for (const auto& g : *groups) {
      const auto* id = g.as_reference();
      // Groups must be declared in the document's own list, and those already hidden or examined
      // are passed over.
      if (id == nullptr || !all_set.contains(*id) || taken.contains(*id)) continue;
      // Marked before its settings are read, so a group is examined once even if several
      // applications name it.
      taken.insert(*id);
      pdf::SharedObject group = pdf::get_object(document, id->number, id->generation);
      const CosDictionary* gd = group ? group->dictionary_or_stream_dict() : nullptr;
      if (gd == nullptr) continue;
      const CosDictionary usage = pdf::read_resolved_dict_entry(document, *gd, "Usage");
      const CosDictionary view = pdf::read_resolved_dict_entry(document, usage, "View");
      const CosObject* state = view.get("ViewState");
      // This stage can only add hidden groups: a ViewState of OFF hides even a group in the ON
      // list, while other values do not bring back one hidden earlier.
      if (state != nullptr && state->is_name("OFF")) hidden.push_back(*id);
    }
  }
  return hidden;
}

}  // namespace varnosta::content
