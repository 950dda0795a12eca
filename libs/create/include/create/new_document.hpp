#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Filling a freshly created document: its page tree, pages with resources
// and content, and the document information.
namespace varnosta::create {

// The page tree being filled; the Pages dictionary is written only by
// finish_page_tree.
struct NewPageTree {
  std::vector<pdf::CosObject> kids;
  pdf::CosObjectId pages;
};

// Or "the new document has no page tree".
std::expected<NewPageTree, std::string> new_document_page_tree(const pdf::CosDocument& document);

// Appends a page of width × height points; the content, when present, is
// stored Flate-compressed.
void add_page_with_content(NewPageTree& tree, pdf::CosDocument& document,
                           pdf::CosDictionary resources, std::optional<pdf::ByteBuffer> content,
                           double width, double height);

// Writes Count and Kids into the Pages dictionary.
std::expected<void, std::string> finish_page_tree(const NewPageTree& tree, pdf::CosDocument& document);

// Info with Title (a text string) and Producer "Varnosta".
void set_producer_info(pdf::CosDocument& document, std::string_view title);

// The name without its last extension (the whole name when it has no dot).
std::string file_stem(std::string_view name);

}  // namespace varnosta::create
