#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// What kind of file an input is, told from its name and its leading bytes:
// the routing of the document-creation operation and of image stamps.
namespace varnosta::create {

enum class InputFileKind : std::uint8_t {
  Pdf = 0,
  Image = 1,
  Text = 2,
  Office = 3,
  Unknown = 4,
};

// The extension of the name (after its last ".") when it is one of the office
// extensions, as the table writes it (lower case); nothing otherwise.
std::optional<std::string_view> office_extension(std::string_view name);

// An office extension together with an OLE compound file, ZIP or RTF start.
bool is_office_document(std::string_view name, std::span<const std::uint8_t> data);

// The first matching rule decides: "%PDF-" within the first 1024 bytes, a
// raster signature, an office document, a ".txt" or ".text" name, else
// unknown.
InputFileKind sniff_input_file_kind(std::string_view name, std::span<const std::uint8_t> data);

}  // namespace varnosta::create
