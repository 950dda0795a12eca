#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The error of the stream codecs, the filter chain, image decoding and the
// bilevel encoders.
namespace varnosta::codecs {

enum class StreamCodecErrorKind : std::uint8_t {
  Corrupt,
  OutputLimit,
  Unsupported,
  Budget,
};

struct StreamCodecError {
  StreamCodecErrorKind kind = StreamCodecErrorKind::Corrupt;
  // Corrupt: what is wrong with the data. Unsupported: what is not supported.
  std::string message;
  // Corrupt: the PDF name of the filter ("FlateDecode"); always static text.
  std::string_view filter;
  // OutputLimit: the byte count that the output would have passed.
  std::uint64_t limit = 0;

  static StreamCodecError corrupt(std::string_view filter_name, std::string text) {
    return {StreamCodecErrorKind::Corrupt, std::move(text), filter_name, 0};
  }
  static StreamCodecError output_limit(std::uint64_t bytes) {
    return {StreamCodecErrorKind::OutputLimit, {}, {}, bytes};
  }
  static StreamCodecError unsupported(std::string what) {
    return {StreamCodecErrorKind::Unsupported, std::move(what), {}, 0};
  }
  static StreamCodecError budget() { return {StreamCodecErrorKind::Budget, {}, {}, 0}; }

  bool is(StreamCodecErrorKind k) const { return kind == k; }

  // "FlateDecode: corrupt data: ...", "decoded output exceeds the limit of
  // 100 bytes", "unsupported filter: DCTDecode", "more image decoding than
  // one operation may do".
  std::string text() const;

  friend bool operator==(const StreamCodecError&, const StreamCodecError&) = default;
};

std::string fmt_stream_codec_error(const StreamCodecError& error);

}  // namespace varnosta::codecs
