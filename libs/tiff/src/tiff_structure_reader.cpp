/*
 * Reads a TIFF directory and, recursively, the directories its entries point to.
 * StructureReader::read takes the entry count, has read_entry check and decode each entry, sorts
 * the result by tag and then descends through read_sub_directories, which calls read again one
 * level deeper. Counters for directories, entries and value bytes are shared by the whole
 * recursion, so a tree spends one common budget. Bad entries are dropped, while a failed directory
 * returns an error that its parent ignores.
 */
#include "tiff/tiff_structure_reader.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/checked.hpp"
#include "base/utf8.hpp"

namespace varnosta::tiff {

namespace {

constexpr std::uint16_t tag_sub_ifds = 330;
constexpr std::uint16_t tag_exif_ifd = 34665;
constexpr std::uint16_t tag_gps_ifd = 34853;
constexpr std::uint16_t tag_interop_ifd = 40965;

// The byte size of one element by field type, 0 for types not accepted.
std::uint64_t element_size(std::uint16_t type) {
  // These sizes must agree with the ones decode passes on: read_entry checks the range with this
  // size, and decoding then reads without further checks.
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 0;
  }
}

// The budget of value bytes when the caller names none: 8 times the data
// plus 1 MiB, held at the largest value.
std::uint64_t default_value_budget(std::size_t data_size) {
  // For 1000 bytes of data: 8000 + 1048576 = 1056576. The budget is not simply the data length
  // because several entries may point at the same bytes, each being charged in full.
  return base::saturating_add(base::saturating_mul<std::uint64_t>(8, data_size),
                              std::uint64_t{1} << 20);
}

// Holds the state of one read call. The counters are charged across all levels, path_ finds loops,
// and memo_ spares parsing a directory again when several entries lead to it.
class StructureReader {
 public:
  StructureReader(std::span<const std::uint8_t> data, bool big_endian, bool bigtiff,
                  const TiffReadLimits& limits)
      : data_(data),
        big_endian_(big_endian),
        bigtiff_(bigtiff),
        limits_(limits),
        value_left_(limits.value_bytes ? *limits.value_bytes : default_value_budget(data.size())) {}

  std::expected<TiffIfdRead, TiffStructureError> read(std::uint64_t offset, std::uint64_t level);

 private:
  // A finished directory with what it cost. The three counts cover its whole subtree, including
  // work spent on sub-directories that failed, so reuse can be charged like a fresh read.
  struct Memo {
    TiffIfd ifd;
    std::uint64_t next_offset = 0;
    std::uint64_t ifds = 0;
    std::uint64_t entries = 0;
    std::uint64_t value_bytes = 0;
  };

  // The unsigned number of `size` bytes (1, 2, 4 or 8) at pos, in the
  // data's byte order; none when they lie outside the data.
  std::optional<std::uint64_t> number_at(std::uint64_t pos, unsigned size) const {
    // pos can come straight from the data, so the sum is checked: near the top of 64 bits it would
    // wrap round and pass the range test.
    auto end = base::checked_add<std::uint64_t>(pos, size);
    if (!end || *end > data_.size()) return std::nullopt;
    return number_in(pos, size);
  }

  // Does no range check; callers must have shown that all the bytes lie in the data. Bytes 01 02
  // give 0x0102 = 258 in big-endian order and 0x0201 = 513 in little-endian order.
  std::uint64_t number_in(std::uint64_t pos, unsigned size) const {
    std::uint64_t v = 0;
    const std::uint8_t* p = data_.data() + pos;
    for (unsigned i = 0; i < size; ++i) {
      unsigned shift = big_endian_ ? 8 * (size - 1 - i) : 8 * i;
      v |= static_cast<std::uint64_t>(p[i]) << shift;
    }
    return v;
  }

  std::optional<TiffIfdEntry> read_entry(std::uint64_t pos);
  TiffValue decode(std::uint16_t type, std::uint64_t pos, std::uint64_t count) const;
  template <typename Kind>
  Kind decode_elements(std::uint64_t pos, std::uint64_t count, unsigned size) const;
  void read_sub_directories(TiffIfd& ifd, std::uint64_t level);

  bool on_path(std::uint64_t offset) const {
    return std::find(path_.begin(), path_.end(), offset) != path_.end();
  }

  std::span<const std::uint8_t> data_;
  bool big_endian_;
  bool bigtiff_;
  // A reference, so the caller's limits must outlive the reader.
  const TiffReadLimits& limits_;
  // Offsets of the directories now being read, outermost first. Every exit from read after the
  // push must pop its own offset, or a later sibling at that offset would be reported as a loop.
  std::vector<std::uint64_t> path_;
  std::uint64_t ifds_read_ = 0;
  std::uint64_t entries_seen_ = 0;
  std::uint64_t value_left_;
  // Keyed by offset and level, since the level decides how much deeper the subtree may go before
  // the nesting limit cuts it.
  std::map<std::pair<std::uint64_t, std::uint64_t>, Memo> memo_;
};

template <typename Kind>
Kind StructureReader::decode_elements(std::uint64_t pos, std::uint64_t count,
                                      unsigned size) const {
  using Element = typename Kind::element_type;
  Kind kind;
  // count × size was checked against the data, so the reservation is
  // bounded by the bytes that remain.
  kind.elements.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    // Cannot overflow: read_entry has checked that pos plus count times size stays within the
    // data.
    const std::uint64_t at = pos + i * size;
    if constexpr (std::is_same_v<Element, TiffFraction<std::uint32_t>>) {
      kind.elements.push_back({static_cast<std::uint32_t>(number_in(at, 4)),
                               static_cast<std::uint32_t>(number_in(at + 4, 4))});
    } else if constexpr (std::is_same_v<Element, TiffFraction<std::int32_t>>) {
      kind.elements.push_back(
          {static_cast<std::int32_t>(static_cast<std::uint32_t>(number_in(at, 4))),
           static_cast<std::int32_t>(static_cast<std::uint32_t>(number_in(at + 4, 4)))});
    } else if constexpr (std::is_same_v<Element, float>) {
      // Keeps the bit pattern: 0x3F800000 becomes 1.0f, where a numeric cast would give
      // 1065353216.
      kind.elements.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(number_in(at, 4))));
    } else if constexpr (std::is_same_v<Element, double>) {
      kind.elements.push_back(std::bit_cast<double>(number_in(at, 8)));
    } else {
      using Unsigned = std::make_unsigned_t<Element>;
      // Narrows to the unsigned type of the same width first, so the sign comes from the element's
      // own top bit: byte 0xFF becomes 255, then -1 as a signed byte.
      kind.elements.push_back(static_cast<Element>(static_cast<Unsigned>(number_in(at, size))));
    }
  }
  return kind;
}

TiffValue StructureReader::decode(std::uint16_t type, std::uint64_t pos,
                                  std::uint64_t count) const {
  switch (type) {
    case 1: return decode_elements<TiffBytes>(pos, count, 1);
    // Trailing NULs go before the UTF-8 conversion; a NUL in the middle stays part of the text.
    case 2: {
      std::string_view bytes(reinterpret_cast<const char*>(data_.data() + pos),
                             static_cast<std::size_t>(count));
      while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
      return TiffText{base::utf8_lossy(bytes)};
    }
    case 3: return decode_elements<TiffShorts>(pos, count, 2);
    case 4: return decode_elements<TiffLongs>(pos, count, 4);
    case 5: return decode_elements<TiffRationals>(pos, count, 8);
    case 6: return decode_elements<TiffSignedBytes>(pos, count, 1);
    case 7: return decode_elements<TiffUndefined>(pos, count, 1);
    case 8: return decode_elements<TiffSignedShorts>(pos, count, 2);
    case 9: return decode_elements<TiffSignedLongs>(pos, count, 4);
    case 10: return decode_elements<TiffSignedRationals>(pos, count, 8);
    case 11: return decode_elements<TiffFloats>(pos, count, 4);
    case 12: return decode_elements<TiffDoubles>(pos, count, 8);
    case 13: return decode_elements<TiffIfdOffsets>(pos, count, 4);
    case 16: return decode_elements<TiffLongs8>(pos, count, 8);
    case 17: return decode_elements<TiffSignedLongs8>(pos, count, 8);
    // Type 18. Unaccepted types never get here, because read_entry drops those whose element size
    // is 0.
    default: return decode_elements<TiffIfd8Offsets>(pos, count, 8);
  }
}

// One entry at pos, or none when it is skipped.
std::optional<TiffIfdEntry> StructureReader::read_entry(std::uint64_t pos) {
  // Classic entries hold tag, type, a 4-byte count and a 4-byte field, 12 bytes in all; BigTIFF
  // widens the last two to 8 bytes each, giving 20.
  const unsigned count_size = bigtiff_ ? 8 : 4;
  const std::uint64_t inline_capacity = bigtiff_ ? 8 : 4;
  auto tag = number_at(pos, 2);
  auto type = number_at(pos + 2, 2);
  if (!tag || !type) return std::nullopt;
  const std::uint64_t size_of_one = element_size(static_cast<std::uint16_t>(*type));
  if (size_of_one == 0) return std::nullopt;
  auto count = number_at(pos + 4, count_size);
  if (!count) return std::nullopt;
  // The count is unchecked data, so the product may overflow; such an entry is skipped.
  auto size = base::checked_mul(*count, size_of_one);
  if (!size) return std::nullopt;
  const std::uint64_t field = pos + 4 + count_size;
  std::uint64_t value_pos = field;
  // In classic data two shorts take 4 bytes and sit in the field itself; three take 6, so the
  // field holds their offset instead.
  if (*size > inline_capacity) {
    auto offset = number_at(field, count_size);
    if (!offset) return std::nullopt;
    value_pos = *offset;
  }
  auto end = base::checked_add(value_pos, *size);
  // This check must precede decode, which reserves memory for count elements and reads them
  // unchecked.
  if (!end || *end > data_.size()) return std::nullopt;
  // Too large a value costs just its own entry: nothing is charged, and a later, smaller value may
  // still fit.
  if (*size > value_left_) return std::nullopt;
  value_left_ -= *size;
  TiffIfdEntry entry;
  entry.tag = static_cast<std::uint16_t>(*tag);
  entry.value = decode(static_cast<std::uint16_t>(*type), value_pos, *count);
  entry.value_offset = value_pos;
  return entry;
}

void StructureReader::read_sub_directories(TiffIfd& ifd, std::uint64_t level) {
  // Offsets are copied out first: the entries stay untouched while the
  // directories below are read.
  if (const TiffIfdEntry* sub = find_ifd_entry(ifd.entries, tag_sub_ifds)) {
    for (std::uint64_t offset : ifd_entry_unsigned_list(*sub)) {
      auto read_sub = read(offset, level + 1);
      // Failed directories are left out, so positions in sub_ifds can differ from positions in the
      // tag's list.
      if (read_sub) ifd.sub_ifds.push_back(std::move(read_sub->ifd));
    }
  }
  const std::pair<std::uint16_t, std::unique_ptr<TiffIfd> TiffIfd::*> pointers[] = {
      {tag_exif_ifd, &TiffIfd::exif},
      {tag_gps_ifd, &TiffIfd::gps},
      {tag_interop_ifd, &TiffIfd::interop},
  };
  for (const auto& [tag, member] : pointers) {
    const TiffIfdEntry* entry = find_ifd_entry(ifd.entries, tag);
    if (entry == nullptr) continue;
    // Just the first element is used. When it is no unsigned number, or the read fails, the
    // pointer stays null.
    auto offset = ifd_entry_unsigned(*entry, 0);
    if (!offset) continue;
    auto read_sub = read(*offset, level + 1);
    if (read_sub) ifd.*member = std::make_unique<TiffIfd>(std::move(read_sub->ifd));
  }
}

std::expected<TiffIfdRead, TiffStructureError> StructureReader::read(std::uint64_t offset,
                                                                    std::uint64_t level) {
  if (level > limits_.nesting_depth) {
    return std::unexpected(TiffStructureError::limit("IFD nesting depth"));
  }
  // Catches a directory that leads back to itself or an ancestor. Two siblings sharing an offset
  // are no loop, since the first has left path_ by then.
  if (on_path(offset)) return std::unexpected(TiffStructureError::loop(offset));

  // A directory read before on this level is taken again, and charged again.
  if (auto it = memo_.find({offset, level}); it != memo_.end()) {
    // All three budgets are checked before any is charged, so a refused reuse spends nothing.
    // Charging the full cost also bounds the copying: each reuse duplicates the whole stored
    // subtree.
    const Memo& memo = it->second;
    const std::uint64_t ifds = base::saturating_add(ifds_read_, memo.ifds);
    if (ifds > limits_.ifd_count) return std::unexpected(TiffStructureError::limit("IFD count"));
    const std::uint64_t entries = base::saturating_add(entries_seen_, memo.entries);
    if (entries > limits_.total_entries) {
      return std::unexpected(TiffStructureError::limit("entry count"));
    }
    if (memo.value_bytes > value_left_) {
      return std::unexpected(TiffStructureError::limit("value bytes"));
    }
    ifds_read_ = ifds;
    entries_seen_ = entries;
    value_left_ -= memo.value_bytes;
    return TiffIfdRead{memo.ifd, memo.next_offset};
  }

  if (ifds_read_ >= limits_.ifd_count) {
    return std::unexpected(TiffStructureError::limit("IFD count"));
  }
  // Taken before this directory is counted, so the differences stored in the memo include the
  // directory itself.
  const std::uint64_t ifds_before = ifds_read_;
  const std::uint64_t entries_before = entries_seen_;
  const std::uint64_t value_before = value_left_;
  ++ifds_read_;
  path_.push_back(offset);
  // Undoes the path entry but not the counters: work spent on a failed directory stays charged.
  auto fail = [this](TiffStructureError error) {
    path_.pop_back();
    return std::unexpected(std::move(error));
  };

  const unsigned count_size = bigtiff_ ? 8 : 2;
  const std::uint64_t entry_size = bigtiff_ ? 20 : 12;
  auto declared = number_at(offset, count_size);
  if (!declared) return fail(TiffStructureError::truncated());
  const std::uint64_t start = offset + count_size;  // within the data: the count was
  const std::uint64_t fit = (data_.size() - start) / entry_size;
  // With a classic directory at 8 in 40 bytes of data, entries start at 10 and (40 - 10) / 12 = 2
  // fit. If 5 are declared, 2 are read.
  const std::uint64_t n = std::min({fit, *declared, limits_.entries_per_ifd});
  // Tested before n, which is 0 here too; otherwise an empty directory would be reported as
  // truncated.
  if (*declared == 0) return fail(TiffStructureError::empty(offset));
  if (n == 0) return fail(TiffStructureError::truncated());
  // Charges the entries to be looked at, skipped ones included, not the declared number.
  entries_seen_ = base::saturating_add(entries_seen_, n);
  if (entries_seen_ > limits_.total_entries) {
    return fail(TiffStructureError::limit("entry count"));
  }

  TiffIfd ifd;
  ifd.offset = offset;
  for (std::uint64_t i = 0; i < n; ++i) {
    auto pos = base::checked_add(start, i * entry_size);
    if (!pos) break;
    if (auto entry = read_entry(*pos)) ifd.entries.push_back(std::move(*entry));
  }
  // Must be stable: among entries with equal tags the first in file order stays first, and that is
  // the one unique keeps. Lookups by binary search, including those for sub-directories below,
  // rely on this order.
  std::stable_sort(ifd.entries.begin(), ifd.entries.end(),
                   [](const TiffIfdEntry& a, const TiffIfdEntry& b) { return a.tag < b.tag; });
  auto last = std::unique(ifd.entries.begin(), ifd.entries.end(),
                          [](const TiffIfdEntry& a, const TiffIfdEntry& b) { return a.tag == b.tag; });
  ifd.entries.erase(last, ifd.entries.end());

  std::uint64_t next_offset = 0;
  // When fewer entries were looked at, start + n * entry_size would point at another entry or
  // cut-off data, not at the next offset.
  if (n == *declared) {
    // n entries fit in the data, so this position is within it too.
    next_offset = number_at(start + n * entry_size, bigtiff_ ? 8 : 4).value_or(0);
  }

  if (limits_.follow_sub_ifds) read_sub_directories(ifd, level);

  path_.pop_back();
  // Stored after the sub-directories are read, so tree and costs are complete. The memo takes a
  // copy because ifd itself is moved into the result.
  Memo memo;
  memo.ifd = ifd;
  memo.next_offset = next_offset;
  memo.ifds = ifds_read_ - ifds_before;
  memo.entries = entries_seen_ - entries_before;
  memo.value_bytes = value_before - value_left_;
  memo_.emplace(std::pair{offset, level}, std::move(memo));
  return TiffIfdRead{std::move(ifd), next_offset};
}

}  // namespace

std::expected<TiffIfdRead, TiffStructureError> read_tiff_ifd(std::span<const std::uint8_t> data,
                                                              std::uint64_t offset,
                                                              bool big_endian, bool bigtiff,
                                                              const TiffReadLimits& limits) {
  // A new reader for each call, so budgets and remembered directories do not carry over when the
  // caller walks a chain of directories.
  StructureReader reader(data, big_endian, bigtiff, limits);
  return reader.read(offset, 0);
}

}  // namespace varnosta::tiff
