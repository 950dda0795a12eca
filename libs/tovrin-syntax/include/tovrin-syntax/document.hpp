#pragma once

#include "tovrin-syntax/page.hpp"
#include "tovrin-syntax/rebuild_scan.hpp"
#include "tovrin-syntax/xref.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

// Opening a render-side document from the bytes of a whole file.
namespace tovrin::syntax {

struct SyntaxPdfDate {
  std::uint16_t year = 0;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::int8_t zone_hours = 0;
  std::uint8_t zone_minutes = 0;
  friend bool operator==(const SyntaxPdfDate&, const SyntaxPdfDate&) = default;
};

struct SyntaxDocumentInfo {
  std::optional<std::vector<std::uint8_t>> title;
  std::optional<std::vector<std::uint8_t>> author;
  std::optional<std::vector<std::uint8_t>> subject;
  std::optional<std::vector<std::uint8_t>> keywords;
  std::optional<std::vector<std::uint8_t>> creator;
  std::optional<std::vector<std::uint8_t>> producer;
  std::optional<SyntaxPdfDate> creation_date;
  std::optional<SyntaxPdfDate> mod_date;
};

enum class SyntaxLoadError : std::uint8_t {
  MissingIDEntry = 0,
  PasswordProtected = 1,
  InvalidEncryption = 2,
  UnsupportedAlgorithm = 3,
  Invalid = 4,
};

// The error's name: "MissingIDEntry" ... "Invalid".
std::string_view syntax_load_error_name(SyntaxLoadError error);
// "Pdf10" ... "Pdf20".
std::string_view syntax_version_name(SyntaxPdfVersion version);

struct SyntaxDocument {
  std::vector<SyntaxPage> pages;
  std::shared_ptr<SyntaxXRef> xref;
  SyntaxData data;
  bool rebuilt_without_prev = false;
  SyntaxPdfVersion header_version = SyntaxPdfVersion::Pdf10;
};

// The most pages a page list holds, and the most Kids elements one walk
// examines; a tree past either makes the open fail as Invalid.
inline constexpr std::size_t max_pages = 1000000;
inline constexpr std::uint64_t max_kids_examined = 4194304;
// Sections one chain reads.
inline constexpr std::size_t max_xref_sections = 256;

std::expected<SyntaxDocument, SyntaxLoadError> syntax_pdf_open(SyntaxData data, ByteView password);

std::optional<SyntaxPdfVersion> find_header_version(ByteView data);
std::optional<std::size_t> find_startxref(ByteView data);
std::optional<SyntaxPdfVersion> syntax_version_from_name(ByteView bytes);
std::optional<SyntaxPdfDate> syntax_parse_pdf_date(ByteView bytes);

// One cross-reference section and, recursively, those it names; the raw
// bytes of its trailer dictionary.
std::optional<ByteView> parse_xref_section(ByteView data, std::uint64_t offset, SyntaxXRefTable& table,
                                           std::set<std::uint64_t>& visited_sections);

// Builds the cross-reference data from a table and a trailer or catalog.
std::expected<std::shared_ptr<SyntaxXRef>, SyntaxLoadError> read_trailer(
    const SyntaxData& data, SyntaxXRefTable table, const SyntaxXRefInput& input, bool rebuilt,
    ByteView password, std::shared_ptr<const BufferIndex> index);

std::optional<std::shared_ptr<SyntaxXRef>> open_with_rebuilt_xref(const SyntaxData& data, ByteView password,
                                                                  std::shared_ptr<const BufferIndex> index);

// The page list of a document; nothing when the tree is refused and no
// object of the file is a page, or when the tree passes the limits above.
std::optional<std::vector<SyntaxPage>> build_page_list(SyntaxXRef& xref);

}  // namespace tovrin::syntax
