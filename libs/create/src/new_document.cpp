/*
 * Builds the page tree of a new PDF in three steps that must run in order. new_document_page_tree
 * finds the root node and copies its kids into a NewPageTree, add_page_with_content stores page
 * objects and appends their references to that tree, and finish_page_tree writes the list back
 * into the document. Until the last step, added pages exist as objects but the root's Kids doesn't
 * list them. The document title and file name helpers work independently of the tree.
 */
#include "create/new_document.hpp"

#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"

namespace varnosta::create {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;

constexpr std::string_view no_page_tree = "the new document has no page tree";

// Stores the object at generation 0, which is why callers build their references with a generation
// of 0.
std::uint32_t add_object(pdf::CosDocument& document, CosObject object) {
  const std::uint32_t number = pdf::next_object_number(document);
  pdf::set_object(document, number, 0, std::move(object));
  return number;
}

}  // namespace

std::expected<NewPageTree, std::string> new_document_page_tree(const pdf::CosDocument& document) {
  const auto root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::unexpected(std::string(no_page_tree));
  // This handle has to stay in scope while catalog_dict is used, since that pointer leads into the
  // object it holds.
  pdf::SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  if (catalog_dict == nullptr) return std::unexpected(std::string(no_page_tree));
  const auto pages = pdf::dict_get_reference(*catalog_dict, "Pages");
  if (!pages) return std::unexpected(std::string(no_page_tree));
  NewPageTree tree;
  tree.pages = *pages;
  pdf::SharedObject node = pdf::get_object(document, pages->number, pages->generation);
  if (const CosDictionary* dict = node->dictionary_or_stream_dict()) {
    // A node without a Kids array isn't an error: the tree just starts empty.
    if (const CosObject* kids = dict->get("Kids")) {
      if (const auto* array = kids->as_array()) tree.kids = pdf::clone_objects(*array);
    }
  }
  return tree;
}

void add_page_with_content(NewPageTree& tree, pdf::CosDocument& document, CosDictionary resources,
                           std::optional<pdf::ByteBuffer> content, double width, double height) {
  CosDictionary page;
  pdf::dict_set(page, "Type", CosObject::name("Page"));
  pdf::dict_set(page, "Parent", CosObject(tree.pages));
  pdf::dict_set(page, "MediaBox",
                CosObject::array({CosObject::integer(0), CosObject::integer(0),
                                  CosObject::real(width), CosObject::real(height)}));
  pdf::dict_set(page, "Resources", CosObject::dictionary(std::move(resources)));
  // The stream is stored before the page because the page needs its object number. Without content
  // the page gets no Contents entry, which PDF treats as a blank page.
  if (content) {
    const std::uint32_t stream =
        add_object(document, CosObject::stream(pdf::new_flate_stream({}, *content)));
    pdf::dict_set(page, "Contents", CosObject::reference(stream, 0));
  }
  const std::uint32_t number = add_object(document, CosObject::dictionary(std::move(page)));
  tree.kids.push_back(CosObject::reference(number, 0));
}

std::expected<void, std::string> finish_page_tree(const NewPageTree& tree,
                                                  pdf::CosDocument& document) {
  pdf::SharedObject node = pdf::get_object(document, tree.pages.number, tree.pages.generation);
  // The edits go to a copy, so a failure before replace_object leaves the stored node as it was.
  CosObject copy = pdf::clone_object(*node);
  CosDictionary* dict = copy.as_dictionary();
  if (dict == nullptr) {
    if (auto* stream = copy.as_stream()) dict = &stream->dict;
  }
  if (dict == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(tree.pages).text());
  // PDF counts leaf pages here, so the number of kids is right only while each kid is a page and
  // not a nested node.
  pdf::dict_set(*dict, "Count", CosObject::integer(static_cast<std::int64_t>(tree.kids.size())));
  pdf::dict_set(*dict, "Kids", CosObject::array(pdf::clone_objects(tree.kids)));
  auto replaced = pdf::replace_object(document, tree.pages.number, tree.pages.generation, std::move(copy));
  if (!replaced) return std::unexpected(replaced.error().text());
  return {};
}

void set_producer_info(pdf::CosDocument& document, std::string_view title) {
  CosDictionary info;
  pdf::CosString encoded = pdf::encode_text_string(title);
  pdf::dict_set(info, "Title", CosObject::string(std::move(encoded.bytes)));
  pdf::dict_set(info, "Producer", CosObject::string("Varnosta"));
  // Info has to be an indirect reference in the trailer, so the dictionary becomes an object of
  // its own first.
  const std::uint32_t number = pdf::add_dictionary(document, std::move(info));
  document.set_trailer_entry("Info", CosObject::reference(number, 0));
}

// Cuts at the last dot: "a.tar.gz" gives "a.tar" and ".txt" gives an empty string. It expects a
// bare file name, since a dot in a folder name would count as well.
std::string file_stem(std::string_view name) {
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace varnosta::create
