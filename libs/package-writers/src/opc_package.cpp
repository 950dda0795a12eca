/*
 * Collects parts and their content types in memory, then turns them into one ZIP archive. The add
 * functions append to shared vectors: a part's bytes go to parts_, its content type to defaults_
 * or overrides_, and relationship parts are built as XML by write_relationships_part before they
 * join parts_. opc_finish_package takes the package over, generates [Content_Types].xml from the
 * two content type lists, and sends that and then the parts through one entry writer. Nothing
 * reaches the ZIP layer before that call, so parts can be added and relationships replaced in any
 * order until then.
 */
#include "package-writers/opc_package.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "base/siphash.hpp"
#include "package-writers/zip_archive_writer.hpp"
#include "xml/xml_writer.hpp"

namespace varnosta::packages {

namespace {

constexpr std::string_view content_types_namespace =
    "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view content_types_name = "[Content_Types].xml";

// Media and package formats that are compressed already: stored as they are.
constexpr std::array<std::string_view, 19> stored_extensions = {
    "png", "jpg", "jpeg", "gif", "webp", "mp4", "m4v", "m4a", "mov", "mp3",
    "wmv", "wma", "avi", "ogg", "webm", "zip", "docx", "xlsx", "pptx",
};

// Works on ASCII letters alone and ignores the locale, so the same name gives the same key on
// every machine; bytes of UTF-8 sequences pass through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return ascii_lower(c); });
  return out;
}

// The text after the last "." of the name; none when there is no ".".
std::optional<std::string_view> extension_of(std::string_view name) {
  // Only the last dot counts: "a.tar.gz" gives "gz".
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_stored_extension(std::string_view extension) {
  const std::string lower = ascii_lower(extension);
  return std::find(stored_extensions.begin(), stored_extensions.end(), lower) !=
         stored_extensions.end();
}

// The key under which two part names are the same entry: "\" as "/",
// without leading slashes, in ASCII lower case.
std::string entry_key(std::string_view name) {
  std::string key(name);
  std::replace(key.begin(), key.end(), '\\', '/');
  const auto first = key.find_first_not_of('/');
  // A name made up of slashes alone, or an empty one, ends as the empty key.
  key.erase(0, first == std::string::npos ? key.size() : first);
  return ascii_lower(key);
}

// Defaults are written before Overrides, each list in insertion order, so the same sequence of
// adds gives the same XML.
std::string content_types_xml(const OpcPackage& package) {
  xml::XmlWriter writer = xml::xml_writer_new();
  xml::xml_writer_start_element(writer, "Types", {{"xmlns", content_types_namespace}});
  for (const auto& [extension, type] : package.defaults()) {
    xml::xml_writer_empty_element(writer, "Default", {{"Extension", extension}, {"ContentType", type}});
  }
  for (const auto& [part_name, type] : package.overrides()) {
    xml::xml_writer_empty_element(writer, "Override", {{"PartName", part_name}, {"ContentType", type}});
  }
  return xml::xml_writer_finish(std::move(writer));
}

// A view that owns nothing: the text must outlive the span.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::span<const std::uint8_t> OpcPart::bytes() const {
  if (const auto* text = std::get_if<std::string>(&data)) return as_bytes(*text);
  return std::get<std::vector<std::uint8_t>>(data);
}

std::string OpcError::message() const { return "the ZIP archive could not be written: " + detail; }

OpcPackage new_opc_package() {
  OpcPackage package;
  package.defaults_.emplace_back("rels", "application/vnd.openxmlformats-package.relationships+xml");
  package.defaults_.emplace_back("xml", "application/xml");
  return package;
}

void opc_add_typed_part(OpcPackage& package, std::string_view name, std::string_view content_type,
                        OpcPartData data) {
  package.overrides_.emplace_back(std::string("/").append(name), std::string(content_type));
  package.parts_.push_back(OpcPart{std::string(name), std::move(data), false});
}

void opc_add_media_part(OpcPackage& package, std::string_view name, std::string_view content_type,
                        OpcPartData data) {
  // This is a view into the caller's name; the lower-case copy in key is what the Defaults are
  // compared with, so "PNG" and "png" share one Default.
  const auto extension = extension_of(name);
  const std::string key = extension ? ascii_lower(*extension) : std::string("bin");
  const bool known = std::any_of(package.defaults_.begin(), package.defaults_.end(),
                                 [&](const OpcContentType& d) { return d.first == key; });
  // Say a.png comes first as image/png: "png" becomes a Default. A later b.png of the same type
  // adds nothing, since the Default covers it. A c.png with another type finds "png" taken, so it
  // gets an Override under "/c.png" and the Default stays as it is for the other parts.
  if (!known) {
    package.defaults_.emplace_back(key, std::string(content_type));
  } else if (std::none_of(package.defaults_.begin(), package.defaults_.end(),
                          [&](const OpcContentType& d) {
                            return d.first == key && d.second == content_type;
                          })) {
    package.overrides_.emplace_back(std::string("/").append(name), std::string(content_type));
  }
  // Without an extension the lookup gets "", which is not in the list, so the part is compressed.
  const bool stored = is_stored_extension(extension.value_or(""));
  package.parts_.push_back(OpcPart{std::string(name), std::move(data), stored});
}

std::string opc_relationship_part_name(std::string_view source_name) {
  // Leading slashes go first, so "/word/document.xml" and "word/document.xml" lead to the same
  // relationship part.
  const auto first = source_name.find_first_not_of('/');
  const std::string_view trimmed =
      first == std::string_view::npos ? std::string_view{} : source_name.substr(first);
  const auto slash = trimmed.rfind('/');
  // A source in a folder gets _rels inside that folder; one at the root, such as "a.xml", falls
  // through to "_rels/a.xml.rels", and "" to "_rels/.rels".
  if (slash != std::string_view::npos && slash > 0) {
    std::string name(trimmed.substr(0, slash));
    name += "/_rels/";
    name += trimmed.substr(slash + 1);
    name += ".rels";
    return name;
  }
  return "_rels/" + std::string(trimmed) + ".rels";
}

void opc_set_part_relationships(OpcPackage& package, std::string_view source_name,
                                std::span<const OpcRelationship> relationships) {
  // Returning here also means that an empty list does not clear a relationship part written
  // earlier.
  if (relationships.empty()) return;
  std::string name = opc_relationship_part_name(source_name);
  std::string xml = write_relationships_part(relationships);
  // The names are compared exactly. Replacing the data in place keeps the part's position, and no
  // content type is registered in either case, because the "rels" Default from new_opc_package
  // covers these parts.
  for (OpcPart& part : package.parts_) {
    if (part.name == name) {
      part.data = std::move(xml);
      return;
    }
  }
  package.parts_.push_back(OpcPart{std::move(name), std::move(xml), false});
}

std::expected<std::vector<std::uint8_t>, OpcError> opc_finish_package(OpcPackage&& package,
                                                                      const ZipEntryWriter& write_entry) {
  // Moving into a local releases the parts when this function returns, on failure as well as on
  // success, and leaves the caller's package without parts.
  OpcPackage owned = std::move(package);
  ZipArchiveWriter zip = zip_writer_new();
  // An empty std::function throws when called, so it is tested first and the ZIP layer's own
  // function takes its place.
  const auto add = [&write_entry](ZipArchiveWriter& archive, std::string_view name, std::span<const std::uint8_t> data,
                                  bool compress) {
    return write_entry ? write_entry(archive, name, data, compress) : zip_writer_add_entry(archive, name, data, compress);
  };
  // Kept in a named variable because the entry writer receives only a view of it.
  const std::string types = content_types_xml(owned);
  if (auto added = add(zip, content_types_name, as_bytes(types), true); !added) {
    return std::unexpected(OpcError{added.error().text});
  }
  std::unordered_set<std::string, base::SipHasher> seen(0, base::SipHasher{base::random_sip_key()});
  for (const OpcPart& part : owned.parts_) {
    // "word\Media\A.png" and "/word/media/a.png" both have the key "word/media/a.png", so the
    // second is skipped. The key serves only this comparison: the entry is written under the
    // part's name as given.
    if (!seen.insert(entry_key(part.name)).second) continue;  // the first part wins
    if (auto added = add(zip, part.name, part.bytes(), !part.stored); !added) {
      return std::unexpected(OpcError{added.error().text});
    }
  }
  auto archive = zip_writer_finish(std::move(zip));
  if (!archive) return std::unexpected(OpcError{archive.error().text});
  // The local has another error type than the return type, so its vector is moved out explicitly;
  // otherwise the whole archive would be copied.
  return std::move(*archive);
}

}  // namespace varnosta::packages
