#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>

// How a package writer puts one entry into its ZIP archive. The package
// writers take one so that a test program can make a chosen entry fail and
// follow the refusal through every caller; an empty one is
// zip_writer_add_entry itself, which is what the shipped programs use.
namespace varnosta::packages {

class ZipArchiveWriter;
struct ZipLayerError;

using ZipEntryWriter = std::function<std::expected<void, ZipLayerError>(
    ZipArchiveWriter& archive, std::string_view name, std::span<const std::uint8_t> data, bool compress)>;

}  // namespace varnosta::packages
