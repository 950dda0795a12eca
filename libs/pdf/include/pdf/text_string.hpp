#pragma once

#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// PDF text strings: the engine's UTF-8 text to and from the bytes of a
// String object (UTF-16BE after FE FF, UTF-8, or PDFDocEncoding).
namespace varnosta::pdf {

// The bytes for text the engine writes: the text itself when every
// character is printable ASCII, TAB, LF or CR; otherwise FE FF and the text
// in UTF-16BE. Bytes of `text` that are not UTF-8 count as U+FFFD.
CosString encode_text_string(std::string_view text);

// Any text string's bytes as UTF-8 text; never fails. Leading U+FEFF
// characters are dropped.
std::string decode_text_string(std::span<const std::uint8_t> bytes);
std::string decode_text_string(std::string_view bytes);

// Whether decode_text_string(bytes) would equal `text`, without building it.
bool text_string_eq(std::span<const std::uint8_t> bytes, std::string_view text);
bool text_string_eq(std::string_view bytes, std::string_view text);

// The decoding cursor: one Unicode character at a time, in the encoding the
// bytes call for. It does not drop leading U+FEFF characters; the decoders
// above do.
class TextStringChars {
 public:
  enum class Encoding : std::uint8_t { Utf16Be, Utf8Lenient, Utf8, PdfDoc };

  explicit TextStringChars(std::span<const std::uint8_t> bytes);

  Encoding encoding() const { return encoding_; }
  // The next character, or nothing once the bytes run out.
  std::optional<char32_t> next();

 private:
  std::optional<std::uint16_t> next_unit();

  std::span<const std::uint8_t> rest_;
  std::size_t pos_ = 0;
  Encoding encoding_ = Encoding::PdfDoc;
  // UTF-16BE: the unit read after an unpaired high surrogate, to be read
  // again as the start of the next character.
  std::optional<std::uint16_t> held_;
};

}  // namespace varnosta::pdf
