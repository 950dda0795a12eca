/*
 * Builds a small PDF form in memory, opens it in an engine session and submits calculation orders
 * as batches. An accepted order is checked by parsing the committed bytes again, not by asking the
 * session; a refused one must leave bytes and history alone. The last test applies no batch and
 * reads only the notices present after opening.
 */
#include "engine/apply_batch.hpp"
#include "engine_fixtures.hpp"
#include "forms/calculation_order.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/open_document.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace forms = varnosta::forms;

// Two calculated text fields, a (4) and b (5), in the order a, b; with
// `omit_b` the AcroForm's Fields leaves b out.
std::string calculated_document(bool omit_b = false) {
  // Objects are referred to by the order they are added: catalog 1, page tree 2, page 3, then a
  // and b. Inserting one earlier breaks the references.
  PdfBuilder b;
  // /CO names both fields even when /Fields leaves b out.
  b.add(std::string("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R") + (omit_b ? "" : " 5 0 R") +
        "] /CO [4 0 R 5 0 R] >> >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R] >>");
  b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10] "
        "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", \"c\"\\)) >> >> >>");
  b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [20 0 30 10] "
        "/AA << /C << /S /JavaScript /JS (event.value = 2) >> >> >>");
  return b.build();
}

std::vector<std::string> order_of(const varnosta::pdf::SharedBuffer& bytes) {
  auto document = varnosta::pdf::open_document(bytes, varnosta::pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  // EXPECT_TRUE does not stop the function, and ASSERT macros need a void return, so this check
  // prevents dereferencing a failed open.
  if (!document) return {};
  const forms::FormFields fields = forms::read_form_fields(*document);
  std::vector<std::string> names;
  // Each entry's field is an index into the same fields vector passed in here.
  for (const forms::CalculationEntry& e : forms::read_calculation_order(*document, fields.fields).entries) {
    if (e.listed) names.push_back(fields.fields[e.field].full_name);
  }
  return names;
}

TEST(SetCalculationOrder, CommitsTheNewOrder) {
  OpenedSession s = open_bytes(shared(calculated_document()));
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RunBatch{"order", {SetCalculationOrder{{"b", "a"}}}}));
  SessionDocument& d = s.document();
  ASSERT_EQ(d.history.size(), 1u);
  EXPECT_EQ(order_of(d.committed_bytes), (std::vector<std::string>{"b", "a"}));
}

TEST(SetCalculationOrder, RefusalLeavesBytesAndHistory) {
  OpenedSession s = open_bytes(shared(calculated_document()));
  SessionDocument& d = s.document();
  const auto committed = d.committed_bytes;
  struct Case {
    std::vector<std::string> names;
    const char* text;
  };
  const Case cases[] = {
      {{"a", "a"}, "a is in the order twice"},
      {{"zz"}, "there is no field named zz"},
  };
  // Both cases share one session, so the second also runs after a refusal.
  for (const Case& c : cases) {
    auto result = apply_batch_with_history(s.session, s.id, RunBatch{"order", {SetCalculationOrder{c.names}}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, EngineErrorKind::Form);
    EXPECT_EQ(result.error().text(), c.text);
    EXPECT_EQ(d.committed_bytes, committed);
    EXPECT_TRUE(d.history.empty());
  }
}

TEST(SetCalculationOrder, OmittedFieldNotice) {
  OpenedSession s = open_bytes(shared(calculated_document(true)));
  const auto& notices = s.document().document->notices();
  // /Fields holds only object 4 while the page's /Annots holds 4 and 5, hence 1 field.
  EXPECT_NE(std::find(notices.begin(), notices.end(),
                      "the form's /Fields list omits 1 field; it was read from the page annotations"),
            notices.end());
}

}  // namespace
