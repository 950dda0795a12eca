#include "engine/select_objects.hpp"
#include "engine/session_document.hpp"

#include "edit/group_selection.hpp"

namespace varnosta::engine {

std::expected<std::vector<PageObject>, std::string> document_select_objects(const SessionDocument& document,
                                                                            std::uint64_t page_index) {
  if (!document.document) return std::unexpected(std::string("the document can't be read"));
  auto objects = edit::select_objects_together(*document.document, page_index);
  if (!objects) return std::unexpected(objects.error().text());
  std::vector<PageObject> out;
  out.reserve(objects->size());
  for (const edit::SelectableObject& o : *objects) {
    out.push_back(PageObject{static_cast<std::uint8_t>(o.kind), o.index, o.box});
  }
  return out;
}

}  // namespace varnosta::engine
