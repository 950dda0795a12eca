// The layout commands of varnosta-xfa run as a user runs them: dates against
// GNU date, measuring of hand-computed templates and of the corpus forms,
// and data lookups.
#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts the built varnosta-xfa binary as a separate process and judges it by its exit status and
// printed text. Inputs go into a temporary directory through write_file; the expected values come
// from GNU date, from ImageMagick's identify or from arithmetic on small templates. Output of the
// measure command is checked in two ways: measured() turns it into a map for exact sizes, while
// measure_corpus_form only asks for finite numbers and a bounded time on real files. The tests
// share nothing but the tool's path, so their order does not matter.
const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-xfa";

// Binary mode and the explicit length write the bytes exactly as given, zero bytes included, which
// the BMP built in ProbeAgreesWithIdentify needs.
void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The arguments go to the shell as they stand, so a caller can add a redirection but must quote
// paths and patterns itself. Error output is dropped, so a comparison sees standard output only.
base_testing::CommandResult run(const std::string& args, int seconds = 60) {
  return base_testing::run_command(base_testing::shell_quote(tool) + " " + args, seconds,
                                   base_testing::ErrorOutput::discarded);
}

TEST(XfaLayoutTool, DatesFromStdinAgreeWithGnuDate) {
  TOLVANESK_REQUIRE_PROGRAM("date");
  base_testing::TempDir dir;
  const auto days = dir.path() / "days";
  write_file(days, "1900-03-01\n1999-12-31\n2000-02-29\n2024-03-05\n2100-12-31\n");
  // Passing the days through date itself gives the ISO text in the same line format that the
  // tool's output is compared with below. The C locale fixes English names, and -u keeps the local
  // time zone from shifting a day.
  const auto stored = base_testing::run_command("LC_ALL=C date -u -f " + base_testing::shell_quote(days.string()) +
                                                " +%Y-%m-%d", 30).output;
  // %-d prints the day without padding, to match the single d of the tool's pattern: 1 March, not
  // 01 March.
  const auto gnu = base_testing::run_command("LC_ALL=C date -u -f " + base_testing::shell_quote(days.string()) +
                                             " '+%A %-d %B %Y'", 30).output;
  const auto stored_file = dir.path() / "stored";
  write_file(stored_file, stored);
  const auto written = run("af-date format - 'dddd d mmmm yyyy' < " + base_testing::shell_quote(stored_file.string()));
  ASSERT_EQ(written.status, 0);
  EXPECT_EQ(written.output, gnu);
  const auto gnu_file = dir.path() / "gnu";
  write_file(gnu_file, gnu + "Mon 5 March 2024\n");
  const auto read = run("af-date parse - 'dddd d mmmm yyyy' < " + base_testing::shell_quote(gnu_file.string()));
  ASSERT_EQ(read.status, 0);
  // The sixth input line still yields an output line, an empty one, so results stay aligned with
  // their inputs and the status stays 0.
  EXPECT_EQ(read.output, stored + "\n");  // the weekday that disagrees reads as nothing
  EXPECT_EQ(run("af-date format 2024-03-05 'ddd, mmm d, yy'").output, "Tue, Mar 5, 24\n");
  // The day is not checked against the length of its month: 31 February comes back as 2024-02-31.
  EXPECT_EQ(run("af-date parse '31 February 2024' 'd mmmm yyyy'").output, "2024-02-31\n");
  // 5 March 2024 is a Tuesday. Given as an argument, the contradicting weekday ends the command
  // with status 2, unlike the same mismatch on standard input.
  EXPECT_EQ(run("af-date parse 'Mon 5 Mar 2024' 'ddd d mmm yyyy'").status, 2);
}

// Reads lines of path, kind, width and height separated by tabs, and drops the kind. If a path
// occurs twice the last line wins; a number that cannot be read becomes 0.
std::map<std::string, std::pair<double, double>> measured(const std::string& output) {
  std::map<std::string, std::pair<double, double>> out;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string path, kind;
    double w = 0, h = 0;
    std::getline(fields, path, '\t');
    std::getline(fields, kind, '\t');
    fields >> w >> h;
    out[path] = {w, h};
  }
  return out;
}

TEST(XfaLayoutTool, MeasureGivesHandComputedSizes) {
  // Courier 10 throughout (the root style): 6 pt a character, 11.5 a line.
  base_testing::TempDir dir;
  const auto xdp = dir.path() / "form.xdp";
  write_file(xdp,
             "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>"
             "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'>"
             "<subform name='form1' layout='tb'>"
             "<pageSet><pageArea name='Page1'><contentArea x='36' y='36' w='540' h='720'/>"
             "<medium stock='letter' short='612' long='792'/></pageArea></pageSet>"
             "<field name='name' w='300'><caption reserve='60'><value><text>Name</text></value></caption></field>"
             "<field name='notes'><caption placement='top'><value><text>Notes</text></value></caption>"
             "<ui><textEdit multiLine='1'/></ui></field>"
             "<field name='agree'><ui><checkButton size='12'/></ui><caption placement='right'>"
             "<value><text>I agree</text></value></caption></field>"
             "<subform name='row' layout='lr-tb' w='200'><field name='a' w='120' h='20'/>"
             "<field name='b' w='120' h='25'/></subform>"
             "<draw name='title'><value><text>Hello world</text></value></draw>"
             "</subform></template></xdp:xdp>");
  const auto result = run("measure " + base_testing::shell_quote(xdp.string()));
  ASSERT_EQ(result.status, 0);
  const auto sizes = measured(result.output);
  const std::map<std::string, std::pair<double, double>> expected = {
      {"form1[0].name[0]", {300, 15.5}},
      {"form1[0].notes[0]", {540, 38.5 + 11.5}},
      {"form1[0].agree[0]", {12 + 42.01 + 2, 12}},
      {"form1[0].row[0]", {200, 45}},
      {"form1[0].row[0].a[0]", {120, 20}},
      {"form1[0].title[0]", {66.01, 11.5}},
      {"form1[0]", {540, 15.5 + 50 + 12 + 45 + 11.5}},
  };
  for (const auto& [path, size] : expected) {
    // Stops before at() could throw on a missing path, and shows the whole output.
    ASSERT_TRUE(sizes.contains(path)) << path << "\n" << result.output;
    EXPECT_NEAR(sizes.at(path).first, size.first, 0.001) << path;
    EXPECT_NEAR(sizes.at(path).second, size.second, 0.001) << path;
  }
}

TEST(XfaLayoutTool, DataLookups) {
  base_testing::TempDir dir;
  const auto xdp = dir.path() / "form.xdp";
  std::string rows;
  for (int i = 0; i < 5; ++i) rows += "<Row><Name> r" + std::to_string(i) + " </Name></Row>";
  write_file(xdp,
             "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>"
             "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'>"
             "<subform name='Row'><occur max='3'/><field name='Name'/></subform></subform></template>"
             "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1>" + rows +
                 "</form1></xfa:data></xfa:datasets></xdp:xdp>");
  const auto row = run("data " + base_testing::shell_quote(xdp.string()) + " 'form1[0].Row[0]'");
  ASSERT_EQ(row.status, 0);
  const auto j = nlohmann::json::parse(row.output);
  // The data holds five rows, but the template's occur max of 3 caps the instances.
  EXPECT_EQ(j["instances"], 3);
  // Row[4] lies beyond the three instances, yet the lookup still finds the fifth data row. The
  // value keeps its surrounding spaces, while the bound text is trimmed.
  const auto name = nlohmann::json::parse(run("data " + base_testing::shell_quote(xdp.string()) +
                                              " 'form1[0].Row[4].Name[0]'").output);
  EXPECT_EQ(name["value"], " r4 ");
  EXPECT_EQ(name["bound"], "r4");
  EXPECT_TRUE(name["instances"].is_null());
}

TEST(XfaLayoutTool, ProbeAgreesWithIdentify) {
  TOLVANESK_REQUIRE_PROGRAM("convert");
  TOLVANESK_REQUIRE_PROGRAM("identify");
  base_testing::TempDir dir;
  const auto cmyk = (dir.path() / "cmyk.jpg").string();
  ASSERT_EQ(base_testing::run_command("convert -size 33x17 plasma: -seed 1 -colorspace CMYK " +
                                      base_testing::shell_quote(cmyk)).status, 0);
  const auto identified = base_testing::run_command("identify -format '%w %h' " + base_testing::shell_quote(cmyk), 30);
  const auto j = nlohmann::json::parse(run("probe " + base_testing::shell_quote(cmyk)).output);
  EXPECT_EQ(j["kind"], "jpeg");
  EXPECT_EQ(identified.output, std::to_string(j["size"][0].get<int>()) + " " + std::to_string(j["size"][1].get<int>()));
  EXPECT_EQ(j["jpeg"]["components"], 4);
  EXPECT_EQ(j["jpeg"]["adobe"], true);
  EXPECT_TRUE(j["bmp_offset"].is_null());
  // An 8-bit BMP whose stored offset points at its palette.
  std::string bmp(1100, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  // The stored offset is 54, the end of the 14-byte file header and the 40-byte info header. At 8
  // bits with a zero colour count the palette has 256 entries of 4 bytes, so the pixels start at
  // 54 + 1024 = 1078, the offset expected below.
  bmp[10] = 54;
  bmp[14] = 40;
  bmp[18] = 4;
  bmp[22] = 4;
  bmp[26] = 1;
  bmp[28] = 8;
  write_file(dir.path() / "pal.bmp", bmp);
  const auto b = nlohmann::json::parse(run("probe " + base_testing::shell_quote((dir.path() / "pal.bmp").string())).output);
  EXPECT_EQ(b["kind"], "bmp");
  EXPECT_EQ(b["bmp_offset"], 1078);
}

// Every corpus form whose template loads measures to finite sizes (or ends
// with a budget text) within 10 s.
void measure_corpus_form(const std::filesystem::path& file) {
  const auto start = std::chrono::steady_clock::now();
  // Error output is merged in because the refusal texts looked for below must be found in the
  // output. The limit of 60 is well above the 10 s checked next, so a form that takes 20 s is
  // reported with its file name and its output is still examined.
  const auto result = base_testing::run_command(base_testing::shell_quote(tool) + " measure " +
                                                    base_testing::shell_quote(file.string()),
                                                60, base_testing::ErrorOutput::merged);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10) << file;
  if (result.status != 0) {
    const bool budget = result.output.find("to lay out") != std::string::npos;
    const bool no_template = result.output.find("not an XFA form") != std::string::npos ||
                             result.output.find("could not be read") != std::string::npos;
    EXPECT_TRUE(budget || no_template) << file << ": " << result.output.substr(0, 400);
    return;
  }
  std::istringstream in(result.output);
  std::string line;
  std::size_t items = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    // Width and height are read as text and converted with stod, which accepts "nan" and "inf";
    // the isfinite check can then reject them. Stream extraction into a double, as in measured(),
    // would not deliver such values.
    std::string path, kind, w, h;
    std::getline(fields, path, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, w, '\t');
    std::getline(fields, h, '\t');
    EXPECT_TRUE(std::isfinite(std::stod(w)) && std::isfinite(std::stod(h))) << file << ": " << line;
    ++items;
  }
  // Without this, a successful run that printed nothing would pass, as the loop would have checked
  // no line.
  EXPECT_GT(items, 0u) << file;
}

std::vector<std::filesystem::path> corpus_forms() {
  std::vector<std::filesystem::path> out;
  const auto dir = base_testing::corpus_dir() / "xfa";
  // A missing folder gives an empty list instead of an exception from directory_iterator; the
  // caller decides what that means.
  if (!std::filesystem::is_directory(dir)) return out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".pdf") out.push_back(entry.path());
  }
  // Directory order is unspecified, so sorting makes the forms run in the same order each time.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(XfaLayoutTool, MeasuresACorpusForm) {
  TOLVANESK_REQUIRE_CORPUS();
  const auto file = base_testing::corpus_dir() / "xfa" / "pdfium-dynamic_list_box_allow_multiple_selection.pdf";
  TOLVANESK_REQUIRE(std::filesystem::exists(file), file.string());
  measure_corpus_form(file);
}

TEST(HeavyXfaLayoutTool, MeasuresEveryCorpusForm) {
  TOLVANESK_REQUIRE_CORPUS();
  const auto forms = corpus_forms();
  // An empty list would let the loop below pass without measuring anything.
  ASSERT_FALSE(forms.empty());
  for (const auto& file : forms) measure_corpus_form(file);
}

}  // namespace
