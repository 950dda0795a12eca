// Forms made in the test with reportlab and pikepdf, read as they were
// made; the calculation order written by the tool, judged by qpdf and
// mutool.
#include "forms/calculation_order.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace forms = varnosta::forms;
using base_testing::run_command;
using base_testing::shell_quote;

// Makes PDF forms with Python scripts and compares what the forms library reads from them, in this
// process, with what the scripts put in. make_fixture produces the file, open_path loads it, and
// named picks single fields out of the result of read_form_fields. Only the calculation order test
// runs the tool; it then reads the written file both with the library and with outside programs.
const std::string debian_python = "/usr/bin/python3";
const std::filesystem::path script_dir = std::filesystem::path(TOLVANESK_SOURCE_DIR) / "tools/varnosta-forms/tests";
const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-forms";

// Uses the interpreter that make_fixture runs, so the answer holds for the fixture scripts.
bool python_has(const char* module) {
  return run_command(debian_python + " -c 'import " + std::string(module) + "'", 30).status == 0;
}

// Runs one of the fixture scripts; the path of the file it made.
std::filesystem::path make_fixture(const base_testing::TempDir& dir, const char* script, const char* name) {
  const std::filesystem::path out = dir.path() / name;
  const auto r = run_command(debian_python + " " + shell_quote((script_dir / script).string()) + " " + shell_quote(out.string()), 120);
  // Not fatal: the path is returned even when the script failed, and open_path then reports the
  // trouble as well.
  EXPECT_EQ(r.status, 0) << r.output;
  return out;
}

// Passes the bytes in a shared buffer, so callers have no lifetime to look after. If opening
// fails, the failure is recorded and an empty document returned, and the size assertions in the
// tests stop them there.
pdf::CosDocument open_path(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(path);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes), pdf::SecurityCredentials::none());
  EXPECT_TRUE(document) << path;
  return document ? std::move(*document) : pdf::CosDocument();
}

// Returns a pointer into fields, valid only while that object lives and isn't changed, or null
// when no field has the name. The full name is compared, and the first match wins.
const forms::FormField* named(const forms::FormFields& fields, const std::string& name) {
  for (const forms::FormField& f : fields.fields) {
    if (f.full_name == name) return &f;
  }
  return nullptr;
}

TEST(FormFixtures, ReportlabEveryKind) {
  TOLVANESK_REQUIRE(python_has("reportlab"), "Debian's python3-reportlab");
  base_testing::TempDir dir("forms-fixture");
  const pdf::CosDocument document = open_path(make_fixture(dir, "reportlab_form.py", "kinds.pdf"));
  const forms::FormFields fields = forms::read_form_fields(document);
  // Fatal, because the checks below rely on the fields being there.
  ASSERT_EQ(fields.fields.size(), 5u);
  EXPECT_EQ(fields.omitted_from_fields, 0u);
  const forms::FormField* name = named(fields, "name");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->kind, forms::FieldKind::Text);
  EXPECT_EQ(name->max_len, 30);
  EXPECT_EQ(name->alternate_name, "Your name");
  const forms::FormField* agree = named(fields, "agree");
  ASSERT_TRUE(agree);
  EXPECT_EQ(agree->kind, forms::FieldKind::CheckBox);
  EXPECT_EQ(agree->values, (std::vector<std::string>{"Yes"}));
  const forms::FormField* size = named(fields, "size");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->kind, forms::FieldKind::RadioButton);
  // Must hold before the two widgets are indexed.
  ASSERT_EQ(size->widgets.size(), 2u);
  EXPECT_EQ(size->widgets[0].on_state, "small");
  EXPECT_EQ(size->widgets[1].on_state, "large");
  EXPECT_EQ(size->values, (std::vector<std::string>{"large"}));
  const forms::FormField* colour = named(fields, "colour");
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->kind, forms::FieldKind::ComboBox);
  EXPECT_EQ(colour->options.size(), 3u);
  // selected holds positions in options, counted from 0: the first of the three colours here, the
  // second entry for fruit below.
  EXPECT_EQ(colour->selected, (std::vector<std::uint64_t>{0}));
  const forms::FormField* fruit = named(fields, "fruit");
  ASSERT_TRUE(fruit);
  EXPECT_EQ(fruit->kind, forms::FieldKind::ListBox);
  EXPECT_EQ(fruit->selected, (std::vector<std::uint64_t>{1}));
  ASSERT_TRUE(fruit->widgets[0].list_metrics);
  // Pages count from 0, and the form has a single page, so every widget must be on page 0.
  for (const forms::FormField& f : fields.fields) {
    for (const forms::FieldWidget& w : f.widgets) EXPECT_EQ(w.page, 0u) << f.full_name;
  }
}

TEST(FormFixtures, PikepdfOrdersScriptsAndOmittedWidgets) {
  TOLVANESK_REQUIRE(python_has("pikepdf"), "Debian's python3-pikepdf");
  base_testing::TempDir dir("forms-fixture");
  const pdf::CosDocument document = open_path(make_fixture(dir, "fixture_form.py", "form.pdf"));
  const forms::FormFields fields = forms::read_form_fields(document);
  ASSERT_EQ(fields.fields.size(), 8u);
  EXPECT_EQ(fields.omitted_from_fields, 1u);
  // Tab indexes run on through the document instead of starting again on each page: the three
  // fields of page 1 take 0 to 2, so e, the first on page 2, has 3.
  auto tab = [&](const char* name) { return named(fields, name)->widgets.at(0).tab_index; };
  // Page 1, rows read from the right: b, a, then c; page 2, columns from
  // the right: e, d; page 3 in Annots order.
  EXPECT_EQ((std::vector<std::int64_t>{tab("b"), tab("a"), tab("c"), tab("e"), tab("d"), tab("f"), tab("g"), tab("h")}),
            (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  const forms::FieldScripts& a = named(fields, "a")->scripts;
  // format and calculation are optional; the assertions come first because both are dereferenced
  // right after.
  ASSERT_TRUE(a.format);
  EXPECT_TRUE(std::holds_alternative<forms::AfNumberFormat>(*a.format));
  ASSERT_TRUE(a.calculation);
  EXPECT_EQ(*a.calculation, (forms::CalculateScript{forms::SimpleCalculation{forms::SimpleCalcOp::Sum, {"c"}}}));
  // A Flate stream script holding a notation.
  EXPECT_EQ(named(fields, "b")->scripts.calculation, (forms::CalculateScript{forms::NotationCalculation{"c * 2"}}));
  const forms::FieldScripts& e = named(fields, "e")->scripts;
  // A script that isn't one of the recognised calculations is still available as its source text.
  EXPECT_EQ(e.calculate_script, "event.value = this.getField(\"a\").value;");
  EXPECT_EQ(e.validate_range, (forms::AfRange{true, 0, true, 100}));
  const forms::CalculationOrder order = forms::read_calculation_order(document, fields.fields);
  // Each entry's field is an index into fields.fields, so the order only makes sense beside the
  // list it was read with.
  ASSERT_EQ(order.entries.size(), 3u);
  EXPECT_EQ(fields.fields[order.entries[0].field].full_name, "b");
  EXPECT_EQ(fields.fields[order.entries[1].field].full_name, "a");
  EXPECT_EQ(fields.fields[order.entries[2].field].full_name, "e");
  // e has a calculate script but isn't listed in the file's order, so it comes after the listed b
  // and a.
  EXPECT_FALSE(order.entries[2].listed);
  // An unusable array element is reported here and doesn't keep the other entries from being read.
  EXPECT_EQ(order.problems, (std::vector<std::string>{"not a reference"}));
}

TEST(FormFixtures, SetOrderWritesACheckedFile) {
  TOLVANESK_REQUIRE(python_has("pikepdf"), "Debian's python3-pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  base_testing::TempDir dir("forms-fixture");
  const std::filesystem::path in = make_fixture(dir, "fixture_form.py", "form.pdf");
  const std::filesystem::path out = dir.path() / "out.pdf";
  const auto set = run_command(tool + " set-order " + shell_quote(in.string()) + " " + shell_quote(out.string()) + " e a", 60);
  ASSERT_EQ(set.status, 0) << set.output;
  const auto check = run_command("qpdf --check " + shell_quote(out.string()), 60);
  EXPECT_EQ(check.status, 0) << check.output;
  const pdf::CosDocument written = open_path(out);
  const forms::FormFields fields = forms::read_form_fields(written);
  // Builds the array the way mutool prints it, for example [ 7 0 R 4 0 R 5 0 R ], from the object
  // numbers in the written file. Only e and a were named on the command line; b also has a
  // calculation and is expected after them instead of being dropped.
  std::string expected = "[";
  for (const char* name : {"e", "a", "b"}) expected += " " + std::to_string(named(fields, name)->id.number) + " 0 R";
  expected += " ]";
  const auto shown = run_command("mutool show " + shell_quote(out.string()) + " trailer/Root/AcroForm/CO", 60);
  EXPECT_NE(shown.output.find(expected), std::string::npos) << shown.output << " beside " << expected;
  // A refused name writes nothing and leaves the input as it was.
  const std::vector<std::uint8_t> before = base_testing::read_file_bytes(in);
  const std::filesystem::path refused = dir.path() / "refused.pdf";
  // c has no calculation, zz is no field of the form, and "a a" isn't quoted, so the shell passes
  // two arguments and a is named twice.
  for (const char* names : {"c", "zz", "a a"}) {
    const auto r = run_command(tool + " set-order " + shell_quote(in.string()) + " " + shell_quote(refused.string()) + " " + names, 60);
    EXPECT_EQ(r.status, 2) << names;
    EXPECT_FALSE(std::filesystem::exists(refused)) << names;
  }
  // Compared once after all three refusals, against the bytes read before the first.
  EXPECT_EQ(base_testing::read_file_bytes(in), before);
  // The loop checks only the status, so c is run again for its message.
  const auto c = run_command(tool + " set-order " + shell_quote(in.string()) + " " + shell_quote(refused.string()) + " c", 60);
  EXPECT_NE(c.output.find("c has no calculation"), std::string::npos) << c.output;
}

}  // namespace
