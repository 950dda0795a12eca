/*
 * Builds small PDFs in memory, one catalog per case, and checks what the XFA functions read from
 * the /AcroForm dictionary. Each case opens its document through one helper, then tests the
 * returned optional before reading it. A last case loads a form template from a document without
 * XFA and checks the error text.
 */
#include "xfa/layout_record.hpp"
#include "xfa/xfa_error.hpp"
#include "xfa/xfa_form.hpp"
#include "xfa/xfa_kind.hpp"

#include "pdf/open_document.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace xfa = varnosta::xfa;

// Order matters: the catalogs name the page tree as 2 0 R, and `extra` is reached as 3 0 R.
pdf::CosDocument open_with_catalog(const std::string& catalog, const std::string& extra = "") {
  std::vector<std::string> bodies = {catalog, "<< /Type /Pages /Kids [] /Count 0 >>"};
  if (!extra.empty()) bodies.push_back(extra);
  return varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf(bodies));
}

TEST(XfaKind, Flags) {
  EXPECT_FALSE(xfa::is_dynamic_xfa_form(open_with_catalog("<< /Type /Catalog /Pages 2 0 R >>")));
  EXPECT_FALSE(xfa::is_dynamic_xfa_form(
      open_with_catalog("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>")));
  const auto plain = xfa::is_dynamic_xfa_form(
      open_with_catalog("<< /Type /Catalog /Pages 2 0 R /AcroForm << /XFA [] /Fields [] >> >>"));
  ASSERT_TRUE(plain);
  // An empty /XFA array is enough for a result; without the key there is none.
  EXPECT_EQ(*plain, (xfa::XfaKind{false, false, false}));
  const auto dynamic = xfa::is_dynamic_xfa_form(open_with_catalog(
      "<< /Type /Catalog /Pages 2 0 R /NeedsRendering true /AcroForm 3 0 R >>",
      "<< /XFA [] /Fields [4 0 R] /VNXfaLayout << /Pages 2 /Fields 5 /Warnings [(w1) 7] >> >>"));
  ASSERT_TRUE(dynamic);
  EXPECT_EQ(*dynamic, (xfa::XfaKind{true, true, true}));
}

TEST(XfaKind, LayoutRecord) {
  const pdf::CosDocument document = open_with_catalog(
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /XFA [] /VNXfaLayout << /Pages 2 /Fields 5 "
      "/Warnings [(w1) 7 (w2)] >> >> >>");
  const auto record = xfa::read_layout_record(document);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->page_count, 2u);
  EXPECT_EQ(record->field_count, 5u);
  // The 7 is not a string, so it is skipped and the strings around it keep their order.
  EXPECT_EQ(record->warnings, (std::vector<std::string>{"w1", "w2"}));
  EXPECT_FALSE(xfa::read_layout_record(open_with_catalog("<< /Type /Catalog /Pages 2 0 R >>")));
}

TEST(XfaForm, DocumentsWithoutXfaHaveNoTemplate) {
  const pdf::CosDocument none = open_with_catalog("<< /Type /Catalog /Pages 2 0 R >>");
  auto loaded = xfa::load_form_template(none);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(xfa::fmt_xfa_error(loaded.error()), "the document is not an XFA form");
}

}  // namespace
