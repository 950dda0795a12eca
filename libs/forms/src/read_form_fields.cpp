#include "forms/read_form_fields.hpp"

#include "content/page_list.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/text_string.hpp"

#include <set>

namespace varnosta::forms {
namespace {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

// What a field node passes on to its kids.
struct Inherited {
  std::string name;
  std::optional<std::string> type;
  std::optional<std::uint32_t> flags;
  const CosObject* value = nullptr;
  const CosObject* default_value = nullptr;
  const CosObject* options = nullptr;
  std::vector<SharedObject> holders;
};

struct Node {
  CosObjectId id;
  Inherited inherited;
  std::size_t depth = 0;
};

std::string text_of(const pdf::CosDocument& document, const CosObject& value) {
  const SharedObject resolved = pdf::resolve_object(document, value);
  if (const pdf::CosString* s = resolved->as_string()) return pdf::decode_text_string(s->bytes);
  if (const pdf::CosName* n = resolved->as_name()) return n->bytes;
  return {};
}

void read_values(const pdf::CosDocument& document, const CosObject* value, FormField& field,
                 bool typed) {
  std::vector<std::string>& into = typed ? field.values : field.default_values;
  if (value == nullptr) return;
  const SharedObject resolved = pdf::resolve_object(document, *value);
  if (const pdf::CosString* s = resolved->as_string()) {
    into.push_back(pdf::decode_text_string(s->bytes));
    if (typed) field.typed_value = TextValue{into.back()};
  } else if (const pdf::CosName* n = resolved->as_name()) {
    into.push_back(n->bytes);
    if (typed) field.typed_value = NameValue{n->bytes};
  } else if (const CosArray* items = resolved->as_array()) {
    for (const CosObject& item : *items) into.push_back(text_of(document, item));
    if (typed) field.typed_value = ListValue{into};
  }
}

std::vector<std::string> on_states(const pdf::CosDocument& document, const CosDictionary& widget) {
  std::vector<std::string> states;
  const CosObject* ap_value = widget.get("AP");
  if (ap_value == nullptr) return states;
  const SharedObject ap = pdf::resolve_object(document, *ap_value);
  const CosDictionary* ap_dict = ap->dictionary_or_stream_dict();
  if (ap_dict == nullptr) return states;
  const CosObject* normal_value = ap_dict->get("N");
  if (normal_value == nullptr) return states;
  const SharedObject normal = pdf::resolve_object(document, *normal_value);
  // A stream is the appearance itself; only a dictionary names states.
  if (normal->as_dictionary() == nullptr) return states;
  for (const pdf::DictEntry& entry : normal->as_dictionary()->entries()) {
    if (entry.key != "Off") states.push_back(entry.key);
  }
  return states;
}

FieldKind kind_of(const std::optional<std::string>& type, std::uint32_t flags) {
  if (type == "Btn") {
    if (flags & field_flag_push_button) return FieldKind::PushButton;
    if (flags & field_flag_radio) return FieldKind::RadioButton;
    return FieldKind::CheckBox;
  }
  if (type == "Ch") return (flags & field_flag_combo) ? FieldKind::ComboBox : FieldKind::ListBox;
  if (type == "Sig") return FieldKind::Signature;
  return FieldKind::Text;
}

class FieldWalker {
 public:
  explicit FieldWalker(const pdf::CosDocument& document) : document_(document) {}

  // Walks one root of the field tree (and everything below it).
  void walk(CosObjectId root, const Inherited& inherited) {
    std::vector<Node> stack;
    stack.push_back({root, inherited, 0});
    while (!stack.empty()) {
      Node node = std::move(stack.back());
      stack.pop_back();
      if (node.depth >= form_tree_depth_limit) continue;
      if (pdf::object_id_set_insert(visited_, node.id)) continue;
      const SharedObject object = pdf::get_object(document_, node.id.number, node.id.generation);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict == nullptr) continue;
      Inherited here = node.inherited;
      here.holders.push_back(object);
      if (const CosObject* t = dict->get("T")) {
        const std::string part = text_of(document_, *t);
        here.name = here.name.empty() ? part : here.name + "." + part;
      }
      if (const CosObject* ft = dict->get("FT")) {
        if (const pdf::CosName* n = ft->as_name()) here.type = n->bytes;
      }
      if (const CosObject* ff = dict->get("Ff")) {
        const SharedObject r = pdf::resolve_object(document_, *ff);
        if (const auto v = pdf::object_as_integer(*r)) here.flags = static_cast<std::uint32_t>(*v);
      }
      if (const CosObject* v = dict->get("V")) here.value = v;
      if (const CosObject* dv = dict->get("DV")) here.default_value = dv;
      if (const CosObject* opt = dict->get("Opt")) here.options = opt;

      const CosArray* kids = nullptr;
      SharedObject kids_holder;
      if (const CosObject* kids_value = dict->get("Kids")) {
        kids_holder = pdf::resolve_object(document_, *kids_value);
        kids = kids_holder->as_array();
      }
      std::vector<CosObjectId> field_kids;
      std::vector<CosObjectId> widget_kids;
      if (kids != nullptr) {
        for (const CosObject& kid : *kids) {
          const CosObjectId* id = kid.as_reference();
          if (id == nullptr) continue;
          const SharedObject k = pdf::get_object(document_, id->number, id->generation);
          const CosDictionary* kd = k->dictionary_or_stream_dict();
          if (kd == nullptr) continue;
          (kd->get("T") != nullptr ? field_kids : widget_kids).push_back(*id);
        }
      }
      if (!field_kids.empty()) {
        for (auto it = field_kids.rbegin(); it != field_kids.rend(); ++it) {
          stack.push_back({*it, here, node.depth + 1});
        }
        continue;
      }
      fields_.push_back(make_field(node.id, *dict, here, widget_kids));
    }
  }

  bool reached(CosObjectId id) const { return visited_.contains(id); }
  std::vector<FormField> take() { return std::move(fields_); }

 private:
  FormField make_field(CosObjectId id, const CosDictionary& dict, const Inherited& here,
                       const std::vector<CosObjectId>& widget_kids) {
    FormField field;
    field.name = here.name;
    field.flags = here.flags.value_or(0);
    field.kind = kind_of(here.type, field.flags);
    field.number = id.number;
    field.generation = id.generation;
    read_values(document_, here.value, field, true);
    read_values(document_, here.default_value, field, false);
    if (here.options != nullptr) {
      const SharedObject opts = pdf::resolve_object(document_, *here.options);
      if (const CosArray* items = opts->as_array()) {
        for (const CosObject& item : *items) {
          const SharedObject entry = pdf::resolve_object(document_, item);
          ChoiceOption option;
          if (const CosArray* pair = entry->as_array(); pair != nullptr && pair->size() >= 2) {
            option.export_value = text_of(document_, (*pair)[0]);
            option.display = text_of(document_, (*pair)[1]);
          } else {
            option.display = text_of(document_, item);
            option.export_value = option.display;
          }
          field.options.push_back(std::move(option));
        }
      }
    }
    auto add_widget = [&](CosObjectId widget_id, const CosDictionary& widget) {
      visited_.insert(widget_id);
      field.widgets.push_back({widget_id.number, widget_id.generation, on_states(document_, widget)});
    };
    if (const CosObject* subtype = dict.get("Subtype"); subtype != nullptr && subtype->is_name("Widget")) {
      add_widget(id, dict);
    }
    for (const CosObjectId& w : widget_kids) {
      const SharedObject object = pdf::get_object(document_, w.number, w.generation);
      if (const CosDictionary* wd = object->dictionary_or_stream_dict()) add_widget(w, *wd);
    }
    if (!field.widgets.empty() && !field.widgets.front().on_states.empty()) {
      field.export_value = field.widgets.front().on_states.front();
    }
    return field;
  }

  const pdf::CosDocument& document_;
  pdf::CosObjectIdSet visited_;
  std::vector<FormField> fields_;
};

const CosDictionary* acroform_of(const pdf::CosDocument& document, SharedObject& root,
                                 SharedObject& form) {
  const CosDictionary* catalog =
      pdf::resolve_to_dictionary(document, document.trailer().get("Root"), root);
  return catalog != nullptr ? pdf::resolve_to_dictionary(document, catalog->get("AcroForm"), form)
                            : nullptr;
}

// The topmost field of a widget through its /Parent chain.
CosObjectId field_root(const pdf::CosDocument& document, CosObjectId widget) {
  CosObjectId at = widget;
  pdf::CosObjectIdSet seen;
  for (std::size_t depth = 0; depth < form_tree_depth_limit; ++depth) {
    if (pdf::object_id_set_insert(seen, at)) break;
    const SharedObject object = pdf::get_object(document, at.number, at.generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) break;
    const std::optional<CosObjectId> parent = pdf::dict_get_reference(*dict, "Parent");
    if (!parent) break;
    at = *parent;
  }
  return at;
}

}  // namespace

FieldList read_form_fields(const pdf::CosDocument& document) {
  FieldList list;
  FieldWalker walker(document);
  SharedObject root;
  SharedObject form;
  if (const CosDictionary* acroform = acroform_of(document, root, form)) {
    if (const CosObject* fields_value = acroform->get("Fields")) {
      const SharedObject fields = pdf::resolve_object(document, *fields_value);
      if (const CosArray* items = fields->as_array()) {
        for (const CosObject& item : *items) {
          if (const CosObjectId* id = item.as_reference()) walker.walk(*id, Inherited{});
        }
      }
    }
  }
  list.fields = walker.take();
  // Widgets of the pages that the tree did not reach lead to fields of
  // their own.
  {
    for (const CosObjectId& page_id : content::list_page_ids(document)) {
      const SharedObject page = pdf::get_object(document, page_id.number, page_id.generation);
      const CosDictionary* page_dict = page->dictionary_or_stream_dict();
      if (page_dict == nullptr) continue;
      const CosObject* annots_value = page_dict->get("Annots");
      if (annots_value == nullptr) continue;
      const SharedObject annots = pdf::resolve_object(document, *annots_value);
      const CosArray* items = annots->as_array();
      if (items == nullptr) continue;
      for (const CosObject& item : *items) {
        const CosObjectId* id = item.as_reference();
        if (id == nullptr || walker.reached(*id)) continue;
        const SharedObject annot = pdf::get_object(document, id->number, id->generation);
        const CosDictionary* ad = annot->dictionary_or_stream_dict();
        if (ad == nullptr) continue;
        const CosObject* subtype = ad->get("Subtype");
        if (subtype == nullptr || !subtype->is_name("Widget")) continue;
        const CosObjectId top = field_root(document, *id);
        if (walker.reached(top)) continue;
        walker.walk(top, Inherited{});
        std::vector<FormField> more = walker.take();
        list.omitted_from_fields += more.size();
        for (FormField& f : more) list.fields.push_back(std::move(f));
      }
    }
  }
  return list;
}

std::vector<FormField> password_fields(const pdf::CosDocument& document) {
  std::vector<FormField> result;
  for (FormField& field : read_form_fields(document).fields) {
    if (field.kind == FieldKind::Text && (field.flags & field_flag_password) != 0) {
      result.push_back(std::move(field));
    }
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
  return flag != nullptr && *flag;
}

}  // namespace varnosta::forms
