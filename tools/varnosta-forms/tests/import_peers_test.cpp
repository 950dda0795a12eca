// Form data imported with varnosta-forms import, judged against pdftk
// fill_form reading the same FDF and XFDF: the FDF is the one pdftk
// generate_fdf wrote for the form, with values set in it; the values pdftk
// reads back field by field and qpdf's check of what we wrote. The default
// run takes three named files; the Heavy suite every form file of the corpus.
// Comments imported from an FDF that pikepdf wrote, and pasted from XFDF,
// are read back by pikepdf and rendered by poppler.
#include <base_testing/corpus.hpp>
#include <base_testing/ppm_image.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include "forms/read_form_fields.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"

#include <gtest/gtest.h>

#include "pdftk_values.hpp"

#include <algorithm>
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

const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-forms";
const fs::path scripts = fs::path(TOLVANESK_SOURCE_DIR) / "tools/varnosta-forms/tests";

using forms_tool_testing::pdftk_values;

struct Known {
  const char* file;  // the end of its path
  const char* field;
  const char* reason;
};

// Files and fields where pdftk reads differently, with the reason. (Fields
// pdftk does not see, such as a widget without its Parent, are left out of
// the FDF it writes and so stay as they were on both sides.)
const std::vector<Known> known_differences = {
    // The groups list export values 1, 2 (up to 7) in /Opt over the
    // appearance states 0, 1 (up to 6). A button's value names its
    // appearance state, so /3 sets the fourth button (its /Opt value 4);
    // pdftk takes the 3 as an /Opt value and sets the third.
    {"/xfa/pikepdf-form_210966.pdf", "F[0].Page_1[0].RadioButtonList[1]", "a state name that is also an /Opt value"},
    {"/xfa/pikepdf-form_210966.pdf", "F[0].Page_1[0].RadioButtonList[2]", "a state name that is also an /Opt value"},
};

// Files pdftk cannot take as a form at all, with the reason: they are not
// compared (a listed file whose FDF pdftk writes fails).
const std::vector<std::pair<const char*, const char*>> pdftk_fails = {
    {"/qpdf/form-bad-fields-array.pdf",
     "the AcroForm's Fields is a name, not an array: pdftk stops with a ClassCastException"},
};

// Imports the data as pdftk and as we do, and compares every field; false
// when pdftk does not take the file as a form.
bool check_import(const fs::path& in, const fs::path& data, const base_testing::TempDir& dir, const std::string& tag) {
  SCOPED_TRACE(in.string() + " " + tag);
  const fs::path ref = dir.path() / (tag + "-ref.pdf");
  const fs::path out = dir.path() / (tag + "-ours.pdf");
  const auto theirs_run = run_command("pdftk " + shell_quote(in.string()) + " fill_form " + shell_quote(data.string()) +
                                          " output " + shell_quote(ref.string()),
                                      120);
  if (theirs_run.status == 3 && theirs_run.output.find("is not an acroform") != std::string::npos) return false;
  EXPECT_EQ(theirs_run.status, 0) << theirs_run.output;
  if (theirs_run.status != 0) return false;
  const auto ours_run = run_command(
      tool + " import " + shell_quote(in.string()) + " " + shell_quote(data.string()) + " " + shell_quote(out.string()),
      120);
  EXPECT_EQ(ours_run.status, 0) << ours_run.output;
  if (ours_run.status != 0) return true;
  EXPECT_NE(ours_run.output.find("fields_filled "), std::string::npos) << ours_run.output;
  EXPECT_EQ(ours_run.output.find("refused_field "), std::string::npos) << ours_run.output;
  const auto ours = pdftk_values(out);
  const auto theirs = pdftk_values(ref);
  std::set<std::string> differing;
  for (const auto& [name, value] : theirs) {
    const auto a = ours.find(name);
    if (a == ours.end() || a->second != value) differing.insert(name);
  }
  EXPECT_EQ(ours.size(), theirs.size());
  for (const Known& k : known_differences) {
    if (!in.string().ends_with(k.file)) continue;
    EXPECT_TRUE(differing.erase(k.field)) << k.field << " is listed (" << k.reason << ") but agrees with pdftk";
  }
  for (const std::string& name : differing) {
    ADD_FAILURE() << name << ": ours " << (ours.contains(name) ? ours.at(name) : "<missing>") << ", pdftk "
                  << theirs.at(name);
  }
  const auto check = run_command("qpdf --check " + shell_quote(out.string()), 120);
  EXPECT_EQ(check.status, 0) << check.output;
  return true;
}

// pdftk writes the form's FDF, pdftk_fdf_values.py sets the values in it
// (and writes them as XFDF too), and both are imported as pdftk and as we do.
// False when pdftk does not take the file as a form or it has nothing to
// fill (signatures, push buttons).
bool check_against_pdftk(const fs::path& in) {
  base_testing::TempDir dir("forms-import");
  const fs::path generated = dir.path() / "generated.fdf";
  const fs::path fdf = dir.path() / "x.fdf";
  const fs::path xfdf = dir.path() / "x.xfdf";
  const auto wrote = run_command("pdftk " + shell_quote(in.string()) + " generate_fdf output " +
                                     shell_quote(generated.string()),
                                 120);
  const auto failing = std::find_if(pdftk_fails.begin(), pdftk_fails.end(),
                                    [&](const auto& f) { return in.string().ends_with(f.first); });
  if (failing != pdftk_fails.end()) {
    EXPECT_NE(wrote.status, 0) << "listed (" << failing->second << ") but pdftk writes its FDF";
    return false;
  }
  EXPECT_EQ(wrote.status, 0) << wrote.output;
  if (wrote.status != 0) return false;
  const auto made = run_command("/usr/bin/python3 " + shell_quote((scripts / "pdftk_fdf_values.py").string()) + " " +
                                    shell_quote(in.string()) + " " + shell_quote(generated.string()) + " " +
                                    shell_quote(fdf.string()) + " " + shell_quote(xfdf.string()),
                                120);
  EXPECT_EQ(made.status, 0) << made.output;
  if (made.status != 0 || made.output == "0\n") return false;
  const bool fdf_compared = check_import(in, fdf, dir, "fdf");
  const bool xfdf_compared = check_import(in, xfdf, dir, "xfdf");
  return fdf_compared && xfdf_compared;
}

void require_peers() {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
}

class ImportBesidePdftk : public ::testing::TestWithParam<const char*> {};

TEST_P(ImportBesidePdftk, SameValues) {
  TOLVANESK_REQUIRE_CORPUS();
  require_peers();
  EXPECT_TRUE(check_against_pdftk(base_testing::corpus_dir() / GetParam()));
}

INSTANTIATE_TEST_SUITE_P(NamedForms, ImportBesidePdftk,
                         ::testing::Values("qpdf/qpdf/qtest/qpdf/field-types.pdf",
                                           "qpdf/qpdf/qtest/qpdf/sample-form.pdf",
                                           "pypdf/012-libreoffice-form/libreoffice-form.pdf"));

// Text form data as Python's csv module writes it, and XML as xmllint
// --format lays it out, imported into a form with the tool.
TEST(ImportDataFiles, CsvAndFormattedXml) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("xmllint");
  const fs::path in = base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/field-types.pdf";
  base_testing::TempDir dir("forms-import-text");
  const fs::path csv = dir.path() / "data.csv";
  const auto wrote = run_command(
      "/usr/bin/python3 -c " +
          shell_quote("import csv, sys\n"
                      "w = csv.writer(open(sys.argv[1], 'w', newline=''))\n"
                      "w.writerow(['text', 'r1', 'nothing'])\n"
                      "w.writerow(['one, \"two\"\\r\\nthree', '2', 'z'])\n") +
          " " + shell_quote(csv.string()),
      60);
  ASSERT_EQ(wrote.status, 0) << wrote.output;
  const fs::path one_column = dir.path() / "one.csv";
  ASSERT_EQ(run_command("/usr/bin/python3 -c " +
                            shell_quote("import csv, sys\n"
                                        "f = open(sys.argv[1], 'w', newline='')\n"
                                        "csv.writer(f).writerow(['text'])\n"
                                        "f.close()\n"
                                        "open(sys.argv[1], 'a', newline='').write('hello, world\\r\\n')\n") +
                            " " + shell_quote(one_column.string()),
                        60)
                .status,
            0);
  const fs::path raw_xml = dir.path() / "raw.xml";
  std::ofstream(raw_xml) << "<?xml version=\"1.0\"?><form><text>from xml</text><x:r1 xmlns:x=\"urn:x\">3</x:r1>"
                            "<other original=\"nothing\">1</other></form>";
  const fs::path xml = dir.path() / "data.xml";
  ASSERT_EQ(run_command("xmllint --format --nonet -o " + shell_quote(xml.string()) + " " + shell_quote(raw_xml.string()),
                        60)
                .status,
            0);
  const std::pair<fs::path, std::map<std::string, std::string>> cases[] = {
      // The field holds one line: the value's line break is stored as a
      // space, as every reader then shows it
      {csv, {{"text", "one, \"two\" three"}, {"r1", "2"}}},
      {one_column, {{"text", "hello, world"}}},
      {xml, {{"text", "from xml"}, {"r1", "3"}}},
  };
  for (const auto& [data, expected] : cases) {
    const fs::path out = dir.path() / (data.filename().string() + ".pdf");
    const auto r = run_command(tool + " import " + shell_quote(in.string()) + " " + shell_quote(data.string()) + " " +
                                   shell_quote(out.string()),
                               120);
    ASSERT_EQ(r.status, 0) << data << ": " << r.output;
    EXPECT_EQ(r.output.find("refused_field"), std::string::npos) << r.output;
    const auto values = pdftk_values(out);
    for (const auto& [name, value] : expected) {
      ASSERT_TRUE(values.contains(name)) << name;
      EXPECT_EQ(values.at(name), value) << data << " " << name;
    }
  }
  // A file naming no field, and one without a value row.
  const fs::path none = dir.path() / "none.csv";
  std::ofstream(none) << "missing,absent\r\n1,2\r\n";
  const fs::path names_only = dir.path() / "names.csv";
  std::ofstream(names_only) << "text,r1\r\n";
  const std::pair<fs::path, std::string> refusals[] = {
      {none, "nothing in the file matches this document\n"},
      {names_only, "this file isn't XFDF, FDF, XML or text form data\n"},
  };
  for (const auto& [data, sentence] : refusals) {
    const fs::path out = dir.path() / "refused.pdf";
    const auto r = run_command(tool + " import " + shell_quote(in.string()) + " " + shell_quote(data.string()) + " " +
                                   shell_quote(out.string()) + " 2>&1",
                               120);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(r.output, sentence);
    EXPECT_FALSE(fs::exists(out));
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) out.push_back(field);
  return out;
}

std::string comments_listing(const fs::path& file) {
  const auto listed = run_command(
      "/usr/bin/python3 " + shell_quote((scripts / "comments_listing.py").string()) + " " + shell_quote(file.string()), 120);
  EXPECT_EQ(listed.status, 0) << listed.output;
  return listed.output;
}

double page_psnr(const fs::path& a, const fs::path& b, const base_testing::TempDir& dir, int page) {
  const auto render = [&](const fs::path& file, const std::string& stem) {
    const std::string n = std::to_string(page);
    const auto r = run_command("pdftoppm -r 72 -f " + n + " -l " + n + " -singlefile " + shell_quote(file.string()) +
                                   " " + shell_quote((dir.path() / stem).string()),
                               120);
    EXPECT_EQ(r.status, 0) << r.output;
    return base_testing::read_ppm(dir.path() / (stem + ".ppm"));
  };
  const auto first = render(a, "a");
  const auto second = render(b, "b");
  if (!first || !second) return 0;
  return base_testing::psnr(*first, *second);
}

// Comments exported by pikepdf into an FDF, the way a comment exporter
// writes one, come back into a copy stripped of them: on every page the
// same kinds, rectangles, texts and names, pop-ups listed beside their
// comment, and the pages look the same to poppler. The same FDF with a
// reply and a hidden redaction mark links the reply and shows the mark.
TEST(ImportComments, FromAnFdfBesidePikepdfAndPoppler) {
  TOLVANESK_REQUIRE_CORPUS();
  require_peers();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  base_testing::TempDir dir("forms-import-comments");
  const std::pair<const char*, bool> cases[] = {
      {"qpdf/qpdf/qtest/qpdf/other-file-first.pdf", false},
      {"qpdf/qpdf/qtest/qpdf/other-file-first.pdf", true},
      {"qpdf/qpdf/qtest/qpdf/overlay-copy-annotations.pdf", false},
  };
  for (const auto& [file, extras] : cases) {
    SCOPED_TRACE(std::string(file) + (extras ? ", with a reply and a mark" : ", as exported"));
    const fs::path in = base_testing::corpus_dir() / file;
    const fs::path fdf = dir.path() / "comments.fdf";
    const fs::path stripped = dir.path() / "stripped.pdf";
    const fs::path out = dir.path() / "out.pdf";
    const auto made = run_command("/usr/bin/python3 " + shell_quote((scripts / "comments_fdf.py").string()) + " " +
                                      shell_quote(in.string()) + " " + shell_quote(fdf.string()) + " " +
                                      shell_quote(stripped.string()) + (extras ? " --extras" : ""),
                                  120);
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(comments_listing(stripped), "");
    const auto imported = run_command(tool + " import " + shell_quote(stripped.string()) + " " +
                                          shell_quote(fdf.string()) + " " + shell_quote(out.string()),
                                      120);
    ASSERT_EQ(imported.status, 0) << imported.output;
    std::vector<std::string> theirs = lines_of(comments_listing(in));
    EXPECT_EQ(imported.output, "fields_filled 0\ncomments_added " + std::to_string(theirs.size() + (extras ? 2 : 0)) + "\n");
    EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string()), 120).status, 0);
    std::vector<std::string> ours = lines_of(comments_listing(out));
    if (extras) {
      // The reply and the mark come first among page 1's new comments, in
      // the order of the FDF; the mark is drawn and shows.
      ASSERT_EQ(ours.size(), theirs.size() + 2);
      const auto mark = std::find_if(ours.begin(), ours.end(), [](const std::string& l) { return l.find("/Redact") != std::string::npos; });
      ASSERT_NE(mark, ours.end());
      EXPECT_EQ(*mark, "0\t/Redact\t100 100 200 150\t\tmark\t-\t-\t0\tTrue");
      const auto reply = std::find_if(ours.begin(), ours.end(), [](const std::string& l) { return l.find("\treply\t") != std::string::npos; });
      ASSERT_NE(reply, ours.end());
      EXPECT_EQ(fields_of(*reply)[6], "Salad");
      ours.erase(mark);
      ours.erase(std::find_if(ours.begin(), ours.end(), [](const std::string& l) { return l.find("\treply\t") != std::string::npos; }));
    }
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const auto a = fields_of(ours[i]);
      const auto b = fields_of(theirs[i]);
      ASSERT_EQ(a.size(), 9u) << ours[i];
      ASSERT_EQ(b.size(), 9u) << theirs[i];
      for (std::size_t k : {0, 1, 2, 3, 4, 6, 7, 8}) EXPECT_EQ(a[k], b[k]) << ours[i] << "\n" << theirs[i];
      // The pop-up keeps its rectangle and state; ours is on the page and
      // names its comment (the corpus file's own is neither).
      if (b[5] != "-") {
        const auto rect_and_open = [](const std::string& popup) {
          std::istringstream words(popup);
          std::string head;
          std::string word;
          for (int k = 0; k < 5 && words >> word; ++k) head += word + " ";
          return head;
        };
        EXPECT_EQ(rect_and_open(a[5]), rect_and_open(b[5]));
        EXPECT_TRUE(a[5].ends_with(" listed")) << a[5];
      } else {
        EXPECT_EQ(a[5], "-");
      }
    }
    if (extras) continue;
    const auto pages = run_command("qpdf --show-npages " + shell_quote(in.string()), 60);
    for (int page = 1; page <= std::stoi(pages.output); ++page) {
      EXPECT_GE(page_psnr(in, out, dir, page), 40.0) << "page " << page;
    }
  }
}

// Two comments pasted onto page 2 with the prefix p and the offset
// (10, -5): one drawn by us, one with the appearance its XFDF carries.
TEST(ImportComments, PasteOntoAPage) {
  TOLVANESK_REQUIRE_CORPUS();
  require_peers();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  const fs::path in = base_testing::corpus_dir() / "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  base_testing::TempDir dir("forms-paste");
  const fs::path xfdf = dir.path() / "clip.xfdf";
  const auto made = run_command(
      "/usr/bin/python3 -c " +
          shell_quote("import base64, sys\n"
                      "ap = b'<DICT><STREAM KEY=\"N\"><NAME KEY=\"Type\" VAL=\"XObject\"/><NAME KEY=\"Subtype\" "
                      "VAL=\"Form\"/><ARRAY KEY=\"BBox\"><INT VAL=\"0\"/><INT VAL=\"0\"/><INT VAL=\"100\"/>"
                      "<INT VAL=\"50\"/></ARRAY><DATA MODE=\"RAW\" ENCODING=\"ASCII\">0 0 1 rg 0 0 100 50 re f"
                      "</DATA></STREAM></DICT>'\n"
                      "open(sys.argv[1], 'w').write('<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\">"
                      "<annots><square page=\"0\" name=\"x\" rect=\"100,500,200,550\" color=\"#FF0000\" width=\"3\"/>"
                      "<stamp page=\"3\" name=\"y\" inreplyto=\"x\" rect=\"300 500 400 550\"><appearance>' + "
                      "base64.b64encode(ap).decode() + '</appearance></stamp></annots></xfdf>')\n") +
          " " + shell_quote(xfdf.string()),
      60);
  ASSERT_EQ(made.status, 0) << made.output;
  const fs::path out = dir.path() / "pasted.pdf";
  const auto pasted = run_command(tool + " paste " + shell_quote(in.string()) + " " + shell_quote(xfdf.string()) +
                                      " 2 " + shell_quote(out.string()) + " --prefix p --offset 10 -5",
                                  120);
  ASSERT_EQ(pasted.status, 0) << pasted.output;
  EXPECT_EQ(pasted.output, "fields_filled 0\ncomments_added 2\n");
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string()), 120).status, 0);
  EXPECT_EQ(comments_listing(out),
            "1\t/Square\t110 495 210 545\t\tp-1\t-\t-\t4\tTrue\n"
            "1\t/Stamp\t310 495 410 545\t\tp-2\t-\tp-1\t4\tTrue\n");
  // The stamp shows the blue box it brought; the square is drawn in red.
  EXPECT_LT(page_psnr(in, out, dir, 2), 40.0);
  EXPECT_GE(page_psnr(in, out, dir, 1), 60.0);
  // Nothing to paste, and a page that isn't there.
  const fs::path empty = dir.path() / "empty.xfdf";
  std::ofstream(empty) << "<xfdf><annots><link rect=\"0 0 1 1\"/></annots></xfdf>";
  const std::pair<std::string, std::string> refusals[] = {
      {shell_quote(empty.string()) + " 1", "the clipboard holds no comments\n"},
      {shell_quote(xfdf.string()) + " 5", "the file can't be read: page 5 is not in the document\n"},
  };
  for (const auto& [arguments, sentence] : refusals) {
    const fs::path refused = dir.path() / "refused.pdf";
    const auto r = run_command(tool + " paste " + shell_quote(in.string()) + " " + arguments + " " +
                                   shell_quote(refused.string()) + " 2>&1",
                               120);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(r.output, sentence);
    EXPECT_FALSE(fs::exists(refused));
  }
}

// Every corpus file with form fields that pdftk reads, the FDF and XFDF
// imported beside pdftk's fill.
TEST(HeavyImportBesidePdftk, CorpusForms) {
  TOLVANESK_REQUIRE_CORPUS();
  require_peers();
  std::size_t forms_seen = 0;
  std::size_t forms_total = 0;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    if (file.needs_password || !file.is_pdf()) continue;
    const fs::path path = base_testing::corpus_path(file);
    const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(path);
    auto document = varnosta::pdf::open_document(std::make_shared<const varnosta::pdf::ByteBuffer>(bytes),
                                                 varnosta::pdf::SecurityCredentials::none());
    if (!document) continue;
    if (varnosta::forms::read_form_fields(*document).fields.empty()) continue;
    ++forms_total;
    SCOPED_TRACE(file.path);
    if (check_against_pdftk(path)) ++forms_seen;
  }
  // Of the 145 corpus files with fields, 85 have a value pdftk fills (the
  // rest hold only signatures or push buttons, or pdftk takes them for no
  // form): every one of them is compared.
  EXPECT_GE(forms_seen, 85u) << "of " << forms_total << " files with fields";
}

}  // namespace
