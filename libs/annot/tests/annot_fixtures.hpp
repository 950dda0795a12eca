#pragma once

// Comment dictionaries written as PDF text, small documents, and the
// decoded content of appearance streams.

#include "pdf/filters.hpp"
#include "pdf/object.hpp"
#include "pdf/object_writer.hpp"
#include "pdf/parser.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace annot_test {

namespace pdf = varnosta::pdf;

// One object parsed from PDF text; a parse failure fails the test.
inline pdf::CosObject object(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  pdf::CosLexer lexer(std::span<const std::uint8_t>(bytes, text.size()));
  auto parsed = pdf::parse_object(lexer);
  EXPECT_TRUE(parsed) << text;
  if (!parsed) return {};
  return std::move(*parsed);
}

inline pdf::CosDictionary dict(std::string_view text) {
  pdf::CosObject o = object(text);
  if (const pdf::CosDictionary* d = o.as_dictionary()) return *d;
  ADD_FAILURE() << "not a dictionary: " << text;
  return {};
}

inline pdf::CosArray array(std::string_view text) {
  pdf::CosObject o = object(text);
  if (const pdf::CosArray* a = o.as_array()) return *a;
  ADD_FAILURE() << "not an array: " << text;
  return {};
}

inline std::string text(const pdf::CosObject& o) {
  pdf::ByteBuffer out;
  pdf::write_object(o, out);
  return std::string(out.begin(), out.end());
}

// PDF text as the object writer writes it, to compare written objects with
// readable expectations.
inline std::string canonical(std::string_view pdf_text) { return text(object(pdf_text)); }

// Dictionary entries ("/A 1 /B << /C 2 >>") as the writer writes them.
inline std::string entries_text(std::string_view entries) {
  const std::string whole = canonical("<< " + std::string(entries) + " >>");
  return whole.substr(2, whole.size() - 4);
}

// The document of the given object bodies, numbered from 1.
inline pdf::CosDocument doc(const std::vector<std::string>& bodies) {
  return varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf(bodies));
}

// A document with no objects beyond an empty catalog.
inline pdf::CosDocument empty_doc() { return doc({"<< /Type /Catalog >>"}); }

inline std::string content_of(const pdf::CosStream& stream) {
  auto decoded = pdf::decode_stream(stream, std::uint64_t{1} << 30);
  EXPECT_TRUE(decoded);
  if (!decoded) return {};
  return std::string(decoded->begin(), decoded->end());
}

// The lines of a content text, without their line feeds.
inline std::vector<std::string> lines_of(std::string_view content) {
  std::vector<std::string> out;
  while (!content.empty()) {
    const std::size_t lf = content.find('\n');
    out.emplace_back(content.substr(0, lf));
    if (lf == std::string_view::npos) break;
    content.remove_prefix(lf + 1);
  }
  return out;
}

}  // namespace annot_test
