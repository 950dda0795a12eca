#pragma once

#include "organize/form_merge.hpp"
#include "organize/object_remap.hpp"
#include "organize/organize_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Copying pages of one document into another (or into itself), with their
// comments, form fields, optional content and bookmarks, and the edits that
// add pages: blank pages, duplicates and replacements.
namespace varnosta::organize {

struct ImportedPages {
  // One id per requested index, in request order.
  std::vector<pdf::CosObjectId> new_pages;
  std::vector<RenamedField> renamed_fields;
  // Source page to its first copy.
  ObjectIdMap page_map;
  // Source object to its copy, for the first copy of each page.
  ObjectIdMap object_map;
  // The copied form fields that are roots of their trees.
  std::vector<pdf::CosObjectId> root_fields;
  // Copied links and other annotations whose jump led to a source page
  // that was not copied: their jump was removed.
  std::uint64_t jumps_left_behind = 0;
  // Copied buttons and triggers whose SubmitForm or ResetForm action named
  // only fields that were not copied: the action was removed.
  std::uint64_t field_actions_left_behind = 0;
  // Copied Hide actions whose every target was not copied: they hide
  // nothing now.
  std::uint64_t empty_hides = 0;
  // Copied replies whose comment was not copied: they stand as comments of
  // their own.
  std::uint64_t replies_cut = 0;
  // The source objects the copies reached but could not read (they came
  // as null), placed on the source's pages.
  std::vector<pdf::UnreadObject> unread;
};

// Inserts copies of the source pages at min(position, page count) and
// rebuilds the page tree. With `keep_field_names`, copied fields keep their
// names. The source is only read; on failure the target may hold new
// objects (callers discard it, or free them as insert_page_copies does).
OrganizeResult<ImportedPages> insert_imported_pages(pdf::CosDocument& target,
                                                    const pdf::CosDocument& source,
                                                    std::span<const std::uint64_t> pages,
                                                    std::uint64_t position, bool keep_field_names);

// "Insert pages from {name}": the import, identical objects merged onto the
// target's, and the source's bookmarks carried under one new top-level
// bookmark titled `bookmark_title`.
struct PageImportResult {
  std::vector<pdf::CosObjectId> new_pages;
  std::vector<RenamedField> renamed_fields;
  std::vector<pdf::UnreadObject> unread;
};
OrganizeResult<PageImportResult> import_pages(pdf::CosDocument& target,
                                              const pdf::CosDocument& source,
                                              std::string_view bookmark_title,
                                              std::span<const std::uint64_t> pages,
                                              std::uint64_t position, bool keep_field_names);

// A page rectangle (left, bottom, right, top) from the numbers of an array.
std::optional<std::array<double, 4>> read_box_rectangle(const pdf::CosDocument& document,
                                                        const pdf::CosDictionary& dict,
                                                        std::string_view key);

// --- Adding pages ------------------------------------------------------------------

// "Insert blank page": an empty page with that MediaBox at min(position,
// count).
OrganizeResult<pdf::CosObjectId> insert_blank_page(pdf::CosDocument& document,
                                                   std::uint64_t position, double width,
                                                   double height);

// "Duplicate page(s)": copies of the pages (each once, in page order) at
// the position, or after the last selected page. What the copies could not
// read and left out is given back, to be told.
OrganizeResult<std::vector<pdf::UnreadObject>> duplicate_pages(
    pdf::CosDocument& document, std::span<const std::uint64_t> pages,
    std::optional<std::uint64_t> position);

// "Replace page(s)": the pages take the content, resources, boxes and
// rotation of the source pages and keep everything else. What the copies
// of the source pages could not read and left out is given back, to be
// told.
OrganizeResult<std::vector<pdf::UnreadObject>> replace_pages(
    pdf::CosDocument& document, std::span<const std::uint64_t> pages,
    const pdf::CosDocument& source, std::span<const std::uint64_t> source_pages);

// The import with field names kept and identical objects merged onto the
// document's; on failure every object it created is freed.
OrganizeResult<ImportedPages> insert_page_copies(pdf::CosDocument& document,
                                                 const pdf::CosDocument& source,
                                                 std::span<const std::uint64_t> pages,
                                                 std::uint64_t position);

// Refused with "the file is damaged: …" where a copy left out a page's
// content it could not read: the copied page would be blank.
OrganizeResult<void> refuse_lost_content(const std::vector<pdf::UnreadObject>& unread);

// The ids of the document's object numbers not in `before`, in order.
std::vector<pdf::CosObjectId> new_object_ids(const pdf::CosDocument& document,
                                             const std::set<std::uint32_t>& before);

}  // namespace varnosta::organize
