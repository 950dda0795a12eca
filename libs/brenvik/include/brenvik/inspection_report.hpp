#pragma once

#include "pdf/object.hpp"
#include "xfa/xfa_kind.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brenvik {

// The most notes a report keeps.
inline constexpr std::size_t report_note_limit = 50;

// One page as shown: the visible box's width and height in user units and
// the rotation (0, 90, 180 or 270).
struct InspectedPage {
  double width = 0;
  double height = 0;
  std::uint32_t rotation = 0;
  friend bool operator==(const InspectedPage&, const InspectedPage&) = default;
};

// One comment of the document.
struct CommentRecord {
  std::uint64_t page = 0;
  varnosta::pdf::CosObjectId id;
  std::string subtype;
  std::array<double, 4> rect{};
  std::optional<std::string> author;
  std::optional<std::string> contents;
  std::optional<varnosta::pdf::CosObjectId> in_reply_to;
  friend bool operator==(const CommentRecord&, const CommentRecord&) = default;
};

// A form field's fully qualified name and its value.
struct FieldRecord {
  std::string name;
  std::optional<std::string> value;
  friend bool operator==(const FieldRecord&, const FieldRecord&) = default;
};

// An optional-content group and whether it is visible.
struct OptionalContentGroup {
  std::string name;
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  std::uint8_t visible = 1;
  friend bool operator==(const OptionalContentGroup&, const OptionalContentGroup&) = default;
};

// The six Info keys, in the order the report keeps them.
inline constexpr std::array<const char*, 6> info_keys = {"Title",   "Author",  "Subject",
                                                         "Keywords", "Creator", "Producer"};

// What inspecting a file found.
struct InspectionReport {
  // Nothing when the file has no XFA form.
  std::optional<varnosta::xfa::XfaKind> xfa_kind;
  std::vector<InspectedPage> pages;
  std::uint64_t page_count = 0;
  // Title, Author, Subject, Keywords, Creator, Producer.
  std::array<std::optional<std::string>, 6> info;
  std::vector<std::pair<std::string, std::string>> custom_properties;
  std::vector<CommentRecord> comments;
  std::vector<FieldRecord> fields;
  std::vector<OptionalContentGroup> groups;
  std::vector<std::string> notes;
  std::vector<std::string> xfa_warnings;
  // Whether the file is encrypted.
  bool encrypted = false;
};

}  // namespace brenvik
