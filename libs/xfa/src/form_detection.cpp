#include "xfa/form_detection.hpp"

#include "xfa/packets.hpp"
#include "xfa/xfa_form.hpp"

#include "pdf/text_string.hpp"

#include <map>
#include <utility>
#include <vector>

namespace varnosta::xfa {
namespace {

std::optional<std::string> text_entry(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                      std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosString* text = resolved->as_string();
  if (text == nullptr) return std::nullopt;
  return pdf::decode_text_string(text->bytes);
}

struct SomMapWalk {
  const pdf::CosDocument& document;
  FieldSomMap map{0, base::SipHasher{base::random_sip_key()}};
  std::map<std::uint32_t, std::uint64_t> reached;  // object number → smallest depth
  std::uint64_t visits = 0;
  bool stopped = false;

  // Explicit stack of (array of kids, parent name, depth) so that deep
  // trees cannot exhaust the call stack.
  struct Pending {
    pdf::SharedObject holder;
    const pdf::CosArray* kids;
    std::size_t next;
    std::string parent;
    std::uint64_t depth;
  };

  void walk(pdf::SharedObject holder, const pdf::CosArray& top) {
    std::vector<Pending> stack;
    stack.push_back({std::move(holder), &top, 0, {}, 0});
    while (!stack.empty() && !stopped) {
      Pending& frame = stack.back();
      if (frame.next >= frame.kids->size()) {
        stack.pop_back();
        continue;
      }
      const pdf::CosObject& element = (*frame.kids)[frame.next++];
      if (++visits > som_map_visit_limit || map.size() > som_map_entry_limit) {
        stopped = true;
        break;
      }
      const pdf::CosObjectId* id = element.as_reference();
      if (id == nullptr || frame.depth > som_map_depth_limit) continue;
      auto [seen, fresh] = reached.try_emplace(id->number, frame.depth);
      if (!fresh) {
        if (seen->second <= frame.depth) continue;
        seen->second = frame.depth;
      }
      const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
      const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict == nullptr) continue;
      const std::optional<std::string> t = text_entry(document, *dict, "T");
      std::string full = frame.parent;
      if (t) full = frame.parent.empty() ? *t : frame.parent + "." + *t;
      if (t) {
        if (std::optional<std::string> som = text_entry(document, *dict, "VNSom")) {
          map.insert_or_assign(std::move(*som), full);
        }
      }
      if (const pdf::CosObject* kids = dict->get("Kids")) {
        pdf::SharedObject resolved = pdf::resolve_object(document, *kids);
        if (const pdf::CosArray* array = resolved->as_array()) {
          const std::uint64_t depth = frame.depth + 1;
          stack.push_back({std::move(resolved), array, 0, std::move(full), depth});
        }
      }
    }
  }
};

}  // namespace

std::optional<XfaDataNode> read_xfa_datasets(const pdf::CosDocument& document) {
  auto form_data = read_document_form_data(document);
  if (!form_data || !*form_data) return std::nullopt;
  return std::move((*form_data)->data);
}

FieldSomMap read_field_som_map(const pdf::CosDocument& document) {
  SomMapWalk walk{document};
  const std::optional<AcroFormDict> acroform = read_acroform_dict(document);
  if (!acroform) return std::move(walk.map);
  const pdf::CosObject* fields = acroform->dict.get("Fields");
  if (fields == nullptr) return std::move(walk.map);
  pdf::SharedObject resolved = pdf::resolve_object(document, *fields);
  const pdf::CosArray* array = resolved->as_array();
  if (array == nullptr) return std::move(walk.map);
  walk.walk(resolved, *array);
  return std::move(walk.map);
}

}  // namespace varnosta::xfa
