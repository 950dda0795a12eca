#pragma once

#include "xfa/layout_common.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Edits of the XFA data XML that splice new text into the packet and leave
// every byte they do not change as it was.
namespace varnosta::xfa {

// One value for the data: where it goes and what it holds.
struct XfaDataValue {
  std::string path_text;  // the SOM text the path came from, for warnings
  SomPath path;           // outermost first; never empty
  std::string value;      // unescaped
  // A missing node is made even for an empty value, and an empty value
  // leaves an existing node alone.
  bool create_empty = false;
  friend bool operator==(const XfaDataValue&, const XfaDataValue&) = default;
};

struct ImportedAttribute {
  std::string name;
  std::optional<std::string> namespace_uri;
  std::string value;
  friend bool operator==(const ImportedAttribute&, const ImportedAttribute&) = default;
};

// An element copied from a data file.
struct ImportedDataElement {
  std::string name;
  std::optional<std::string> namespace_uri;
  std::vector<ImportedAttribute> attributes;
  std::string text;
  std::vector<ImportedDataElement> children;
  friend bool operator==(const ImportedDataElement&, const ImportedDataElement&) = default;
};

struct ValuesEdit {
  std::vector<XfaDataValue> values;
  friend bool operator==(const ValuesEdit&, const ValuesEdit&) = default;
};
struct RemoveEdit {
  SomPath path;
  friend bool operator==(const RemoveEdit&, const RemoveEdit&) = default;
};
struct ReplaceDataEdit {
  std::vector<ImportedDataElement> elements;
  friend bool operator==(const ReplaceDataEdit&, const ReplaceDataEdit&) = default;
};
struct TypedContentEdit {
  SomPath path;
  std::string content_type;
  std::string content;  // written as it stands
  friend bool operator==(const TypedContentEdit&, const TypedContentEdit&) = default;
};

using XfaDataEdit = std::variant<ValuesEdit, RemoveEdit, ReplaceDataEdit, TypedContentEdit>;

struct TextReplacement {
  std::string text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // start == end inserts
  friend bool operator==(const TextReplacement&, const TextReplacement&) = default;
};

// What one edit did: a new text; no change (nothing to do); or refused,
// with a warning added and the text left as it was.
enum class DataEditStatus : std::uint8_t { Changed, Unchanged, Refused };
struct DataEditResult {
  DataEditStatus status = DataEditStatus::Unchanged;
  std::string text;  // the new text when Changed
};

// Applies one edit to a datasets packet, or to a whole XDP when
// `whole_xdp` is set. Warnings are added to `warnings`.
DataEditResult apply_data_edit(std::string_view text, bool whole_xdp, const XfaDataEdit& edit,
                               std::vector<std::string>& warnings);

// The data text of the values made from nothing (no data element exists).
std::string build_values_xml(const std::vector<XfaDataValue>& values, std::vector<std::string>& warnings);

// The XML of imported elements, the data namespace written with `xfa_prefix`.
std::string serialize_imported(const std::vector<ImportedDataElement>& elements, std::string_view xfa_prefix);

// A field warning: names of later fields are gathered into the first
// warning with the same message, four at most, then ", …".
void add_data_warning(std::vector<std::string>& warnings, std::string_view message, std::string_view field);

// The position of the ">" ending the start tag at `start` (quotes
// skipped); none when the span ends first.
std::optional<std::uint64_t> find_start_tag_end(std::string_view text, std::uint64_t start, std::uint64_t end);
// The name written in the start tag at `start`.
std::string_view start_tag_name(std::string_view text, std::uint64_t start, std::uint64_t end);
// A replacement of the element's content; none when its tags are not found.
std::optional<TextReplacement> replace_element_content(std::string_view text, std::uint64_t start,
                                                       std::uint64_t end, std::string_view content);
// An insertion of content at the end of the element's content.
std::optional<TextReplacement> append_element_content(std::string_view text, std::uint64_t start,
                                                      std::uint64_t end, std::string_view content);

// Adds the values to the batch's edit slots, one value per (flag, path),
// the last of each kept; an empty list adds nothing.
void append_value_edit(const std::vector<XfaDataValue>& values, std::vector<std::vector<XfaDataValue>>& value_lists,
                       std::vector<std::optional<SomPath>>& removal_paths);

inline constexpr std::string_view structured_content_warning =
    "XFA data not written for fields whose data node holds structured content";
inline constexpr std::string_view too_deep_warning =
    "XFA data not written for fields whose data path is too deep or repeats too often";
inline constexpr std::string_view dropped_characters_warning =
    "Characters XML can't hold were left out of the XFA data of";

}  // namespace varnosta::xfa
