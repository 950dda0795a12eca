#pragma once

#include "pdf/document.hpp"

#include <expected>
#include <string>

// The listings of varnosta-organize, each the text the tool prints.
namespace varnosta::organize_tool {

// One block per page: "page N: ID rotation R", then "  KEY VALUE" for each
// inherited attribute in effect (values in PDF syntax, long ones cut).
std::expected<std::string, std::string> pages_listing(const pdf::CosDocument& document);

// The effective boxes and rotation of every page, in pdfinfo -box's lines.
std::expected<std::string, std::string> boxes_listing(const pdf::CosDocument& document);

// "range START STYLE FIRST PREFIX" for each label range (STYLE one of D R r
// A a or - for none, PREFIX quoted), then "page N LABEL" for every page ("-"
// for a page no range covers).
std::expected<std::string, std::string> labels_listing(const pdf::CosDocument& document);

// One line per bookmark in outline order: its path, "open" or "closed",
// the page of its destination from 1 (or "-"), and its title, separated by
// tabs.
std::expected<std::string, std::string> outline_listing(const pdf::CosDocument& document);

// "KEY: VALUE" for Title, Author, Subject, Keywords, Creator and Producer
// ("-" when absent), then one such line per custom property.
std::string metadata_listing(const pdf::CosDocument& document);

// One line per attachment: its key, description, size in bytes ("-" when
// unknown) and MIME type ("-" when none), separated by tabs.
std::string attachments_listing(const pdf::CosDocument& document);

}  // namespace varnosta::organize_tool
