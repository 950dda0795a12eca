#pragma once

#include "pdf/document.hpp"
#include "xfa/xfa_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Filling an XFA form's data from an XML data file: a whole XDP, a
// datasets packet, a bare data element or the form's data root itself.
namespace varnosta::xfa {

inline constexpr std::uint64_t import_text_limit = 16777216;
inline constexpr std::uint32_t import_depth_limit = 64;

// What one import may still spend: elements and bytes of names, values and
// text.
struct ImportBudget {
  std::uint64_t nodes_left = 1000000;
  std::uint64_t bytes_left = 67108864;
};

struct ImportOutcome {
  std::vector<std::string> warnings;  // the datasets writer's
  std::uint64_t imported_elements = 0;  // at every level
  pdf::CosObjectId packet;  // the stream that now holds the datasets
};

// Replaces the whole content of the form's data element with the elements
// of the file's data. `text` is the decoded file; a file whose root is a
// plain element must be named `expected_root` when one is given.
// `keep_in_place` is the packet object that may be overwritten. On every
// error but one of the object layer the document is left as it was.
std::expected<ImportOutcome, XfaError> import_data_file(pdf::CosDocument& document, std::string_view text,
                                                        std::optional<std::string_view> expected_root,
                                                        std::optional<pdf::CosObjectId> keep_in_place);

}  // namespace varnosta::xfa
