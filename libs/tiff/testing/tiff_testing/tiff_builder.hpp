#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Builds TIFF and BigTIFF bytes directory by directory, so that tests can
// make the loops, truncations and odd entries a tool would never write.
namespace tiff_test {

struct Field {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint64_t count = 0;
  // Element units in the order they are written; a rational is two units.
  std::vector<std::uint64_t> units;
  // When set, written into the value field in place of where the value is.
  std::optional<std::uint64_t> forced_offset;
};

inline unsigned unit_size(std::uint16_t type) {
  switch (type) {
    case 3: case 8: return 2;
    case 4: case 5: case 9: case 10: case 11: case 13: return 4;
    case 12: case 16: case 17: case 18: return 8;
    default: return 1;
  }
}

inline Field shorts(std::uint16_t tag, std::vector<std::uint64_t> v) {
  return {tag, 3, v.size(), v, {}};
}
inline Field longs(std::uint16_t tag, std::vector<std::uint64_t> v) {
  return {tag, 4, v.size(), v, {}};
}
inline Field typed(std::uint16_t tag, std::uint16_t type, std::vector<std::uint64_t> v) {
  std::uint64_t count = (type == 5 || type == 10) ? v.size() / 2 : v.size();
  return {tag, type, count, v, {}};
}
inline Field ascii(std::uint16_t tag, const std::string& bytes) {
  Field f{tag, 2, bytes.size(), {}, {}};
  for (unsigned char c : bytes) f.units.push_back(c);
  return f;
}

class TiffBuilder {
 public:
  TiffBuilder(bool big_endian, bool bigtiff) : big_endian_(big_endian), bigtiff_(bigtiff) {
    out_ = {static_cast<std::uint8_t>(big_endian ? 'M' : 'I'),
            static_cast<std::uint8_t>(big_endian ? 'M' : 'I')};
    put(bigtiff ? 43 : 42, 2);
    if (bigtiff) {
      put(8, 2);
      put(0, 2);
      put(0, 8);
    } else {
      put(0, 4);
    }
  }

  // Where the next directory will start.
  std::uint64_t next_position() const { return out_.size() + (out_.size() & 1); }

  // Writes a directory with these fields (values that do not fit inline
  // follow it) and returns its offset. `declared` replaces the entry count.
  std::uint64_t add_ifd(const std::vector<Field>& fields, std::uint64_t next = 0,
                        std::optional<std::uint64_t> declared = std::nullopt) {
    if (out_.size() & 1) out_.push_back(0);
    const std::uint64_t at = out_.size();
    const unsigned count_size = bigtiff_ ? 8 : 2;
    const unsigned word = bigtiff_ ? 8 : 4;
    const std::uint64_t entry_size = bigtiff_ ? 20 : 12;
    std::uint64_t values_at = at + count_size + fields.size() * entry_size + word;
    put(declared.value_or(fields.size()), count_size);
    std::vector<std::uint8_t> values;
    for (const Field& f : fields) {
      put(f.tag, 2);
      put(f.type, 2);
      put(f.count, word);
      std::vector<std::uint8_t> bytes = encode(f);
      if (f.forced_offset) {
        put(*f.forced_offset, word);
      } else if (bytes.size() <= word) {
        bytes.resize(word, 0);
        out_.insert(out_.end(), bytes.begin(), bytes.end());
      } else {
        if (values.size() & 1) values.push_back(0);
        put(values_at + values.size(), word);
        values.insert(values.end(), bytes.begin(), bytes.end());
      }
    }
    put(next, word);
    out_.insert(out_.end(), values.begin(), values.end());
    return at;
  }

  // Points the header at the first directory.
  void set_first(std::uint64_t offset) {
    if (bigtiff_) {
      patch(8, offset, 8);
    } else {
      patch(4, offset, 4);
    }
  }

  void patch(std::size_t at, std::uint64_t v, unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
      unsigned shift = big_endian_ ? 8 * (size - 1 - i) : 8 * i;
      out_[at + i] = static_cast<std::uint8_t>(v >> shift);
    }
  }

  std::vector<std::uint8_t>& bytes() { return out_; }

 private:
  std::vector<std::uint8_t> encode(const Field& f) const {
    std::vector<std::uint8_t> bytes;
    const unsigned size = unit_size(f.type);
    for (std::uint64_t u : f.units) {
      for (unsigned i = 0; i < size; ++i) {
        unsigned shift = big_endian_ ? 8 * (size - 1 - i) : 8 * i;
        bytes.push_back(static_cast<std::uint8_t>(u >> shift));
      }
    }
    return bytes;
  }

  void put(std::uint64_t v, unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
      unsigned shift = big_endian_ ? 8 * (size - 1 - i) : 8 * i;
      out_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }

  bool big_endian_;
  bool bigtiff_;
  std::vector<std::uint8_t> out_;
};

}  // namespace tiff_test
