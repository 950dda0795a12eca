#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "package-writers/opc_relationship_set.hpp"
#include "package-writers/zip_entry_writer.hpp"

// An Office Open XML package (the container of DOCX and PPTX files) built in
// memory: parts with their content types and relationship parts, written
// out as one ZIP archive.
namespace varnosta::packages {

// A part's bytes, as the caller made them: moved in, never copied.
using OpcPartData = std::variant<std::vector<std::uint8_t>, std::string>;

// One part: its ZIP entry name (no leading "/") and its bytes, moved in by
// the caller. Stored parts are written without compression.
struct OpcPart {
  std::string name;
  OpcPartData data;
  bool stored = false;

  std::span<const std::uint8_t> bytes() const;
};

// The one failure of opc_finish_package: the ZIP layer's detail text.
struct OpcError {
  std::string detail;

  // "the ZIP archive could not be written: " followed by the detail.
  std::string message() const;

  friend bool operator==(const OpcError&, const OpcError&) = default;
};

// (extension or part name, content type).
using OpcContentType = std::pair<std::string, std::string>;

class OpcPackage {
 public:
  // In the order they were added.
  const std::vector<OpcPart>& parts() const { return parts_; }
  const std::vector<OpcContentType>& defaults() const { return defaults_; }
  // Part names here begin with "/".
  const std::vector<OpcContentType>& overrides() const { return overrides_; }

 private:
  friend OpcPackage new_opc_package();
  friend void opc_add_typed_part(OpcPackage&, std::string_view, std::string_view,
                                 OpcPartData);
  friend void opc_add_media_part(OpcPackage&, std::string_view, std::string_view,
                                 OpcPartData);
  friend void opc_set_part_relationships(OpcPackage&, std::string_view,
                                         std::span<const OpcRelationship>);
  friend std::expected<std::vector<std::uint8_t>, OpcError> opc_finish_package(OpcPackage&&, const ZipEntryWriter&);

  OpcPackage() = default;

  std::vector<OpcPart> parts_;
  std::vector<OpcContentType> defaults_;
  std::vector<OpcContentType> overrides_;
};

// A package with no parts and the Defaults "rels" and "xml".
OpcPackage new_opc_package();

// Appends the Override ("/" + name, content type), then the part
// (compressed). For XML parts whose content type is their own.
void opc_add_typed_part(OpcPackage& package, std::string_view name, std::string_view content_type,
                        OpcPartData data);

// Registers the content type by the name's extension (a Default for a new
// extension, an Override for a second content type of the same one) and
// appends the part, stored when its extension is a compressed media or
// package format (png, jpg, mp4, zip, docx, ...).
void opc_add_media_part(OpcPackage& package, std::string_view name, std::string_view content_type,
                        OpcPartData data);

// Writes the relationships of one source part ("" for the package's own)
// into its relationship part, replacing that part's data when it is there
// already. An empty list does nothing.
void opc_set_part_relationships(OpcPackage& package, std::string_view source_name,
                                std::span<const OpcRelationship> relationships);

// The relationship part's name for a source part: word/document.xml gives
// word/_rels/document.xml.rels, "" gives _rels/.rels.
std::string opc_relationship_part_name(std::string_view source_name);

// The archive: [Content_Types].xml first, then the parts in order; of parts
// whose names differ only in letter case, "\" for "/" or leading slashes,
// the first one is written. Consumes the package. Every entry goes through
// `write_entry` (zip_writer_add_entry when empty); its error ends the
// package.
std::expected<std::vector<std::uint8_t>, OpcError> opc_finish_package(OpcPackage&& package,
                                                                      const ZipEntryWriter& write_entry = {});

}  // namespace varnosta::packages
