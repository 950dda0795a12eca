/*
 * Collects directory entries through chained calls and then writes them out as one Exif block in
 * the chosen byte order. Short and long values are kept inside their entry, rationals in a
 * separate list, and build() turns those lists into offsets and bytes. Entries come out in the
 * order of the calls, without sorting or a check for duplicates.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace image_test {

// A classic TIFF-structured Exif block with one directory, written entry by
// entry; values that do not fit an entry go after the directory.
class ExifBuilder {
 public:
  explicit ExifBuilder(bool little = true) : little_(little) {}

  ExifBuilder& short_entry(std::uint16_t tag, std::uint16_t value) {
    Entry e{tag, 3, 1, {}};
    put16(e.inline_value, value);
    entries_.push_back(e);
    return *this;
  }
  ExifBuilder& long_entry(std::uint16_t tag, std::uint32_t value) {
    Entry e{tag, 4, 1, {}};
    put32(e.inline_value, value);
    entries_.push_back(e);
    return *this;
  }
  ExifBuilder& rational_entry(std::uint16_t tag, std::uint32_t num, std::uint32_t den) {
    Entry e{tag, 5, 1, {}};
    put32(e.out_of_line, num);
    put32(e.out_of_line, den);
    entries_.push_back(e);
    return *this;
  }
  // A non-zero link to a next directory (an empty one, as a thumbnail's).
  ExifBuilder& next_directory() {
    link_ = true;
    return *this;
  }

  // Changes no state, so it may be called again after adding more entries.
  std::vector<std::uint8_t> build() const {
    std::vector<std::uint8_t> out;
    out.push_back(little_ ? 'I' : 'M');
    out.push_back(little_ ? 'I' : 'M');
    put16(out, 42);
    put32(out, 8);
    put16(out, static_cast<std::uint16_t>(entries_.size()));
    // Values start behind the header (8), the count (2), 12 bytes per entry and the link (4): with
    // two entries at offset 38.
    const std::size_t values_at = 8 + 2 + 12 * entries_.size() + 4;
    std::size_t value_pos = values_at;
    for (const Entry& e : entries_) {
      put16(out, e.tag);
      put16(out, e.type);
      put32(out, e.count);
      if (!e.out_of_line.empty()) {
        put32(out, static_cast<std::uint32_t>(value_pos));
        value_pos += e.out_of_line.size();
      } else {
        std::vector<std::uint8_t> v = e.inline_value;
        // A value shorter than four bytes stands at the front of the field in both byte orders, so
        // the zeros go behind it.
        v.resize(4, 0);
        out.insert(out.end(), v.begin(), v.end());
      }
    }
    // value_pos has now moved past the last value, which is exactly where the empty directory is
    // appended below.
    put32(out, link_ ? static_cast<std::uint32_t>(value_pos) : 0);
    for (const Entry& e : entries_) out.insert(out.end(), e.out_of_line.begin(), e.out_of_line.end());
    if (link_) {
      put16(out, 0);
      put32(out, 0);
    }
    return out;
  }

 private:
  struct Entry {
    // At most one of the two value lists is filled; a non-empty `out_of_line` makes build() write
    // an offset instead.
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint8_t> inline_value, out_of_line;
  };
  void put16(std::vector<std::uint8_t>& o, std::uint16_t v) const {
    if (little_) {
      o.push_back(static_cast<std::uint8_t>(v));
      o.push_back(static_cast<std::uint8_t>(v >> 8));
    } else {
      o.push_back(static_cast<std::uint8_t>(v >> 8));
      o.push_back(static_cast<std::uint8_t>(v));
    }
  }
  void put32(std::vector<std::uint8_t>& o, std::uint32_t v) const {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<std::uint8_t>(v >> (little_ ? 8 * i : 24 - 8 * i)));
  }
  bool little_;
  bool link_ = false;
  std::vector<Entry> entries_;
};

}  // namespace image_test
