#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reading document information: the Info dictionary and the XMP metadata.
//
// The simple forms over the object layer and the XML reader; page
// organisation replaces them with its metadata module.
namespace varnosta::organize {

// The most bytes of a Metadata stream that are decoded.
inline constexpr std::uint64_t xmp_decode_limit = 16777216;

// The Info entry of `key` (Title, Author, Subject, Keywords, Creator or
// Producer) as a decoded text string; else the matching XMP property of the
// catalog's Metadata stream (dc:title, dc:creator, dc:description,
// pdf:Keywords, xmp:CreatorTool, pdf:Producer); else nothing. Other keys
// read the Info dictionary only.
std::optional<std::string> read_document_metadata(const pdf::CosDocument& document,
                                                  std::string_view key);

// The custom entries of a resolved Info dictionary, in its order, at most
// `limit` of them: every entry whose key is none of Title, Author, Subject,
// Keywords, Creator, Producer, CreationDate, ModDate and Trapped and whose
// value (references resolved) is a text string that is not blank; the value
// decoded and trimmed of white space at both ends. Keys are the name bytes.
std::vector<std::pair<std::string, std::string>> custom_info_entries(
    const pdf::CosDocument& document, const pdf::CosDictionary& info, std::size_t limit);

// Unicode white space trimmed from both ends of UTF-8 text.
std::string trim_unicode_space(std::string_view text);

}  // namespace varnosta::organize
