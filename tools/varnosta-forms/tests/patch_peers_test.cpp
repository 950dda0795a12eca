// varnosta-forms patch and recalc judged by outside tools: pdftk's field
// records, qpdf's form listing and check, mutool's objects, poppler's own
// drawing of the patched fields, and a recalculation in CO order.
#include "pdftk_values.hpp"

#include "forms/read_form_fields.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

// Both paths are built from directories fixed at compile time, so the tests find the tool and the
// form generators from whatever working directory they are started in.
const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-forms";
const fs::path scripts = fs::path(TOLVANESK_SOURCE_DIR) / "tools/varnosta-forms/tests";

// Commands are handed over as one shell string, so every path has to pass through here: a space or
// quote in a temporary directory would otherwise split the argument.
std::string q(const fs::path& path) { return shell_quote(path.string()); }

void require_peers() {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  // The interpreter is named by its full path, here and in the calls below, so that another
  // python3 earlier in PATH, without the two modules, is not picked up.
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf, reportlab'", 30).status == 0,
                    "Debian's python3-pikepdf and python3-reportlab");
}

using Record = std::map<std::string, std::string>;

// pdftk dump_data_fields_utf8 as records by FieldName; repeated keys joined
// with "|".
std::map<std::string, Record> pdftk_records(const fs::path& file) {
  const auto r = run_command("pdftk " + q(file) + " dump_data_fields_utf8", 120);
  EXPECT_EQ(r.status, 0) << r.output;
  std::map<std::string, Record> out;
  std::istringstream lines(r.output);
  std::string line;
  Record record;
  // Closes the block read so far. A block without FieldName is dropped, and a later block of the
  // same name replaces the earlier one, so this map suits forms with distinct names;
  // pdftk_record_list keeps duplicates.
  const auto finish = [&] {
    if (record.contains("FieldName")) out[record["FieldName"]] = record;
    record.clear();
  };
  while (std::getline(lines, line)) {
    // The separator comes before each field's lines, so it closes the previous block; at the very
    // first one the record is still empty and nothing is stored.
    if (line == "---") finish();
    // The split is at the first ": ", so a value that holds ": " itself stays whole. The
    // separator, and continuation lines of a value without ": ", carry no key and are skipped.
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    // Choice fields and buttons repeat a key once per option: FieldStateOption "um" and then
    // "dois" becomes "um|dois", in the order pdftk prints them.
    if (record.contains(key)) record[key] += "|" + line.substr(colon + 2);
    else record[key] = line.substr(colon + 2);
  }
  // No separator follows the last field, so its block has to be closed by hand or it would be
  // lost.
  finish();
  return out;
}

std::string write_text(const fs::path& path, const std::string& text) {
  // The stream is a temporary, closed at the end of this statement, so the text is fully on disk
  // before a command reads the file.
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// What one run of the tool gave: its exit status, where 0 means written and 2 refused, and its
// output, which on success ends with the field's name after the patch.
struct Patched {
  int status = 0;
  std::string output;
};

Patched patch(const fs::path& in, const std::string& name, const std::string& json, const fs::path& out,
              const fs::path& dir) {
  // The name is fixed and each call overwrites the file, so two threads must not share a
  // directory.
  const fs::path patch_file = dir / "patch.json";
  write_text(patch_file, json);
  const auto r = run_command(tool + " patch " + q(in) + " " + shell_quote(name) + " " + q(patch_file) + " " + q(out), 120);
  return {r.status, r.output};
}

// The path is either a bare object number or a route from the trailer such as
// trailer/Root/AcroForm/CO; mutool prints the object found there.
std::string mutool_show(const fs::path& file, const std::string& path) {
  const auto r = run_command("mutool show " + q(file) + " " + shell_quote(path), 60);
  EXPECT_EQ(r.status, 0) << path << ": " << r.output;
  return r.output;
}

// The mean squared difference of two gray renders as a PSNR in dB.
double render_psnr(const fs::path& a, const fs::path& b, const fs::path& dir) {
  // With -singlefile pdftoppm draws just the first page and adds no page number to the stem, which
  // gives the fixed names a.pgm and b.pgm read below. At 72 dpi one pixel is one point.
  for (const auto& [pdf, stem] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
    const auto r = run_command("pdftoppm -r 72 -gray -singlefile " + q(pdf) + " " + q(dir / stem), 120);
    EXPECT_EQ(r.status, 0) << r.output;
  }
  // A PGM header is four words (P5, width, height, 255), so splitting four times leaves the pixel
  // bytes as the fifth part. Equal renders give 1000 in place of a division by zero, and max(n, 1)
  // does the same service for empty pixel data.
  const std::string program =
      "import sys, math\n"
      "def pgm(p):\n"
      "  d = open(p, 'rb').read()\n"
      "  parts = d.split(maxsplit=4)\n"
      "  return parts[4]\n"
      "x, y = pgm(sys.argv[1]), pgm(sys.argv[2])\n"
      "n = min(len(x), len(y))\n"
      "mse = sum((x[i] - y[i]) ** 2 for i in range(n)) / max(n, 1)\n"
      "print(1000 if mse == 0 else 10 * math.log10(255 * 255 / mse))\n";
  const auto r = run_command("/usr/bin/python3 -c " + shell_quote(program) + " " + q(dir / "a.pgm") + " " +
                                 q(dir / "b.pgm"),
                             120);
  EXPECT_EQ(r.status, 0) << r.output;
  // Parsing stops at the newline after the number. Output that is no number gives 0, which fails a
  // lower bound on the result.
  return std::strtod(r.output.c_str(), nullptr);
}

// A copy with NeedAppearances set and the widgets' appearances taken out,
// so that poppler draws the fields itself.
void poppler_drawing(const fs::path& in, const fs::path& out) {
  // Widgets lose their stored appearance while other annotations keep theirs, so the two renders
  // can differ in the fields alone. The test for /AP is needed because deleting a missing key
  // raises an error.
  const std::string program =
      "import pikepdf, sys\n"
      "p = pikepdf.open(sys.argv[1])\n"
      "p.Root.AcroForm.NeedAppearances = True\n"
      "for page in p.pages:\n"
      "  for a in page.obj.get('/Annots', []):\n"
      "    if a.get('/Subtype') == '/Widget' and '/AP' in a: del a['/AP']\n"
      "p.save(sys.argv[2])\n";
  const auto r = run_command("/usr/bin/python3 -c " + shell_quote(program) + " " + q(in) + " " + q(out), 120);
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(PatchBesidePeers, EachMemberOnFieldTypes) {
  require_peers();
  base_testing::TempDir dir;
  const fs::path in = base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/field-types.pdf";
  // Read once for all cases: each patch starts from this same input, not from the output of the
  // case before.
  const std::map<std::string, Record> before = pdftk_records(in);
  // With no records the loop over the other fields would have nothing to compare and would pass
  // without a check.
  ASSERT_FALSE(before.empty());
  // One patch and the single pdftk entry that must show it. The field is looked up afterwards by
  // result_name, which differs from field when the patch renames it.
  struct Case {
    const char* field;
    const char* json;
    const char* result_name;  // the field's name after the patch
    const char* key;
    const char* expected;
  };
  // The flags add up: read only is 1, required 2 and multiline 4096, together 4099. The option
  // list is replaced as a whole, so the old options of drop1 must be gone from "um|dois". The
  // "padrão" case takes a letter outside ASCII through JSON, PDF string and pdftk's UTF-8 output.
  const Case cases[] = {
      {"text", R"({"name":"renamed"})", "renamed", "FieldName", "renamed"},
      {"text", R"({"tooltip":"Seu nome"})", "text", "FieldNameAlt", "Seu nome"},
      {"text", R"({"read_only":true,"required":true,"multiline":true})", "text", "FieldFlags", "4099"},
      {"text2", R"({"alignment":2})", "text2", "FieldJustification", "Right"},
      {"text", R"({"max_len":7})", "text", "FieldMaxLength", "7"},
      {"text", R"({"default_value":"padrão"})", "text", "FieldValueDefault", "padrão"},
      {"drop1", R"({"options":["um","dois"]})", "drop1", "FieldStateOption", "um|dois"},
      {"checkbox1", R"({"default_value":"Yes"})", "checkbox1", "FieldValueDefault", "Yes"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path out = dir.path() / fmt::format("out{}.pdf", n++);
    const Patched p = patch(in, c.field, c.json, out, dir.path());
    // Fatal, because everything after it reads the output file, which a failed run need not have
    // left.
    ASSERT_EQ(p.status, 0) << c.json << ": " << p.output;
    EXPECT_EQ(p.output, std::string(c.result_name) + "\n") << c.json;
    const auto after = pdftk_records(out);
    ASSERT_TRUE(after.contains(c.result_name)) << c.json;
    const Record& record = after.at(c.result_name);
    EXPECT_EQ(record.contains(c.key) ? record.at(c.key) : "<none>", c.expected) << c.json;
    // The other fields must match in every key pdftk prints, not just the patched one. The patched
    // field is skipped under its old name, which a rename takes out of the listing.
    for (const auto& [name, other] : before) {
      if (name == c.field) continue;
      ASSERT_TRUE(after.contains(name)) << c.json << " lost " << name;
      EXPECT_EQ(after.at(name), other) << c.json << ": " << name;
    }
    // qpdf exits with 0 when it has neither errors nor warnings (3 stands for warnings), so a file
    // it merely repairs with a warning fails here too.
    const auto check = run_command("qpdf --check " + q(out), 120);
    EXPECT_EQ(check.status, 0) << c.json << "\n" << check.output;
  }
  // A move under a new parent, as qpdf lists the form.
  const fs::path moved = dir.path() / "moved.pdf";
  // The dot separates levels: the field becomes "novo" under a parent "grupo", which has to exist
  // in the written file for the full name to come out.
  ASSERT_EQ(patch(in, "text2", R"({"name":"grupo.novo"})", moved, dir.path()).status, 0);
  const auto listed = run_command("qpdf --json --json-key=acroform " + q(moved), 120);
  ASSERT_EQ(listed.status, 0);
  const nlohmann::json form = nlohmann::json::parse(listed.output)["acroform"];
  bool found = false;
  for (const nlohmann::json& f : form["fields"]) {
    if (f["fullname"] == "grupo.novo") {
      found = true;
      // The partial name is the last level alone, and the parent must be a real object. Together
      // they rule out a field that simply has the whole dotted text as its own name.
      EXPECT_EQ(f["partialname"], "novo");
      EXPECT_FALSE(f["parent"].is_null());
    }
    // Checked for each field, so that the move leaves no copy behind under the old name.
    EXPECT_NE(f["fullname"], "text2");
  }
  EXPECT_TRUE(found);
}

TEST(PatchBesidePeers, LooksAndScriptsAsMutoolShowsThem) {
  require_peers();
  base_testing::TempDir dir;
  const fs::path form = dir.path() / "form.pdf";
  const auto made = run_command("/usr/bin/python3 " + q(scripts / "reportlab_form.py") + " " + q(form), 120);
  ASSERT_EQ(made.status, 0) << made.output;
  // Gives the object id of a field's first widget, such as "12 0 R", as the tool itself lists it.
  // For an unknown name it gives object 0, which is never a live object in a PDF, so the searches
  // that follow fail rather than throw.
  const auto id_of = [&](const fs::path& file, const std::string& name) {
    const auto r = run_command(tool + " fields " + q(file) + " --json", 60);
    const nlohmann::json fields = nlohmann::json::parse(r.output)["fields"];
    for (const nlohmann::json& f : fields) {
      if (f["full_name"] == name) return f["widgets"][0]["id"].get<std::string>();
    }
    return std::string("0 0 R");
  };
  const fs::path out = dir.path() / "out.pdf";
  // All members go in with one patch, so the checks below also show that they don't overwrite each
  // other in the widget's dictionary.
  const Patched p = patch(form, "name",
                          R"({"font_size":9,"appearance":{"border_colour":[1,0,0],"background_colour":[0,0,1],)"
                          R"("border_width":2,"border_style":"dashed"},"format_script":{"Number":{"decimals":2,)"
                          R"("separator_style":0,"negative_style":0,"currency":"$","currency_first":true}},)"
                          R"("calculate_script":{"SimpleCalculate":{"op":"SUM","names":["fruit"]}},)"
                          R"("actions":[{"trigger":"focus","JavaScript":"app.alert(1);"}]})",
                          out, dir.path());
  ASSERT_EQ(p.status, 0) << p.output;
  // The written file numbers its objects afresh.
  const std::string widget = id_of(out, "name");
  // mutool show takes the bare object number, so "12 0 R" is cut at its first space to "12".
  const std::string number = widget.substr(0, widget.find(' '));
  const std::string shown = mutool_show(out, number);
  // Border and background colours stay three numbers, as RGB, in the widget's appearance
  // characteristics.
  EXPECT_NE(shown.find("/BC [ 1 0 0 ]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/BG [ 0 0 1 ]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/W 2"), std::string::npos) << shown;
  // The dashed style is written as /S /D, next to the dash array /D [ 3 ] checked below. The patch
  // gives no dash length, so the 3 is the tool's own choice.
  EXPECT_NE(shown.find("/S /D"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/D [ 3 ]"), std::string::npos) << shown;
  // The new size must reach the default appearance string, where the number before Tf is the font
  // size.
  EXPECT_NE(shown.find("9 Tf"), std::string::npos) << shown;
  // mutool shows the parentheses of a string escaped.
  EXPECT_NE(shown.find(R"(AFNumber_Format\(2, 0, 0, 0, "$", true\);)"), std::string::npos) << shown;
  // The SUM over the field "fruit" has to come out as a call of Acrobat's standard calculation
  // function, with the names in a script array.
  EXPECT_NE(shown.find(R"(AFSimple_Calculate\("SUM", new Array\("fruit"\)\);)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/Fo"), std::string::npos) << shown;
  // Viewers run calculation scripts in the order of this array, so a field with a new script has
  // to be entered in it. The search by the widget's number works because this field and its widget
  // are one object.
  const std::string co = mutool_show(out, "trailer/Root/AcroForm/CO");
  EXPECT_NE(co.find(number + " 0 R"), std::string::npos) << co;
  const auto check = run_command("qpdf --check " + q(out), 120);
  EXPECT_EQ(check.status, 0) << check.output;
  // The patched widgets drawn by us beside poppler's own drawing.
  const fs::path redrawn = dir.path() / "poppler.pdf";
  poppler_drawing(out, redrawn);
  // 25 dB is a mean squared difference of about 206, or some 14 of 255 gray levels per pixel. That
  // leaves room for other glyph positions and edges, but not for a missing fill or border over
  // much of the page.
  EXPECT_GE(render_psnr(out, redrawn, dir.path()), 25.0);
  // A refusal exits 2, writes no OUT.
  const fs::path refused = dir.path() / "refused.pdf";
  // The rectangle is 3.9 wide and 100 high, so it is the width that is refused.
  const Patched r = patch(form, "name", R"({"widget_rect":{"widget":0,"rect":[0,0,3.9,100]}})", refused, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("the field is too small"), std::string::npos) << r.output;
  // A refusal must come before the output is opened, or an empty or partial file would be left
  // here.
  EXPECT_FALSE(fs::exists(refused));
}

// Patches the tooltip, then the flags, of the file's first `limit` fields
// through the tool: each run writes a file qpdf passes where it passed the
// input, in which pdftk shows the patched field with its new FieldNameAlt
// and every other field as before, or refuses with status 2 and writes
// nothing. The number of patches written.
std::size_t sweep_file(const fs::path& in, std::size_t limit, const fs::path& dir) {
  const auto listed = run_command(tool + " fields " + q(in) + " --json", 120);
  // A file the tool can't list counts as nothing written and is no failure in itself; the caller's
  // lower bound notices when too little was patched.
  if (listed.status != 0) return 0;
  // The last argument turns off exceptions: bad JSON gives a discarded value, tested on the next
  // line.
  const nlohmann::json parsed = nlohmann::json::parse(listed.output, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("fields")) return 0;
  std::vector<std::string> names;
  // Takes the first distinct names in listing order; a repeated name would patch the same field
  // again. The limit is compared after a name is added, so it must be at least 1.
  for (const nlohmann::json& f : parsed["fields"]) {
    const std::string name = f["full_name"].get<std::string>();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    if (names.size() == limit) break;
  }
  // A file that already fails the check can't be held against the patch, so the output is checked
  // only where the input passed.
  const bool checked_before = run_command("qpdf --check " + q(in), 120).status == 0;
  // The status is looked at first because pdftk_records reports a test failure when pdftk can't
  // read the file. Such a file gets an empty map, and the pdftk comparison is skipped for it.
  const auto dumped = run_command("pdftk " + q(in) + " dump_data_fields_utf8", 120);
  const std::map<std::string, Record> before = dumped.status == 0 ? pdftk_records(in) : std::map<std::string, Record>{};
  std::size_t written = 0;
  const char* patches[] = {R"({"tooltip":"Patched tooltip"})", R"({"required":true})"};
  for (const std::string& name : names) {
    for (std::size_t n = 0; n < std::size(patches); ++n) {
      const char* json = patches[n];
      SCOPED_TRACE(name + " " + json);
      const fs::path out = dir / "sweep.pdf";
      // The same output name serves every patch. Without this removal the file of an earlier patch
      // would still be there when a refusal is checked for having written nothing.
      fs::remove(out);
      const Patched p = patch(in, name, json, out, dir);
      if (p.status == 2) {
        EXPECT_FALSE(fs::exists(out));
        continue;
      }
      // Reported with ADD_FAILURE and continue, since gtest's fatal ASSERT macros can't be used in
      // a function that returns a value; this way the other fields are still tried.
      if (p.status != 0) {
        ADD_FAILURE() << "status " << p.status << ": " << p.output;
        continue;
      }
      // Compares the end alone, so the tool may print other lines before the name.
      EXPECT_TRUE(p.output.ends_with(name + "\n")) << p.output;
      ++written;
      if (checked_before) {
        const auto check = run_command("qpdf --check " + q(out), 120);
        EXPECT_EQ(check.status, 0) << check.output;
      }
      if (before.empty() || !before.contains(name)) continue;
      const std::map<std::string, Record> after = pdftk_records(out);
      if (!after.contains(name)) {
        ADD_FAILURE() << "pdftk lists no " << name;
        continue;
      }
      // The tooltip is looked for after the first patch alone. The second starts from the
      // untouched input again, so its output doesn't carry the tooltip; there the other fields are
      // what is compared.
      if (n == 0) {
        const Record& record = after.at(name);
        EXPECT_EQ(record.contains("FieldNameAlt") ? record.at("FieldNameAlt") : "", "Patched tooltip");
      }
      for (const auto& [other, record] : before) {
        if (other == name) continue;
        const auto found = after.find(other);
        EXPECT_TRUE(found != after.end()) << "lost " << other;
        // The EXPECT above doesn't stop the loop, so the iterator has to be tested again before it
        // is used.
        if (found != after.end()) {
          EXPECT_EQ(found->second, record) << other;
        }
      }
    }
  }
  return written;
}

TEST(PatchBesidePeers, SampleFormFieldsOneByOne) {
  require_peers();
  TOLVANESK_REQUIRE_CORPUS();
  base_testing::TempDir dir;
  // Four fields with two patches each allow at most 8 files, so up to half of the patches may be
  // refused.
  EXPECT_GE(sweep_file(base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/sample-form.pdf", 4, dir.path()), 4u);
}

// pikepdf's reading of one field by its fully qualified name: its TU and
// its Ff, as "TU|Ff" ("-" for a missing TU).
std::string pikepdf_tooltip_and_flags(const fs::path& file, const std::string& name) {
  // The field nodes of /Fields first, then those above the pages' widgets
  // (forms without an AcroForm, or with a broken /Fields); a node's name is
  // that of its Parent chain.
  const std::string program =
      "import pikepdf, sys\n"
      "want = sys.argv[2]\n"
      "def chain(node):\n"
      "  out, seen = [], set()\n"
      "  while isinstance(node, pikepdf.Dictionary) and node.objgen not in seen and len(out) < 65:\n"
      "    seen.add(node.objgen)\n"
      "    out.append(node)\n"
      "    node = node.get('/Parent')\n"
      "  return out\n"
      "def full_name(node):\n"
      "  return '.'.join(str(n.T) for n in reversed(chain(node)) if '/T' in n)\n"
      "def nodes(pdf):\n"
      "  acro = pdf.Root.get('/AcroForm')\n"
      "  fields = acro.get('/Fields') if isinstance(acro, pikepdf.Dictionary) else None\n"
      "  stack = list(fields)[::-1] if isinstance(fields, pikepdf.Array) else []\n"
      "  seen = set()\n"
      "  while stack:\n"
      "    n = stack.pop()\n"
      "    if not isinstance(n, pikepdf.Dictionary) or n.objgen in seen: continue\n"
      "    seen.add(n.objgen)\n"
      "    yield n\n"
      "    kids = n.get('/Kids')\n"
      "    if isinstance(kids, pikepdf.Array): stack.extend(list(kids)[::-1])\n"
      "  for page in pdf.pages:\n"
      "    for a in page.obj.get('/Annots', []):\n"
      "      for n in chain(a): yield n\n"
      "with pikepdf.open(sys.argv[1]) as pdf:\n"
      "  for node in nodes(pdf):\n"
      "    if '/T' in node and full_name(node) == want:\n"
      "      tu = str(node.TU) if '/TU' in node else '-'\n"
      "      ff = 0\n"
      "      for n in chain(node):\n"
      "        if '/Ff' in n:\n"
      "          ff = int(n.Ff)\n"
      "          break\n"
      "      print(tu + '|' + str(ff))\n"
      "      break\n";
  // The script prints the first node with the wanted full name. TU is read from that node itself,
  // Ff from the nearest node up the Parent chain that has one, as it is inherited. Nodes already
  // seen end a loop in Parent or Kids, and a chain stops at 65 nodes. If no node matches, nothing
  // is printed and the result is empty.
  const auto r =
      run_command("/usr/bin/python3 -c " + shell_quote(program) + " " + q(file) + " " + shell_quote(name), 120);
  EXPECT_EQ(r.status, 0) << r.output;
  std::string out = r.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// pdftk dump_data_fields_utf8 as records in its order (several fields may
// share a name); repeated keys joined with "|".
std::vector<Record> pdftk_record_list(const fs::path& file) {
  const auto r = run_command("pdftk " + q(file) + " dump_data_fields_utf8", 300);
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<Record> out;
  std::istringstream lines(r.output);
  std::string line;
  Record record;
  const auto finish = [&] {
    // Keeps each named block in pdftk's order, duplicates included, so that the listings before
    // and after a patch can be compared position by position. Each record returned is sure to have
    // FieldName.
    if (record.contains("FieldName")) out.push_back(record);
    record.clear();
  };
  while (std::getline(lines, line)) {
    if (line == "---") finish();
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    if (record.contains(key)) record[key] += "|" + line.substr(colon + 2);
    else record[key] = line.substr(colon + 2);
  }
  finish();
  return out;
}

// Where pdftk's listing and the patch part ways on a real file, by name.
struct KnownPdftkDifference {
  // The name goes into the printed summary and the test's recorded property; the reason explains
  // the exception and is shown when a bound on its count fails.
  const char* name;
  const char* why;
};
constexpr KnownPdftkDifference radio_group_tooltip{
    "radio groups' FieldNameAlt",
    "pdftk dump_data_fields prints no FieldNameAlt for some radio groups: pikepdf reads their TU"};
constexpr KnownPdftkDifference kid_widget_tooltip{
    "FieldNameAlt of fields whose widgets are kids",
    "pdftk prints no FieldNameAlt for a field whose widget is a kid without a name (form-mod1.pdf, "
    "form-document-defaults.pdf): qpdf and pikepdf read its TU"};
constexpr KnownPdftkDifference push_button_states{
    "push buttons' FieldStateOption",
    "a push button drawn with a dictionary of appearance states (veraPDF's Button) is drawn again with one normal "
    "appearance, so pdftk lists no FieldStateOption for it"};
// This one isn't counted: sweep_corpus_form skips the record by file name and field name, so it
// can't excuse a change in another file.
constexpr KnownPdftkDifference field_listed_twice{
    "form-errors.pdf r1.Text Box 1",
    "the top-level field Text Box 1 is also a kid of r1: pdftk shows the patched object under both names"};

// Results of one file, added up over the corpus by CorpusForms. At most two patches are written
// per file, one for each chosen field.
struct SweepCounts {
  std::size_t written = 0;
  std::size_t radio_groups = 0;  // judged by pikepdf under radio_group_tooltip
  std::size_t named_differences = 0;  // kid_widget_tooltip and push_button_states
};

// One patch of a tooltip and the required flag on the file's first field
// and its first radio group: the run writes a file qpdf passes where it
// passed the input, pikepdf reads the TU and Ff bit 2 as patched, and in
// pdftk's listing exactly one record of that name changed, to the new
// FieldNameAlt (but radio_group_tooltip) and FieldFlags, and every other
// record is as before (but field_listed_twice); or the patch refuses with
// status 2 and writes nothing.
SweepCounts sweep_corpus_form(const fs::path& in, const fs::path& dir) {
  SweepCounts counts;
  const auto listed = run_command(tool + " fields " + q(in) + " --json", 300);
  if (listed.status != 0) return counts;
  const nlohmann::json parsed = nlohmann::json::parse(listed.output, nullptr, false);
  // The first field is taken without a further test below, so an empty list has to end here.
  if (parsed.is_discarded() || !parsed.contains("fields") || parsed["fields"].empty()) return counts;
  // What the sweep needs of a field after the listing. kid_widgets is true when the first widget
  // is an object of its own.
  struct Chosen {
    std::string name;
    std::string kind;
    bool kid_widgets = false;
  };
  // A field merged with its widget shows one id for both. Different ids, say field "5 0 R" with
  // widget "9 0 R", mean that the widget is a kid. A field without widgets counts as merged.
  const auto chosen_of = [](const nlohmann::json& f) {
    const nlohmann::json& widgets = f["widgets"];
    return Chosen{f["full_name"].get<std::string>(), f["kind"].get<std::string>(),
                  !widgets.empty() && widgets[0]["id"] != f["id"]};
  };
  std::vector<Chosen> chosen{chosen_of(parsed["fields"][0])};
  // Stops at the first radio group whether or not it is added: when it has the name of the first
  // field it is already chosen, and the file gets one patch instead of two.
  for (const nlohmann::json& f : parsed["fields"]) {
    if (f["kind"] != "radio button") continue;
    if (f["full_name"] != chosen.front().name) chosen.push_back(chosen_of(f));
    break;
  }
  const bool checked_before = run_command("qpdf --check " + q(in), 300).status == 0;
  // Tried first for its status alone, because pdftk_record_list turns a failed run into a test
  // failure. For a file pdftk can't read, pikepdf and qpdf remain the judges.
  const bool pdftk_reads = run_command("pdftk " + q(in) + " dump_data_fields_utf8", 300).status == 0;
  const std::vector<Record> before = pdftk_reads ? pdftk_record_list(in) : std::vector<Record>{};
  const bool listed_twice_file = in.filename() == "form-errors.pdf";
  const std::string json = R"({"tooltip":"Patched tooltip","required":true})";
  for (const Chosen& field : chosen) {
    const std::string& name = field.name;
    const bool radio = field.kind == "radio button";
    SCOPED_TRACE(name);
    const fs::path out = dir / "sweep.pdf";
    // Both chosen fields write to this one name, so the first one's file must be gone before a
    // refusal of the second is judged.
    fs::remove(out);
    const Patched p = patch(in, name, json, out, dir);
    if (p.status == 2) {
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    if (p.status != 0) {
      ADD_FAILURE() << "status " << p.status << ": " << p.output;
      continue;
    }
    EXPECT_TRUE(p.output.ends_with(name + "\n")) << p.output;
    ++counts.written;
    if (checked_before) {
      const auto check = run_command("qpdf --check " + q(out), 300);
      EXPECT_EQ(check.status, 0) << check.output;
    }
    const std::string read = pikepdf_tooltip_and_flags(out, name);
    EXPECT_TRUE(read.starts_with("Patched tooltip|")) << read;
    // Searched from the end, since the flags after the last bar are plain digits while a tooltip
    // could hold a bar itself.
    const std::size_t bar = read.rfind('|');
    if (bar != std::string::npos) {
      // Required is the bit with value 2: flags of 3 (read only and required) pass, flags of 1
      // don't.
      EXPECT_NE(std::strtoll(read.c_str() + bar + 1, nullptr, 10) & 2, 0) << read;
    }
    // Without a record of this name there is nothing to compare, and pikepdf's reading above
    // stands as the verdict.
    const bool pdftk_lists = std::any_of(before.begin(), before.end(), [&](const Record& r) { return r.at("FieldName") == name; });
    if (!pdftk_lists) continue;
    const std::vector<Record> after = pdftk_record_list(out);
    // The loop below pairs records by index, so a lost or added record would shift all that follow
    // and report them as changed.
    if (after.size() != before.size()) {
      ADD_FAILURE() << "pdftk lists " << after.size() << " fields, " << before.size() << " before";
      continue;
    }
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (after[i] == before[i]) continue;
      const std::string& other = before[i].at("FieldName");
      // A changed record under another name is a side effect of the patch and fails, except for
      // the one field known to be listed twice.
      if (other != name) {
        if (listed_twice_file && other == "r1.Text Box 1") continue;  // field_listed_twice
        ADD_FAILURE() << other << " changed:\n" << ::testing::PrintToString(after[i]);
        continue;
      }
      ++changed;
      const Record& record = after[i];
      // Radio groups are tested first, so one whose widgets are kids counts as a radio group and
      // doesn't use up the small allowance for named differences. A tooltip that is present but
      // wrong still fails in the last branch.
      if (radio && !record.contains("FieldNameAlt")) {
        ++counts.radio_groups;  // radio_group_tooltip
      } else if (field.kid_widgets && !record.contains("FieldNameAlt")) {
        ++counts.named_differences;  // kid_widget_tooltip
      } else {
        EXPECT_EQ(record.contains("FieldNameAlt") ? record.at("FieldNameAlt") : "", "Patched tooltip");
      }
      // pdftk may leave the flags out; "0" then stands in and fails the test for the required bit.
      const std::string flags = record.contains("FieldFlags") ? record.at("FieldFlags") : "0";
      EXPECT_NE(std::strtoll(flags.c_str(), nullptr, 10) & 2, 0) << flags;
      // Copies without the two keys the patch is meant to change; whatever else is left must be
      // equal.
      Record rest = record;
      Record rest_before = before[i];
      for (const char* key : {"FieldNameAlt", "FieldFlags"}) {
        rest.erase(key);
        rest_before.erase(key);
      }
      // Forgiven only when the states are gone altogether. If pdftk still lists some, they must be
      // the same as before.
      if (field.kind == "push button" && rest_before.contains("FieldStateOption") &&
          !rest.contains("FieldStateOption")) {
        rest_before.erase("FieldStateOption");  // push_button_states
        ++counts.named_differences;
      }
      EXPECT_EQ(rest, rest_before);
    }
    // Several fields may share the name. Exactly one may change: 0 means pdftk doesn't see the
    // patch, 2 that it reached a namesake as well.
    EXPECT_EQ(changed, 1u) << "pdftk records of " << name << " changed";
  }
  return counts;
}

// Every corpus file with fields, four at a time: under the sanitizers the
// peers' start-up (pdftk's Java above all) is most of the time.
TEST(HeavyPatchBesidePeers, CorpusForms) {
  require_peers();
  TOLVANESK_REQUIRE_CORPUS();
  std::vector<fs::path> forms;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    // Files are opened without credentials below, so those that need a password are left out, as
    // are those that aren't PDFs.
    if (file.needs_password || !file.is_pdf()) continue;
    const fs::path path = base_testing::corpus_path(file);
    const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(path);
    auto document = varnosta::pdf::open_document(std::make_shared<const varnosta::pdf::ByteBuffer>(bytes),
                                                 varnosta::pdf::SecurityCredentials::none());
    // Files the library can't open don't count as forms, so they show up as a lower forms.size()
    // in the bounds at the end.
    if (!document) continue;
    const bool has_fields = !varnosta::forms::read_form_fields(*document).fields.empty();
    if (has_fields) forms.push_back(path);
  }
  // The next index to hand out. The atomic increment gives each worker a different file, and a
  // worker that finishes early simply takes another.
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> written{0};
  std::atomic<std::size_t> radio_groups{0};
  std::atomic<std::size_t> forms_written{0};
  std::atomic<std::size_t> named_differences{0};
  const auto work = [&] {
    // One directory per thread: patch.json and sweep.pdf have fixed names, and two workers in one
    // directory would overwrite each other's files.
    base_testing::TempDir dir("forms-patch-sweep");
    for (std::size_t i = next++; i < forms.size(); i = next++) {
      // gtest keeps traces per thread, so a failure names the file of the worker that met it.
      SCOPED_TRACE(forms[i].string());
      const SweepCounts counts = sweep_corpus_form(forms[i], dir.path());
      written += counts.written;
      radio_groups += counts.radio_groups;
      named_differences += counts.named_differences;
      if (counts.written > 0) ++forms_written;
    }
  };
  std::vector<std::thread> workers;
  // Each thread gets its own copy of the lambda, but the captured list and counters are references
  // to locals here, so the threads must be joined before the test returns.
  for (int n = 0; n < 4; ++n) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();
  fmt::print("{} corpus forms, {} took the patch, {} patches written, {} radio groups under {}, {} under {} and {}\n",
             forms.size(), forms_written.load(), written.load(), radio_groups.load(), radio_group_tooltip.name,
             named_differences.load(), kid_widget_tooltip.name, push_button_states.name);
  RecordProperty("known_differences", fmt::format("{}; {}; {}; {}", radio_group_tooltip.name, kid_widget_tooltip.name,
                                                  push_button_states.name, field_listed_twice.name));
  // Of the 145 corpus files with fields, 117 take the patch (the others
  // lock their fields or hold only signatures), 192 patches in all.
  EXPECT_GE(forms.size(), 145u);
  // Lower bounds, so a growing corpus passes, while a patch that starts to refuse forms it used to
  // take is noticed.
  EXPECT_GE(forms_written.load(), 117u) << "of " << forms.size();
  EXPECT_GE(written.load(), 192u);
  // Also a lower bound: should pdftk begin to print these tooltips, the count drops and the
  // exception is shown to be out of date.
  EXPECT_GE(radio_groups.load(), 50u) << radio_group_tooltip.why;
  // Named differences stay few: more means a new one.
  EXPECT_LE(named_differences.load(), 12u) << kid_widget_tooltip.why << "; " << push_button_states.why;
}

TEST(PatchBesidePeers, RecalculationInCalculationOrder) {
  require_peers();
  base_testing::TempDir dir;
  const fs::path form = dir.path() / "recalc.pdf";
  const auto made = run_command("/usr/bin/python3 " + q(scripts / "recalc_form.py") + " " + q(form), 120);
  ASSERT_EQ(made.status, 0) << made.output;
  // C now calculates from B: CO becomes [D A C]; D sees A's old value.
  const fs::path out = dir.path() / "out.pdf";
  // The patch recalculates as it writes. In the order D, A, C, D comes out as 0 from A's old
  // value, A becomes 5 while C still has its old value, and C takes 2 from B.
  const Patched p = patch(form, "C", R"({"calculate_script":{"SimpleCalculate":{"op":"SUM","names":["B"]}}})", out,
                          dir.path());
  ASSERT_EQ(p.status, 0) << p.output;
  const auto values = forms_tool_testing::pdftk_values(out);
  EXPECT_EQ(values.at("A"), "5");
  EXPECT_EQ(values.at("B"), "2");
  EXPECT_EQ(values.at("C"), "2");
  EXPECT_EQ(values.at("D"), "0");
  // E isn't in the calculation order, so neither pass may touch what was typed into it.
  EXPECT_EQ(values.at("E"), "as typed");
  // Once more: D follows A, A follows the new C.
  const fs::path again = dir.path() / "again.pdf";
  const auto r = run_command(tool + " recalc " + q(out) + " " + q(again), 120);
  ASSERT_EQ(r.status, 0) << r.output;
  // The tool prints 2, which fits the two values this pass changes: D goes from 0 to 10 and A from
  // 5 to 4, while C stays 2.
  EXPECT_EQ(r.output, "2\n");
  const auto second = forms_tool_testing::pdftk_values(again);
  // D is worked out before A, so its 10 rests on the 5 that the patch left in A, not on the 4 that
  // A gets later in this pass. A result that followed dependencies instead of CO would differ
  // here.
  EXPECT_EQ(second.at("D"), "10");
  EXPECT_EQ(second.at("A"), "4");
  EXPECT_EQ(second.at("E"), "as typed");
  const auto check = run_command("qpdf --check " + q(again), 120);
  EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
