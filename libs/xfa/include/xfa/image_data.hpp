#pragma once

#include "pdf/document.hpp"
#include "xfa/datasets_writer.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/xfa_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The picture of an XFA image field, kept in the data XML as Base64 text
// with its content type.
namespace varnosta::xfa {

inline constexpr std::uint64_t picture_byte_limit = 8388608;

// The content type kept: ASCII letters, digits and "+-./", the first 64.
std::string reduce_content_type(std::string_view content_type);

// Makes the data node at `path` when it is missing and rewrites it with a
// contentType attribute and the image as Base64 text, in one write of the
// datasets packet. The writer's outcome as it stands (its warnings when the
// node holds child elements); its object-layer error as the Pdf kind.
std::expected<DatasetsWriteOutcome, XfaError> set_image_data(pdf::CosDocument& document, const SomPath& path,
                                                             std::string_view content_type,
                                                             std::span<const std::uint8_t> image,
                                                             std::optional<pdf::CosObjectId> keep_in_place);

}  // namespace varnosta::xfa
