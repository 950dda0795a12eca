#pragma once

// What the JPEG decoder holds while it walks one stream: the table slots,
// the frame and its components' coefficient blocks, and the scan being
// decoded. Everything lives inside one decode_jpeg call.

#include "jpeg/jpeg.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnosta::jpeg::detail {

inline std::unexpected<JpegError> malformed(std::string message) {
  return std::unexpected(JpegError{JpegErrorKind::Malformed, std::move(message)});
}
inline std::unexpected<JpegError> unsupported(std::string message) {
  return std::unexpected(JpegError{JpegErrorKind::Unsupported, std::move(message)});
}
inline std::unexpected<JpegError> limit_exceeded(std::string message) {
  return std::unexpected(JpegError{JpegErrorKind::LimitExceeded, std::move(message)});
}

using Status = std::expected<void, JpegError>;

// Zigzag index to natural index (row * 8 + column).
inline constexpr std::array<std::uint8_t, 64> zigzag_to_natural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct QuantTable {
  bool defined = false;
  std::array<std::uint16_t, 64> values{};  // zigzag order, as stored
};

struct HuffmanTable {
  std::array<std::uint8_t, 16> bits{};  // code counts for lengths 1..16
  std::vector<std::uint8_t> huffval;
  // Indexed by code length 1..16; index 0 unused.
  std::array<std::int32_t, 17> maxcode{};
  std::array<std::int32_t, 17> valptr{};
  std::array<std::int32_t, 17> mincode{};
  // By the next 9 bits: (code length << 8) | symbol, or 0.
  std::array<std::uint16_t, 512> lookahead{};
};

// Arithmetic conditioning of the four table slots (DAC).
struct ArithConditioning {
  std::array<std::uint8_t, 4> dc_l{0, 0, 0, 0};
  std::array<std::uint8_t, 4> dc_u{1, 1, 1, 1};
  std::array<std::uint8_t, 4> ac_kx{5, 5, 5, 5};
};

struct TableSlots {
  std::array<QuantTable, 4> quant{};
  std::array<std::optional<HuffmanTable>, 4> dc{};
  std::array<std::optional<HuffmanTable>, 4> ac{};
  ArithConditioning conditioning{};
  std::uint16_t restart_interval = 0;
};

struct FrameComponent {
  std::uint8_t id = 0;
  std::uint8_t h = 1;
  std::uint8_t v = 1;
  std::uint8_t tq = 0;
};

struct FrameHeader {
  std::uint8_t precision = 8;
  std::uint16_t height = 0;
  std::uint16_t width = 0;
  std::vector<FrameComponent> components;
  std::uint8_t hmax = 1;
  std::uint8_t vmax = 1;
  std::uint32_t mcux = 0;
  std::uint32_t mcuy = 0;
  bool arithmetic = false;
  bool progressive = false;
};

struct ComponentState {
  std::vector<std::int32_t> blocks;  // bw * bh blocks of 64 coefficients, zigzag order
  std::uint8_t h = 1;
  std::uint8_t v = 1;
  std::uint8_t tq = 0;
  std::uint8_t id = 0;
  std::uint64_t cw = 0;  // size in samples
  std::uint64_t ch = 0;
  std::uint64_t bw = 0;  // size in blocks
  std::uint64_t bh = 0;
  std::optional<std::array<std::uint16_t, 64>> latched_quant;

  std::uint64_t block_count() const { return bw * bh; }
};

enum class ScanMode { Sequential, DcFirst, DcRefine, AcFirst, AcRefine };

struct ScanComponent {
  std::size_t component = 0;  // index into the frame's components
  std::uint8_t td = 0;
  std::uint8_t ta = 0;
};

struct ScanHeader {
  std::vector<ScanComponent> components;  // 1..4
  std::uint8_t ss = 0;
  std::uint8_t se = 63;
  std::uint8_t ah = 0;
  std::uint8_t al = 0;
};

// Everything one scan's entropy decoder reads and writes.
struct ScanInput {
  const FrameHeader& frame;
  std::vector<ComponentState>& components;
  const TableSlots& tables;
  const ScanHeader& scan;
  std::span<const std::uint8_t> segment;  // the entropy-coded bytes
  bool more_follows = false;              // the segment ended at a marker inside the data
  std::uint64_t& mcus_completed;
};

ScanMode scan_mode(const FrameHeader& frame, const ScanHeader& scan);

// Table segments. Each replaces the slots it names.
Status read_dqt(std::span<const std::uint8_t> payload, TableSlots& tables);
Status read_dht(std::span<const std::uint8_t> payload, TableSlots& tables);
Status read_dac(std::span<const std::uint8_t> payload, TableSlots& tables);
Status read_dri(std::span<const std::uint8_t> payload, TableSlots& tables);

// Builds the decoding tables (MAXCODE, VALPTR, MINCODE, LOOKAHEAD) of BITS
// and HUFFVAL.
std::expected<HuffmanTable, JpegError> build_huffman_table(std::span<const std::uint8_t, 16> bits,
                                                           std::span<const std::uint8_t> huffval);

// Decodes one scan into the component blocks. Latches the quantization
// tables of the scan's components first.
Status decode_scan(ScanInput& input);
Status decode_huffman_scan(ScanInput& input, ScanMode mode);
Status decode_arithmetic_scan(ScanInput& input, ScanMode mode);

// Where output column (or row) i reads a component of sampling factor
// `factor`: two neighbouring samples and the weight of the second.
struct SampleMap {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  float weight = 0.0f;
};
std::vector<SampleMap> sample_map(std::uint64_t count, std::uint8_t factor, std::uint8_t max_factor,
                                  std::uint64_t samples);

// A reconstructed value as an output sample: 8-bit, or 12-bit scaled to 16.
inline std::uint8_t output_sample_8(float value) {
  const float v = std::min(std::max(value, 0.0f), 255.0f);
  const auto t = static_cast<int>(v);
  // v - t is exact; v is at most 255, so t + 1 never passes 255.
  return static_cast<std::uint8_t>(t + static_cast<int>(v - static_cast<float>(t) >= 0.5f));
}
std::uint16_t output_sample_12(float value);

// Whether three or four components are YCbCr (YCCK) to convert.
bool applies_colour_transform(const FrameHeader& frame, bool adobe_present, std::uint8_t adobe_transform);

// Turns the coefficient blocks into the output image; releases them.
std::expected<JpegImage, JpegError> reconstruct(const FrameHeader& frame, std::vector<ComponentState>& components,
                                                const TableSlots& tables, bool incomplete, bool adobe_present,
                                                std::uint8_t adobe_transform);

}  // namespace varnosta::jpeg::detail
