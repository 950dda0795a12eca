#include "sign/listing.hpp"

#include "base/siphash.hpp"
#include "base/utf8.hpp"
#include "content/pages.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace varnosta::sign {
namespace {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

// An indirect node (its identifier, position 0) or a direct node held in an
// indirect array (the array's identifier and the position plus one).
struct IdentityKey {
  CosObjectId id;
  std::uint64_t position = 0;
  friend bool operator==(const IdentityKey&, const IdentityKey&) = default;
};

struct IdentityKeyHash {
  base::SipKey key = base::random_sip_key();
  std::size_t operator()(const IdentityKey& k) const noexcept {
    std::uint8_t bytes[14];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(k.id.number >> (8 * i));
    bytes[4] = static_cast<std::uint8_t>(k.id.generation);
    bytes[5] = static_cast<std::uint8_t>(k.id.generation >> 8);
    for (int i = 0; i < 8; ++i) bytes[6 + i] = static_cast<std::uint8_t>(k.position >> (8 * i));
    return static_cast<std::size_t>(base::siphash13(key, bytes));
  }
};

IdentityKey object_key(CosObjectId id) { return IdentityKey{id, 0}; }
IdentityKey array_key(CosObjectId array, std::size_t position) {
  return IdentityKey{array, static_cast<std::uint64_t>(position) + 1};
}

struct PendingNode {
  CosObject node;  // as it stands in its parent array
  std::shared_ptr<const std::string> parent_name;
  bool inherits_sig = false;
};

// Takes one from a budget; false when it was already spent.
bool take(std::size_t& budget) {
  if (budget == 0) return false;
  --budget;
  return true;
}

bool is_nul_or_space(char32_t c) { return c == U'\0' || base::is_white_space(c); }

// The text without NULs and Unicode white space at either end.
std::string trim_text(const std::string& text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (is_nul_or_space(c)) continue;
    begin = std::min(begin, start);
    end = pos;
  }
  if (begin >= end) return {};
  return text.substr(begin, end - begin);
}

bool signature_like_value(const pdf::CosDocument& document, const CosDictionary& dict) {
  return has_signature_value(document, dict);
}

class FieldWalk {
 public:
  explicit FieldWalk(const pdf::CosDocument& document) : document_(document) {}

  SignatureFieldListing run() {
    const std::optional<CosObjectId> root = pdf::dict_get_reference(document_.trailer(), "Root");
    if (!root) return std::move(result_);
    const SharedObject catalog_object = pdf::get_object(document_, root->number, root->generation);
    const CosDictionary* catalog = catalog_object->dictionary_or_stream_dict();
    if (catalog == nullptr) return std::move(result_);
    const CosObject* acroform_value = catalog->get("AcroForm");
    if (acroform_value == nullptr) return std::move(result_);
    const SharedObject acroform_object = pdf::resolve_object(document_, *acroform_value);
    if (acroform_object->is_null()) return std::move(result_);
    const CosDictionary* acroform = acroform_object->dictionary_or_stream_dict();
    if (acroform == nullptr) return incomplete();
    const CosObject* fields_value = acroform->get("Fields");
    if (fields_value == nullptr) return std::move(result_);
    const SharedObject fields_object = pdf::resolve_object(document_, *fields_value);
    if (fields_object->is_null()) return std::move(result_);
    const CosArray* fields = fields_object->as_array();
    if (fields == nullptr) return incomplete();

    const CosObjectId* fields_id = fields_value->as_reference();
    const auto empty_name = std::make_shared<const std::string>();
    for (std::size_t position = 0; position < fields->size(); ++position) {
      if (!take(array_entries_)) {
        result_.complete = false;
        break;
      }
      const CosObject& element = (*fields)[position];
      if (fields_id != nullptr && element.as_reference() == nullptr) {
        visited_.insert(array_key(*fields_id, position));
      }
      if (!take(nodes_)) {
        result_.complete = false;
        break;
      }
      stack_.push_back(PendingNode{pdf::clone_object(element), empty_name, false});
    }
    std::reverse(stack_.begin(), stack_.end());

    while (!stack_.empty()) {
      PendingNode node = std::move(stack_.back());
      stack_.pop_back();
      if (!visit(node)) break;
    }
    return std::move(result_);
  }

 private:
  SignatureFieldListing incomplete() {
    result_.complete = false;
    return std::move(result_);
  }

  // One node of the form tree; false when the walk ends.
  bool visit(const PendingNode& pending) {
    const CosObjectId* node_id = pending.node.as_reference();
    if (node_id != nullptr && !visited_.insert(object_key(*node_id)).second) return true;
    const SharedObject resolved = pdf::resolve_object(document_, pending.node);
    const CosDictionary* source = resolved->dictionary_or_stream_dict();
    if (source == nullptr) return true;
    CosDictionary dict = pdf::clone_dict_entries(*source);

    const CosObject* field_type = dict.get("FT");
    const bool sig = field_type != nullptr ? field_type->is_name("Sig") : pending.inherits_sig;
    const bool may_hide = sig || dict.get("Kids") != nullptr;

    if (const CosObject* partial = dict.get("T")) {
      const SharedObject value = pdf::resolve_object(document_, *partial);
      std::size_t size = 0;
      if (const pdf::CosString* s = value->as_string()) size = s->bytes.size();
      if (const pdf::CosName* n = value->as_name()) size = n->bytes.size();
      if (size >= listing_partial_name_bytes_limit) {
        if (may_hide) result_.complete = false;
        return true;
      }
    }
    const std::optional<std::string> partial = read_text_entry(document_, dict, "T");
    std::shared_ptr<const std::string> name = pending.parent_name;
    if (partial) {
      name = std::make_shared<const std::string>(
          pending.parent_name->empty() ? *partial : *pending.parent_name + "." + *partial);
    }
    if (name->size() > listing_name_limit) {
      if (may_hide) result_.complete = false;
      return true;
    }

    const bool listed = sig && partial.has_value();
    if (sig && !listed && has_signature_value(document_, dict)) result_.complete = false;

    std::vector<SignatureWidget> widgets;
    if (listed && dict.get("Subtype") != nullptr && dict.get("Subtype")->is_name("Widget")) {
      SignatureWidget own;
      own.indirect = node_id != nullptr;
      if (node_id != nullptr) own.object_id = *node_id;
      own.dictionary = std::make_shared<const CosDictionary>(pdf::clone_dict_entries(dict));
      widgets.push_back(std::move(own));
    }

    std::vector<CosObject> field_kids;
    if (const CosObject* kids_value = dict.get("Kids")) {
      const CosObjectId* kids_id = kids_value->as_reference();
      const SharedObject kids_object = pdf::resolve_object(document_, *kids_value);
      if (const CosArray* kids = kids_object->as_array()) {
        for (std::size_t position = 0; position < kids->size(); ++position) {
          if (!take(array_entries_)) {
            result_.complete = false;
            break;
          }
          const CosObject& element = (*kids)[position];
          const SharedObject kid_object = pdf::resolve_object(document_, element);
          const CosDictionary* kid = kid_object->dictionary_or_stream_dict();
          if (kid == nullptr) continue;
          const CosObjectId* element_id = element.as_reference();
          std::optional<IdentityKey> key;
          if (element_id != nullptr) {
            key = object_key(*element_id);
          } else if (kids_id != nullptr) {
            key = array_key(*kids_id, position);
          }
          if (kid->get("T") != nullptr || kid->get("Kids") != nullptr) {
            if (element_id == nullptr && key && !visited_.insert(*key).second) continue;
            if (!take(nodes_)) {
              result_.complete = false;
              continue;
            }
            field_kids.push_back(pdf::clone_object(element));
            continue;
          }
          if (listed) {
            if (signature_like_value(document_, *kid)) {
              const CosObject* own_value = dict.get("V");
              const CosObject* kid_value = kid->get("V");
              if (own_value == nullptr || kid_value == nullptr || !pdf::object_eq(*own_value, *kid_value)) {
                result_.complete = false;
              }
            }
            SignatureWidget widget;
            widget.indirect = element_id != nullptr;
            if (element_id != nullptr) widget.object_id = *element_id;
            if (key) {
              auto found = widget_cache_.find(*key);
              if (found == widget_cache_.end()) {
                found = widget_cache_
                            .emplace(*key, std::make_shared<const CosDictionary>(pdf::clone_dict_entries(*kid)))
                            .first;
              }
              widget.dictionary = found->second;
            } else {
              widget.dictionary = std::make_shared<const CosDictionary>(pdf::clone_dict_entries(*kid));
            }
            widgets.push_back(std::move(widget));
          } else {
            const CosObject* kid_type = kid->get("FT");
            if ((kid_type != nullptr && kid_type->is_name("Sig")) || signature_like_value(document_, *kid)) {
              result_.complete = false;
            }
          }
        }
      }
    }
    for (auto it = field_kids.rbegin(); it != field_kids.rend(); ++it) {
      stack_.push_back(PendingNode{std::move(*it), name, sig});
    }

    if (!listed) return true;
    if (names_ < name->size()) {
      result_.complete = false;
      return false;
    }
    names_ -= name->size();
    SignatureField field;
    field.name = *name;
    field.dictionary = std::move(dict);
    field.widgets = std::move(widgets);
    if (node_id != nullptr) field.object_id = *node_id;
    result_.fields.push_back(std::move(field));
    return true;
  }

  const pdf::CosDocument& document_;
  SignatureFieldListing result_;
  std::vector<PendingNode> stack_;
  std::unordered_set<IdentityKey, IdentityKeyHash> visited_;
  std::unordered_map<IdentityKey, std::shared_ptr<const CosDictionary>, IdentityKeyHash> widget_cache_;
  std::size_t array_entries_ = listing_array_entry_budget;
  std::size_t nodes_ = listing_node_budget;
  std::size_t names_ = listing_name_budget;
};

}  // namespace

SignatureFieldListing list_signature_fields(const pdf::CosDocument& document) {
  return FieldWalk(document).run();
}

void add_fields_outside_the_form(const pdf::CosDocument& document, SignatureFieldListing& listing) {
  std::unordered_set<CosObjectId, pdf::CosObjectIdHash> listed;
  for (const SignatureField& field : listing.fields) {
    if (field.object_id) listed.insert(*field.object_id);
    for (const SignatureWidget& widget : field.widgets) {
      if (widget.indirect) listed.insert(widget.object_id);
    }
  }
  std::size_t budget = listing_page_annotation_budget;
  std::size_t name_bytes = listing_name_budget;
  for (const CosObjectId& page_id : content::list_page_ids(document)) {
    const SharedObject page = pdf::get_object(document, page_id.number, page_id.generation);
    const CosDictionary* page_dict = page->dictionary_or_stream_dict();
    const CosObject* annots = page_dict != nullptr ? page_dict->get("Annots") : nullptr;
    if (annots == nullptr) continue;
    const SharedObject array = pdf::resolve_object(document, *annots);
    const CosArray* items = array->as_array();
    if (items == nullptr) continue;
    for (const CosObject& item : *items) {
      const CosObjectId* id = item.as_reference();
      if (id == nullptr || listed.contains(*id)) continue;
      if (!take(budget)) {
        listing.complete = false;
        return;
      }
      listed.insert(*id);
      const SharedObject object = pdf::get_object(document, id->number, id->generation);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict == nullptr || !has_signature_value(document, *dict)) continue;
      const CosObject* type = dict->get("FT");
      if (type == nullptr) {
        listing.complete = false;
        continue;
      }
      const auto subtype = pdf::dict_get_name(*dict, "Subtype");
      if (!type->is_name("Sig") || !subtype || *subtype != "Widget") continue;
      // The same limits on names as the walk of the form's fields: a name
      // it would not decode, or one too long, leaves the field unread.
      std::size_t stored = 0;
      if (const CosObject* partial = dict->get("T")) {
        const SharedObject value = pdf::resolve_object(document, *partial);
        if (const pdf::CosString* text = value->as_string()) stored = text->bytes.size();
        if (const pdf::CosName* n = value->as_name()) stored = n->bytes.size();
      }
      if (stored >= listing_partial_name_bytes_limit || stored > name_bytes) {
        listing.complete = false;
        continue;
      }
      name_bytes -= stored;
      SignatureField field;
      field.name = read_text_entry(document, *dict, "T").value_or("");
      if (field.name.size() > listing_name_limit) {
        listing.complete = false;
        continue;
      }
      field.dictionary = pdf::clone_dict_entries(*dict);
      field.widgets.push_back(
          SignatureWidget{true, *id, std::make_shared<const CosDictionary>(pdf::clone_dict_entries(*dict))});
      field.object_id = *id;
      listing.fields.push_back(std::move(field));
    }
  }
}

std::optional<std::string> read_text_entry(const pdf::CosDocument& document, const CosDictionary& dictionary,
                                           std::string_view key) {
  const CosObject* value = dictionary.get(key);
  if (value == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *value);
  std::string text;
  if (const pdf::CosString* s = resolved->as_string()) {
    text = pdf::decode_text_string(std::string_view(s->bytes));
  } else if (const pdf::CosName* n = resolved->as_name()) {
    text = base::utf8_lossy(n->bytes);
  } else {
    return std::nullopt;
  }
  std::string trimmed = trim_text(text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool has_signature_value(const pdf::CosDocument& document, const CosDictionary& field) {
  const CosObject* value = field.get("V");
  if (value == nullptr) return false;
  return pdf::resolve_object(document, *value)->dictionary_or_stream_dict() != nullptr;
}

}  // namespace varnosta::sign
