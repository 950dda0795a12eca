#pragma once

// Small PDF files made in the tests, temporary folders, and outside tools
// run with a timeout.

#include "pdf/object.hpp"

#include <gtest/gtest.h>
#include <base_testing/read_file.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace engine_test {

namespace pdf = varnosta::pdf;

// A PDF file of numbered objects with a classic cross-reference table
// whose offsets are computed here.
class PdfBuilder {
 public:
  // Adds an object body ("<< /Type /Page ... >>"); returns its number.
  int add(std::string body) {
    bodies_.push_back(std::move(body));
    return static_cast<int>(bodies_.size());
  }
  // Sets the body of an object added earlier.
  void set(int number, std::string body) { bodies_.at(number - 1) = std::move(body); }
  int next_number() const { return static_cast<int>(bodies_.size()) + 1; }
  // Writes the objects in this order of numbers instead of ascending.
  void set_write_order(std::vector<int> order) { order_ = std::move(order); }
  // Entries the trailer always carries (such as /Info).
  void set_trailer_entries(std::string entries) { trailer_entries_ = std::move(entries); }

  std::string build(const std::string& trailer_extra = "", int root = 1) const {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets(bodies_.size());
    std::vector<int> order = order_;
    if (order.empty()) {
      for (std::size_t i = 0; i < bodies_.size(); ++i) order.push_back(static_cast<int>(i + 1));
    }
    for (int number : order) {
      const std::size_t i = static_cast<std::size_t>(number - 1);
      offsets[i] = out.size();
      out += std::to_string(number) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(bodies_.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies_.size() + 1) + " /Root " +
           std::to_string(root) + " 0 R " + trailer_entries_ + " " + trailer_extra + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

 private:
  std::vector<std::string> bodies_;
  std::string trailer_entries_;
  std::vector<int> order_;
};

// A stream object body with its /Length.
inline std::string stream_body(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// A document of `pages` pages (612 by 792), each with a small content
// stream. Object 1 is the catalog, 2 the page tree, 3 the Info dictionary.
inline PdfBuilder simple_document(int pages, const std::string& catalog_extra = "",
                                  const std::string& info = "/Title (Sample) /Producer (Tests)") {
  PdfBuilder b;
  b.add("");  // catalog, set below
  b.add("");  // page tree
  b.add("<< " + info + " >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const int content = b.add(stream_body("", "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET"));
    const int page = b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                           std::to_string(content) + " 0 R >>");
    kids += std::to_string(page) + " 0 R ";
  }
  b.set(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
  b.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  b.set_trailer_entries("/Info 3 0 R");
  return b;
}

inline pdf::SharedBuffer shared(const std::string& text) {
  return std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
}

inline std::string text_of(const pdf::SharedBuffer& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

using base_testing::TempDir;

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const std::filesystem::path& path, const pdf::SharedBuffer& bytes) {
  write_file(path, text_of(bytes));
}

inline std::string read_file(const std::filesystem::path& path) {
  return base_testing::read_file_text(path);
}

using ToolResult = base_testing::CommandResult;

// Runs a shell command under a time limit, standard error with the output.
inline ToolResult run_tool(const std::string& command, int seconds = 120) {
  return base_testing::run_command(command, seconds);
}

}  // namespace engine_test
