// Bringing an Exif block in line with the pixels being written.
#include "image-codecs/exif_export.hpp"

#include "image-codecs/image_metadata.hpp"

#include "exif_block.hpp"
#include "resolution_check.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::image {

namespace {

// Stands in for an empty block. read_header accepts its first eight bytes, and its IFD0 holds
// nothing for rebuild_ifd0 to carry over, so the three added entries make up the whole directory.
constexpr std::uint8_t template_block[15] = {0x49, 0x49, 0x2A, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

bool near(double a, double b) { return std::abs(a - b) <= 0.001; }

std::vector<std::uint8_t> with_header(std::span<const std::uint8_t> header, std::span<const std::uint8_t> tiff) {
  std::vector<std::uint8_t> out(header.begin(), header.end());
  out.insert(out.end(), tiff.begin(), tiff.end());
  return out;
}

const ExifResolutionTag* first_tag(const ExifResolutionTags& scan, std::uint16_t tag) {
  const auto it = std::find_if(scan.tags.begin(), scan.tags.end(),
                               [&](const ExifResolutionTag& t) { return t.tag == tag; });
  return it == scan.tags.end() ? nullptr : &*it;
}

// IFD0 rebuilt at the end of the data with the three resolution entries.
std::optional<std::vector<std::uint8_t>> rebuild_ifd0(std::span<const std::uint8_t> d, const exif::TiffHeader& h,
                                                      float x, float y) {
  // The new directory goes after the existing bytes and none of these move, so offsets in the
  // carried-over entries still hold. The old directory stays behind, unused. Unlike ifd0_entries,
  // which stops at the first entry outside the data, this gives up, because a shortened copy would
  // lose entries.
  const auto count = exif::ifd0_count(d, h);
  if (!count) return std::nullopt;
  const std::uint64_t table_at = h.ifd0 + h.count_size();
  std::vector<std::vector<std::uint8_t>> entries;
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t at = table_at + i * h.entry_size();
    if (!exif::inside(d, at, h.entry_size())) return std::nullopt;
    const std::uint16_t tag = h.order.u16(d.data() + at);
    // Old resolution entries go, duplicates and unreadable ones included, so the three added below
    // are the only ones with these tags.
    if (tag == 282 || tag == 283 || tag == 296) continue;
    entries.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(at),
                         d.begin() + static_cast<std::ptrdiff_t>(at + h.entry_size()));
  }
  // A classic count field has 16 bits: 65532 kept entries plus three make 65535, the largest it
  // can hold.
  if (!h.big && entries.size() >= 65533) return std::nullopt;
  std::vector<std::uint8_t> link(h.link_size(), 0);
  const std::uint64_t link_at = table_at + *count * h.entry_size();
  if (exif::inside(d, link_at, h.link_size())) {
    std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(link_at), h.link_size(), link.begin());
  }
  const std::size_t align = h.big ? 8 : 2;
  // Rounds up to the alignment: 15 bytes of classic data put the directory at 16. With the three
  // added entries alone, after_link is 16 + 2 + 36 + 4 = 58 and values_at is 60, so the result has
  // 76 bytes.
  const std::uint64_t ifd = (d.size() + align - 1) / align * align;
  const std::uint64_t total = entries.size() + 3;
  const std::uint64_t after_link = ifd + h.count_size() + total * h.entry_size() + h.link_size();
  const std::uint64_t values_at = (after_link + 3) / 4 * 4;
  if (!h.big && (ifd >= (1ULL << 32) || values_at + 16 >= (1ULL << 32))) return std::nullopt;
  const auto [xn, xd] = resolution_rational(x);
  const auto [yn, yd] = resolution_rational(y);
  struct New {
    std::uint16_t tag;
    IfdEntryValue value;
  };
  // Classic entries hold only the offset of their rational, eight bytes each from values_at on.
  // make_ifd_entry ignores that offset for BigTIFF, where numerator and denominator go into the
  // entry itself. Unit 2 is the inch in TIFF.
  const New added[] = {{282, {2, values_at, xn, xd}}, {283, {2, values_at + 8, yn, yd}}, {296, {2, 0, 0, 1}}};
  for (const New& n : added) {
    auto e = make_ifd_entry(h.order.little, h.big, n.tag, n.value);
    if (!e) return std::nullopt;
    entries.push_back(std::move(*e));
  }
  // TIFF wants ascending tags. The stable sort leaves repeated tags in their old order.
  std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    return h.order.u16(a.data()) < h.order.u16(b.data());
  });
  std::vector<std::uint8_t> out(d.begin(), d.end());
  out.resize(static_cast<std::size_t>(ifd), 0);
  std::uint8_t count_field[8] = {};
  if (h.big) {
    h.order.put64(count_field, total);
  } else {
    h.order.put16(count_field, static_cast<std::uint16_t>(total));
  }
  out.insert(out.end(), count_field, count_field + h.count_size());
  for (const auto& e : entries) out.insert(out.end(), e.begin(), e.end());
  out.insert(out.end(), link.begin(), link.end());
  if (!h.big) {
    out.resize(static_cast<std::size_t>(values_at), 0);
    std::uint8_t values[16];
    h.order.put32(values, xn);
    h.order.put32(values + 4, xd);
    h.order.put32(values + 8, yn);
    h.order.put32(values + 12, yd);
    out.insert(out.end(), values, values + 16);
    h.order.put32(out.data() + 4, static_cast<std::uint32_t>(ifd));
  } else {
    h.order.put64(out.data() + 8, ifd);
  }
  return out;
}

}  // namespace

std::span<const std::uint8_t> exif_template_block() { return template_block; }

// Whole values get denominator 1, others 1000: 72 gives 72/1, 71.9995 also 72/1, and 72.5 gives
// 72500/1000. Zero, negative values and NaN end with numerator 0.
std::pair<std::uint32_t, std::uint32_t> resolution_rational(double value) {
  const std::uint32_t denominator = std::abs(value - std::round(value)) < 0.001 ? 1 : 1000;
  const double n = std::round(value * denominator);
  std::uint32_t numerator = 0;
  // Clamped before the cast, since converting a double outside the 32-bit range is undefined.
  // 5000000.5 times 1000 is past the limit and becomes 4294967295/1000.
  if (n >= 4294967295.0) {
    numerator = 4294967295U;
  } else if (n > 0) {
    numerator = static_cast<std::uint32_t>(n);
  }
  return {numerator, denominator};
}

// Builds one entry with a count of 1, in the layout ifd0_entries reads: tag, type, count, then the
// value field at byte 8, or 12 for BigTIFF. Tag 296 takes type 3, a 16-bit value; any other tag is
// written as type 5, a rational.
std::optional<std::vector<std::uint8_t>> make_ifd_entry(bool little_endian, bool big_tiff, std::uint16_t tag,
                                                        const IfdEntryValue& value) {
  const exif::ByteOrder order{little_endian};
  std::vector<std::uint8_t> e(big_tiff ? 20 : 12, 0);
  order.put16(e.data(), tag);
  order.put16(e.data() + 2, tag == 296 ? 3 : 5);
  if (big_tiff) {
    order.put64(e.data() + 4, 1);
  } else {
    order.put32(e.data() + 4, 1);
  }
  std::uint8_t* field = e.data() + (big_tiff ? 12 : 8);
  if (tag == 296) {
    order.put16(field, value.unit);
  } else if (big_tiff) {
    order.put32(field, value.numerator);
    order.put32(field + 4, value.denominator);
  } else {
    if (value.offset > 0xFFFFFFFFULL) return std::nullopt;
    order.put32(field, static_cast<std::uint32_t>(value.offset));
  }
  return e;
}

// Entries are dropped by their position in tiff, not by tag, so duplicates can be told apart. The
// size stays the same and data outside the table does not move, which keeps value offsets valid.
// An unreadable count gives back an unchanged copy.
std::vector<std::uint8_t> compact_ifd0(std::span<const std::uint8_t> tiff, bool little_endian, bool big_tiff,
                                       std::size_t ifd0, std::span<const std::size_t> remove) {
  std::vector<std::uint8_t> out(tiff.begin(), tiff.end());
  exif::TiffHeader h;
  h.order.little = little_endian;
  h.big = big_tiff;
  h.ifd0 = ifd0;
  const auto count = exif::ifd0_count(tiff, h);
  if (!count) return out;
  const std::size_t table = ifd0 + h.count_size();
  const std::uint64_t old_end = table + *count * h.entry_size() + h.link_size();
  if (!exif::inside(tiff, table, old_end - table)) return out;
  // Reads come from tiff and writes go to out, so moving entries up cannot overwrite one still to
  // be read. With five classic entries from 10 and the one at 22 removed, the link moves from 70
  // to 58 and bytes 62 to 73 are cleared.
  std::size_t write = table;
  std::uint64_t kept = 0;
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::size_t at = table + static_cast<std::size_t>(i) * h.entry_size();
    if (std::find(remove.begin(), remove.end(), at) != remove.end()) continue;
    std::copy_n(tiff.begin() + static_cast<std::ptrdiff_t>(at), h.entry_size(),
                out.begin() + static_cast<std::ptrdiff_t>(write));
    write += h.entry_size();
    ++kept;
  }
  const std::size_t link = table + static_cast<std::size_t>(*count) * h.entry_size();
  // Readers look for the link right behind the last counted entry, so it has to move up with the
  // table.
  std::copy_n(tiff.begin() + static_cast<std::ptrdiff_t>(link), h.link_size(),
              out.begin() + static_cast<std::ptrdiff_t>(write));
  write += h.link_size();
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(write), out.begin() + static_cast<std::ptrdiff_t>(old_end), 0);
  if (big_tiff) {
    h.order.put64(out.data() + ifd0, kept);
  } else {
    h.order.put16(out.data() + ifd0, static_cast<std::uint16_t>(kept));
  }
  return out;
}

// An empty optional means there is nothing new to write, whether the values are unusable, the
// block cannot be read or it already agrees; prepare_exif_for_export then keeps what it has.
std::optional<std::vector<std::uint8_t>> set_exif_resolution(std::span<const std::uint8_t> block,
                                                             bool add_missing_tags, float x, float y) {
  if (!usable_resolution_value(x) || !usable_resolution_value(y)) return std::nullopt;
  if (block.empty()) {
    if (!add_missing_tags) return std::nullopt;
    auto made = set_exif_resolution(template_block, true, x, y);
    if (made) return made;
    return std::vector<std::uint8_t>(std::begin(template_block), std::end(template_block));
  }
  const auto scan = scan_exif_resolution_tags(block);
  if (!scan) return std::nullopt;
  const std::size_t skip = exif::has_exif_header(block) ? 6 : 0;
  const auto header_bytes = block.first(skip);
  const auto d = block.subspan(skip);
  const auto h = exif::read_header(d);
  if (!h) return std::nullopt;
  const Resolution own = exif_resolution(block);
  if (own.present() && near(own.x, x) && near(own.y, y)) return std::nullopt;

  const ExifResolutionTag* xt = first_tag(*scan, 282);
  const ExifResolutionTag* yt = first_tag(*scan, 283);
  const bool x_reads = xt != nullptr && read_exif_rational(*xt, h->order.little, d).has_value();
  const bool y_reads = yt != nullptr && read_exif_rational(*yt, h->order.little, d).has_value();
  // Without add_missing_tags the edit is always in place. With it, both rationals have to be
  // readable, or the directory is rebuilt; a missing unit tag alone does not cause that.
  const bool in_place = x_reads ? (y_reads || !add_missing_tags) : !add_missing_tags;
  if (!in_place) {
    auto rebuilt = rebuild_ifd0(d, *h, x, y);
    if (!rebuilt) return std::nullopt;
    return with_header(header_bytes, *rebuilt);
  }
  if (scan->tags.empty()) return std::nullopt;
  std::vector<std::uint8_t> copy(d.begin(), d.end());
  std::vector<std::size_t> remove;
  for (const ExifResolutionTag& t : scan->tags) {
    if ((t.tag == 282 || t.tag == 283) && read_exif_rational(t, h->order.little, d)) {
      const auto [n, den] = resolution_rational(t.tag == 282 ? x : y);
      h->order.put32(copy.data() + t.value_at, n);
      h->order.put32(copy.data() + t.value_at + 4, den);
    } else if (t.tag == 296 && t.type == 3 && t.count == 1 && t.valid) {
      h->order.put16(copy.data() + t.value_at, 2);
    } else {
      // An entry that cannot be overwritten would contradict the new values, so it is removed.
      remove.push_back(t.entry_at);
    }
  }
  // Comes after the writes above: value_at and entry_at refer to the uncompacted table, and values
  // held inside entries move with them.
  if (!remove.empty()) copy = compact_ifd0(copy, h->order.little, h->big, static_cast<std::size_t>(h->ifd0), remove);
  auto out = with_header(header_bytes, copy);
  if (std::equal(out.begin(), out.end(), block.begin(), block.end())) return std::nullopt;
  return out;
}

// Orientation comes first, then the link, then resolution. Clearing the link before
// set_exif_resolution matters because rebuild_ifd0 copies it into the new directory.
std::vector<std::uint8_t> prepare_exif_for_export(std::span<const std::uint8_t> block, const Resolution& resolution,
                                                  bool add_missing_tags) {
  std::vector<std::uint8_t> out;
  if (auto reset = reset_exif_orientation(block)) {
    out = std::move(*reset);
  } else {
    out.assign(block.begin(), block.end());
  }
  {
    const std::size_t skip = exif::has_exif_header(out) ? 6 : 0;
    const std::span<const std::uint8_t> d = std::span<const std::uint8_t>(out).subspan(skip);
    if (const auto h = exif::read_header(d)) {
      if (const auto count = exif::ifd0_count(d, *h)) {
        const std::uint64_t link = h->ifd0 + h->count_size() + base_size_product(*count, h->entry_size());
        if (exif::inside(d, link, h->link_size()) &&
            std::any_of(d.begin() + static_cast<std::ptrdiff_t>(link),
                        d.begin() + static_cast<std::ptrdiff_t>(link + h->link_size()),
                        [](std::uint8_t b) { return b != 0; })) {
          // Cuts off the directory after IFD0, where Exif keeps the thumbnail; its bytes stay in
          // the block. The write is in place, so the view d stays valid.
          std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(skip + link), h->link_size(), 0);
        }
      }
    }
  }
  if (resolution.present()) {
    if (auto set = set_exif_resolution(out, add_missing_tags, resolution.x, resolution.y)) out = std::move(*set);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> jpeg_exif_segment(std::span<const std::uint8_t> block,
                                                           const Resolution& resolution) {
  std::vector<std::uint8_t> prepared = prepare_exif_for_export(block, resolution, true);
  std::vector<std::uint8_t> payload;
  // A block that already starts with the segment's header does not get a
  // second one.
  if (!exif::has_exif_header(prepared)) payload.assign(exif::exif_header, exif::exif_header + 6);
  payload.insert(payload.end(), prepared.begin(), prepared.end());
  // A JPEG segment's 16-bit length counts its own two bytes, leaving 65535 - 2 = 65533 for the
  // payload, header included.
  if (payload.size() > 65533) return std::nullopt;
  return payload;
}

}  // namespace varnosta::image
