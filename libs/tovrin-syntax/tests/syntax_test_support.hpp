#pragma once

// Helpers of the render-side syntax tests: bytes from text, small files,
// documents opened from them, and outside tools that CI must have.

#include "pdf_testing/small_pdf.hpp"
#include "tovrin-syntax/document.hpp"

#include <gtest/gtest.h>

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::syntax::testing {

using varnosta::pdf_testing::make_pdf;

inline ByteView view(std::string_view s) { return as_bytes(s); }

inline SyntaxData data_of(const std::string& text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

inline std::string text_of(ByteView bytes) { return std::string(as_text(bytes)); }

// Opens a file's text; a failure fails the test.
inline SyntaxDocument open_text(const std::string& text, std::string_view password = {}) {
  auto doc = syntax_pdf_open(data_of(text), as_bytes(password));
  EXPECT_TRUE(doc) << (doc ? "" : syntax_load_error_name(doc.error()));
  if (!doc) return SyntaxDocument{};
  return std::move(*doc);
}

// A missing outside tool skips the test, or fails it when CI is set.
#define REQUIRE_TOOL(name) TOLVANESK_REQUIRE_PROGRAM(name)

inline std::string corpus_dir() { return std::string(TOLVANESK_SHARED_DIR) + "/corpus"; }

}  // namespace tovrin::syntax::testing

namespace tovrin::syntax::testing {

// Writes a file object by object, with a classic table or a
// cross-reference stream (which may list members of object streams).
class PdfBuilder {
 public:
  explicit PdfBuilder(std::string header = "%PDF-1.7\n") : out_(std::move(header)) {}

  std::size_t add(int number, const std::string& body, int generation = 0) {
    const std::size_t at = out_.size();
    entries_[number] = Entry{1, at, generation};
    out_ += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
    return at;
  }
  // Bytes written as they are (damage, appended objects).
  void raw(const std::string& bytes) { out_ += bytes; }
  // An object stream holding the members, in order; `length` replaces the
  // Length entry, and the data may go without "endstream".
  void add_object_stream(int number, const std::vector<std::pair<int, std::string>>& members,
                         const std::string& length = "", bool endstream = true) {
    std::string pairs;
    std::string data;
    for (std::size_t i = 0; i < members.size(); ++i) {
      pairs += std::to_string(members[i].first) + " " + std::to_string(data.size()) + " ";
      data += members[i].second + "\n";
      entries_[members[i].first] = Entry{2, static_cast<std::size_t>(number), static_cast<int>(i)};
    }
    const std::string content = pairs + data;
    const std::string size = length.empty() ? std::to_string(content.size()) : length;
    const std::size_t at = out_.size();
    entries_[number] = Entry{1, at, 0};
    out_ += std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(members.size()) +
            " /First " + std::to_string(pairs.size()) + " /Length " + size + " >>\nstream\n" + content +
            (endstream ? "\nendstream" : "") + "\nendobj\n";
  }
  // Marks an entry as pointing elsewhere (for broken tables).
  void set_offset(int number, std::size_t offset, int generation = 0) {
    entries_[number] = Entry{1, offset, generation};
  }
  void forget(int number) { entries_.erase(number); }
  std::size_t size() const { return out_.size(); }

  std::string finish_table(const std::string& trailer = "/Root 1 0 R") {
    const int size = entries_.empty() ? 1 : entries_.rbegin()->first + 1;
    const std::size_t xref = out_.size();
    out_ += "xref\n0 " + std::to_string(size) + "\n";
    for (int n = 0; n < size; ++n) {
      auto it = entries_.find(n);
      char line[32];
      if (it == entries_.end() || it->second.type != 1) {
        std::snprintf(line, sizeof line, "%010d %05d f \n", 0, n == 0 ? 65535 : 0);
      } else {
        std::snprintf(line, sizeof line, "%010zu %05d n \n", it->second.field, it->second.generation);
      }
      out_ += line;
    }
    out_ += "trailer\n<< /Size " + std::to_string(size) + " " + trailer + " >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return out_;
  }

  std::string finish_stream(int number, const std::string& trailer = "/Root 1 0 R", bool endstream = true) {
    const int size = std::max(number + 1, entries_.empty() ? 1 : entries_.rbegin()->first + 1);
    const std::size_t at = out_.size();
    entries_[number] = Entry{1, at, 0};
    std::string rows;
    for (int n = 0; n < size; ++n) {
      auto it = entries_.find(n);
      const Entry e = it == entries_.end() ? Entry{0, 0, 0} : it->second;
      rows.push_back(static_cast<char>(e.type));
      for (int k = 3; k >= 0; --k) rows.push_back(static_cast<char>((e.field >> (8 * k)) & 0xFF));
      const int g = e.type == 2 ? e.generation : (e.type == 1 ? e.generation : 0);
      rows.push_back(static_cast<char>((g >> 8) & 0xFF));
      rows.push_back(static_cast<char>(g & 0xFF));
    }
    out_ += std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
            " /W [1 4 2] /Length " + std::to_string(rows.size()) + " " + trailer + " >>\nstream\n" + rows +
            (endstream ? "\nendstream" : "") + "\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return out_;
  }

 private:
  struct Entry {
    int type;           // 1 in the file, 2 in an object stream
    std::size_t field;  // offset, or the object stream's number
    int generation;     // generation, or the member index
  };
  std::string out_;
  std::map<int, Entry> entries_;
};

}  // namespace tovrin::syntax::testing
