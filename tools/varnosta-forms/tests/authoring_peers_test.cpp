// Values set field by field with varnosta-forms set, judged against pdftk
// filling the same values from XFDF: the values pdftk reads back, qpdf's
// check, poppler's drawing of our appearances against its own, and the
// text mutool finds in the drawn widgets.
#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pdftk_values.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

// Each test gets a PDF from the corpus or a Python script, runs the form tool on it as a separate
// process and reads the result back with other programs. The pdftk comparisons go through
// check_against_pdftk, which has fill chain one tool run per value before any result is judged.
// The command tests write their JSON by hand and check exit status, message and the objects in the
// written file. The steps of a test hand work to each other through files in a TempDir, so file
// names in one directory must stay distinct and a file must be complete before the next process
// starts.
const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-forms";
const std::string render_tool = std::string(TOLVANESK_BIN_DIR) + "/tovrin-render";
const fs::path scripts = fs::path(TOLVANESK_SOURCE_DIR) / "tools/varnosta-forms/tests";

// The script name is quoted here but args goes to the shell as it stands, so callers quote each
// path themselves. A failing script is recorded with EXPECT, and its output is still returned, so
// the caller carries on with whatever was printed.
std::string python(const std::string& script, const std::string& args) {
  const auto r = run_command("/usr/bin/python3 " + shell_quote((scripts / script).string()) + " " + args, 120);
  EXPECT_EQ(r.status, 0) << script << ": " << r.output;
  return r.output;
}

using forms_tool_testing::pdftk_values;

// Text extraction may break a value over lines or space it differently, so both sides of a search
// are stripped first. Only these five ASCII characters go; UTF-8 sequences pass byte by byte
// unchanged, since their bytes are all above 0x7F. "Ana B\n" becomes "AnaB".
std::string without_space(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out.push_back(c);
  }
  return out;
}

double psnr(const fs::path& a, const fs::path& b) {
  const auto r = run_command(render_tool + " psnr " + shell_quote(a.string()) + " " + shell_quote(b.string()), 60);
  EXPECT_EQ(r.status, 0) << r.output;
  // Identical pictures have an infinite ratio. This has to be tested before the search for digits,
  // because a bare "inf" holds none and would come out as 0, the worst score. 1000 stands above
  // any threshold used here.
  if (r.output.find("inf") != std::string::npos) return 1000;
  // The number starts at the first digit found, so "psnr 31.5" gives 31.5. Output without a digit
  // gives 0, which fails the caller's limit.
  const std::size_t at = r.output.find_first_of("0123456789");
  return at == std::string::npos ? 0 : std::strtod(r.output.c_str() + at, nullptr);
}

struct Filled {
  // The file after the last successful set, or the input itself when none succeeded.
  fs::path out;
  std::vector<std::pair<std::string, std::string>> values;  // name, JSON
};

// Sets every chosen value, one field per run of the tool.
Filled fill(const fs::path& in, const base_testing::TempDir& dir) {
  // One script run supplies both sides: it is given the path of the XFDF that check_against_pdftk
  // later hands to pdftk, and it prints the same values for the tool as lines of name, tab, JSON.
  // The name v.xfdf must therefore match in both functions.
  Filled filled;
  const fs::path xfdf = dir.path() / "v.xfdf";
  std::istringstream lines(python("fill_values.py", shell_quote(in.string()) + " " + shell_quote(xfdf.string())));
  std::string line;
  while (std::getline(lines, line)) {
    // The first tab ends the name, so later tabs stay in the JSON. A line without a tab is
    // dropped.
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) filled.values.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  // Every run reads the file the previous one wrote: step-0.pdf comes from the input, step-1.pdf
  // from step-0.pdf. The last file thus carries all values, and each set also has to cope with a
  // file the tool wrote before.
  fs::path current = in;
  for (std::size_t i = 0; i < filled.values.size(); ++i) {
    const fs::path value = dir.path() / fmt::format("value-{}.json", i);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool reads the file.
    std::ofstream(value) << filled.values[i].second;
    const fs::path next = dir.path() / fmt::format("step-{}.pdf", i);
    const auto r = run_command(tool + " set " + shell_quote(current.string()) + " " +
                                   shell_quote(filled.values[i].first) + " " + shell_quote(value.string()) + " " +
                                   shell_quote(next.string()),
                               120);
    EXPECT_EQ(r.status, 0) << in << " " << filled.values[i].first << " " << filled.values[i].second << ": " << r.output;
    // After a failed set the chain stays on the last good file. The remaining values are still
    // tried, and one failure doesn't turn into missing input for all the runs after it.
    if (r.status == 0) current = next;
  }
  filled.out = current;
  return filled;
}

// A field whose value may differ from pdftk's, with the reason shown when the entry no longer
// applies. The calls in these tests pass an empty list, so there no difference is tolerated.
struct Known {
  const char* field;
  const char* reason;
};

// The fatal ASSERTs leave only this function, not the test that called it. A test that calls it
// twice therefore still runs the second form after the first one failed.
void check_against_pdftk(const fs::path& in, const std::vector<Known>& known) {
  SCOPED_TRACE(in.string());
  base_testing::TempDir dir("forms-authoring");
  const Filled filled = fill(in, dir);
  // With no values the comparison loops below would pass without having checked anything.
  ASSERT_FALSE(filled.values.empty());
  const fs::path ref = dir.path() / "ref.pdf";
  const auto filled_ref = run_command("pdftk " + shell_quote(in.string()) + " fill_form " +
                                          shell_quote((dir.path() / "v.xfdf").string()) + " output " +
                                          shell_quote(ref.string()),
                                      120);
  ASSERT_EQ(filled_ref.status, 0) << filled_ref.output;
  const auto ours = pdftk_values(filled.out);
  const auto theirs = pdftk_values(ref);
  // Collects the names first and judges them afterwards, so that the listed exceptions can be
  // taken out before the rest is reported.
  std::set<std::string> differing;
  for (const auto& [name, json] : filled.values) {
    const auto a = ours.find(name);
    const auto b = theirs.find(name);
    // Both lookups must succeed before the iterators are dereferenced; a field missing on either
    // side ends the check here.
    ASSERT_NE(a, ours.end()) << name;
    ASSERT_NE(b, theirs.end()) << name;
    if (a->second != b->second) differing.insert(name);
  }
  for (const Known& k : known) {
    // erase returns 1 when the name was in the set and 0 otherwise. It removes an expected
    // difference and, in the same step, fails for an entry whose field now agrees, so the list
    // can't go stale.
    EXPECT_TRUE(differing.erase(k.field)) << k.field << " is listed (" << k.reason << ") but agrees with pdftk";
  }
  // What is left differs without being listed, and both values are printed for each name.
  for (const std::string& name : differing) {
    ADD_FAILURE() << name << ": ours " << ours.at(name) << ", pdftk " << theirs.at(name);
  }
  const auto check = run_command("qpdf --check " + shell_quote(filled.out.string()), 120);
  EXPECT_EQ(check.status, 0) << check.output;

  // poppler's drawing of a NeedAppearances copy against its drawing of ours.
  const fs::path asks = dir.path() / "asks.pdf";
  python("need_appearances_copy.py", shell_quote(filled.out.string()) + " " + shell_quote(asks.string()));
  // pdftoppm adds a page number and .ppm to the given prefix, as in ours-1.ppm. The exit statuses
  // aren't looked at here: a drawing that failed shows up below as a missing counterpart or as a
  // page count of zero.
  run_command("pdftoppm -r 72 " + shell_quote(filled.out.string()) + " " + shell_quote((dir.path() / "ours").string()), 300);
  run_command("pdftoppm -r 72 " + shell_quote(asks.string()) + " " + shell_quote((dir.path() / "poppler").string()), 300);
  std::size_t pages = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string file = entry.path().filename().string();
    // The directory also holds the value, step and poppler files, so only names that start with
    // "ours-" and end in .ppm count as pages.
    if (file.rfind("ours-", 0) != 0 || entry.path().extension() != ".ppm") continue;
    ++pages;
    // Cutting the five characters of "ours-" leaves the page part: ours-1.ppm is compared with
    // poppler-1.ppm.
    const fs::path other = dir.path() / ("poppler-" + file.substr(5));
    ASSERT_TRUE(fs::exists(other)) << other;
    // A higher ratio means closer pictures, and identical pages score 1000. The limit of 25 leaves
    // room for small differences between the two drawings of the same value.
    EXPECT_GE(psnr(entry.path(), other), 25.0) << file;
  }
  // Without this a failed drawing would leave the loop nothing to compare and pass.
  EXPECT_GT(pages, 0u);
  // The drawn text holds every text set.
  const std::string text =
      without_space(run_command("mutool draw -q -F txt -o - " + shell_quote(filled.out.string()), 120).output);
  for (const auto& [name, json] : filled.values) {
    // Only text values are searched for; values of other shapes are covered by the pdftk
    // comparison alone.
    if (json.rfind("{\"Text\"", 0) != 0) continue;
    // Cuts the string out by position: {"Text": " is 10 characters and "} is 2. For {"Text":
    // "abc"}, 15 characters long, this takes 3 characters from offset 10, "abc". It relies on the
    // script printing one space after the colon, and JSON escapes are not undone.
    const std::string typed = json.substr(10, json.size() - 12);
    // A value that reads back empty leaves no text to look for in the drawing.
    if (ours.at(name).empty()) continue;
    // This value has ten characters, counting the space, and ten asterisks in a row are accepted
    // in its place, as a password field draws them. The exception is tied to this one value; any
    // other must appear as typed.
    const bool password = typed == "Marcação É" && text.find("**********") != std::string::npos;
    EXPECT_TRUE(text.find(without_space(typed)) != std::string::npos || password) << name << " " << typed;
  }
}

void require_peers() {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  // Imports the modules with the same interpreter that python() runs, so another Python on the
  // PATH can't answer for it.
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf, reportlab'", 30).status == 0,
                    "Debian's python3-pikepdf and python3-reportlab");
}

TEST(SetValuesBesidePdftk, FieldTypes) {
  TOLVANESK_REQUIRE_CORPUS();
  require_peers();
  check_against_pdftk(base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/field-types.pdf", {});
}

TEST(SetValuesBesidePdftk, SampleForm) {
  TOLVANESK_REQUIRE_CORPUS();
  require_peers();
  check_against_pdftk(base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/sample-form.pdf", {});
}

TEST(SetValuesBesidePdftk, NeedAppearances) {
  TOLVANESK_REQUIRE_CORPUS();
  require_peers();
  check_against_pdftk(base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/need-appearances.pdf", {});
}

TEST(SetValuesBesidePdftk, LibreofficeForm) {
  TOLVANESK_REQUIRE_CORPUS();
  require_peers();
  check_against_pdftk(base_testing::corpus_dir() / "pypdf/012-libreoffice-form/libreoffice-form.pdf", {});
}

// These forms are made on the spot, so no corpus is required. The directory must outlive both
// checks because the inputs lie in it; each check opens its own TempDir, so their XFDF and step
// files don't collide.
TEST(SetValuesBesidePdftk, Fixtures) {
  require_peers();
  base_testing::TempDir dir("forms-authoring-fixtures");
  const fs::path reportlab = dir.path() / "reportlab.pdf";
  const fs::path pikepdf = dir.path() / "pikepdf.pdf";
  python("reportlab_form.py", shell_quote(reportlab.string()));
  python("authoring_form.py", shell_quote(pikepdf.string()));
  check_against_pdftk(reportlab, {});
  check_against_pdftk(pikepdf, {});
}

// Refusals write no OUT and leave the input as it was; a change list with
// one bad colour changes nothing.
TEST(AuthoringCommands, RefusalsWriteNothing) {
  require_peers();
  base_testing::TempDir dir("forms-authoring-refusals");
  const fs::path in = dir.path() / "in.pdf";
  python("authoring_form.py", shell_quote(in.string()));
  // Taken before the first run, as the reference for the byte comparison after each case.
  const fs::path copy = dir.path() / "copy.pdf";
  fs::copy_file(in, copy);
  const fs::path out = dir.path() / "out.pdf";
  // Writes the file and returns its quoted path, so a case can create its input while its command
  // line is being put together.
  auto write = [&](const char* file, const std::string& text) {
    std::ofstream(dir.path() / file) << text;
    return shell_quote((dir.path() / file).string());
  };
  struct Case {
    // Subcommand and arguments without the tool's name or the output path; the loop adds both.
    std::string command;
    const char* message;
  };
  // "seven77" has seven characters against a limit of six. In the change list the first entry is
  // acceptable and the second has a colour component of 2, above 1, so the refusal has to stop the
  // good entry too. Event names are case-sensitive: Format is refused although format is in the
  // list.
  const Case cases[] = {
      {"set " + shell_quote(in.string()) + " short " + write("long.json", "{\"Text\":\"seven77\"}"),
       "short takes at most 6 characters"},
      {"set " + shell_quote(in.string()) + " money " + write("abc.json", "{\"Text\":\"abc\"}"),
       "The value entered does not match the format of the field [ money ]"},
      {"set " + shell_quote(in.string()) + " nobody " + write("x.json", "{\"Text\":\"x\"}"), "there is no field named nobody"},
      {"changes " + shell_quote(in.string()) + " " +
           write("bad.json", "[{\"name\":\"short\",\"value\":[\"ok\"]},{\"name\":\"checked\",\"fill_color\":[\"RGB\",\"1\",\"2\",\"0\"]}]"),
       "JavaScript field colours must be T, G, RGB or CMYK arrays with finite components between 0 and 1"},
      {"event " + shell_quote(in.string()) + " short Format x", "unknown field event Format (keystroke, format, validate, calculate, mouse_up)"},
  };
  for (const Case& c : cases) {
    const auto r = run_command(tool + " " + c.command + " " + shell_quote(out.string()), 60);
    // A refusal has its own exit status, 2, which tells it from success and from a crash.
    EXPECT_EQ(r.status, 2) << c.command;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // All cases name the same output, so a file left by one would also fail the cases after it.
    EXPECT_FALSE(fs::exists(out)) << c.command;
    EXPECT_EQ(run_command("cmp " + shell_quote(in.string()) + " " + shell_quote(copy.string()), 30).status, 0);
  }
}

// Script changes and event scripts read back with pikepdf and the script
// recogniser.
TEST(AuthoringCommands, ChangesAndEventsReadBack) {
  require_peers();
  base_testing::TempDir dir("forms-authoring-changes");
  const fs::path in = dir.path() / "in.pdf";
  python("authoring_form.py", shell_quote(in.string()));
  const fs::path changes = dir.path() / "changes.json";
  // The J delimiter is needed because the JSON contains )" after app.alert(1, which would end a
  // plain raw string. The pair "fr","fr" has equal halves on purpose; the check on Opt below shows
  // what becomes of it.
  std::ofstream(changes) << R"J([{"name":"short","display":1,"read_only":1,"rect":[60,700,200,722]},
    {"name":"pairs","items":[["es","Espanha"],["fr","fr"]]},
    {"name":"checked","actions":[["OnFocus","app.alert(1)"],["OnBlur","app.alert(2)"]]}])J";
  const fs::path out = dir.path() / "out.pdf";
  const auto applied = run_command(tool + " changes " + shell_quote(in.string()) + " " + shell_quote(changes.string()) +
                                       " " + shell_quote(out.string()),
                                   60);
  ASSERT_EQ(applied.status, 0) << applied.output;
  const fs::path event = dir.path() / "event.pdf";
  // Works on the file the change list produced, so both edits are read back from one document. The
  // single quotes keep the double quotes and parentheses of the script from the shell.
  const auto scripted = run_command(tool + " event " + shell_quote(out.string()) +
                                        " money calculate 'AFSimple_Calculate(\"SUM\", new Array(\"short\"));' " +
                                        shell_quote(event.string()),
                                    60);
  ASSERT_EQ(scripted.status, 0) << scripted.output;
  // Prints one labelled line per subject, so that each check below can look for its own piece of
  // text. The CO line is True only when the array holds the money field and nothing else.
  const std::string read = R"P(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
f = {str(x.T): x for x in pdf.Root.AcroForm.Fields}
print('F', int(f['short'].F), 'Ff', int(f['short'].get('/Ff', 0)))
print('Rect', [float(v) for v in f['short'].Rect])
print('Opt', [[str(a) for a in o] if isinstance(o, pikepdf.Array) else str(o) for o in f['pairs'].Opt], '/I' in f['pairs'])
aa = f['checked'].AA
print('Shared', aa.Fo.objgen == pdf.get_object(aa.Fo.objgen).objgen, str(aa.Bl.JS))
print('CO', [c.objgen for c in pdf.Root.AcroForm.CO] == [f['money'].objgen])
print('C', str(f['money'].AA.C.JS))
)P";
  std::ofstream(dir.path() / "read.py") << read;
  const auto back = run_command("/usr/bin/python3 " + shell_quote((dir.path() / "read.py").string()) + " " +
                                    shell_quote(event.string()),
                                60);
  ASSERT_EQ(back.status, 0) << back.output;
  // F 6 is Hidden (2) plus Print (4) in the PDF annotation flags, the result of display 1. Ff 1 is
  // the ReadOnly bit.
  EXPECT_NE(back.output.find("F 6 Ff 1"), std::string::npos) << back.output;
  EXPECT_NE(back.output.find("Rect [60.0, 700.0, 200.0, 722.0]"), std::string::npos) << back.output;
  // A pair with equal halves comes back as the single string 'fr', while the other stays an array.
  // The closing False says the field has no /I entry.
  EXPECT_NE(back.output.find("Opt [['es', 'Espanha'], 'fr'] False"), std::string::npos) << back.output;
  EXPECT_NE(back.output.find("Shared True app.alert(2)"), std::string::npos) << back.output;
  EXPECT_NE(back.output.find("CO True"), std::string::npos) << back.output;
  // The recogniser reads the calculate script back.
  const std::size_t at = back.output.find("C ");
  ASSERT_NE(at, std::string::npos);
  // Takes the rest of the line after the label: at + 2 skips "C ", and the length is the distance
  // to the newline less those two characters. The search for "C " can't stop at "CO True", where
  // an O follows the C. The script must be on one line for this.
  const std::string script = back.output.substr(at + 2, back.output.find('\n', at) - at - 2);
  const auto recognised = run_command(tool + " script " + shell_quote(script), 60);
  EXPECT_NE(recognised.output.find("calculation SUM [\"short\"]"), std::string::npos) << recognised.output;
  const auto qpdf = run_command("qpdf --check " + shell_quote(event.string()), 60);
  EXPECT_EQ(qpdf.status, 0) << qpdf.output;
  // Removing the calculate script takes the field out of CO.
  const fs::path removed = dir.path() / "removed.pdf";
  // Without a script argument the event command removes the script; the output path then follows
  // the event name directly.
  ASSERT_EQ(run_command(tool + " event " + shell_quote(event.string()) + " money calculate " + shell_quote(removed.string()), 60).status, 0);
  const auto co = run_command("/usr/bin/python3 -c " +
                                  shell_quote("import pikepdf,sys; p=pikepdf.open(sys.argv[1]); print('/CO' in p.Root.AcroForm)") +
                                  " " + shell_quote(removed.string()),
                              60);
  // money was the only entry, so the whole /CO key is expected to go, not to stay as an empty
  // array.
  EXPECT_NE(co.output.find("False"), std::string::npos) << co.output;
}

// Icons reach the push button's own MK; a button sharing that MK object
// keeps its colours and gets no icon. Colour, border and caption changes go
// through the property patch; a refusal refuses the run as a whole.
TEST(AuthoringCommands, IconsAndSharedLooks) {
  require_peers();
  base_testing::TempDir dir("forms-authoring-looks");
  const fs::path in = dir.path() / "in.pdf";
  // The script prints two object numbers, first that of the form used as an icon, then that of an
  // image used for a refusal below.
  std::istringstream numbers(python("shared_look_form.py", shell_quote(in.string())));
  std::uint64_t form = 0;
  std::uint64_t image = 0;
  numbers >> form >> image;
  ASSERT_GT(form, 0u);
  const fs::path copy = dir.path() / "copy.pdf";
  fs::copy_file(in, copy);
  // Always starts from the untouched input, so no list builds on the result of an earlier one.
  auto changes = [&](const std::string& name, const std::string& list, const fs::path& out) {
    std::ofstream(dir.path() / name) << list;
    return run_command(tool + " changes " + shell_quote(in.string()) + " " + shell_quote((dir.path() / name).string()) +
                           " " + shell_quote(out.string()),
                       60);
  };
  const fs::path out = dir.path() / "out.pdf";
  // An icon handle holds the object number above 16 low bits: object 12 becomes 12 * 65536 =
  // 786432. The doubled braces are fmt's escape for single ones.
  const auto set = changes("icon.json", fmt::format(R"([{{"name":"go","button_icon":{}}}])", form << 16), out);
  ASSERT_EQ(set.status, 0) << set.output;
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string()), 60).status, 0);
  const auto back = run_command(
      "/usr/bin/python3 -c " +
          shell_quote("import pikepdf,sys; p=pikepdf.open(sys.argv[1]); f={str(x.T): x for x in p.Root.AcroForm.Fields}\n"
                      "for n in ('go','stop','note'):\n"
                      " mk=f[n].MK; i=mk.get('/I')\n"
                      " print(n, mk.is_indirect, [float(v) for v in mk.BG], [float(v) for v in mk.BC], "
                      "i.objgen[0] if i is not None else None, str(i.Subtype) if i is not None else None)\n"
                      "print('shared', f['stop'].MK.objgen == f['note'].MK.objgen)") +
          " " + shell_quote(out.string()),
      60);
  ASSERT_EQ(back.status, 0) << back.output;
  // False means go now has a direct MK of its own, with the background and border colours carried
  // over. The object number of the icon isn't fixed, so the text stops before it and /Form is
  // looked for separately.
  EXPECT_NE(back.output.find("go False [0.9] [0.0, 0.0, 1.0] "), std::string::npos) << back.output;
  EXPECT_NE(back.output.find(" /Form"), std::string::npos) << back.output;
  // stop and note must still point to the one indirect MK, with its colours and no icon. Writing
  // the icon into the shared object would have given it to them as well.
  EXPECT_NE(back.output.find("stop True [0.9] [0.0, 0.0, 1.0] None None"), std::string::npos) << back.output;
  EXPECT_NE(back.output.find("note True [0.9] [0.0, 0.0, 1.0] None None"), std::string::npos) << back.output;
  EXPECT_NE(back.output.find("shared True"), std::string::npos) << back.output;
  // Removing the icon takes I away again.
  const fs::path removed = dir.path() / "removed.pdf";
  // Needs the file that already has the icon, so it runs the tool directly instead of through
  // changes, which is bound to the input.
  std::ofstream(dir.path() / "remove.json") << R"([{"name":"go","button_icon":null}])";
  ASSERT_EQ(run_command(tool + " changes " + shell_quote(out.string()) + " " +
                            shell_quote((dir.path() / "remove.json").string()) + " " + shell_quote(removed.string()),
                        60)
                .status,
            0);
  const auto gone = run_command("/usr/bin/python3 -c " +
                                    shell_quote("import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
                                                "g=[x for x in p.Root.AcroForm.Fields if str(x.T)=='go'][0]; "
                                                "print('/I' in g.MK)") +
                                    " " + shell_quote(removed.string()),
                                60);
  EXPECT_NE(gone.output.find("False"), std::string::npos) << gone.output;

  struct Refusal {
    std::string list;
    std::string message;
  };
  // The image exists but isn't a form. 1 << 48 stands for object number 2^32, one more than 32
  // bits can hold, and is refused as a handle before any object matters. The last three name a
  // field that isn't a push button or a style that isn't known; even a null icon is refused on
  // such a field.
  const Refusal refusals[] = {
      {fmt::format(R"([{{"name":"go","button_icon":{}}}])", image << 16), "button icon is not a form in this document"},
      {fmt::format(R"([{{"name":"go","button_icon":{}}}])", std::uint64_t{1} << 48), "invalid button icon handle"},
      {R"([{"name":"note","button_icon":null}])", "icons require a push button"},
      {R"([{"name":"note","button_caption":"Stop"}])", "note is not a push button"},
      {R"([{"name":"note","border_style":"wavy"}])", "unsupported borderStyle"},
  };
  const fs::path refused = dir.path() / "refused.pdf";
  for (const Refusal& r : refusals) {
    const auto ran = changes("refused.json", r.list, refused);
    EXPECT_EQ(ran.status, 2) << r.list << ": " << ran.output;
    EXPECT_NE(ran.output.find(r.message), std::string::npos) << r.list << ": " << ran.output;
    EXPECT_FALSE(fs::exists(refused)) << r.list;
    EXPECT_EQ(run_command("cmp " + shell_quote(in.string()) + " " + shell_quote(copy.string()), 30).status, 0);
  }

  // A value, colours and a caption in one list: each is written, and the
  // buttons that share an MK object keep their own colours.
  const fs::path looked = dir.path() / "looked.pdf";
  const auto applied = changes("look.json",
                               R"([{"name":"note","value":["kept?"]},{"name":"go","fill_color":["G","0.5"]},)"
                               R"({"name":"go","border_color":["CMYK","0","0","0","1"]},)"
                               R"({"name":"go","button_caption":"Stop"}])",
                               looked);
  ASSERT_EQ(applied.status, 0) << applied.output;
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(looked.string()), 60).status, 0);
  const auto look = run_command(
      "/usr/bin/python3 -c " +
          shell_quote("import pikepdf,sys; p=pikepdf.open(sys.argv[1]); f={str(x.T): x for x in p.Root.AcroForm.Fields}\n"
                      "print('go', [round(float(v), 2) for v in f['go'].MK.BG], [float(v) for v in f['go'].MK.BC], "
                      "str(f['go'].MK.CA))\n"
                      "print('stop', [float(v) for v in f['stop'].MK.BG])\n"
                      "print('note', str(f['note'].V))") +
          " " + shell_quote(looked.string()),
      60);
  ASSERT_EQ(look.status, 0) << look.output;
  // The gray 0.5 is written as three equal RGB components, and CMYK with full black as RGB 0, 0,
  // 0.
  EXPECT_NE(look.output.find("go [0.5, 0.5, 0.5] [0.0, 0.0, 0.0] Stop"), std::string::npos) << look.output;
  // Still one gray component, so the new fill of go didn't reach the shared object.
  EXPECT_NE(look.output.find("stop [0.9]"), std::string::npos) << look.output;
  EXPECT_NE(look.output.find("note kept?"), std::string::npos) << look.output;
}

// A value holding 中 in a Helv field: VNUndrawn and NeedAppearances, but
// not NeedAppearances in a copy that declares PDF/A.
TEST(AuthoringCommands, UndrawnCharacters) {
  require_peers();
  base_testing::TempDir dir("forms-authoring-undrawn");
  const fs::path in = dir.path() / "in.pdf";
  python("authoring_form.py", shell_quote(in.string()));
  const fs::path pdfa = dir.path() / "pdfa.pdf";
  // The metadata context is entered and left by hand because a with statement can't follow a
  // semicolon in a one-line script. Leaving it is what puts the change into the document, so it
  // must come before save.
  ASSERT_EQ(run_command("/usr/bin/python3 -c " +
                            shell_quote("import pikepdf,sys; p=pikepdf.open(sys.argv[1]); m=p.open_metadata(set_pikepdf_as_editor=False); "
                                        "m.__enter__(); m['pdfaid:part']='2'; m.__exit__(None, None, None); "
                                        "p.save(sys.argv[2])") +
                            " " + shell_quote(in.string()) + " " + shell_quote(pdfa.string()),
                        60)
                .status,
            0);
  // A character no bundled face holds (the CJK one is drawn from a
  // fallback face).
  std::ofstream(dir.path() / "zh.json") << "{\"Text\":\"\xF4\x8F\xBF\xBD\"}";
  // The flag is the expected NeedAppearances: True for the plain form, False for the copy with the
  // PDF/A part number. Everything else is the same in both rounds.
  for (const auto& [file, expected] : {std::pair{in, true}, std::pair{pdfa, false}}) {
    const fs::path out = dir.path() / ("out-" + file.filename().string());
    ASSERT_EQ(run_command(tool + " set " + shell_quote(file.string()) + " checked " +
                              shell_quote((dir.path() / "zh.json").string()) + " " + shell_quote(out.string()),
                          60)
                  .status,
              0);
    const auto r = run_command(
        "/usr/bin/python3 -c " +
            shell_quote("import pikepdf,sys; p=pikepdf.open(sys.argv[1]); f=p.Root.AcroForm; "
                        "w=[x for x in f.Fields if str(x.T)=='checked'][0]; "
                        "print(str(w.VNUndrawn), bool(f.get('/NeedAppearances', False)))") +
            " " + shell_quote(out.string()),
        60);
    // Looks for the character, a space and the flag as one text, so VNUndrawn must hold the
    // character in both files. A missing NeedAppearances is printed as False and counts as not
    // set.
    EXPECT_NE(r.output.find(std::string("\xF4\x8F\xBF\xBD ") + (expected ? "True" : "False")), std::string::npos)
        << file << ": " << r.output;
  }
}

}  // namespace
