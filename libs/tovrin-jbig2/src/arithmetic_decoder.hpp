#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "stream-codecs/mq_encoder.hpp"

// The MQ arithmetic decoder of ITU-T T.88 Annex E, over the probability
// estimation table that the encoder shares.
namespace tovrin::jbig2 {

class ArithmeticDecoder {
 public:
  ArithmeticDecoder() = default;
  // INITDEC over `data`; bytes past its end read as 0xFF.
  explicit ArithmeticDecoder(std::span<const std::uint8_t> data)
      : data_(data.data()), size_(data.size()) {
    c_ = std::uint32_t{byte_at(0)} << 16;
    byte_in();
    c_ <<= 7;
    ct_ -= 7;
    a_ = 0x8000;
  }

  // DECODE with the context byte `cx`, which it updates.
  std::uint32_t decode(std::uint8_t& cx) {
    const varnosta::codecs::MqQeRow& e = varnosta::codecs::mq_qe_table[cx & 0x7F];
    const std::uint32_t mps = cx >> 7;
    const std::uint32_t qe = e.qe;
    a_ -= qe;
    std::uint32_t d;
    if ((c_ >> 16) < qe) {
      // The LPS sub-interval, with the conditional exchange.
      if (a_ < qe) {
        d = mps;
        cx = static_cast<std::uint8_t>(e.nmps | (mps << 7));
      } else {
        d = mps ^ 1u;
        cx = static_cast<std::uint8_t>(e.nlps | ((mps ^ e.switch_mps) << 7));
      }
      a_ = qe;
    } else {
      c_ -= qe << 16;
      if ((a_ & 0x8000) != 0) return mps;
      if (a_ < qe) {
        d = mps ^ 1u;
        cx = static_cast<std::uint8_t>(e.nlps | ((mps ^ e.switch_mps) << 7));
      } else {
        d = mps;
        cx = static_cast<std::uint8_t>(e.nmps | (mps << 7));
      }
    }
    do {
      if (ct_ == 0) byte_in();
      a_ <<= 1;
      c_ <<= 1;
      --ct_;
    } while ((a_ & 0x8000) == 0);
    return d;
  }

  // The byte position reached (for tests and callers that continue after).
  std::size_t position() const { return pos_; }

 private:
  std::uint8_t byte_at(std::size_t i) const { return i < size_ ? data_[i] : 0xFF; }
  void byte_in() {
    if (byte_at(pos_) == 0xFF) {
      const std::uint8_t next = byte_at(pos_ + 1);
      if (next > 0x8F) {
        c_ += 0xFF00;
        ct_ = 8;
      } else {
        ++pos_;
        c_ += std::uint32_t{next} << 9;
        ct_ = 7;
      }
    } else {
      ++pos_;
      c_ += std::uint32_t{byte_at(pos_)} << 8;
      ct_ = 8;
    }
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  std::uint32_t c_ = 0;
  std::uint32_t a_ = 0x8000;
  int ct_ = 0;
};

inline ArithmeticDecoder mq_decoder_init(std::span<const std::uint8_t> data) {
  return ArithmeticDecoder(data);
}

// Makes `buffer` exactly `count` context bytes, all zero.
inline void reset_contexts(std::vector<std::uint8_t>& buffer, std::size_t count) {
  buffer.assign(count, 0);
}

}  // namespace tovrin::jbig2
