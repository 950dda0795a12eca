#pragma once

// Small JPEG streams put together byte by byte for the decoder's tests:
// segments, and Huffman-coded data written with two fixed tables (DC: the
// symbols 0..16 as 5-bit codes equal to the symbol; AC: the symbols
// 0..254 as 8-bit codes equal to the symbol).

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace jpeg_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes soi() { return {0xFF, 0xD8}; }
inline Bytes eoi() { return {0xFF, 0xD9}; }

inline Bytes segment(std::uint8_t code, const Bytes& payload) {
  const std::size_t length = payload.size() + 2;
  Bytes out = {0xFF, code, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// An 8-bit table whose 64 values are all `value`.
inline Bytes dqt(std::uint8_t id, std::uint8_t value) {
  Bytes payload = {id};
  payload.insert(payload.end(), 64, value);
  return segment(0xDB, payload);
}

struct Component {
  std::uint8_t id;
  std::uint8_t hv;  // H << 4 | V
  std::uint8_t tq;
};

inline Bytes sof(std::uint8_t code, std::uint8_t precision, std::uint16_t height, std::uint16_t width,
                 const std::vector<Component>& components) {
  Bytes payload = {precision,
                   static_cast<std::uint8_t>(height >> 8),
                   static_cast<std::uint8_t>(height & 0xFF),
                   static_cast<std::uint8_t>(width >> 8),
                   static_cast<std::uint8_t>(width & 0xFF),
                   static_cast<std::uint8_t>(components.size())};
  for (const Component& c : components) payload.insert(payload.end(), {c.id, c.hv, c.tq});
  return segment(code, payload);
}

inline Bytes gray_sof(std::uint8_t code, std::uint16_t height, std::uint16_t width, std::uint8_t precision = 8) {
  return sof(code, precision, height, width, {{1, 0x11, 0}});
}

// The test tables in slot `th`.
inline Bytes dht_dc(std::uint8_t th) {
  Bytes payload = {th};
  for (int length = 1; length <= 16; ++length) payload.push_back(length == 5 ? 17 : 0);
  for (std::uint8_t s = 0; s <= 16; ++s) payload.push_back(s);
  return segment(0xC4, payload);
}
inline Bytes dht_ac(std::uint8_t th) {
  Bytes payload = {static_cast<std::uint8_t>(0x10 | th)};
  for (int length = 1; length <= 16; ++length) payload.push_back(length == 8 ? 255 : 0);
  for (int s = 0; s <= 254; ++s) payload.push_back(static_cast<std::uint8_t>(s));
  return segment(0xC4, payload);
}

// Scan components as (id, Td << 4 | Ta).
inline Bytes sos(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& components, std::uint8_t ss = 0,
                 std::uint8_t se = 63, std::uint8_t ahal = 0) {
  Bytes payload = {static_cast<std::uint8_t>(components.size())};
  for (const auto& [id, tables] : components) payload.insert(payload.end(), {id, tables});
  payload.insert(payload.end(), {ss, se, ahal});
  return segment(0xDA, payload);
}

// Entropy-coded data, most significant bit first, with 0xFF stuffed.
class BitWriter {
 public:
  BitWriter& bits(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = static_cast<std::uint8_t>(acc_ << 1 | ((value >> i) & 1));
      if (++held_ == 8) flush_byte();
    }
    return *this;
  }
  // A DC difference with the test DC table.
  BitWriter& dc(std::int32_t diff) {
    const int t = category(diff);
    return bits(static_cast<std::uint32_t>(t), 5).bits(magnitude_bits(diff, t), t);
  }
  // A run of zeros and a value with the test AC table.
  BitWriter& ac(int run, std::int32_t value) {
    const int s = category(value);
    return symbol(static_cast<std::uint8_t>(run << 4 | s)).bits(magnitude_bits(value, s), s);
  }
  BitWriter& symbol(std::uint8_t rs) { return bits(rs, 8); }
  BitWriter& eob() { return symbol(0x00); }
  // Pads the last byte with 1 bits.
  Bytes finish() {
    while (held_ != 0) bits(1, 1);
    return out_;
  }

  static int category(std::int32_t v) {
    std::uint32_t m = v < 0 ? static_cast<std::uint32_t>(-v) : static_cast<std::uint32_t>(v);
    int t = 0;
    while (m != 0) {
      ++t;
      m >>= 1;
    }
    return t;
  }
  static std::uint32_t magnitude_bits(std::int32_t v, int t) {
    if (t == 0) return 0;
    return v >= 0 ? static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v + (1 << t) - 1);
  }

 private:
  void flush_byte() {
    out_.push_back(acc_);
    if (acc_ == 0xFF) out_.push_back(0x00);
    acc_ = 0;
    held_ = 0;
  }
  Bytes out_;
  std::uint8_t acc_ = 0;
  int held_ = 0;
};

// The head of a baseline gray stream with the test tables: SOI, DQT (all
// values `q`), SOF0, DHT, and the SOS of component 1.
inline Bytes gray_head(std::uint16_t height, std::uint16_t width, std::uint8_t q = 1) {
  return cat({soi(), dqt(0, q), gray_sof(0xC0, height, width), dht_dc(0), dht_ac(0), sos({{1, 0x00}})});
}

}  // namespace jpeg_test
