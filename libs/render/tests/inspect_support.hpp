#pragma once

#include "render/inspect/inspect_document.hpp"

#include <gtest/gtest.h>

#include <pdf_testing/small_pdf.hpp>

#include <string>
#include <vector>

namespace inspect_test {

using namespace varnosta::render;
using varnosta::pdf_testing::make_pdf;

inline std::shared_ptr<const std::vector<std::uint8_t>> shared(const std::string& text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

// A file whose catalog (object 1) carries `catalog`, with a page tree
// (object 2) of one page (object 3, carrying `page`) and further objects
// numbered from 4.
inline std::string one_page_file(const std::string& catalog, const std::vector<std::string>& more = {},
                                 const std::string& page = "", const std::string& trailer = "") {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page + " >>"};
  bodies.insert(bodies.end(), more.begin(), more.end());
  return make_pdf(bodies, trailer);
}

// The report of a file through the object layer; the structure model,
// read on its own, must give the same report.
inline InspectionReport inspect_both(const std::string& text) {
  auto a = inspect_document(shared(text), std::nullopt);
  auto b = inspect_document(shared(text), std::nullopt, StructureReaders::ModelOnly);
  EXPECT_TRUE(a) << (a ? "" : brenvik::open_error_text(a.error()));
  EXPECT_TRUE(b) << (b ? "" : brenvik::open_error_text(b.error()));
  if (!a || !b) return {};
  EXPECT_EQ(*a, *b) << "the two structure readers disagree";
  return *a;
}

}  // namespace inspect_test
