/*
 * Lists the signature fields of a document by walking the AcroForm field tree, and answers two
 * small questions about a signature dictionary. The walk uses its own stack instead of recursion,
 * and each node carries the name and type inherited from its parent. A visited set and a depth
 * limit make it end even on a tree that loops. If the catalog, the form or its field array is
 * missing, the list is empty.
 */
#include "sign/signature_fields.hpp"

#include "pdf/decode_budget.hpp"
#include "pdf/text_string.hpp"

namespace varnosta::sign {
namespace {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

// Name, type and depth start as the parent's when the node is pushed; the object is loaded, and
// the name and type updated, only when it is popped.
struct Node {
  CosObjectId id;
  SharedObject object;
  std::string name;
  bool sig = false;  // inherited field type
  std::size_t depth = 0;
};

}  // namespace

std::vector<SignatureField> list_signature_fields(const pdf::CosDocument& document) {
  std::vector<SignatureField> found;
  SharedObject root;
  SharedObject acroform;
  const CosDictionary* catalog =
      pdf::resolve_to_dictionary(document, document.trailer().get("Root"), root);
  if (catalog == nullptr) return found;
  const CosDictionary* form =
      pdf::resolve_to_dictionary(document, catalog->get("AcroForm"), acroform);
  if (form == nullptr) return found;
  const CosObject* fields_value = form->get("Fields");
  if (fields_value == nullptr) return found;
  const SharedObject fields = pdf::resolve_object(document, *fields_value);
  const CosArray* list = fields->as_array();
  if (list == nullptr) return found;

  pdf::CosObjectIdSet visited;
  // Depth-first, in document order: the stack holds the nodes still to see,
  // the next one on top.
  std::vector<Node> stack;
  // Pushes in reverse so that the first kid is popped first: for kids 5 and 6, 6 goes on before 5.
  // Kids that are not references are skipped, as they have no id to track.
  auto push_kids = [&](const CosArray& kids, const Node* parent) {
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      const CosObjectId* id = it->as_reference();
      if (id == nullptr) continue;
      Node node;
      node.id = *id;
      if (parent != nullptr) {
        node.name = parent->name;
        node.sig = parent->sig;
        node.depth = parent->depth + 1;
      }
      stack.push_back(std::move(node));
    }
  };
  push_kids(*list, nullptr);
  while (!stack.empty()) {
    // Moved off the stack because push_kids later reads this node as the parent while it grows the
    // stack.
    Node node = std::move(stack.back());
    stack.pop_back();
    if (node.depth >= field_tree_depth_limit) continue;
    // True means the id was already there. Testing depth first leaves a node that was too deep
    // unmarked, so a shorter path can still reach it.
    if (pdf::object_id_set_insert(visited, node.id)) continue;
    node.object = pdf::get_object(document, node.id.number, node.id.generation);
    const CosDictionary* dict = node.object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    if (const CosObject* partial = dict->get("T")) {
      const SharedObject text = pdf::resolve_object(document, *partial);
      if (const pdf::CosString* s = text->as_string()) {
        // A parent named "form" and a /T of "sig1" give "form.sig1"; a node without /T keeps its
        // parent's name.
        const std::string part = pdf::decode_text_string(s->bytes);
        node.name = node.name.empty() ? part : node.name + "." + part;
      }
    }
    // The node's own /FT wins over the inherited one in both directions.
    if (const CosObject* type = dict->get("FT")) node.sig = type->is_name("Sig");
    const CosObject* kids_value = dict->get("Kids");
    // `kids` points into the object held here, so the holder must outlive the push_kids call
    // below.
    SharedObject kids_holder;
    const CosArray* kids = nullptr;
    if (kids_value != nullptr) {
      kids_holder = pdf::resolve_object(document, *kids_value);
      kids = kids_holder->as_array();
    }
    // A node with kids that carry names of their own is not a terminal
    // field; kids without /T are its widgets.
    bool has_field_kids = false;
    if (kids != nullptr) {
      for (const CosObject& kid : *kids) {
        const SharedObject k = pdf::resolve_object(document, kid);
        const CosDictionary* kd = k->dictionary_or_stream_dict();
        if (kd != nullptr && kd->get("T") != nullptr) has_field_kids = true;
      }
    }
    if (has_field_kids) {
      push_kids(*kids, &node);
      continue;
    }
    if (!node.sig) continue;
    SignatureField field;
    field.name = node.name;
    field.id = node.id;
    // Only a /V on the field itself is read, not one on a parent.
    if (const CosObject* value = dict->get("V")) field.value = pdf::resolve_object(document, *value);
    found.push_back(std::move(field));
  }
  return found;
}

// True at the first nonzero byte, so bytes 00 00 30 count as contents. A missing, non-string,
// empty or all-zero entry gives false.
bool read_signature_contents(const pdf::CosDocument& document, const CosDictionary& signature) {
  const CosObject* contents = signature.get("Contents");
  if (contents == nullptr) return false;
  const SharedObject value = pdf::resolve_object(document, *contents);
  const pdf::CosString* s = value->as_string();
  if (s == nullptr) return false;
  for (char c : s->bytes) {
    if (c != '\0') return true;
  }
  return false;
}

// True for a document timestamp; either entry is enough on its own. later_signature_verifies uses
// the answer to choose between the timestamp check and the ordinary one.
bool read_signature_subfilter(const CosDictionary& signature) {
  if (const CosObject* type = signature.get("Type")) {
    if (type->is_name("DocTimeStamp")) return true;
  }
  if (const CosObject* sub = signature.get("SubFilter")) {
    if (sub->is_name("ETSI.RFC3161")) return true;
  }
  return false;
}

}  // namespace varnosta::sign
