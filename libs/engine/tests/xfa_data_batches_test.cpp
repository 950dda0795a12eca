#include "engine/apply_batch.hpp"
#include "engine/xfa_bridges.hpp"
#include "forms/read_form_fields.hpp"
#include "engine_fixtures.hpp"
#include "pdf/open_document.hpp"
#include "xfa/packets.hpp"

#include <gtest/gtest.h>

#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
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


// The datasets packet of a file as pikepdf decodes it, into `out`; false
// when the file has none.
bool pikepdf_datasets(const std::filesystem::path& file, const std::filesystem::path& out) {
  const std::string script =
      "import sys, pikepdf\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "x = pdf.Root.AcroForm.XFA\n"
      "if not isinstance(x, pikepdf.Array): sys.exit(3)\n"
      "for i in range(0, len(x) - 1, 2):\n"
      "    if str(x[i]) == 'datasets':\n"
      "        open(sys.argv[2], 'wb').write(x[i + 1].read_bytes()); sys.exit(0)\n"
      "sys.exit(3)\n";
  TempDir dir;
  write_file(dir.file("datasets.py"), script);
  return run_tool("/usr/bin/python3 " + dir.file("datasets.py").string() + " " + file.string() + " " + out.string())
             .status == 0;
}

// Every XFA form of the corpus: a RotatePages batch commits and the file
// passes qpdf; on the static forms with a plain text field a FillField
// batch with a CJK value commits too, the packet reads as XML and holds the
// value, and the field is reported as one its font cannot draw. Refusals
// are listed by name.
TEST(HeavyXfaDataBatches, RotateAndFillEveryCorpusForm) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("xmllint");
  const std::map<std::string, std::string> refused = {
      {"pdfium-bug_1238_2.pdf",
       "open: the file is not a readable PDF: no readable page tree or cross-reference data was found"},
      {"pdfium-bug_216.pdf", "open: the file is not a readable PDF: no readable page tree or cross-reference data was found"},
      {"pikepdf-form_dd0293.pdf",
       "rotate: the document's security settings don't allow page changes; open it with the owner password to make "
       "this change"},
  };
  // qpdf warns about the source itself (streams without /Length).
  const auto qpdf_status = [](const std::string& name) { return name == "pdfium-bug_765384.pdf" ? 3 : 0; };
  std::map<std::string, std::string> got;
  std::size_t filled = 0;
  TempDir dir;
  for (const auto& entry : std::filesystem::directory_iterator(base_testing::corpus_dir() / "xfa")) {
    const std::string name = entry.path().filename().string();
    OpenedSession s;
    varnosta::engine::set_scripts_off(s.session, true);
    auto opened = varnosta::engine::open_for_editing(s.session, name, shared(read_file(entry.path())));
    if (!opened) {
      got[name] = "open: " + ::brenvik::open_error_text(opened.error());
      continue;
    }
    s.id = *opened;
    SessionDocument& d = s.document();
    auto rotated = apply_batch_with_history(s.session, s.id, RotatePages{{0}, 90});
    if (!rotated) {
      got[name] = "rotate: " + rotated.error().text();
      continue;
    }
    write_file(dir.file("rotated.pdf"), d.committed_bytes);
    const ToolResult rotated_check = run_tool("qpdf --check " + dir.file("rotated.pdf").string());
    EXPECT_EQ(rotated_check.status, qpdf_status(name)) << name << ": " << rotated_check.output;

    auto document = pdf::open_document(d.committed_bytes, pdf::SecurityCredentials::none());
    ASSERT_TRUE(document) << name;
    std::optional<std::string> text_field;
    const varnosta::forms::FormFields fields = varnosta::forms::read_form_fields(*document);
    for (const varnosta::forms::FormField& field : fields.fields) {
      if (field.kind == varnosta::forms::FieldKind::Text && !field.widgets.empty() &&
          (field.flags & (varnosta::forms::field_flag_read_only | varnosta::forms::field_flag_password)) == 0 &&
          !field.max_len) {
        text_field = field.full_name;
        break;
      }
    }
    if (!text_field) continue;
    auto fill = apply_batch_with_history(s.session, s.id, FillField{*text_field, varnosta::forms::TextValue{"Zoë 中"}});
    if (!fill) {
      got[name] = "fill: " + fill.error().text();
      continue;
    }
    ++filled;
    write_file(dir.file("filled.pdf"), d.committed_bytes);
    const ToolResult filled_check = run_tool("qpdf --check " + dir.file("filled.pdf").string());
    EXPECT_EQ(filled_check.status, qpdf_status(name)) << name << ": " << filled_check.output;
    if (pikepdf_datasets(dir.file("filled.pdf"), dir.file("datasets.xml"))) {
      const ToolResult lint = run_tool("xmllint --noout " + dir.file("datasets.xml").string());
      EXPECT_EQ(lint.status, 0) << name << ": " << lint.output;
      EXPECT_NE(read_file(dir.file("datasets.xml")).find("Zo\xC3\xAB \xE4\xB8\xAD"), std::string::npos) << name;
    } else {
      ADD_FAILURE() << name << ": no datasets packet after the fill";
    }
    auto after = pdf::open_document(d.committed_bytes, pdf::SecurityCredentials::none());
    ASSERT_TRUE(after) << name;
    const std::vector<std::string> warnings = varnosta::engine::undrawable_char_warnings(*after);
    const std::string expected = "form field " + *text_field + " holds \"\xE4\xB8\xAD\" (U+4E2D), which its font can't draw: it shows ? in its place";
    // That form's fields use a CJK font (AdobeSongStd-Light), which draws it.
    const bool font_draws_it = name == "pdfium-standard_symbols.pdf";
    EXPECT_EQ(std::find(warnings.begin(), warnings.end(), expected) != warnings.end(), !font_draws_it)
        << name << ": " << (warnings.empty() ? std::string("no warnings") : warnings.front());
  }
  EXPECT_EQ(got, refused);
  EXPECT_GE(filled, 5u);
}

}  // namespace
