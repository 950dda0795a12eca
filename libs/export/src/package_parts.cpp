/*
 * Holds what the package-based exports share: the core properties part, picture names and types,
 * unit conversion, and the first and last steps of a package. A writer calls start_office_package,
 * adds its own parts and hands the package to package_bytes. The root relationships name
 * docProps/core.xml from the start, so the writer has to add that part too, with
 * write_core_properties as its content.
 */
#include "export/package_parts.hpp"

#include "base/utf8.hpp"
#include "package-writers/opc_relationship_set.hpp"
#include "xml/xml_writer.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace varnosta::exports {

std::string write_core_properties(std::string_view title) {
  std::string out(xml::xml_declaration);
  out += '\n';
  out +=
      "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>";
  xml::xml_escape_text_into(out, title);
  out += "</dc:title></cp:coreProperties>";
  return out;
}

std::string_view image_mime_type(std::string_view format) {
  const std::string f = base::ascii_lower(format);
  if (f == "png") return "image/png";
  if (f == "jpg" || f == "jpe" || f == "jpeg") return "image/jpeg";
  if (f == "gif") return "image/gif";
  if (f == "bmp") return "image/bmp";
  if (f == "tif" || f == "tiff") return "image/tiff";
  if (f == "webp") return "image/webp";
  return "application/octet-stream";
}

// A point is 12700 EMU, so 72 points give 914400, one inch. NaN and out-of-range values are
// settled before the cast, which is undefined for them. The bound is 2 to the 63rd, as the largest
// int64 has no exact double, so the value equal to it must be caught too.
std::int64_t points_to_emu(double points) {
  const double v = std::round(points * 12700.0);
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

std::string media_file_name(std::uint64_t n, std::string_view format) { return fmt::format("image{}.{}", n, format); }

packages::OpcPackage start_office_package(std::string_view main_part) {
  packages::OpcPackage package = packages::new_opc_package();
  packages::OpcRelationshipSet root;
  packages::opc_add_relationship(root, "officeDocument", main_part);
  packages::opc_add_relationship(root, core_properties_relationship, "docProps/core.xml");
  // The empty source name stands for the package itself.
  packages::opc_set_part_relationships(package, "", root.relationships);
  return package;
}

std::expected<std::vector<std::uint8_t>, ExportError> package_bytes(packages::OpcPackage&& package,
                                                                    const packages::ZipEntryWriter& write_entry) {
  auto bytes = packages::opc_finish_package(std::move(package), write_entry);
  if (!bytes) return std::unexpected(ExportError{bytes.error().message()});
  return std::move(*bytes);
}

std::span<const std::uint8_t> image_bytes(const edit::ExportImage& image) {
  // An image without data gives an empty span. Otherwise the span borrows the image's bytes and is
  // valid only while they exist.
  if (!image.data) return {};
  return *image.data;
}

packages::ZipResult<void> add_package_file(packages::ZipArchiveWriter& archive, std::string_view name,
                                           std::span<const std::uint8_t> bytes) {
  return packages::zip_writer_add_entry(archive, name, bytes, true);
}

}  // namespace varnosta::exports

namespace varnosta::exports {

ExportError export_not_available() { return {"export to office and web formats is not available in this build"}; }

}  // namespace varnosta::exports
