// varnosta-xfa relayout on a form laid out once already: the file it saves
// judged by qpdf and poppler.
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include "xfa_tool_testing.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace {

using namespace varnosta::xfa_tool::tool_testing;
using base_testing::shell_quote;

// Runs the built varnosta-xfa binary through the shell and judges the files it leaves. The first
// test makes a PDF from an XDP text, lays it out and feeds that result to relayout, so each step
// needs the file of the one before. The second gives relayout a PDF that holds no form and expects
// a refusal.
const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-xfa";

// Error output is merged in, so a refusal's message can be compared with output and a failed step
// shows its own reason.
base_testing::CommandResult run(const std::string& command) {
  return base_testing::run_command(command, 300, base_testing::ErrorOutput::merged);
}

// Twelve rows of a multi-line field with their values and a signature.
std::string rows_xdp() {
  // The data alone decides how many rows appear: the one row subform has occur min 0 and max -1,
  // which in XFA sets no upper limit.
  std::string data;
  for (int i = 1; i <= 12; ++i) data += "<row><item>value " + std::to_string(i) + "</item></row>";
  return "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
         "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
         "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
         "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>"
         "<subform name=\"row\" layout=\"tb\" w=\"300pt\"><occur min=\"0\" max=\"-1\"/>"
         "<field name=\"item\" w=\"200pt\" minH=\"20pt\"><ui><textEdit multiLine=\"1\"/></ui></field></subform>"
         "<field name=\"sig\" w=\"200pt\" h=\"40pt\"><ui><signature/></ui></field>"
         "</subform></template>"
         "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>" +
         data + "</form1></xfa:data></xfa:datasets></xdp:xdp>";
}

TEST(XfaRelayoutTool, LaysALaidOutFormOutAgainWithEachFieldOnce) {
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const base_testing::TempDir dir;
  const std::string xdp = rows_xdp();
  const auto raw = fixture_pdf(xdp, dir, "raw");
  const auto once = dir / "once.pdf";
  const auto twice = dir / "twice.pdf";
  const auto laid = run(shell_quote(tool) + " layout " + shell_quote(raw.string()) + " " + shell_quote(once.string()));
  ASSERT_EQ(laid.status, 0) << laid.output;
  const auto again =
      run(shell_quote(tool) + " relayout " + shell_quote(once.string()) + " " + shell_quote(twice.string()));
  ASSERT_EQ(again.status, 0) << again.output;
  // The packets as xfa_pdf.py writes them, each text followed by a line feed.
  const auto length = run("/usr/bin/python3 -c \"import pikepdf,sys; x = pikepdf.open(sys.argv[1]).Root.AcroForm.XFA; "
                          "print(sum(len(x[i].read_bytes()) + 1 for i in range(1, len(x), 2)))\" " +
                          shell_quote(once.string()));
  ASSERT_EQ(length.status, 0) << length.output;
  // Thirteen is the twelve rows and the signature. length.output already ends with the line feed
  // of Python's print, which also closes the expected text.
  EXPECT_EQ(again.output, "pages\t1\nfields\t13\npacket text\t" + length.output);

  const auto check = run("qpdf --check " + shell_quote(twice.string()));
  EXPECT_EQ(check.status, 0) << check.output;
  const std::string text = run("pdftotext " + shell_quote(twice.string()) + " -").output;
  // The line feed in the search keeps "value 1" from being found in "value 10", "value 11" or
  // "value 12".
  for (int i = 1; i <= 12; ++i) EXPECT_NE(text.find("value " + std::to_string(i) + "\n"), std::string::npos) << i;

  const auto fields = run("qpdf --json --json-key=acroform " + shell_quote(twice.string()));
  // qpdf exits with 3 on warnings, whose text would be mixed into the JSON, so status 0 has to
  // hold before parsing.
  ASSERT_EQ(fields.status, 0) << fields.output;
  std::map<std::string, int> names;
  const nlohmann::json acroform = nlohmann::json::parse(fields.output);
  for (const nlohmann::json& f : acroform.at("acroform").at("fields")) {
    ++names[f.at("fullname").get<std::string>()];
  }
  // Thirteen names rule out a lost field, and a count of 1 a doubled one: a field kept from the
  // first layout beside its new twin would count 2.
  EXPECT_EQ(names.size(), 13u);
  for (const auto& [name, count] : names) EXPECT_EQ(count, 1) << name;
}

TEST(XfaRelayoutTool, RefusesWhatIsNoForm) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const base_testing::TempDir dir;
  const auto plain = dir / "plain.pdf";
  ASSERT_EQ(run("qpdf --empty " + shell_quote(plain.string())).status, 0);
  const auto r = run(shell_quote(tool) + " relayout " + shell_quote(plain.string()) + " " +
                     shell_quote((dir / "out.pdf").string()));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "the document is not an XFA form\n");
  // A refusal must leave no output file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

}  // namespace
