// varnosta-xfa layout on forms made with pikepdf from XDP texts written
// here: the saved file judged by qpdf and poppler, the dump by the boxes
// computed from the template.
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-xfa";
const std::string tests_dir = std::string(TOLVANESK_SOURCE_DIR) + "/tools/varnosta-xfa/tests";
using base_testing::shell_quote;
using json = nlohmann::json;

base_testing::CommandResult run(const std::string& command) {
  return base_testing::run_command(command, 300, base_testing::ErrorOutput::merged);
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rows of 21.6 pt, one text field named item in each, under a header draw.
std::string rows_xdp(int rows) {
  std::string data;
  for (int i = 1; i <= rows; ++i) data += "<row><item>v" + std::to_string(i) + "</item></row>";
  return "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
         "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
         "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
         "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>"
         "<subform name=\"row\" layout=\"tb\" w=\"300pt\" h=\"21.6pt\"><occur min=\"0\" max=\"-1\"/>"
         "<field name=\"item\" x=\"0\" y=\"0\" w=\"200pt\" h=\"21.6pt\"><ui><textEdit/></ui></field></subform>"
         "</subform></template>"
         "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>" +
         data + "</form1></xfa:data></xfa:datasets></xdp:xdp>";
}

struct LaidOut {
  std::filesystem::path out, dump;
  std::string output;
};

LaidOut lay_out(const base_testing::TempDir& dir, const std::string& xdp_text) {
  const auto xdp = dir.path() / "form.xdp";
  const auto raw = dir.path() / "raw.pdf";
  LaidOut r{dir.path() / "out.pdf", dir.path() / "form.json", {}};
  write_file(xdp, xdp_text);
  const auto made = run("/usr/bin/python3 " + shell_quote(tests_dir + "/xfa_pdf.py") + " " + shell_quote(xdp.string()) +
                        " " + shell_quote(raw.string()));
  EXPECT_EQ(made.output, "OK\n");
  const auto laid = run(shell_quote(tool) + " layout " + shell_quote(raw.string()) + " " + shell_quote(r.out.string()) +
                        " --dump " + shell_quote(r.dump.string()));
  EXPECT_EQ(laid.status, 0) << laid.output;
  r.output = laid.output;
  return r;
}

TEST(XfaLayoutFormTool, HundredRowsMakeFourPages) {
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  const base_testing::TempDir dir;
  const LaidOut laid = lay_out(dir, rows_xdp(100));
  EXPECT_EQ(laid.output, "pages\t4\nfields\t100\n");

  const auto check = run("qpdf --check " + shell_quote(laid.out.string()));
  EXPECT_EQ(check.status, 0) << check.output;
  const auto info = run("pdfinfo -f 1 -l 4 -box " + shell_quote(laid.out.string()));
  EXPECT_NE(info.output.find("Pages:           4\n"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Page    4 MediaBox:      0.00     0.00   612.00   792.00"), std::string::npos) << info.output;

  // 720 / 21.6 = 33.3: 33 rows on each of three pages, the last row on the fourth.
  const json form = json::parse(read_file(laid.dump));
  ASSERT_EQ(form.at("pages").size(), 4u);
  std::vector<int> per_page;
  for (const json& page : form.at("pages")) {
    int n = 0;
    for (const json& item : page.at("items")) {
      if (item.at("kind") != "Widget") continue;
      EXPECT_NEAR(item.at("y").get<double>(), 36 + 21.6 * n, 1e-6);
      EXPECT_EQ(item.at("x").get<double>(), 36);
      ++n;
    }
    per_page.push_back(n);
  }
  EXPECT_EQ(per_page, (std::vector<int>{33, 33, 33, 1}));

  // The fields: item, item_2 … item_100 with the data's values.
  const auto fields = run("qpdf --json --json-key=acroform " + shell_quote(laid.out.string()));
  ASSERT_EQ(fields.status, 0) << fields.output;
  std::set<std::string> names, expected_names;
  std::set<std::string> values, expected_values;
  const json acroform = json::parse(fields.output);
  for (const json& f : acroform.at("acroform").at("fields")) {
    names.insert(f.at("fullname").get<std::string>());
    values.insert(f.at("value").get<std::string>());
  }
  for (int i = 1; i <= 100; ++i) {
    expected_names.insert(i == 1 ? std::string("item") : "item_" + std::to_string(i));
    expected_values.insert("u:v" + std::to_string(i));  // qpdf marks text strings "u:"
  }
  EXPECT_EQ(names, expected_names);
  EXPECT_EQ(values, expected_values);
}

TEST(XfaLayoutFormTool, RefusesWhatIsNoForm) {
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  const base_testing::TempDir dir;
  const auto plain = dir.path() / "plain.pdf";
  ASSERT_EQ(run("/usr/bin/python3 -c \"import pikepdf,sys\np=pikepdf.new()\np.add_blank_page()\np.save(sys.argv[1])\" " +
                shell_quote(plain.string()))
                .status,
            0);
  const auto r = run(shell_quote(tool) + " layout " + shell_quote(plain.string()) + " " +
                     shell_quote((dir.path() / "out.pdf").string()));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "the document is not an XFA form\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.pdf"));
}

}  // namespace
