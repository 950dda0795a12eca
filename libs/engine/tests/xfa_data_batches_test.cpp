#include "engine/apply_batch.hpp"
#include "engine_fixtures.hpp"
#include "pdf/open_document.hpp"
#include "xfa/packets.hpp"

#include <gtest/gtest.h>

#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>

#include <string>

// Batches on a static XFA form: the field values go into the form's data
// as well, and the file passes qpdf.
namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace pdf = varnosta::pdf;
namespace xfa = varnosta::xfa;

std::string datasets_of(const pdf::SharedBuffer& bytes) {
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  if (!document) return {};
  auto packets = xfa::read_xfa_packet_list(*document);
  if (!packets || !*packets) return {};
  for (const xfa::XfaPacket& p : **packets) {
    if (p.name == "datasets") return p.text;
  }
  return {};
}

TEST(XfaDataBatches, FillAndRotateCommitWithTheData) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const auto path = base_testing::corpus_dir() / "xfa" / "pdf-lib-with_xfa_fields.pdf";
  OpenedSession s = open_bytes(shared(read_file(path)));
  SessionDocument& d = s.document();
  auto filled = apply_batch_with_history(s.session, s.id,
                                         FillField{"topmostSubform[0].Page1[0].f1_02[0]", varnosta::forms::TextValue{"Ana & Bo"}});
  ASSERT_TRUE(filled) << filled.error().text();
  const std::string data = datasets_of(d.committed_bytes);
  EXPECT_NE(data.find("<f1_02\n>Ana &amp; Bo</f1_02>"), std::string::npos);
  EXPECT_EQ(data.find("<Page1>"), std::string::npos) << "the page subform is bound to nothing";

  auto rotated = apply_batch_with_history(s.session, s.id, RotatePages{{0}, 90});
  ASSERT_TRUE(rotated) << rotated.error().text();
  EXPECT_EQ(datasets_of(d.committed_bytes), data);
  TempDir dir;
  write_file(dir.file("out.pdf"), d.committed_bytes);
  const ToolResult checked = run_tool("qpdf --check " + dir.file("out.pdf").string());
  EXPECT_EQ(checked.status, 0) << checked.output;
}

}  // namespace
