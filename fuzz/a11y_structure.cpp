// The structure tree of the input read as the tagging edits read it: the
// walk of reachable elements, roles through the role map, direct MCIDs,
// attribute objects, structure kids, and the parent tree's readers and
// element removal (on a copy); the whole parent tree and the first pages'
// content as the accessibility check reads them.
#include "a11y/parent_tree.hpp"
#include "a11y/structure_tree.hpp"
#include "a11y/tag_coverage.hpp"
#include "content/pages.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  const auto root = a11y::find_struct_tree_root(*document);
  if (!root) return 0;
  const pdf::CosDictionary role_map = a11y::struct_tree_role_map(*document, *root);
  const auto elements = a11y::collect_structure_elements(*document);
  for (const a11y::StructElementRecord& element : elements) {
    (void)a11y::element_role(*document, role_map, element.dict);
    (void)a11y::direct_mcids(*document, element.dict);
    if (const pdf::CosObject* k = element.dict.get("K")) (void)a11y::has_structure_kids(*document, *k);
    auto [entries, was_array] = a11y::read_attribute_entries(*document, element.dict);
    (void)was_array;
    (void)a11y::table_attribute_dicts(*document, entries);
    (void)a11y::flatten_attribute_entries(entries);
  }
  (void)a11y::root_element_reference(*document, root->get("K"));
  if (auto tree = a11y::expect_indirect_reference(root->get("ParentTree"), "structure parent tree")) {
    if (auto nums = a11y::read_parent_tree_nums(*document, *tree)) {
      (void)a11y::next_parent_tree_key(*document, *nums, *root);
    }
  }
  if (const pdf::CosObject* tree = root->get("ParentTree")) (void)a11y::read_parent_tree_entries(*document, *tree);
  const auto pages = content::list_pages(*document);
  for (std::size_t i = 0; i < pages.size() && i < 4; ++i) {
    a11y::CoverageBudget budget;
    (void)a11y::page_content_coverage(*document, pages[i].dictionary, budget);
  }
  if (!elements.empty()) {
    pdf::CosDocument copy = *document;
    (void)a11y::remove_from_parent_tree(copy, 0, elements.front().id);
  }
  return 0;
}
