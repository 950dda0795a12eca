#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

// The commands of varnosta-sign over PDF files.
namespace sign_tool {

// The signature field listing as JSON: the complete flag and, per field,
// its full name, object, whether its value is signed or a document
// timestamp, and its widgets with their objects and visibility.
std::expected<std::string, std::string> fields_json(std::shared_ptr<const std::vector<std::uint8_t>> file);

// The changes after signing of the whole file against its first `length`
// bytes, the certification read from the signature whose byte range ends
// there: the verdict, the categories, and with `objects` each object
// number taken as changed with its category ("-" for none).
std::expected<std::string, std::string> changes_text(std::shared_ptr<const std::vector<std::uint8_t>> file,
                                                     std::uint64_t length, bool objects);

// The validity mark of `status` (0 valid, 1 unknown, 2 invalid) drawn on
// every visible, indirect, unshared widget of every signed field, with the
// labels given and the label font ("standard" or "inter"), as an
// incremental update of the file; the bytes of the updated file, or the
// file itself when no widget took a mark.
struct MarkRequest {
  int status = 0;
  std::vector<std::string> labels;  // empty: the English labels
  std::string font = "standard";
};
struct MarkResult {
  std::vector<std::uint8_t> bytes;
  std::size_t marked = 0;
};
std::expected<MarkResult, std::string> mark_file(std::shared_ptr<const std::vector<std::uint8_t>> file,
                                                 const MarkRequest& request);

}  // namespace sign_tool
