/*
 * Copies a page's ICC profile, XMP, text and vendor blocks out of its directory entries, each
 * after a bounds test against the file, and leaves out what fails. read_tiff_page_metadata drives
 * the work; for the first directory it scans the raw bytes for the two vendor blocks and, in a
 * classic TIFF, has rebuild_exif make a small new TIFF. That rebuild gathers entries under one
 * shrinking byte budget, works out directory offsets through data_size, then writes with
 * write_exif_ifd, so the sizing and writing rules must stay in step.
 */
#include "codecs/tiff/page_metadata.hpp"

#include "codecs/tiff/entry_values.hpp"
#include "codecs/tiff/tags.hpp"
#include "codecs/tiff/tiff_bytes.hpp"

#include "base/checked.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace varnosta::image {

namespace {

using namespace tiff_tags;

using tiff_bytes::read_uint;

constexpr std::uint64_t exif_budget = 4 * 1024 * 1024;
constexpr std::size_t max_exif_entries = 1024;
// A BigTIFF directory states its entry count in 64 bits, so the raw scan needs its own ceiling.
constexpr std::uint64_t max_scanned_entries = 4096;

struct TextTag {
  std::uint16_t tag;
  const char* name;
};
constexpr TextTag text_tags[] = {{270, "Description"}, {271, "Make"},     {272, "Model"},        {305, "Software"},
                                 {306, "DateTime"},    {315, "Artist"},   {33432, "Copyright"}};

// BYTE, ASCII, SBYTE and UNDEFINED take one byte per value, so for these types an entry's count is
// also its length in bytes; scan_first_directory relies on that.
bool byte_valued(std::uint16_t type) { return type == 1 || type == 2 || type == 6 || type == 7; }

// Valid UTF-8 without its trailing NUL characters; nothing when invalid
// or empty.
std::optional<std::string> text_value(const std::vector<std::uint8_t>& bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!base::is_valid_utf8(text)) return std::nullopt;
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

const TiffEntry* first_entry(std::span<const TiffEntry> entries, std::uint16_t tag) {
  for (const TiffEntry& e : entries) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

std::optional<double> first_real(const TiffHeader& header, const TiffEntry* e) {
  if (e == nullptr) return std::nullopt;
  return tiff_entry_real(header, *e, 0);
}

Resolution read_resolution(const TiffHeader& header, std::span<const TiffEntry> entries) {
  // Inches are assumed when the unit entry is absent or unreadable.
  std::uint64_t unit = 2;
  if (const TiffEntry* e = first_entry(entries, tag_resolution_unit)) {
    if (const auto v = tiff_entry_uint(header, *e, 0)) unit = *v;
  }
  const auto x = first_real(header, first_entry(entries, tag_x_resolution));
  const auto y = first_real(header, first_entry(entries, tag_y_resolution));
  // Both axes must be usable or neither is reported. Writing the test as !(x > 0) also turns away
  // NaN, which x <= 0 would let through.
  if (!x || !y || !(*x > 0) || !(*y > 0) || !std::isfinite(*x) || !std::isfinite(*y)) return Resolution{};
  // Unit 3 is per centimetre and is turned into per inch: 100 becomes 254. Units other than 2 and
  // 3 keep their numbers but are reported as unit 0.
  if (unit == 3) return Resolution{1, static_cast<float>(*x * 2.54), static_cast<float>(*y * 2.54)};
  return Resolution{unit == 2 ? 1U : 0U, static_cast<float>(*x), static_cast<float>(*y)};
}

// The Photoshop and ImageSourceData blocks of the first directory, read from
// the file's own bytes.
void scan_first_directory(std::span<const std::uint8_t> bytes, ImageMetadata& out) {
  const TiffHeader h = parse_tiff_header(bytes);
  if (!h.is_tiff()) return;
  const bool big = h.is_bigtiff(), le = h.little_endian;
  // Classic directories have a 2-byte count and 12-byte entries with a 4-byte value field; BigTIFF
  // has an 8-byte count and 20-byte entries with an 8-byte field.
  const unsigned count_size = big ? 8 : 2, entry_size = big ? 20 : 12, word = big ? 8 : 4;
  const auto count = read_uint(bytes, h.first_offset, count_size, le);
  if (!count) return;
  std::optional<std::vector<std::uint8_t>> blocks[2];
  const std::uint64_t looked = std::min(*count, max_scanned_entries);
  for (std::uint64_t i = 0; i < looked; ++i) {
    const std::uint64_t at = h.first_offset + count_size + i * entry_size;
    const auto tag = read_uint(bytes, at, 2, le);
    const auto type = read_uint(bytes, at + 2, 2, le);
    const auto n = read_uint(bytes, at + 4, big ? 8 : 4, le);
    const auto field = read_uint(bytes, at + (big ? 12 : 8), word, le);
    // The blocks reach `out` only after the loop, so a cut-off entry here, or a value outside the
    // file below, drops a block that was already found too.
    if (!tag || !type || !n || !field) return;
    if ((*tag != tag_photoshop && *tag != tag_image_source_data) || !byte_valued(static_cast<std::uint16_t>(*type))) continue;
    // A value that fits the field is stored in the entry itself. In a classic file 4 bytes lie at
    // `at` + 8, while for 5 bytes the field holds their offset.
    const std::uint64_t position = *n <= word ? at + (big ? 12 : 8) : *field;
    if (position > bytes.size() || bytes.size() - position < *n) return;
    // A repeated tag overwrites the earlier block, so the last one wins here, whereas
    // entry_byte_value takes the first.
    blocks[*tag == tag_photoshop ? 0 : 1] =
        std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(position + *n));
  }
  out.photoshop_resources = std::move(blocks[0]);
  out.image_source_data = std::move(blocks[1]);
}

// Step 2 and 3's tests: an entry whose value fits the budget becomes an
// ExifEntry.
bool keep_entry(std::span<const std::uint8_t> bytes, const TiffEntry& e, std::uint64_t& budget,
                std::vector<ExifEntry>& out) {
  if (e.count > 0xFFFFFFFFU) return false;
  auto value = entry_value_bytes(bytes, e);
  // A value over the remaining budget is skipped without being charged, so a smaller one after it
  // can still be kept.
  if (!value || value->size() > budget) return false;
  budget -= value->size();
  out.push_back(ExifEntry{std::move(*value), static_cast<std::uint32_t>(e.count), e.tag, e.type});
  return true;
}

// Counts the bytes write_exif_ifd puts after a directory: values of up to 4 bytes stay in their
// entry, longer ones are padded to an even length. Sizes 3, 5 and 8 give 0 + 6 + 8 = 14.
std::uint64_t data_size(const std::vector<ExifEntry>& entries) {
  std::uint64_t n = 0;
  for (const ExifEntry& e : entries) {
    if (e.value.size() > 4) n += e.value.size() + (e.value.size() & 1U);
  }
  return n;
}

std::optional<std::vector<std::uint8_t>> rebuild_exif(const TiffHeader& header) {
  // Entries may point at the same bytes again and again; capping the budget at the file size keeps
  // the copies from outgrowing the file.
  std::uint64_t budget = std::min<std::uint64_t>(header.bytes.size(), exif_budget);
  const auto first = read_tiff_directory(header, header.first_offset);
  if (!first) return std::nullopt;
  std::vector<ExifEntry> main;
  for (const TiffEntry& e : first->entries) {
    const bool text = std::any_of(std::begin(text_tags), std::end(text_tags), [&](const TextTag& t) { return t.tag == e.tag; });
    if (!text) continue;
    if (main.size() >= max_exif_entries) break;
    keep_entry(header.bytes, e, budget, main);
  }
  // GPS is collected before Exif, so it has first call on what the text entries left of the
  // budget, although it is written last.
  std::vector<ExifEntry> gps = collect_sub_ifd_entries(header, *first, tag_gps_ifd, budget);
  std::vector<ExifEntry> exif = collect_sub_ifd_entries(header, *first, tag_exif_ifd, budget);
  if (exif.empty() && gps.empty()) return std::nullopt;
  const bool le = header.little_endian;
  // Adds a LONG entry with a zero value, to be filled in once the sizes are known. It returns an
  // index because a later push_back may move the elements.
  const auto pointer = [&](std::uint16_t tag) {
    ExifEntry e{std::vector<std::uint8_t>(4, 0), 1, tag, 4};
    main.push_back(std::move(e));
    return main.size() - 1;
  };
  std::optional<std::size_t> exif_at, gps_at;
  if (!exif.empty()) exif_at = pointer(tag_exif_ifd);
  if (!gps.empty()) gps_at = pointer(tag_gps_ifd);
  // `n` is where the Exif directory starts: header, entry count, entries, next offset, long
  // values. With both pointers and one 10-byte text that is 8 + 2 + 36 + 4 + 10 = 60. The pointers
  // must already be in `main` to be counted.
  const std::uint64_t n = 8 + 2 + 12 * main.size() + 4 + data_size(main);
  const std::uint64_t e = exif.empty() ? 0 : 2 + 12 * exif.size() + 4 + data_size(exif);
  // The offsets go in before write_exif_ifd sorts the entries, since the saved indices hold only
  // for the unsorted order. They also fix the writing order: main, Exif, GPS.
  if (exif_at) tiff_bytes::write_uint(main[*exif_at].value.data(), n, 4, le);
  if (gps_at) tiff_bytes::write_uint(main[*gps_at].value.data(), n + e, 4, le);
  std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(le ? 'I' : 'M'), static_cast<std::uint8_t>(le ? 'I' : 'M'),
                                   0, 0, 0, 0, 0, 0};
  tiff_bytes::write_uint(out.data() + 2, 42, 2, le);
  tiff_bytes::write_uint(out.data() + 4, 8, 4, le);
  write_exif_ifd(le, out, std::move(main));
  if (!exif.empty()) write_exif_ifd(le, out, std::move(exif));
  if (!gps.empty()) write_exif_ifd(le, out, std::move(gps));
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> entry_value_bytes(std::span<const std::uint8_t> bytes, const TiffEntry& entry) {
  const auto size = tiff_type_size(entry.type);
  if (!size) return std::nullopt;
  const auto total = base::checked_mul<std::uint64_t>(entry.count, *size);
  // Comparing with the space left after the position avoids a sum that could wrap round.
  if (!total || entry.position > bytes.size() || bytes.size() - entry.position < *total) return std::nullopt;
  return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(entry.position),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(entry.position + *total));
}

std::optional<std::vector<std::uint8_t>> entry_byte_value(std::span<const std::uint8_t> bytes,
                                                          std::span<const TiffEntry> entries, std::uint16_t tag) {
  // Only the first entry with the tag is considered; if its type is not byte-valued, a later
  // duplicate is not tried.
  const TiffEntry* e = first_entry(entries, tag);
  if (e == nullptr || !byte_valued(e->type)) return std::nullopt;
  return entry_value_bytes(bytes, *e);
}

std::vector<ExifEntry> collect_sub_ifd_entries(const TiffHeader& header, const TiffDirectory& first,
                                               std::uint16_t pointer_tag, std::uint64_t& budget) {
  std::vector<ExifEntry> out;
  const TiffEntry* pointer = first.find(pointer_tag);
  if (pointer == nullptr) return out;
  const auto offset = tiff_entry_uint(header, *pointer, 0);
  // A pointer back to the first directory would bring its own entries in again as Exif or GPS
  // entries.
  if (!offset || *offset == first.offset) return out;
  const auto dir = read_tiff_directory(header, *offset);
  if (!dir) return out;
  for (const TiffEntry& e : dir->entries) {
    // Nested directory pointers hold offsets into the source file, which would mean nothing in the
    // rebuilt block.
    if (e.tag == tag_exif_ifd || e.tag == tag_gps_ifd || e.tag == tag_interoperability_ifd) continue;
    if (out.size() >= max_exif_entries) break;
    keep_entry(header.bytes, e, budget, out);
  }
  return out;
}

void write_exif_ifd(bool little_endian, std::vector<std::uint8_t>& out, std::vector<ExifEntry> entries) {
  // The sort is stable, so entries sharing a tag keep their order from the file.
  std::stable_sort(entries.begin(), entries.end(), [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
  const std::uint64_t start = out.size();
  // Long values start after the 2-byte count, the entries and the 4-byte next offset: with `start`
  // 8 and 3 entries, at 50. Offsets are positions in `out`, so `out` must already begin with the
  // TIFF header.
  std::uint64_t data_at = start + 12 * entries.size() + 6;
  const auto put = [&](std::uint64_t v, unsigned size) {
    const std::size_t at = out.size();
    out.resize(at + size);
    tiff_bytes::write_uint(out.data() + at, v, size, little_endian);
  };
  put(entries.size(), 2);
  for (const ExifEntry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(e.count, 4);
    if (e.value.size() <= 4) {
      // A short value fills the field from its first byte in either byte order, with zeros after
      // it.
      out.insert(out.end(), e.value.begin(), e.value.end());
      out.insert(out.end(), 4 - e.value.size(), 0);
    } else {
      put(data_at, 4);
      data_at += e.value.size() + (e.value.size() & 1U);
    }
  }
  put(0, 4);
  // Values must follow in the same sorted order, and with the same padding, as when their offsets
  // were handed out above.
  for (const ExifEntry& e : entries) {
    if (e.value.size() <= 4) continue;
    out.insert(out.end(), e.value.begin(), e.value.end());
    if ((e.value.size() & 1U) != 0) out.push_back(0);
  }
}

ImageMetadata read_tiff_page_metadata(const TiffHeader& header, const TiffDirectory& page,
                                      std::optional<std::vector<std::uint8_t>>& icc_profile) {
  ImageMetadata m;
  const std::span<const std::uint8_t> bytes = header.bytes;
  const std::span<const TiffEntry> entries = page.entries;
  auto icc = entry_byte_value(bytes, entries, tag_icc);
  // An empty profile counts as none, and the caller's earlier value is replaced in either case.
  icc_profile = icc && !icc->empty() ? std::move(icc) : std::nullopt;
  if (const auto xmp = entry_byte_value(bytes, entries, tag_xmp)) m.xmp = text_value(*xmp);
  m.resolution = read_resolution(header, entries);
  for (const TextTag& t : text_tags) {
    if (const auto value = entry_byte_value(bytes, entries, t.tag)) {
      if (auto text = text_value(*value)) m.text_properties.emplace_back(t.name, std::move(*text));
    }
  }
  if (page.offset == header.first_offset) {
    scan_first_directory(bytes, m);
  } else {
    m.photoshop_resources = entry_byte_value(bytes, entries, tag_photoshop);
    m.image_source_data = entry_byte_value(bytes, entries, tag_image_source_data);
  }
  // The rebuilt block uses classic 4-byte offsets and starts from the first directory, so other
  // pages and BigTIFF files get none.
  if (page.offset == header.first_offset && !header.is_bigtiff()) m.exif = rebuild_exif(header);
  return m;
}

}  // namespace varnosta::image
