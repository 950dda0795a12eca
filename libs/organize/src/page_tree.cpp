#include "organize/page_tree.hpp"

#include "pdf/decode_budget.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace varnosta::organize {
namespace {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

bool is_tree_node(const CosDictionary& dict) {
  if (const CosObject* type = dict.get("Type")) {
    if (type->is_name("Pages")) return true;
    if (type->is_name("Page")) return false;
  }
  return dict.get("Kids") != nullptr;
}

struct Frame {
  SharedObject kids_holder;  // keeps the Kids array alive
  const CosArray* kids = nullptr;
  std::size_t next = 0;
};

Frame frame_for(const pdf::CosDocument& document, const CosDictionary& node) {
  Frame frame;
  if (const CosObject* kids = node.get("Kids")) {
    frame.kids_holder = pdf::resolve_object(document, *kids);
    frame.kids = frame.kids_holder->as_array();
  }
  return frame;
}

}  // namespace

pdf::PdfResult<std::vector<CosObjectId>> list_page_refs(const pdf::CosDocument& document) {
  const CosObject* root_value = document.trailer().get("Root");
  const CosObjectId root_id =
      root_value != nullptr && root_value->as_reference() ? *root_value->as_reference()
                                                          : CosObjectId{};
  if (root_value == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(root_id));
  const SharedObject root = pdf::resolve_object(document, *root_value);
  const CosDictionary* catalog = root->dictionary_or_stream_dict();
  if (catalog == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(root_id));
  const CosObject* pages_value = catalog->get("Pages");
  const CosObjectId pages_id =
      pages_value != nullptr && pages_value->as_reference() ? *pages_value->as_reference()
                                                            : CosObjectId{};
  if (pages_value == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(pages_id));
  const SharedObject pages = pdf::resolve_object(document, *pages_value);
  const CosDictionary* pages_dict = pages->dictionary_or_stream_dict();
  if (pages_dict == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(pages_id));

  pdf::CosObjectIdSet visited;
  if (pages_value->as_reference()) visited.insert(pages_id);
  std::vector<CosObjectId> result;
  std::vector<Frame> stack;
  stack.push_back(frame_for(document, *pages_dict));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.kids == nullptr || top.next >= top.kids->size()) {
      stack.pop_back();
      continue;
    }
    const CosObject& kid = (*top.kids)[top.next++];
    const CosObjectId* id = kid.as_reference();
    if (id == nullptr) continue;
    if (pdf::object_id_set_insert(visited, *id)) continue;
    const SharedObject object = pdf::get_object(document, id->number, id->generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    if (is_tree_node(*dict)) {
      if (stack.size() < page_tree_depth_limit) stack.push_back(frame_for(document, *dict));
      continue;
    }
    result.push_back(*id);
  }
  return result;
}

std::expected<std::uint64_t, OrganizeError> page_count(const pdf::CosDocument& document) {
  auto pages = list_page_refs(document);
  if (!pages) return std::unexpected(OrganizeError::no_page_tree());
  return pages->size();
}

std::expected<void, OrganizeError> fill_page_tree(pdf::CosDocument& document, CosObjectId root,
                                                  std::span<const CosObjectId> pages) {
  CosArray kids;
  kids.reserve(pages.size());
  for (const CosObjectId& page : pages) {
    kids.push_back(CosObject::reference(page.number, page.generation));
  }
  CosDictionary tree;
  pdf::dict_set(tree, "Type", CosObject::name("Pages"));
  pdf::dict_set(tree, "Kids", CosObject::array(std::move(kids)));
  pdf::dict_set(tree, "Count", CosObject::integer(static_cast<std::int64_t>(pages.size())));
  pdf::set_object(document, root.number, root.generation, CosObject::dictionary(std::move(tree)));
  for (const CosObjectId& page : pages) {
    const SharedObject object = pdf::get_object(document, page.number, page.generation);
    CosObject copy = *object;
    CosDictionary* dict = copy.as_dictionary();
    if (dict == nullptr && copy.as_stream() != nullptr) dict = &copy.as_stream()->dict;
    if (dict == nullptr) {
      return std::unexpected(OrganizeError::from_pdf(pdf::PdfError::not_a_dictionary(page)));
    }
    pdf::dict_set(*dict, "Parent", CosObject::reference(root.number, root.generation));
    auto replaced = pdf::replace_object(document, page.number, page.generation, std::move(copy));
    if (!replaced) return std::unexpected(OrganizeError::from_pdf(replaced.error()));
  }
  return {};
}

}  // namespace varnosta::organize

namespace varnosta::organize {
namespace {

std::uint64_t place_in_file(const pdf::CosDocument& document, std::uint32_t number) {
  constexpr std::uint64_t unknown = std::numeric_limits<std::uint64_t>::max();
  const auto entry = pdf::find_xref_entry(document.xref(), number, document.bytes());
  if (!entry) return unknown;
  if (const auto* in_use = std::get_if<pdf::XrefInUse>(&*entry)) return in_use->offset;
  if (const auto* compressed = std::get_if<pdf::XrefCompressed>(&*entry)) {
    const auto stream = pdf::find_xref_entry(document.xref(), compressed->stream, document.bytes());
    if (stream) {
      if (const auto* at = std::get_if<pdf::XrefInUse>(&*stream)) return at->offset;
    }
  }
  return unknown;
}

}  // namespace

std::vector<CosObjectId> page_objects_in_file_order(const pdf::CosDocument& document) {
  struct Found {
    std::uint64_t place;
    CosObjectId id;
  };
  std::vector<Found> found;
  pdf::ObjectIterator objects = pdf::iter_all_objects(document);
  while (const auto number = objects.next()) {
    const std::uint16_t generation = pdf::object_generation(document, *number);
    const SharedObject object = pdf::get_object(document, *number, generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const CosObject* type = dict->get("Type");
    if (type == nullptr || !type->is_name("Page")) continue;
    found.push_back({place_in_file(document, *number), {*number, generation}});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.place != b.place) return a.place < b.place;
    return a.id < b.id;
  });
  std::vector<CosObjectId> ids;
  ids.reserve(found.size());
  for (const Found& f : found) ids.push_back(f.id);
  return ids;
}

}  // namespace varnosta::organize
