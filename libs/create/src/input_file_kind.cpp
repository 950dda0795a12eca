/*
 * Decides what kind of input a file is from its name and its bytes, without decoding it.
 * sniff_input_file_kind asks the helpers in a fixed order and returns the first match, so content
 * is weighed before the name. Pictures and PDFs are recognised by bytes alone, office files need
 * both a known extension and a known signature, and text goes by the name alone. Nothing here
 * keeps state.
 */
#include "create/input_file_kind.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace varnosta::create {

namespace {

// Entries must be lower case with no dot: office_extension returns the entry itself, so callers
// get this spelling and a view that stays valid for the whole run.
constexpr std::array<std::string_view, 28> office_extensions = {
    "doc", "docx", "docm", "dot",  "dotx", "dotm", "odt",  "ott",  "rtf",  "xls",
    "xlsx", "xlsm", "xlt", "xltx", "xltm", "ods",  "ots",  "ppt",  "pptx", "pptm",
    "pot", "potx", "potm", "pps",  "ppsx", "ppsm", "odp",  "otp",
};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool ends_with_ignoring_ascii_case(std::string_view s, std::string_view suffix) {
  // The size test must come first, as the subtraction would wrap round for a name shorter than the
  // suffix.
  return s.size() >= suffix.size() &&
         equals_ignoring_ascii_case(s.substr(s.size() - suffix.size()), suffix);
}

bool starts_with(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> sig) {
  return data.size() >= sig.size() && std::equal(sig.begin(), sig.end(), data.begin());
}

bool has_pdf_header(std::span<const std::uint8_t> data) {
  static constexpr std::uint8_t marker[] = {'%', 'P', 'D', 'F', '-'};
  // The marker may sit anywhere in the first 1024 bytes, not just at the start. With a full window
  // the last position tried is 1019, whose five bytes end exactly at 1024.
  const std::size_t window = std::min<std::size_t>(data.size(), 1024);
  if (window < 5) return false;
  for (std::size_t i = 0; i + 5 <= window; ++i) {
    if (std::memcmp(data.data() + i, marker, 5) == 0) return true;
  }
  return false;
}

// The caller must make sure that at + 4 bytes exist. Each byte is widened before its shift so that
// the top one can't overflow a signed int; 28 00 00 00 gives 40.
std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | (static_cast<std::uint32_t>(d[at + 1]) << 8) |
         (static_cast<std::uint32_t>(d[at + 2]) << 16) |
         (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

bool is_raster_picture(std::span<const std::uint8_t> d) {
  if (starts_with(d, {0xFF, 0xD8})) return true;
  if (starts_with(d, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return true;
  if (starts_with(d, {0x49, 0x49, 0x2A, 0x00}) || starts_with(d, {0x4D, 0x4D, 0x00, 0x2A}) ||
      starts_with(d, {0x49, 0x49, 0x2B, 0x00}) || starts_with(d, {0x4D, 0x4D, 0x00, 0x2B})) {
    return true;
  }
  if (starts_with(d, {0x47, 0x49, 0x46, 0x38, 0x37, 0x61}) ||
      starts_with(d, {0x47, 0x49, 0x46, 0x38, 0x39, 0x61})) {
    return true;
  }
  // A lone 0x0A is also a line feed, so the next three bytes must fit too.
  if (d.size() >= 4 && d[0] == 0x0A &&
      (d[1] == 0 || d[1] == 2 || d[1] == 3 || d[1] == 4 || d[1] == 5) && d[2] == 1 &&
      (d[3] == 1 || d[3] == 8)) {
    return true;
  }
  if (starts_with(d, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}) ||
      starts_with(d, {0xFF, 0x4F, 0xFF, 0x51})) {
    return true;
  }
  // Two letters could open ordinary text, so the length field at offset 14 must also hold a listed
  // value; 18 is 14 plus the four bytes le32 reads.
  if (d.size() >= 18 && d[0] == 'B' && d[1] == 'M') {
    const std::uint32_t header = le32(d, 14);
    if (header == 12 || header == 40 || header == 52 || header == 56 || header == 108 ||
        header == 124) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string_view> office_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // "Report.DOCX" yields "docx"; a name ending in a dot yields an empty extension, which matches
  // no entry.
  const std::string_view ext = name.substr(dot + 1);
  for (std::string_view e : office_extensions) {
    if (equals_ignoring_ascii_case(ext, e)) return e;
  }
  return std::nullopt;
}

bool is_office_document(std::string_view name, std::span<const std::uint8_t> data) {
  if (!office_extension(name)) return false;
  return starts_with(data, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}) ||
         starts_with(data, {0x50, 0x4B, 0x03, 0x04}) ||
         starts_with(data, {0x7B, 0x5C, 0x72, 0x74, 0x66});
}

// The order settles overlaps: a picture named "a.txt" is an Image, and a ".docx" whose bytes fit
// no signature ends as Unknown.
InputFileKind sniff_input_file_kind(std::string_view name, std::span<const std::uint8_t> data) {
  if (has_pdf_header(data)) return InputFileKind::Pdf;
  if (is_raster_picture(data)) return InputFileKind::Image;
  if (is_office_document(name, data)) return InputFileKind::Office;
  if (ends_with_ignoring_ascii_case(name, ".txt") || ends_with_ignoring_ascii_case(name, ".text")) {
    return InputFileKind::Text;
  }
  return InputFileKind::Unknown;
}

}  // namespace varnosta::create
