#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "preflight/pdfa_finding.hpp"
#include "xml/xml_element.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The XMP part of the PDF/A check: every metadata stream's properties of
// the predefined schemas against their value types (6.6.2.3.1), and the
// PDF/A extension-schema containers and descriptions (6.6.2.3.3).
namespace varnosta::preflight::xmp {

using ObjectList = std::vector<std::pair<pdf::CosObjectId, pdf::SharedObject>>;

// Decoded metadata read per call, per stream, and the pre-scan's limits.
inline constexpr std::uint64_t metadata_call_budget = 67108864;
inline constexpr std::uint64_t metadata_stream_limit = 8388608;
inline constexpr std::uint64_t prescan_max_depth = 1024;
inline constexpr std::uint64_t prescan_max_tag_attributes = 128;
inline constexpr std::uint64_t prescan_max_attributes = 4096;
// The extension findings of one call, over all its streams.
inline constexpr std::size_t extension_finding_cap = 1000;

// The pre-scan and the XML read of a packet; nothing when either refuses.
std::optional<xml::XmlElement> parse_xmp_xml(std::string_view text);

// A packet's bytes as text: UTF-16 after FE FF or FF FE, UTF-8 after
// EF BB BF or without a mark; ill-formed input becomes U+FFFD.
std::string xmp_bytes_to_text(std::span<const std::uint8_t> bytes);

// Appends the findings of every metadata stream among `objects`.
void check_xmp_schemas(const pdf::CosDocument& document, const ObjectList& objects,
                       std::vector<PdfaFinding>& findings);

// Appends a finding about a metadata stream: named placeholders, no page.
void push_pdfa_finding(std::vector<PdfaFinding>& findings, std::string_view clause,
                       std::string_view template_text,
                       std::vector<std::pair<std::string, std::string>> placeholders,
                       pdf::CosObjectId object);

// The first 200 characters, and "…" when anything was cut.
std::string shorten_text(std::string_view text);

}  // namespace varnosta::preflight::xmp
