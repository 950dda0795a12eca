/*
 * Reads a document's form into a flat list of fields and keeps that list cached with the document.
 * FieldReader maps annotations to pages, descends from the form's Fields handing inheritable
 * entries down, then picks up page widgets the tree didn't reach. ReadCache holds the result with
 * a snapshot: a later read uses it as it is while the snapshot matches, reads only changed fields
 * again when the tree kept its shape, and otherwise walks anew. Callers get copies, which stay
 * valid after the cache's lock is released.
 */
#include "forms/read_form_fields.hpp"

#include "annot/draw.hpp"
#include "base/secure.hpp"
#include "forms/button_action.hpp"
#include "forms/field_scripts.hpp"
#include "forms/field_tree.hpp"
#include "forms/field_values.hpp"
#include "forms/tab_order.hpp"
#include "forms/widget_look.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/derived_data.hpp"
#include "pdf/text_string.hpp"
#include "pdf/value_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace varnosta::forms {
namespace {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

template <typename V>
using IdMap = std::unordered_map<CosObjectId, V, pdf::CosObjectIdHash>;

// What a field node hands to its kids. Values stay unresolved, held by the
// objects they were read from.
struct FieldInheritance {
  std::optional<std::int64_t> quadding;
  std::optional<std::int64_t> max_len;
  // The full dotted name down to this node, not the partial one.
  std::string name;
  std::optional<std::string> field_type;
  std::optional<std::string> default_appearance;
  // Points into the object that value_holder keeps alive, so the two are set and copied together;
  // the same goes for the default value.
  const CosObject* value = nullptr;
  SharedObject value_holder;
  const CosObject* default_value = nullptr;
  SharedObject default_value_holder;
  std::optional<std::uint32_t> flags;
};

std::optional<std::int64_t> integer_entry(const pdf::CosDocument& document, const CosDictionary& dict,
                                          std::string_view key) {
  const CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  return pdf::object_as_integer(*pdf::resolve_object(document, *value));
}

// A field's length limit. A real one is read as readers that take it read
// it, cut to its whole part (3.7 allows 3 characters).
std::optional<std::int64_t> max_len_entry(const pdf::CosDocument& document,
                                          const CosDictionary& dict) {
  const CosObject* value = dict.get("MaxLen");
  if (value == nullptr) return std::nullopt;
  const std::optional<double> n = pdf::resolved_is_number(document, *value);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  // A limit of 0.5 is cut to 0, which apply_own_entries takes as no limit.
  return pdf::object_as_integer(CosObject::real(std::trunc(*n)));
}

std::optional<std::string> text_entry(const pdf::CosDocument& document, const CosDictionary& dict,
                                      std::string_view key) {
  const CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  return text_of_string_or_name(*pdf::resolve_object(document, *value));
}

bool is_widget(const CosDictionary& dict) {
  const CosObject* subtype = dict.get("Subtype");
  return subtype != nullptr && subtype->is_name("Widget");
}

// Answers four zeros unless Rect is an array of exactly four numbers; there is no partly read
// rectangle.
std::array<double, 4> read_rect(const pdf::CosDocument& document, const CosDictionary& widget) {
  const CosObject* value = widget.get("Rect");
  if (value == nullptr) return {};
  const SharedObject resolved = pdf::resolve_object(document, *value);
  const CosArray* items = resolved->as_array();
  if (items == nullptr || items->size() != 4) return {};
  std::array<double, 4> n{};
  for (std::size_t i = 0; i < 4; ++i) {
    const CosObject& item = (*items)[i];
    if (const std::int64_t* v = item.as_integer()) n[i] = static_cast<double>(*v);
    else if (const double* d = item.as_real()) n[i] = *d;
    else return {};
  }
  // A NaN coordinate loses to the other one.
  const auto lo = [](double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b)); };
  const auto hi = [](double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::max(a, b)); };
  // Puts the corners in order, low before high: 100 700 50 720 becomes 50 700 100 720. Only when
  // both coordinates of a pair are NaN does NaN remain.
  return {lo(n[0], n[2]), lo(n[1], n[3]), hi(n[0], n[2]), hi(n[1], n[3])};
}

// The caller owns both holders because the returned pointer leads into what `form` holds, or into
// the catalog held by `root` when the form is direct. They must outlive it.
const CosDictionary* acroform_of(const pdf::CosDocument& document, SharedObject& root, SharedObject& form) {
  const CosDictionary* catalog = pdf::resolve_to_dictionary(document, document.trailer().get("Root"), root);
  return catalog != nullptr ? pdf::resolve_to_dictionary(document, catalog->get("AcroForm"), form) : nullptr;
}

// What a value write changes in a field: its options, values, default
// values and selection, from the field's dictionary and the value and
// default value it has or inherits.
void read_value_state(const pdf::CosDocument& document, const CosDictionary& dict, const CosObject* value,
                      const CosObject* default_value, pdf::DecodeBudget& budget, FormField& field) {
  // The field may carry an earlier reading, as it does in reread_field_values, so each part is
  // emptied or assigned anew, also when its entry is gone.
  field.options.clear();
  if (const CosObject* opt = dict.get("Opt")) {
    const SharedObject list = pdf::resolve_object(document, *opt);
    if (const CosArray* items = list->as_array()) field.options = read_field_options(document, *items);
  }
  field.values = read_value_strings(document, value, budget);
  field.default_values = read_value_strings(document, default_value, budget);
  field.array_value_in_single_list = false;
  field.array_value_in_text =
      field.kind == FieldKind::Text && !field.values.empty() && value_is_array(document, value);
  field.selected.clear();
  const bool multi = (field.flags & field_flag_multi_select) != 0;
  // A list box without multiple selection shows one value at most. For an array of a and b the
  // values are cut to a, and the flag records that the value was an array.
  if (field.kind == FieldKind::ListBox && !multi) {
    field.array_value_in_single_list = value_is_array(document, value);
    if (field.values.size() > 1) field.values.resize(1);
    if (field.default_values.size() > 1) field.default_values.resize(1);
  }
  if (field.kind == FieldKind::ComboBox || field.kind == FieldKind::ListBox) {
    const auto indices = read_selected_indices(document, dict, field.options.size());
    // Uses the values as cut above, so a single list doesn't select by a value that was dropped.
    field.selected = selected_option_indices(field.options, field.values, indices);
    // The selection is cut separately, as more than one option can still come out of it.
    if (field.kind == FieldKind::ListBox && !multi && field.selected.size() > 1) {
      field.selected.erase(field.selected.begin() + 1, field.selected.end());
    }
  }
}

std::optional<std::string> read_appearance_state(const CosDictionary& widget) {
  const auto as = pdf::dict_get_name(widget, "AS");
  if (!as) return std::nullopt;
  // Takes the same way from name to text as on_state in read_widget, so the two can be compared
  // directly.
  return text_of_string_or_name(CosObject::name(std::string(*as)));
}

// One reader serves one reading: its sets and budgets fill up as it goes. Either run() is called
// once, or reread_field for each changed field with the budgets set beforehand.
class FieldReader {
 public:
  // Values and scripts draw on separate budgets, so large scripts can't use up what the values
  // need.
  explicit FieldReader(const pdf::CosDocument& document)
      : document_(document),
        value_budget_(pdf::new_decode_budget(form_read_decode_budget, pdf::default_decode_budget_streams)),
        script_budget_(pdf::new_decode_budget(form_read_decode_budget, pdf::default_decode_budget_streams)) {}

  // The order is fixed: the first page pass fills the maps the tree walk uses, and the last pass
  // needs to know what the walk has visited. A document without an AcroForm still goes through the
  // page passes.
  FormFields run() {
    SharedObject root_holder;
    SharedObject form_holder;
    const CosDictionary* acroform = acroform_of(document_, root_holder, form_holder);
    // Pages as readers number them: a page object the tree lists twice is
    // two pages, and its widgets are on the first of them.
    page_order_ = annot::list_pages_as_numbered(document_).value_or(std::vector<CosObjectId>{});
    pages_listed_ = true;
    first_page_pass();
    FieldInheritance root;
    if (acroform != nullptr) {
      // The form's own DA and Q are the outermost defaults, which any field on the way down may
      // replace.
      root.default_appearance = text_entry(document_, *acroform, "DA");
      root.quadding = integer_entry(document_, *acroform, "Q");
    }
    // Kept for the last pass, whose fields start from the same defaults.
    root_ = root;
    std::vector<CosObjectId> top_level;
    if (acroform != nullptr) {
      if (const CosObject* fields = acroform->get("Fields")) {
        const SharedObject list = pdf::resolve_object(document_, *fields);
        if (const CosArray* items = list->as_array()) {
          for (const CosObject& item : *items) {
            if (const CosObjectId* id = item.as_reference()) {
              top_level.push_back(*id);
              // The set is complete before the first descent, because read_field_node asks it
              // whether a kid also stands in Fields.
              top_level_.insert(*id);
            }
          }
        }
      }
    }
    for (const CosObjectId& id : top_level) {
      // Storing the object in held_ keeps it from being released between readings; the reference
      // itself is good only until held_ grows again.
      const SharedObject& object = held_.emplace_back(pdf::get_object(document_, id.number, id.generation));
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      // An entry with a Parent and no T is likely a widget listed in place of its field. The walk
      // starts from its topmost ancestor instead, and if that gave the widget to a field, the
      // entry is done.
      if (dict != nullptr && dict->get("T") == nullptr && dict->get("Parent") != nullptr) {
        if (const auto top = find_field_root(document_, id, visited_)) read_field_node(*top, root_, 0);
        if (claimed_.contains(id)) continue;
      }
      read_field_node(id, root_, 0);
    }
    // Whatever the last pass adds beyond this count was missing from Fields.
    const std::size_t from_tree = result_.size();
    third_page_pass();
    FormFields fields;
    fields.omitted_from_fields = result_.size() - from_tree;
    // Needs all the fields at once, with their pages, and so runs after the last pass and before
    // the result is moved out.
    assign_tab_order(document_, result_, page_order_, positions_);
    fields.fields = std::move(result_);
    return fields;
  }

 private:
  // Each Annots array once: an array object that several pages share is
  // visited on the first of them. The passes take only the first listing of
  // an annotation, so the later pages have nothing to add.
  template <typename Visit>
  void each_page_annotation(Visit visit) {
    ObjectIdSet shared_arrays;
    ObjectIdSet seen_pages;
    for (std::size_t k = 0; k < page_order_.size(); ++k) {
      // A page listed as P, Q, P is visited at 0 and 1 only, so its annotations keep the lower
      // page number.
      if (!seen_pages.insert(page_order_[k]).second) continue;
      const SharedObject page = pdf::get_object(document_, page_order_[k].number, page_order_[k].generation);
      const CosDictionary* page_dict = page->dictionary_or_stream_dict();
      if (page_dict == nullptr) continue;
      const CosObject* annots_value = page_dict->get("Annots");
      if (annots_value == nullptr) continue;
      // Only an array with an object number of its own can be shared; one written directly in the
      // page is always visited.
      if (const CosObjectId* array_id = annots_value->as_reference();
          array_id != nullptr && !shared_arrays.insert(*array_id).second) {
        continue;
      }
      const SharedObject annots = pdf::resolve_object(document_, *annots_value);
      const CosArray* items = annots->as_array();
      if (items == nullptr) continue;
      // Hands the visitor the page's place in page_order_, the annotation's place in Annots and
      // the element, unresolved.
      for (std::size_t i = 0; i < items->size(); ++i) visit(k, i, (*items)[i]);
    }
  }

  void first_page_pass() {
    each_page_annotation([&](std::size_t k, std::size_t i, const CosObject& element) {
      const CosObjectId* id = element.as_reference();
      // The first listing of an annotation decides its page and position; later ones are ignored.
      if (id == nullptr || page_map_.contains(*id)) return;
      page_map_.emplace(*id, k);
      positions_.emplace(*id, i);
      const SharedObject& object = held_.emplace_back(pdf::get_object(document_, id->number, id->generation));
      const CosDictionary* dict = object->as_dictionary();
      // Collects nameless widgets under the parent they point to, so that a field whose Kids
      // leaves them out still gets them. A widget with a T is a field itself and stays out.
      if (dict == nullptr || !is_widget(*dict) || dict->get("T") != nullptr) return;
      if (const auto parent = pdf::dict_get_reference(*dict, "Parent")) page_widgets_by_parent_[*parent].push_back(*id);
    });
  }

  void third_page_pass() {
    each_page_annotation([&](std::size_t, std::size_t, const CosObject& element) {
      const CosObjectId* id = element.as_reference();
      // Skips what the tree walk read as a node or gave to a field as a widget.
      if (id == nullptr || visited_.contains(*id) || claimed_.contains(*id)) return;
      const SharedObject object = pdf::get_object(document_, id->number, id->generation);
      const CosDictionary* dict = object->as_dictionary();
      if (dict == nullptr || !is_widget(*dict)) return;
      // A widget with none of the three has no tie to a form field.
      if (dict->get("FT") == nullptr && dict->get("T") == nullptr && dict->get("Parent") == nullptr) return;
      // find_field_root answers nothing when the way up meets a visited node, so a tree already
      // read isn't entered again.
      if (const auto top = find_field_root(document_, *id, visited_)) read_field_node(*top, root_, 0);
    });
  }

  // Overlays a node's own entries on what it inherited. An absent entry leaves the inherited one
  // in place; flags are replaced whole, not merged bit by bit.
  void apply_own_entries(const CosDictionary& dict, const SharedObject& holder, FieldInheritance& here) {
    // A node b under a becomes a.b; a node without T goes by its parent's name.
    if (auto t = text_entry(document_, dict, "T")) here.name = here.name.empty() ? std::move(*t) : here.name + "." + *t;
    if (const auto type = pdf::dict_get_name(dict, "FT")) here.field_type = std::string(*type);
    if (const auto flags = read_field_flags(document_, dict)) here.flags = flags;
    if (const CosObject* v = dict.get("V")) {
      // Pointer and holder change together, or the pointer could outlive its object.
      here.value = v;
      here.value_holder = holder;
    }
    if (const CosObject* dv = dict.get("DV")) {
      here.default_value = dv;
      here.default_value_holder = holder;
    }
    if (auto da = text_entry(document_, dict, "DA")) here.default_appearance = std::move(da);
    if (const auto q = integer_entry(document_, dict, "Q")) here.quadding = q;
    if (const auto max_len = max_len_entry(document_, dict)) {
      // A limit of 0 or less cancels the inherited one, while an unreadable one leaves it
      // standing.
      if (*max_len > 0) here.max_len = max_len;
      else here.max_len.reset();
    }
  }

  // The stack holds the nodes whose field kids are being read, from the top down. A kid found on
  // it would lead back into its own ancestor.
  bool on_ancestor_stack(CosObjectId id) const {
    return std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end();
  }

  // Reads one node and, before the node itself, its field kids, so kids stand ahead of their
  // parent in the result.
  void read_field_node(CosObjectId id, const FieldInheritance& inherited, std::size_t depth) {
    if (depth > form_tree_depth_limit) return;
    // Marks the node before anything is read, so a tree that loops or names a kid twice reads each
    // node once.
    if (!visited_.insert(id).second) return;
    const SharedObject object = pdf::get_object(document_, id.number, id.generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) return;
    // A copy per node, so that entries set for one kid don't reach its siblings.
    FieldInheritance here = inherited;
    apply_own_entries(*dict, object, here);

    // A kid with a T is a field of its own; the others are taken for widgets, or for odd entries
    // sorted out below.
    std::vector<CosObjectId> field_kids;
    std::vector<CosObjectId> other_kids;
    if (const CosObject* kids_value = dict->get("Kids")) {
      const SharedObject kids = pdf::resolve_object(document_, *kids_value);
      if (const CosArray* items = kids->as_array()) {
        for (const CosObject& kid : *items) {
          const CosObjectId* kid_id = kid.as_reference();
          if (kid_id == nullptr) continue;
          const SharedObject k = pdf::get_object(document_, kid_id->number, kid_id->generation);
          const CosDictionary* kd = k->dictionary_or_stream_dict();
          (kd != nullptr && kd->get("T") != nullptr ? field_kids : other_kids).push_back(*kid_id);
        }
      }
    }
    std::vector<std::pair<CosObjectId, std::optional<CosObjectId>>> accepted;
    for (const CosObjectId& kid : field_kids) {
      if (kid == id || on_ancestor_stack(kid)) continue;
      const SharedObject k = pdf::get_object(document_, kid.number, kid.generation);
      // The dereference is good because only kids with a dictionary were put into field_kids.
      const auto parent = pdf::dict_get_reference(*k->dictionary_or_stream_dict(), "Parent");
      // A kid that also stands in Fields and names another parent, or none, is left for its turn
      // at the top level.
      if (top_level_.contains(kid) && parent != id) continue;
      accepted.emplace_back(kid, parent);
    }
    if (!accepted.empty()) {
      ancestors_.push_back(id);
      for (const auto& [kid, parent] : accepted) {
        if (parent == id) {
          read_field_node(kid, here, depth + 1);
        } else {
          // A kid that doesn't name this node as Parent still takes its values, but its name
          // follows its own Parent chain. Without a Parent the name is just its T.
          FieldInheritance other = here;
          other.name = parent ? field_name_from_parents(document_, *parent).value_or("") : "";
          read_field_node(kid, other, depth + 1);
        }
      }
      ancestors_.pop_back();
      // Beside field kids, only true widgets make this node a field as well. With none left it is
      // a mere branch of the tree and gives no entry.
      std::erase_if(other_kids, [&](const CosObjectId& kid) {
        const SharedObject k = pdf::get_object(document_, kid.number, kid.generation);
        const CosDictionary* kd = k->dictionary_or_stream_dict();
        return kd == nullptr || !is_widget(*kd);
      });
      if (other_kids.empty()) return;
    }
    if (!here.field_type) return;
    const std::uint32_t flags = here.flags.value_or(0);
    // Checked here so that build_field can rely on a known kind.
    if (!field_kind_of(*here.field_type, flags)) return;

    std::vector<CosObjectId> widget_ids;
    // A node with a Rect and no widget among its kids is field and widget in one, and stands as
    // its own only widget.
    if (dict->get("Rect") != nullptr && !has_widget_kid(document_, other_kids)) {
      widget_ids.push_back(id);
    } else {
      widget_ids = other_kids;
      if (const auto found = page_widgets_by_parent_.find(id); found != page_widgets_by_parent_.end()) {
        // These may repeat ids that Kids already gave; the claim below settles which the field
        // receives.
        widget_ids.insert(widget_ids.end(), found->second.begin(), found->second.end());
      }
    }
    // Claims are kept across fields, so the last pass and the Fields loop can tell that a widget
    // has an owner.
    widget_ids = claim_new_widgets(widget_ids, claimed_);
    result_.push_back(build_field(id, *dict, here, widget_ids));
    // Pushed in step with result_, so the two share indexes. It stores `inherited`, not `here`: a
    // new reading applies the node's own entries again, and from `here` the name a.b would grow to
    // a.b.b.
    contexts_.push_back(ReadContext{inherited, accepted.empty()});
  }

 public:
  // What a field was read with: the entries its ancestors handed down, and
  // whether it hands entries down to field kids of its own.
  struct ReadContext {
    FieldInheritance inherited;
    // False when the field has field kids, since a change to it may then alter theirs and it can't
    // be read again alone.
    bool terminal = true;
  };
  // One per field of the last run, in the order of its result.
  std::vector<ReadContext>& contexts() { return contexts_; }
  const pdf::DecodeBudget& value_budget() const { return value_budget_; }
  const pdf::DecodeBudget& script_budget() const { return script_budget_; }
  // Starts the budgets where earlier readings left them. Cutting each amount to what remains keeps
  // the unsigned numbers from wrapping: 130 used of 100 leaves 0.
  void set_budgets_used(std::uint64_t values, std::uint64_t scripts) {
    value_budget_.remaining -= std::min(value_budget_.remaining, values);
    script_budget_.remaining -= std::min(script_budget_.remaining, scripts);
  }

  // The field read again alone from its dictionary, with the widgets,
  // pages and tab places of an earlier read; none when the dictionary no
  // longer makes a field of a known kind.
  std::optional<FormField> reread_field(const FormField& earlier, const FieldInheritance& inherited) {
    // Works without the visited and claimed sets, so it doesn't look at the tree; the caller has
    // to have made sure that its shape is unchanged.
    const SharedObject object = pdf::get_object(document_, earlier.id.number, earlier.id.generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) return std::nullopt;
    FieldInheritance here = inherited;
    apply_own_entries(*dict, object, here);
    if (!here.field_type || !field_kind_of(*here.field_type, here.flags.value_or(0))) return std::nullopt;
    std::vector<CosObjectId> widget_ids;
    for (const FieldWidget& widget : earlier.widgets) {
      widget_ids.push_back(widget.id);
      // The page passes don't run here, so read_widget would find no page without these entries.
      if (widget.page) page_map_.emplace(widget.id, *widget.page);
    }
    // A button's GoTo is read by the page numbers, listed once per reader.
    if (!pages_listed_) {
      page_order_ = annot::list_pages_as_numbered(document_).value_or(std::vector<CosObjectId>{});
      pages_listed_ = true;
    }
    FormField field = build_field(earlier.id, *dict, here, widget_ids);
    // read_widget skips a widget that has no dictionary any more. A shorter list would put the tab
    // places below on the wrong widgets.
    if (field.widgets.size() != earlier.widgets.size()) return std::nullopt;
    // Tab order is worked out over all fields together and can't be had from one, so the earlier
    // places are carried over.
    for (std::size_t w = 0; w < field.widgets.size(); ++w) field.widgets[w].tab_index = earlier.widgets[w].tab_index;
    return field;
  }

 private:
  FormField build_field(CosObjectId id, const CosDictionary& dict, const FieldInheritance& here,
                        const std::vector<CosObjectId>& widget_ids) {
    const std::uint32_t flags = here.flags.value_or(0);
    FormField field;
    field.id = id;
    // Both callers have checked the type, so neither dereference meets an empty optional.
    field.kind = *field_kind_of(*here.field_type, flags);
    field.flags = flags;
    field.full_name = here.name;
    field.max_len = here.max_len;
    field.default_appearance = here.default_appearance.value_or(std::string(default_appearance_text));
    field.quadding = here.quadding.value_or(0);
    field.alternate_name = text_entry(document_, dict, "TU");
    // Comes after kind, flags, name and default appearance because read_widget reads the kind, the
    // flags and the default appearance from the field.
    for (const CosObjectId& widget_id : widget_ids) read_widget(field, dict, widget_id);
    read_value_state(document_, dict, here.value, here.default_value, value_budget_, field);
    field.scripts = read_field_scripts(document_, dict, widget_ids, script_budget_);
    // Only a push button gets the flag; radio buttons and check boxes have the same type, Btn.
    field.button_action = read_button_action(*here.field_type == "Btn" && (flags & field_flag_push_button) != 0,
                                             document_, dict, widget_ids, page_order_, script_budget_);
    return field;
  }

  void read_widget(FormField& field, const CosDictionary& field_dict, CosObjectId widget_id) {
    const SharedObject object = pdf::get_object(document_, widget_id.number, widget_id.generation);
    const CosDictionary* widget = object->dictionary_or_stream_dict();
    // Such a widget is left out of the field without an error, so the list can be shorter than
    // widget_ids.
    if (widget == nullptr) return;
    FieldWidget w;
    w.id = widget_id;
    w.rect = read_rect(document_, *widget);
    const std::int64_t f = integer_entry(document_, *widget, "F").value_or(0);
    w.locked = (f & 128) != 0;
    // An F of 130 makes the widget locked and hidden, an F of 4 neither.
    w.hidden = (f & 2) != 0 || (f & 32) != 0;
    std::uint32_t flags = field.flags;
    // A separate widget may carry flags of its own. They are added for this widget only, so one
    // widget can be read-only while its field is not; a merged widget's flags are in the field's
    // already.
    if (widget_id != field.id) flags |= read_field_flags(document_, *widget).value_or(0);
    w.read_only = (flags & field_flag_read_only) != 0;
    if (field.kind == FieldKind::CheckBox || field.kind == FieldKind::RadioButton) {
      SharedObject ap_holder;
      if (const CosDictionary* ap = pdf::resolve_to_dictionary(document_, widget->get("AP"), ap_holder)) {
        if (const CosObject* n = ap->get("N")) {
          const SharedObject normal = pdf::resolve_object(document_, *n);
          if (const CosDictionary* states = normal->as_dictionary()) {
            // The first state other than Off is the on state; with Off and Yes that is Yes. A
            // button with only Off, or with a single stream in place of states, gets none.
            for (const pdf::DictEntry& entry : states->entries()) {
              std::string text = *text_of_string_or_name(CosObject::name(entry.key));
              if (text != "Off") {
                w.on_state = std::move(text);
                break;
              }
            }
          }
        }
      }
    }
    // Stays empty for a widget that no page lists.
    if (const auto found = page_map_.find(widget_id); found != page_map_.end()) w.page = found->second;
    w.appearance_state = read_appearance_state(*widget);
    w.rotation = read_widget_rotation(document_, *widget);
    SharedObject mk_holder;
    if (field.kind == FieldKind::PushButton) {
      if (const CosDictionary* mk = pdf::resolve_to_dictionary(document_, widget->get("MK"), mk_holder)) {
        if (const CosObject* ca = mk->get("CA")) {
          const SharedObject caption = pdf::resolve_object(document_, *ca);
          if (const pdf::CosString* s = caption->as_string()) w.caption = pdf::decode_text_string(s->bytes);
        }
      }
    }
    SharedObject aa_holder;
    const CosDictionary* aa = pdf::resolve_to_dictionary(document_, widget->get("AA"), aa_holder);
    if (field.kind == FieldKind::Text) {
      // The mouse-up action goes before A, and A is looked at only when there is no U at all, not
      // when U is some action other than JavaScript.
      const CosObject* action = aa != nullptr ? aa->get("U") : nullptr;
      if (action == nullptr) action = widget->get("A");
      if (action != nullptr) {
        const SharedObject resolved = pdf::resolve_object(document_, *action);
        const CosDictionary* action_dict = resolved->dictionary_or_stream_dict();
        if (action_dict != nullptr && pdf::dict_get_name(*action_dict, "S") == "JavaScript") {
          w.click_script = action_javascript_text(document_, *resolved, script_budget_);
        }
      }
    }
    // Only the presence counts; the action isn't read.
    w.has_mouse_down_action = aa != nullptr && aa->get("D") != nullptr;
    if (field.kind == FieldKind::ListBox) {
      w.list_metrics = list_box_metrics(document_, field.default_appearance, field_dict, *widget);
    }
    // Radio buttons always count as round, check boxes only with the marker.
    w.round = field.kind == FieldKind::RadioButton || (field.kind == FieldKind::CheckBox && read_round_marker(document_, *widget));
    field.widgets.push_back(std::move(w));
  }

  // Held by reference, so the document must outlive the reader and keep its contents while it
  // reads.
  const pdf::CosDocument& document_;
  // The page annotations and top-level fields as first read, held while the
  // reader and the walk's cache read them again: a form with more of them
  // than the document's object cache keeps would otherwise be parsed anew
  // at each reading.
  std::vector<SharedObject> held_;
  pdf::DecodeBudget value_budget_;
  pdf::DecodeBudget script_budget_;
  // The index in this list is the page number used throughout; a page listed twice stands here
  // twice.
  std::vector<CosObjectId> page_order_;
  bool pages_listed_ = false;
  IdMap<std::uint64_t> page_map_;
  AnnotPositionMap positions_;
  // Keyed by the parent's id, with the widgets in the order the pages list them.
  IdMap<std::vector<CosObjectId>> page_widgets_by_parent_;
  ObjectIdSet top_level_;
  // Nodes entered as fields, whether or not they gave one; claimed_ below holds the widgets handed
  // out to fields.
  ObjectIdSet visited_;
  ObjectIdSet claimed_;
  std::vector<CosObjectId> ancestors_;
  FieldInheritance root_;
  std::vector<FormField> result_;
  std::vector<ReadContext> contexts_;
};

// Clearing alone only resets the length and would leave the characters in the buffer, so they are
// overwritten first.
void wipe(std::string& text) {
  if (!text.empty()) base::secure_zero(text.data(), text.size());
  text.clear();
}

// What the cache keeps of an object a field was read from: the entries
// that decide the tree's shape and the tab order, which an edit must leave
// as they were for the field to be read again alone.
struct NodeShape {
  // The index into the cached fields and their contexts.
  std::size_t field = 0;
  std::uint16_t generation = 0;
  bool shared = false;  // reached from two fields, or as a field and a widget
  // Only whether there is a T, as that decides between field and widget. A changed name is simply
  // read again.
  bool named = false;
  // Copied unresolved. If Kids is a reference, an edit of the array shows up under the array's own
  // number, which is not among the nodes and so leads to a full walk.
  std::optional<CosObject> kids;
  std::optional<CosObject> parent;
  std::optional<CosObject> rect;
  std::optional<CosObject> subtype;
  std::optional<CosObject> kind;
};

std::optional<CosObject> entry_copy(const CosDictionary& dict, std::string_view key) {
  if (const CosObject* value = dict.get(key)) return *value;
  return std::nullopt;
}

// An absent entry equals only an absent one, so an entry that appears or vanishes counts as a
// change of shape.
bool same_shape(const NodeShape& shape, const CosDictionary& dict) {
  return shape.named == (dict.get("T") != nullptr) && shape.kids == entry_copy(dict, "Kids") &&
         shape.parent == entry_copy(dict, "Parent") && shape.rect == entry_copy(dict, "Rect") &&
         shape.subtype == entry_copy(dict, "Subtype") && shape.kind == entry_copy(dict, "FT");
}

// A document's last reading: the fields with a snapshot of the document,
// and what reading one field of it again needs. The document keeps it and
// the threads reading the document share it: they read it under a shared
// lock and bring it up to date under the whole one.
struct ReadCache {
  // Guards all the members below; update and clear need it held exclusively, except in the
  // destructor.
  std::shared_mutex mutex;
  // Empty before the first reading and after clear(), which is how an unfilled cache is known.
  std::optional<pdf::DocumentSnapshot> snapshot;
  FormFields fields;
  // Counts whole walks only. Updates of single fields don't raise it, and clear() leaves it
  // standing.
  std::uint64_t readings = 0;
  // Empty when the last read can't be brought up to date a field at a time.
  std::vector<FieldReader::ReadContext> contexts;
  // Keyed by object number alone; the generation is in the shape.
  std::unordered_map<std::uint32_t, NodeShape> nodes;
  // The object numbers the document held at the last walk, ascending.
  std::vector<std::uint32_t> existing;
  // What all readings since the last walk have drawn from each budget, the walk included.
  std::uint64_t values_used = 0;
  std::uint64_t scripts_used = 0;

  // Overwrites values, default values and names before the lists are dropped, since freeing them
  // would leave the text in memory.
  void clear() {
    for (FormField& field : fields.fields) {
      for (std::string& v : field.values) wipe(v);
      for (std::string& v : field.default_values) wipe(v);
      wipe(field.full_name);
    }
    for (FieldReader::ReadContext& context : contexts) wipe(context.inherited.name);
    fields = {};
    contexts.clear();
    nodes.clear();
    existing.clear();
    snapshot.reset();
  }
  ~ReadCache() { clear(); }
};

// Either a refused request or no streams left means some content may be missing from the reading.
bool budget_spent(const pdf::DecodeBudget& budget) { return budget.refused != 0 || budget.streams_left == 0; }

void remember_node(ReadCache& cache, const pdf::CosDocument& document, CosObjectId id, std::size_t field) {
  const SharedObject object = pdf::get_object(document, id.number, id.generation);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  const auto [place, added] = cache.nodes.try_emplace(id.number);
  NodeShape& shape = place->second;
  // A number met before belongs to two readings at once, and one without a dictionary has no shape
  // to compare. Both are marked shared, so a change to them leads to a full walk.
  if (!added || dict == nullptr) {
    shape.shared = true;
    return;
  }
  shape.field = field;
  shape.generation = id.generation;
  shape.named = dict->get("T") != nullptr;
  shape.kids = entry_copy(*dict, "Kids");
  shape.parent = entry_copy(*dict, "Parent");
  shape.rect = entry_copy(*dict, "Rect");
  shape.subtype = entry_copy(*dict, "Subtype");
  shape.kind = entry_copy(*dict, "FT");
}

// Keeps, beside a whole walk's fields, what later reads need to read a
// changed field alone; keeps nothing when a decode budget ran out (a field
// read alone would get more than its share).
void keep_walk(ReadCache& cache, const pdf::CosDocument& document, FieldReader& reader, const FormFields& fields) {
  // Leaving here keeps contexts empty, since the caller cleared them, and changed_fields takes
  // that as a sign to walk again.
  if (budget_spent(reader.value_budget()) || budget_spent(reader.script_budget())) return;
  // Contexts are looked up by field index, so the lists must match one to one.
  if (reader.contexts().size() != fields.fields.size()) return;
  cache.contexts = std::move(reader.contexts());
  for (std::size_t f = 0; f < fields.fields.size(); ++f) {
    remember_node(cache, document, fields.fields[f].id, f);
    for (const FieldWidget& widget : fields.fields[f].widgets) {
      // A merged widget is its field's own object; remembering it twice would wrongly mark it
      // shared.
      if (widget.id != fields.fields[f].id) remember_node(cache, document, widget.id, f);
    }
  }
  cache.existing = pdf::list_object_numbers(document);
  // Sorted for the binary search in changed_fields.
  std::sort(cache.existing.begin(), cache.existing.end());
  cache.values_used = reader.value_budget().limit - reader.value_budget().remaining;
  cache.scripts_used = reader.script_budget().limit - reader.script_budget().remaining;
}

// The cached fields whose objects an edit since the snapshot changed; none
// when the edit reached anything else the walk may have read (a page, the
// form's dictionary, a parent field, an object shared between fields) or
// changed the shape of the tree.
std::optional<std::vector<std::size_t>> changed_fields(const ReadCache& cache, const pdf::CosDocument& document) {
  if (!cache.snapshot || cache.contexts.empty()) return std::nullopt;
  const pdf::ObjectTable& before = cache.snapshot->objects;
  const pdf::ObjectTable& now = document.objects();
  std::vector<std::uint32_t> numbers;
  auto b = before.begin();
  auto n = now.begin();
  // Steps through both tables in ascending order of number and collects those gone, new or
  // changed. With 3 and 5 before, 5 altered and 8 now, the result is 3, 5, 8.
  while (b != before.end() || n != now.end()) {
    if (n == now.end() || (b != before.end() && b->first < n->first)) {
      numbers.push_back((b++)->first);
    } else if (b == before.end() || n->first < b->first) {
      numbers.push_back((n++)->first);
    } else {
      if (!pdf::same_slot(b->second, n->second)) numbers.push_back(b->first);
      ++b;
      ++n;
    }
  }
  std::vector<std::size_t> fields;
  for (const std::uint32_t number : numbers) {
    const auto node = cache.nodes.find(number);
    if (node == cache.nodes.end()) {
      // A new object: nothing the walk read referred to it (new numbers
      // pass over every number some object refers to).
      if (!before.contains(number) && !std::binary_search(cache.existing.begin(), cache.existing.end(), number)) {
        // Ignoring it loses nothing: a field that now uses the new object had to change to refer
        // to it, and is found by its own number.
        continue;
      }
      // The object existed but isn't a field or widget, and the walk may have read it in any role,
      // so nothing less than a new walk will do.
      return std::nullopt;
    }
    const NodeShape& shape = node->second;
    // Entries of a field with field kids pass down to them, and a shared object bears on more than
    // one field; neither can be mended by one field's reading.
    if (shape.shared || !cache.contexts[shape.field].terminal) return std::nullopt;
    const SharedObject object = pdf::get_object(document, number, shape.generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr || !same_shape(shape, *dict)) return std::nullopt;
    fields.push_back(shape.field);
  }
  std::sort(fields.begin(), fields.end());
  // A field and its widgets each report the same index when changed together; the field needs only
  // one reading.
  fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
  return fields;
}

// Brings the cached fields up to date by reading the changed ones alone;
// false when one of them can't be (the caller walks the tree again).
bool update_changed_fields(ReadCache& cache, const pdf::CosDocument& document) {
  const std::optional<std::vector<std::size_t>> changed = changed_fields(cache, document);
  if (!changed) return false;
  pdf::DocumentSnapshot now = pdf::take_snapshot(document);
  const auto identity = cache.snapshot->identity.lock();
  // The identities are weak references. One that has expired, or two that differ, mean that the
  // cached reading isn't of this document.
  if (!identity || identity != now.identity.lock()) return false;
  const auto& a = cache.snapshot->trailer.entries();
  const auto& b = now.trailer.entries();
  // The trailer leads to the catalog and the form, so any difference there could mean another
  // tree.
  if (a.size() != b.size() || !pdf::dict_entries_eq(a, b, a.size())) return false;
  // New readings are gathered here first, so a failure halfway leaves the cached fields as they
  // were.
  std::vector<std::pair<std::size_t, FormField>> fresh;
  FieldReader reader(document);
  // Without this each edit would start on full budgets, and many small edits could decode more
  // than one walk is allowed.
  reader.set_budgets_used(cache.values_used, cache.scripts_used);
  for (const std::size_t f : *changed) {
    // The inherited entries of the last walk still hold, because a changed parent would already
    // have forced a new walk.
    std::optional<FormField> field = reader.reread_field(cache.fields.fields[f], cache.contexts[f].inherited);
    if (!field) return false;
    fresh.emplace_back(f, std::move(*field));
  }
  // A reading cut short by its budget is thrown away; the full walk that follows starts with fresh
  // budgets.
  if (budget_spent(reader.value_budget()) || budget_spent(reader.script_budget())) return false;
  for (auto& [f, field] : fresh) {
    FormField& old = cache.fields.fields[f];
    // The old text is overwritten before the assignment releases its buffers.
    for (std::string& v : old.values) wipe(v);
    for (std::string& v : old.default_values) wipe(v);
    wipe(old.full_name);
    old = std::move(field);
  }
  // Includes the earlier use that set_budgets_used took off, so the total keeps growing until the
  // next walk.
  cache.values_used = reader.value_budget().limit - reader.value_budget().remaining;
  cache.scripts_used = reader.script_budget().limit - reader.script_budget().remaining;
  // Contexts and nodes stay, as the shape was found equal; only the snapshot moves on.
  cache.snapshot = std::move(now);
  return true;
}

// Brings the document's cached fields up to date with it, reading the
// changed fields alone or walking the tree again.
void bring_up_to_date(ReadCache& cache, const pdf::CosDocument& document) {
  // Tested again under the exclusive lock, because another thread may have done the work between
  // the two locks.
  if (cache.snapshot && pdf::snapshot_matches(*cache.snapshot, document)) return;
  if (update_changed_fields(cache, document)) return;
  FieldReader reader(document);
  FormFields fields = reader.run();
  ++cache.readings;
  cache.clear();
  // The cache was emptied just above, so contexts and nodes of the former walk can't be mixed with
  // these fields.
  cache.fields = std::move(fields);
  cache.snapshot = pdf::take_snapshot(document);
  keep_walk(cache, document, reader, cache.fields);
}

// What `use` makes of the document's fields as they are now, read while
// no other thread changes the cached reading.
template <typename Use>
auto with_current_fields(const pdf::CosDocument& document, Use use) {
  // The shared pointer keeps the cache alive for as long as it is used here.
  const std::shared_ptr<ReadCache> cache = pdf::derived_data<ReadCache>(document);
  {
    // The usual case, in which readers don't hold each other up. The lock ends with the block,
    // since a shared lock can't be turned into an exclusive one.
    std::shared_lock lock(cache->mutex);
    if (cache->snapshot && pdf::snapshot_matches(*cache->snapshot, document))
      return use(cache->fields);
  }
  std::lock_guard lock(cache->mutex);
  bring_up_to_date(*cache, document);
  // Still under the exclusive lock, so `use` must copy what it needs and must not read the form
  // through this function again.
  return use(cache->fields);
}

}  // namespace

FormFields read_form_fields(const pdf::CosDocument& document) {
  // Copies the whole list under the lock. For a single field read_form_field is cheaper, as it
  // copies only the match.
  return with_current_fields(document,
                             [](const FormFields& fields) { return clone_form_fields(fields); });
}

std::optional<FormField> read_form_field(const pdf::CosDocument& document, std::string_view name,
                                         std::optional<pdf::CosObjectId> id) {
  return with_current_fields(document, [&](const FormFields& fields) -> std::optional<FormField> {
    for (const FormField& field : fields.fields) {
      // The first match in reading order wins; the id narrows it when several fields share a full
      // name.
      if (field.full_name == name && (!id || field.id == *id)) return field;
    }
    return std::nullopt;
  });
}

std::uint64_t form_field_readings(const pdf::CosDocument& document) {
  // Doesn't bring the cache up to date, so asking for the number never causes a walk.
  const std::shared_ptr<ReadCache> cache = pdf::derived_data<ReadCache>(document);
  std::shared_lock lock(cache->mutex);
  return cache->readings;
}

// Refreshes in place what a value write alters, past the cache. Kind, flags, default appearance
// and the list of widgets are taken from the field as passed in, so it suits a change of values
// only. False means there was no dictionary, and the field is untouched.
bool reread_field_values(const pdf::CosDocument& document, FormField& field) {
  const SharedObject object = pdf::get_object(document, field.id.number, field.id.generation);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return false;
  // The nearest V and DV up the Parent chain, as the tree walk hands them
  // down; the holders keep them alive.
  std::vector<SharedObject> holders;
  const CosObject* value = nullptr;
  const CosObject* default_value = nullptr;
  for (const CosObjectId& node : walk_field_parents(document, field.id)) {
    SharedObject held = pdf::get_object(document, node.number, node.generation);
    const CosDictionary* node_dict = held->dictionary_or_stream_dict();
    if (node_dict == nullptr) break;
    // Each is taken from the nearest node that has it, so V may come from the field and DV from
    // its parent.
    if (value == nullptr) value = node_dict->get("V");
    if (default_value == nullptr) default_value = node_dict->get("DV");
    holders.push_back(std::move(held));
    // Stops once both are found; the nodes further up can't change the answer.
    if (value != nullptr && default_value != nullptr) break;
  }
  pdf::DecodeBudget budget = pdf::new_decode_budget(form_read_decode_budget, pdf::default_decode_budget_streams);
  read_value_state(document, *dict, value, default_value, budget, field);
  for (FieldWidget& widget : field.widgets) {
    const SharedObject widget_object = pdf::get_object(document, widget.id.number, widget.id.generation);
    const CosDictionary* widget_dict = widget_object->dictionary_or_stream_dict();
    // A widget without a dictionary keeps its earlier state.
    if (widget_dict == nullptr) continue;
    widget.appearance_state = read_appearance_state(*widget_dict);
    if (field.kind == FieldKind::ListBox) {
      widget.list_metrics = list_box_metrics(document, field.default_appearance, *dict, *widget_dict);
    }
  }
  return true;
}

// Climbs by Parent to the node without one. There is no answer when the way up loops, grows past
// the depth limit or meets a visited node: for w under p under r it is r, and nothing once r has
// been visited.
std::optional<CosObjectId> find_field_root(const pdf::CosDocument& document, CosObjectId id, const ObjectIdSet& visited) {
  ObjectIdSet seen;
  seen.insert(id);
  CosObjectId current = id;
  std::size_t length = 1;
  while (true) {
    const SharedObject object = pdf::get_object(document, current.number, current.generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    const std::optional<CosObjectId> parent = dict != nullptr ? parent_reference(document, *dict) : std::nullopt;
    if (!parent) {
      if (visited.contains(current)) return std::nullopt;
      return current;
    }
    // The parent counts towards the length only if it is neither seen nor visited, as the tests
    // stop at the first that holds.
    if (!seen.insert(*parent).second || visited.contains(*parent) || ++length > form_tree_depth_limit) return std::nullopt;
    current = *parent;
  }
}

// Entries that aren't references, lead to no dictionary or have no T are left out, so the names
// don't line up with the references by index.
std::vector<std::string> partial_names_of(const pdf::CosDocument& document, std::span<const CosObject> references) {
  std::vector<std::string> names;
  for (const CosObject& reference : references) {
    const CosObjectId* id = reference.as_reference();
    if (id == nullptr) continue;
    const SharedObject object = pdf::get_object(document, id->number, id->generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    if (auto t = text_entry(document, *dict, "T")) names.push_back(std::move(*t));
  }
  return names;
}

bool any_password_field(const pdf::CosDocument& document, std::span<const CosObjectId> ids) {
  for (const CosObjectId& id : ids) {
    const SharedObject object = pdf::get_object(document, id.number, id.generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    // Looks at the flags each object carries itself; flags inherited from a parent are not sought
    // here.
    if ((read_field_flags(document, *dict).value_or(0) & field_flag_password) != 0) return true;
  }
  return false;
}

std::optional<CosObjectId> last_dictionary_id(const pdf::CosDocument& document, std::span<const CosObjectId> ids) {
  // Goes from the back, so the first hit is the last id with a dictionary.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const SharedObject object = pdf::get_object(document, it->number, it->generation);
    if (object->dictionary_or_stream_dict() != nullptr) return *it;
  }
  return std::nullopt;
}

std::vector<FormField> password_fields(const pdf::CosDocument& document) {
  std::vector<FormField> result;
  // The loop keeps the returned copy alive, so fields can be moved out of it without touching the
  // cache. These flags include inherited ones, unlike in any_password_field.
  for (FormField& field : read_form_fields(document).fields) {
    if (field.kind == FieldKind::Text && (field.flags & field_flag_password) != 0) result.push_back(std::move(field));
  }
  return result;
}

bool read_need_appearances(const pdf::CosDocument& document) {
  SharedObject root;
  SharedObject form;
  const CosDictionary* acroform = acroform_of(document, root, form);
  if (acroform == nullptr) return false;
  const CosObject* value = acroform->get("NeedAppearances");
  if (value == nullptr) return false;
  const SharedObject resolved = pdf::resolve_object(document, *value);
  const bool* flag = resolved->as_boolean();
  // Only a boolean true counts; a number or a name in its place reads as false, like a missing
  // entry.
  return flag != nullptr && *flag;
}

}  // namespace varnosta::forms
