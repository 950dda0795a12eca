#pragma once

// Builds small PDF files for the cross-reference tests: objects, tables and
// cross-reference streams appended as text, with their offsets recorded.

#include "pdf/xref.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace varnosta::pdf::testing {

// One row of a cross-reference stream: kind, field 2, field 3.
using XrefRow = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

inline std::string zlib_compress_for_testing(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

// The rows as big-endian fields of the given widths.
inline std::string encode_rows(std::array<int, 3> widths, const std::vector<XrefRow>& rows) {
  std::string out;
  for (const XrefRow& row : rows) {
    const std::uint64_t fields[3] = {std::get<0>(row), std::get<1>(row), std::get<2>(row)};
    for (int f = 0; f < 3; ++f) {
      for (int b = widths[f] - 1; b >= 0; --b) {
        out.push_back(static_cast<char>((fields[f] >> (8 * b)) & 0xFF));
      }
    }
  }
  return out;
}

// A 20-byte table entry: "0000000015 00000 n\r\n".
inline std::string table_entry(std::uint64_t offset, unsigned generation, char kind,
                               std::string_view eol = "\r\n") {
  return fmt::format("{:010} {:05} {}{}", offset, generation, kind, eol);
}

class PdfBuilder {
 public:
  explicit PdfBuilder(std::string_view prefix = "%PDF-1.7\n") : text_(prefix) {}

  std::uint64_t size() const { return text_.size(); }
  const std::string& text() const { return text_; }

  // Appends text as it is and answers where it begins.
  std::uint64_t raw(std::string_view text) {
    const std::uint64_t at = text_.size();
    text_ += text;
    return at;
  }

  // Appends "N G obj BODY endobj" and records its offset.
  std::uint64_t object(std::uint32_t number, std::string_view body, unsigned generation = 0) {
    const std::uint64_t at = raw(fmt::format("{} {} obj\n{}\nendobj\n", number, generation, body));
    offsets_[number] = at;
    return at;
  }

  // Appends a stream object with the dictionary entries `dict` (without
  // /Length, which is added) and the data.
  std::uint64_t stream_object(std::uint32_t number, std::string_view dict, std::string_view data) {
    const std::uint64_t at =
        raw(fmt::format("{} 0 obj\n<< {} /Length {} >>\nstream\n", number, dict, data.size()));
    raw(data);
    raw("\nendstream\nendobj\n");
    offsets_[number] = at;
    return at;
  }

  // A cross-reference stream object with /Type /XRef, /W and the rows,
  // optionally Flate-compressed; `dict` adds entries (/Size, /Index, ...).
  std::uint64_t xref_stream(std::uint32_t number, std::array<int, 3> widths,
                            const std::vector<XrefRow>& rows, std::string_view dict,
                            bool flate = false) {
    std::string data = encode_rows(widths, rows);
    std::string entries =
        fmt::format("/Type /XRef /W [{} {} {}] {}", widths[0], widths[1], widths[2], dict);
    if (flate) {
      data = zlib_compress_for_testing(data);
      entries += " /Filter /FlateDecode";
    }
    return stream_object(number, entries, data);
  }

  std::uint64_t offset_of(std::uint32_t number) const { return offsets_.at(number); }

  // "xref", one subsection "0 N" covering objects 0..N-1 (free unless an
  // object of that number was added), the trailer.
  std::uint64_t table(std::uint32_t count, std::string_view trailer,
                      std::string_view eol = "\r\n") {
    std::string body = fmt::format("xref\n0 {}\n", count);
    for (std::uint32_t n = 0; n < count; ++n) {
      auto it = offsets_.find(n);
      body += it == offsets_.end() ? table_entry(0, n == 0 ? 65535 : 0, 'f', eol)
                                   : table_entry(it->second, 0, 'n', eol);
    }
    body += fmt::format("trailer\n{}\n", trailer);
    return raw(body);
  }

  void startxref(std::uint64_t offset) { raw(fmt::format("startxref\n{}\n%%EOF\n", offset)); }

  SharedBuffer buffer() const {
    return std::make_shared<const ByteBuffer>(text_.begin(), text_.end());
  }

  XrefSource source(std::uint64_t header_offset = 0) const {
    XrefSource s;
    s.source = buffer();
    s.header_offset = header_offset;
    return s;
  }

 private:
  std::string text_;
  std::map<std::uint32_t, std::uint64_t> offsets_;
};

inline XrefSource source_of(std::string_view text, std::uint64_t header_offset = 0) {
  XrefSource s;
  s.source = std::make_shared<const ByteBuffer>(text.begin(), text.end());
  s.header_offset = header_offset;
  return s;
}

}  // namespace varnosta::pdf::testing
