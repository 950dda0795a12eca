#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnosta::xml {

// A count with no limit.
inline constexpr std::uint64_t xml_no_limit = std::numeric_limits<std::uint64_t>::max();

// The namespace URIs of the PDF/A and PDF/UA identification schemas.
inline constexpr const char* pdfaid_namespace = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr const char* pdfuaid_namespace = "http://www.aiim.org/pdfua/ns/id/";

// Replaces namespace prefixes in the Resolved name mode: the pairs
// (prefix, namespace URI) are searched in order; a namespace found in none
// takes the default prefix (absent or empty: no prefix).
struct XmlPrefixTable {
  std::vector<std::pair<std::string, std::string>> prefixes;
  std::optional<std::string> default_prefix;
};

enum class XmlNameModeKind : std::uint8_t {
  // Element and attribute names exactly as in the document.
  AsWritten,
  // Namespace prefixes replaced by the prefixes of the table.
  Resolved,
};

struct XmlNameMode {
  XmlNameModeKind kind = XmlNameModeKind::AsWritten;
  XmlPrefixTable table;

  static XmlNameMode as_written() { return {}; }
  static XmlNameMode resolved(XmlPrefixTable table) {
    return {XmlNameModeKind::Resolved, std::move(table)};
  }
};

// What a reference does that is neither a predefined entity nor a valid
// character reference.
enum class XmlUndefinedEntities : std::uint8_t {
  Drop,  // it vanishes from the text
  Fail,  // the read ends with UndefinedEntity
};

// The caller's limits and choices, shared by the event reader and the
// document reader. Every limit is a count; xml_no_limit means none. The
// defaults are those of XFDF and XML form data.
struct XmlReadOptions {
  XmlNameMode name_mode;
  std::uint64_t max_bytes = 268435456;          // largest input (document reader)
  std::uint64_t max_depth = 1024;               // elements open at one time
  std::uint64_t max_nodes = 2000000;            // nodes of the tree, root included
  std::uint64_t max_elements = xml_no_limit;    // elements of the document
  std::uint64_t max_attributes_per_element = 1024;
  std::uint64_t max_attributes = 4000000;       // attributes of the document
  bool keep_namespace_declarations = true;      // keep xmlns and xmlns:* attributes
  XmlUndefinedEntities undefined_entities = XmlUndefinedEntities::Drop;

  // XMP metadata for the PDF/A checks.
  static XmlReadOptions for_xmp_metadata() {
    XmlReadOptions o;
    o.max_nodes = 100000;
    o.max_attributes = 100000;
    o.undefined_entities = XmlUndefinedEntities::Fail;
    return o;
  }
  // PDF/A and PDF/UA identification read from XMP: the two identification
  // namespaces named "pdfaid" and "pdfuaid", every other one "?".
  static XmlReadOptions for_pdf_identification() {
    XmlReadOptions o;
    o.name_mode = XmlNameMode::resolved(
        {{{"pdfaid", pdfaid_namespace}, {"pdfuaid", pdfuaid_namespace}}, std::string("?")});
    o.max_depth = 256;
    o.max_nodes = 100000;
    o.keep_namespace_declarations = false;
    o.undefined_entities = XmlUndefinedEntities::Fail;
    return o;
  }
  // XFDF and XML form data.
  static XmlReadOptions for_form_data() { return {}; }
  // XFA packets, read with the event reader only (which uses neither the
  // size nor the tree's counts).
  static XmlReadOptions for_xfa_packets() {
    XmlReadOptions o;
    o.max_bytes = xml_no_limit;
    o.max_nodes = xml_no_limit;
    o.max_attributes = xml_no_limit;
    return o;
  }
};

}  // namespace varnosta::xml
