#pragma once

#include "organize/xmp.hpp"

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The names the structure report still calls, over the metadata module.
namespace varnosta::organize {

// The custom Info entries (of the document's own Info dictionary), at most
// `limit` of them.
inline std::vector<std::pair<std::string, std::string>> custom_info_entries(
    const pdf::CosDocument& document, const pdf::CosDictionary& /*info*/, std::size_t limit) {
  std::vector<std::pair<std::string, std::string>> entries = custom_document_properties(document);
  if (entries.size() > limit) entries.resize(limit);
  return entries;
}

inline std::string trim_unicode_space(std::string_view text) { return trim_unicode_white_space(text); }

}  // namespace varnosta::organize
