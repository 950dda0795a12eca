/*
 * Steps from marker to marker after SOI by the segment lengths and returns the first frame
 * header's SOF code with the precision byte after its length; EOI, SOS, a non-0xFF byte where a
 * marker is due or the end of the data gives nullopt.
 */
#include "jpeg/jpeg.hpp"

namespace varnosta::jpeg {

std::optional<std::pair<std::uint8_t, std::uint8_t>> probe_jpeg_frame(std::span<const std::uint8_t> data) {
  if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
  std::size_t pos = 2;
  while (pos < data.size() && data[pos] == 0xFF) {
    if (pos + 1 >= data.size()) return std::nullopt;
    const std::uint8_t code = data[pos + 1];
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
      pos += 2;
      continue;
    }
    if (code == 0xFF) {
      pos += 1;
      continue;
    }
    if (code == 0xD9 || code == 0xDA) return std::nullopt;
    if (pos + 3 >= data.size()) return std::nullopt;
    const std::size_t length = (std::size_t(data[pos + 2]) << 8) | data[pos + 3];
    // DHT, JPG and DAC share the SOF code range.
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      if (pos + 4 >= data.size()) return std::nullopt;
      return std::pair{code, data[pos + 4]};
    }
    pos += 2 + length;  // a position past the data ends the walk
  }
  return std::nullopt;
}

}  // namespace varnosta::jpeg
