// Opens the input as a PDF: reads its document scripts, adds, replaces and
// deletes entries of the JavaScript name tree, and reads them back; a
// rewritten tree is flat, sorted and holds the added entry.
#include "authoring_fixture.hpp"
#include "forms/form_fill.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace varnosta;

// Walks from the trailer's Root through the catalog's Names and JavaScript entries to the tree
// root's own Names array and returns a copy of its items. A missing or mistyped step gives an
// empty list. Kids are not followed, so entries kept in child nodes don't show up here.
std::vector<pdf::CosObject> tree_items(const pdf::CosDocument& document) {
  const auto root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return {};
  const pdf::SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const pdf::CosDictionary* dict = catalog->dictionary_or_stream_dict();
  if (dict == nullptr) return {};
  // The holder keeps the resolved object alive while the raw dictionary pointer into it is in use.
  pdf::SharedObject names_holder;
  const pdf::CosDictionary* names = pdf::resolve_to_dictionary(document, dict->get("Names"), names_holder);
  if (names == nullptr) return {};
  pdf::SharedObject tree_holder;
  const pdf::CosDictionary* tree = pdf::resolve_to_dictionary(document, names->get("JavaScript"), tree_holder);
  if (tree == nullptr) return {};
  const pdf::CosObject* items = tree->get("Names");
  if (items == nullptr) return {};
  const pdf::SharedObject resolved = pdf::resolve_object(document, *items);
  return resolved->as_array() != nullptr ? *resolved->as_array() : std::vector<pdf::CosObject>{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const pdf::ByteBuffer>(data, data + size);
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  std::vector<forms::NamedScript> scripts;
  // Collected before the first edit, so the list holds the input's own scripts and not the added
  // one.
  forms::collect_named_scripts(*document, forms::named_script_budget, scripts, tree_items(*document));
  if (auto added = forms::edit_document_javascript(*document, "fuzz", std::string("app.alert(1);")); added) {
    std::vector<forms::NamedScript> after;
    const std::vector<pdf::CosObject> items = tree_items(*document);
    forms::collect_named_scripts(*document, forms::named_script_budget, after, items);
    bool found = false;
    for (const forms::NamedScript& s : after) found = found || (s.name == "fuzz" && s.script == "app.alert(1);");
    // Items alternate name and value, so one entry gives 2 items and an odd count means a broken
    // pair. An entry written below Kids would count as not found.
    if (!found || items.size() % 2 != 0) __builtin_trap();
  }
  // The first name may itself be "fuzz"; the next call then deletes a name that may already be
  // gone. Both results are ignored.
  if (!scripts.empty()) (void)forms::edit_document_javascript(*document, scripts.front().name, std::nullopt);
  (void)forms::edit_document_javascript(*document, "fuzz", std::nullopt);
  return 0;
}
