#pragma once

#include "organize/object_remap.hpp"
#include "organize/organize_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Files attached to a document: the EmbeddedFiles name tree of the
// catalog's Names dictionary, read, written and edited.
namespace varnosta::organize {

// One key and value of a name tree as stored.
struct NameTreeEntry {
  std::string key;  // the key string's bytes
  pdf::CosObject value;
};

// The EmbeddedFiles entries in tree order; empty when anything on the way
// is missing.
std::vector<NameTreeEntry> read_embedded_files(const pdf::CosDocument& document);

// Appends the string-keyed pairs under `node`.
void collect_name_tree_entries(const pdf::CosDocument& document, const pdf::CosObject& node,
                               std::uint64_t depth, ObjectIdSet& visited,
                               std::vector<NameTreeEntry>& entries);

// The document's scripts (its JavaScript name tree) in tree order; empty
// when anything on the way is missing.
std::vector<NameTreeEntry> read_document_scripts(const pdf::CosDocument& document);

// Replaces the EmbeddedFiles tree by one flat node holding the entries
// sorted by key; repeated keys get "{} ({})" with `make_keys_unique`.
OrganizeResult<void> write_embedded_files(pdf::CosDocument& document,
                                          std::vector<NameTreeEntry> entries,
                                          bool make_keys_unique);

// The source's document scripts (its JavaScript name tree, where forms keep
// the functions that their fields' calculations and checks call) given to
// a document made of pages of it, each script alone, after the scripts the
// document has; a name already taken gets "{} ({})".
OrganizeResult<void> carry_document_scripts(pdf::CosDocument& part, const pdf::CosDocument& source);

// A document's named destinations: the pairs of its Dests tree, then those
// of the older Dests dictionary; each name once, where it is met first.
std::vector<NameTreeEntry> read_named_destinations(const pdf::CosDocument& document);

// The source's named destinations (its Dests tree, then the older Dests
// dictionary) that lead to pages of `page_map` (source page id to the id
// of its copy), aimed at the copies, as the Dests tree of a document made
// of those pages.
OrganizeResult<void> carry_named_destinations(pdf::CosDocument& part, const pdf::CosDocument& source,
                                              const ObjectIdMap& page_map);

// "Attach {name}": the key the file was stored under.
OrganizeResult<std::string> add_attachment(pdf::CosDocument& document, std::string_view name,
                                           std::span<const std::uint8_t> data,
                                           std::optional<std::string_view> description,
                                           std::optional<std::string_view> mime_type,
                                           std::optional<std::string_view> date);

// "Delete attachment {key}".
OrganizeResult<void> delete_attachment(pdf::CosDocument& document, std::string_view key);

// "Edit attachment description".
OrganizeResult<void> edit_attachment_description(pdf::CosDocument& document, std::string_view key,
                                                 std::optional<std::string_view> description);

// What the organise tool lists of one attachment.
struct AttachmentSummary {
  std::string key;
  std::string description;
  std::optional<std::uint64_t> size;
  std::string mime_type;
};
std::vector<AttachmentSummary> summarize_attachments(const pdf::CosDocument& document);

}  // namespace varnosta::organize
