// The inspection of the named corpus sample beside outside tools: page
// counts from the manifest; Info texts, visible boxes and rotations from
// pdfinfo; fonts from pdffonts; embedded files from pdfdetach; and the two
// structure readers giving one report.
#include "inspect_support.hpp"

#include <gtest/gtest.h>

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace inspect_test;
using base_testing::CorpusFile;

// Files whose page count differs from the manifest's, on purpose.
const std::set<std::string> other_page_count = {
    "qpdf/qpdf/qtest/qpdf/many-nulls.pdf",  // declares /Count 0, its tree holds one page
};

// Files qpdf reads cleanly that the inspection refuses, on purpose.
const std::set<std::string> asks_for_a_password = {
    // /V 2 without /Length: the key is 40 bits long, so the empty password
    // does not open it; qpdf guesses 128 bits.
    "qpdf/qpdf/qtest/qpdf/bad-encryption-length.pdf",
};

// Files the structure model reads otherwise than the object layer, so that
// the two readers' reports differ.
const std::set<std::string> model_reads_otherwise = {
    // Object streams and page resources behind the abbreviated filter name
    // /Fl, which the structure model does not take outside inline images:
    // the page's font is missing from its report.
    "qpdf/qpdf/qtest/qpdf/filter-abbreviation.pdf",
    // An object stream that lists itself: the model cannot load the font
    // kept in it.
    "qpdf/qpdf/qtest/qpdf/object-stream-self-ref.pdf",
};

// Files poppler's tools give up on: they are not compared with pdfinfo,
// pdffonts and pdfdetach.
const std::set<std::string> poppler_gives_up = {
    // pdfinfo lists no pages and pdffonts no fonts.
    "qpdf/qpdf/qtest/qpdf/object-stream-self-ref.pdf",
};

// Files whose attachment annotations are shared by several pages: pdfdetach
// lists one for every page showing it, the inspection each object once.
const std::set<std::string> shared_attachment_annotations = {
    "qpdf/qpdf/qtest/qpdf/form-fields-and-annotations-shared.pdf",
    "qpdf/qpdf/qtest/qpdf/rotated-shared-annotations-1.pdf",
    "qpdf/qpdf/qtest/qpdf/rotated-shared-annotations-2.pdf",
};

// Other comparisons that differ on purpose, by file and what differs.
const std::set<std::pair<std::string, std::string>> known_differences = {
    // The outline loops back into itself: the inspection ends the chain at
    // the first item seen again, qpdf lists two more before it stops.
    {"qpdf/qpdf/qtest/qpdf/outlines-with-loop.pdf", "outline"},
    // Number-tree keys out of order: qpdf's search passes over the ranges
    // whose keys are out of order, the inspection takes each range at its
    // own key.
    {"qpdf/qpdf/qtest/qpdf/page-labels-num-tree-damaged.pdf", "labels"},
    // The form's fields have no widget on any page (the annotations were
    // removed): qpdf lists fields through the pages' widgets, the
    // inspection through /AcroForm /Fields.
    {"qpdf/examples/qtest/qpdfjob-remove-annotations/annotations-out.pdf", "fields"},
    // A signature field whose widget is on no page's /Annots (the page has
    // none), likewise.
    {"signed/pdfcpu-testPAdES_BB.pdf", "fields"},
    {"signed/pdfcpu-testPAdES_BLT.pdf", "fields"},
    {"signed/pdfcpu-testPAdES_BLTA.pdf", "fields"},
    {"signed/pdfcpu-testPAdES_BT.pdf", "fields"},
    // One field without /T shared by two parents: the inspection lists it
    // with an empty name, qpdf leaves it out.
    {"qpdf/qpdf/qtest/qpdf/shared-unnamed-field.pdf", "fields"},
    // No /AcroForm: the inspection lists the fields of the pages' widgets,
    // qpdf lists no form.
    {"qpdf/qpdf/qtest/qpdf/annotations-no-acroform.pdf", "fields"},
    {"qpdf/qpdf/qtest/qpdf/annotations-no-acroform-with-p.pdf", "fields"},
    {"qpdf/qpdf/qtest/qpdf/annotations-no-acroform-with-p.out.pdf", "fields"},
    {"qpdf/qpdf/qtest/qpdf/annotations-foreign-file.out.pdf", "fields"},
    {"qpdf/qpdf/qtest/qpdf/annotations-same-file.out.pdf", "fields"},
    {"qpdf/qpdf/qtest/qpdf/remove-acroform-out.pdf", "fields"},
};

bool known(const CorpusFile& file, std::string_view what) {
  return known_differences.contains({file.path, std::string(what)});
}

// Texts of the outside tools without the NULs at their ends, which the
// inspection trims from every text it reads.
std::string without_end_nuls(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::string trimmed_around(std::string text) {
  text = without_end_nuls(std::move(text));
  const std::size_t first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f") - first + 1);
}

std::vector<CorpusFile> clean_files(const std::vector<CorpusFile>& files) {
  std::vector<CorpusFile> out;
  for (const CorpusFile& f : files) {
    if (f.is_pdf() && f.clean()) out.push_back(f);
  }
  return out;
}

std::vector<CorpusFile> clean_sample() { return clean_files(base_testing::corpus_sample()); }

// Debian's python3 (pikepdf is its package, not another interpreter's).
const std::string debian_python = "/usr/bin/python3";

bool have_pikepdf() {
  return base_testing::run_command(debian_python + " -c 'import pikepdf'", 30, base_testing::ErrorOutput::discarded)
             .status == 0;
}

// The label pikepdf's Page.label gives each page; a page without a label
// shows its number, on both sides.
void compare_page_labels(const std::string& path, const InspectionReport& report) {
  const auto run = base_testing::run_command(
      debian_python +
          " -c 'import json, sys, pikepdf; d = pikepdf.open(sys.argv[1]); print(json.dumps([p.label for p in d.pages]))' " +
          base_testing::shell_quote(path),
      60, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(run.status, 0) << "pikepdf could not read the file";
  const auto theirs = nlohmann::json::parse(run.output);
  ASSERT_EQ(theirs.size(), report.pages.size()) << "pikepdf listed another number of pages";
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    const std::string& ours = report.pages[i].label;
    const std::string their = theirs[i].get<std::string>();
    EXPECT_EQ(ours.empty() ? number : ours, their.empty() ? number : their) << "page " << i + 1;
  }
}

std::shared_ptr<const std::vector<std::uint8_t>> file_bytes(const CorpusFile& file) {
  return std::make_shared<const std::vector<std::uint8_t>>(base_testing::read_file_bytes(base_testing::corpus_path(file)));
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

// A text with each of its lines trimmed as above and the line breaks
// (CR LF, CR or LF) as LF: pdfinfo writes a text's line breaks as they
// stand, so that a text of several lines runs on over its next lines.
std::string lines_trimmed(std::string_view text) {
  std::string out;
  while (true) {
    const std::size_t end = text.find_first_of("\r\n");
    out += trimmed(text.substr(0, end));
    if (end == std::string_view::npos) return out;
    text.remove_prefix(end + (text.substr(end).starts_with("\r\n") ? 2 : 1));
    out += '\n';
  }
}

// The keys pdfinfo writes at the start of a line: any other line goes on
// with the text before it.
const std::set<std::string> pdfinfo_keys = {
    "Title",    "Subject",   "Keywords",  "Author",    "Creator",   "Producer",     "CreationDate", "ModDate",
    "Custom Metadata", "Metadata Stream", "Tagged", "UserProperties", "Suspects", "Form", "JavaScript", "Pages",
    "Encrypted", "Page size", "Page rot", "File size", "Optimized", "PDF version"};

struct PdfinfoPage {
  std::array<double, 4> crop{};
  int rotation = 0;
};

struct Pdfinfo {
  std::map<std::string, std::string> info;
  std::map<std::size_t, PdfinfoPage> pages;
};

Pdfinfo run_pdfinfo(const std::string& path, std::size_t pages) {
  const auto result = base_testing::run_command(
      "pdfinfo -enc UTF-8 -box -f 1 -l " + std::to_string(pages) + " " + base_testing::shell_quote(path), 60,
      base_testing::ErrorOutput::discarded);
  Pdfinfo out;
  std::istringstream lines(result.output);
  std::string line;
  std::string* last = nullptr;
  while (std::getline(lines, line)) {
    if (line.starts_with("Page ")) {
      last = nullptr;
      std::istringstream words(line.substr(5));
      std::size_t number = 0;
      std::string what;
      words >> number >> what;
      if (what == "CropBox:") {
        auto& box = out.pages[number - 1].crop;
        words >> box[0] >> box[1] >> box[2] >> box[3];
      } else if (what == "rot:") {
        words >> out.pages[number - 1].rotation;
      }
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && pdfinfo_keys.contains(line.substr(0, colon))) {
      last = &(out.info[line.substr(0, colon)] = trimmed(line.substr(colon + 1)));
    } else if (last != nullptr) {
      *last += '\n' + trimmed(line);
    }
  }
  return out;
}

// Info texts, boxes and rotations beside pdfinfo, fonts beside pdffonts,
// attachments beside pdfdetach.
void compare_with_poppler(const CorpusFile& file, const std::string& path, const InspectionReport& report) {
  const Pdfinfo info = run_pdfinfo(path, report.pages.size());
  const std::array<std::pair<const char*, const std::optional<std::string>*>, 6> texts = {{
      {"Title", &report.title}, {"Author", &report.author}, {"Subject", &report.subject},
      {"Keywords", &report.keywords}, {"Creator", &report.creator}, {"Producer", &report.producer},
  }};
  for (const auto& [key, ours] : texts) {
    auto found = info.info.find(key);
    const std::optional<std::string> theirs =
        found == info.info.end() || found->second.empty() ? std::nullopt
                                                           : std::optional(lines_trimmed(without_end_nuls(found->second)));
    EXPECT_EQ(ours->transform(lines_trimmed), theirs) << key;
  }
  if (other_page_count.contains(file.path)) return;  // pdfinfo follows the declared count
  ASSERT_EQ(info.pages.size(), report.pages.size()) << "pdfinfo listed another number of pages";
  for (const auto& [index, page] : info.pages) {
    const PageInfo& p = report.pages[index];
    const std::array<float, 4> box = {p.x0, p.y0, p.x1, p.y1};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(box[i], page.crop[i], 0.01) << "page " << index + 1;
    EXPECT_EQ(p.rotation, page.rotation) << "page " << index + 1;
  }

  // Every listed font appears in pdffonts with the same flags.
  const auto fonts = base_testing::run_command("pdffonts " + base_testing::shell_quote(path), 60,
                                               base_testing::ErrorOutput::discarded);
  std::set<std::tuple<std::string, bool, bool>> listed;
  std::istringstream lines(fonts.output);
  std::string line;
  for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
  }
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() < 6) continue;
    std::string name = w[0];
    if (name.size() >= 8 && name[6] == '+') name = name.substr(7);
    const std::size_t n = w.size();
    listed.emplace(name, w[n - 5] == "yes", w[n - 4] == "yes");
  }
  for (const FontInfo& f : report.fonts) {
    if (f.name == "(unnamed)" || f.subtype == "Type3") continue;
    EXPECT_TRUE(listed.contains({f.name, f.embedded, f.subset}))
        << f.name << " embedded " << f.embedded << " subset " << f.subset;
  }

  const auto detach = base_testing::run_command("pdfdetach -list " + base_testing::shell_quote(path), 60,
                                                base_testing::ErrorOutput::discarded);
  std::multiset<std::string> theirs;
  std::istringstream detached(detach.output);
  std::getline(detached, line);
  while (std::getline(detached, line)) {
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) theirs.insert(without_end_nuls(line.substr(colon + 2)));
  }
  std::multiset<std::string> ours;
  for (const EmbeddedFileInfo& f : report.embedded_files) ours.insert(f.name);
  if (shared_attachment_annotations.contains(file.path)) {
    // Each name pdfdetach lists once or more, the inspection at least once.
    EXPECT_EQ(std::set<std::string>(ours.begin(), ours.end()), std::set<std::string>(theirs.begin(), theirs.end()));
  } else {
    EXPECT_EQ(ours, theirs);
  }
}

class InspectCorpus : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(InspectCorpus, AgreesWithOutsideTools) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE_PROGRAM("pdffonts");
  TOLVANESK_REQUIRE_PROGRAM("pdfdetach");
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf for " << debian_python);
  const CorpusFile& file = GetParam();
  const std::string path = base_testing::corpus_path(file).string();
  auto bytes = file_bytes(file);
  auto report = inspect_document(bytes, std::nullopt);
  if (file.needs_password || asks_for_a_password.contains(file.path)) {
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind, brenvik::OpenErrorKind::PasswordRequired);
    return;
  }
  if (file.pages == 0u && !other_page_count.contains(file.path)) {
    // A document without pages is refused, though it parses.
    ASSERT_FALSE(report);
    EXPECT_EQ(brenvik::open_error_text(report.error()), "the file is not a readable PDF: the document has no pages");
    return;
  }
  ASSERT_TRUE(report) << brenvik::open_error_text(report.error());
  if (file.pages && !other_page_count.contains(file.path)) {
    EXPECT_EQ(report->pages.size(), *file.pages);
  }

  // The readers agree.
  auto model = inspect_document(bytes, std::nullopt, StructureReaders::ModelOnly);
  ASSERT_TRUE(model);
  if (!model_reads_otherwise.contains(file.path)) {
    EXPECT_EQ(*model, *report) << "the structure model reads this file otherwise";
  }

  if (!known(file, "labels") && !other_page_count.contains(file.path)) compare_page_labels(path, *report);
  // Files poppler does not finish reading are not compared with its tools
  // either: each of the three loops until its time limit.
  if (!poppler_gives_up.contains(file.path) && !base_testing::poppler_hangs_on(file)) {
    compare_with_poppler(file, path, *report);
  }
  if (file.encrypted || !file.plain()) return;

  // Outline titles and pages, and field names and kinds, beside qpdf's JSON.
  // qpdf exits with 3 after warnings, its JSON complete; it fails (2) to
  // list the form of a file without /AcroForm, which has no fields.
  const auto qpdf_json = [&](std::string_view key) {
    const auto run = base_testing::run_command(
        "qpdf --json=2 --json-key=" + std::string(key) + " " + base_testing::shell_quote(path), 60,
        base_testing::ErrorOutput::discarded);
    EXPECT_TRUE(run.status == 0 || run.status == 3 || key == "acroform") << "qpdf exited with " << run.status;
    return run.status == 0 || run.status == 3 ? nlohmann::json::parse(run.output) : nlohmann::json::object();
  };
  nlohmann::json json = qpdf_json("outlines");
  const nlohmann::json form = qpdf_json("acroform");
  json["acroform"] = form.contains("acroform") ? form["acroform"] : nlohmann::json::object();
  std::vector<std::pair<std::string, std::optional<std::uint64_t>>> their_outline;
  const std::function<void(const nlohmann::json&)> walk_theirs = [&](const nlohmann::json& items) {
    for (const auto& item : items) {
      std::optional<std::uint64_t> page;
      if (item["destpageposfrom1"].is_number()) page = item["destpageposfrom1"].get<std::uint64_t>() - 1;
      their_outline.emplace_back(item["title"].get<std::string>(), page);
      walk_theirs(item["kids"]);
    }
  };
  walk_theirs(json["outlines"]);
  std::vector<std::pair<std::string, std::optional<std::uint64_t>>> our_outline;
  const std::function<void(const std::vector<OutlineEntry>&)> walk_ours = [&](const std::vector<OutlineEntry>& items) {
    for (const OutlineEntry& e : items) {
      our_outline.emplace_back(e.title, e.page);
      walk_ours(e.children);
    }
  };
  walk_ours(report->outline);
  if (!known(file, "outline")) {
    EXPECT_EQ(our_outline.size(), their_outline.size());
    for (std::size_t i = 0; i < std::min(our_outline.size(), their_outline.size()); ++i) {
      // The inspection trims the NULs and white space around a title, as
      // around every text it reads; qpdf gives the title as it stands.
      EXPECT_EQ(our_outline[i].first, trimmed_around(their_outline[i].first)) << i;
      if (their_outline[i].second) {
        EXPECT_EQ(our_outline[i].second, their_outline[i].second) << our_outline[i].first;
      }
    }
  }
  std::set<std::pair<std::string, std::string>> their_fields;
  for (const auto& f : json["acroform"].value("fields", nlohmann::json::array())) {
    their_fields.emplace(f["fullname"].get<std::string>(), f["fieldtype"].is_string() ? f["fieldtype"].get<std::string>() : "");
  }
  static const std::map<FieldKind, std::string> types = {
      {FieldKind::Text, "/Tx"},        {FieldKind::CheckBox, "/Btn"}, {FieldKind::RadioButton, "/Btn"},
      {FieldKind::PushButton, "/Btn"}, {FieldKind::ComboBox, "/Ch"},  {FieldKind::ListBox, "/Ch"},
      {FieldKind::Signature, "/Sig"},  {FieldKind::Other, ""}};
  std::set<std::pair<std::string, std::string>> our_fields;
  for (const FormFieldInfo& f : report->fields) our_fields.emplace(f.name, types.at(f.kind));
  if (!known(file, "fields")) {
    EXPECT_EQ(our_fields, their_fields);
  }
}

INSTANTIATE_TEST_SUITE_P(Sample, InspectCorpus, ::testing::ValuesIn(clean_sample()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);

INSTANTIATE_TEST_SUITE_P(HeavyWholeCorpus, InspectCorpus,
                         ::testing::ValuesIn(clean_files(base_testing::corpus_outside_sample())),
                         base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);

// How many of the files give each comparison above something to compare:
// our side must list it, and each file's comparison requires the outside
// tool to list the same.
struct ComparedFiles {
  std::size_t files = 0;
  std::size_t outlines = 0;
  std::size_t fields = 0;
  std::size_t labels = 0;
  std::size_t fonts = 0;
};

ComparedFiles count_compared(const std::vector<CorpusFile>& files) {
  ComparedFiles count;
  for (const CorpusFile& file : files) {
    if (file.needs_password || asks_for_a_password.contains(file.path)) continue;
    auto report = inspect_document(file_bytes(file), std::nullopt);
    if (!report) continue;
    ++count.files;
    const bool plain = !file.encrypted && file.plain();
    if (plain && !report->outline.empty()) ++count.outlines;
    if (plain && !report->fields.empty()) ++count.fields;
    for (std::size_t i = 0; i < report->pages.size(); ++i) {
      if (report->pages[i].label != std::to_string(i + 1)) {
        ++count.labels;
        break;
      }
    }
    if (!report->fonts.empty()) ++count.fonts;
  }
  std::cout << "files " << count.files << ", with outlines " << count.outlines << ", fields " << count.fields
            << ", page labels " << count.labels << ", fonts " << count.fonts << "\n";
  return count;
}

void expect_at_least(const ComparedFiles& count, const ComparedFiles& floor) {
  EXPECT_GE(count.files, floor.files) << "too few clean files to compare";
  EXPECT_GE(count.outlines, floor.outlines) << "too few files with outlines";
  EXPECT_GE(count.fields, floor.fields) << "too few files with form fields";
  EXPECT_GE(count.labels, floor.labels) << "too few files with page labels";
  EXPECT_GE(count.fonts, floor.fonts) << "too few files with fonts";
}

TEST(InspectCorpusSample, HasFilesToCompare) {
  TOLVANESK_REQUIRE_CORPUS();
  expect_at_least(count_compared(clean_sample()), {.files = 12, .outlines = 3, .fields = 1, .labels = 4, .fonts = 10});
}

TEST(HeavyInspectCorpus, HasFilesToCompare) {
  TOLVANESK_REQUIRE_CORPUS();
  expect_at_least(count_compared(clean_files(base_testing::corpus_manifest().files)),
                  {.files = 550, .outlines = 40, .fields = 80, .labels = 50, .fonts = 450});
}

// The files qpdf encrypts with a password: both readers give the same
// report with it, and the open errors without it or with another.
TEST(InspectEncrypted, QpdfFixtures) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const std::string source =
      (base_testing::corpus_dir() / "pypdf/010-pdflatex-forms/pdflatex-forms.pdf").string();
  base_testing::TempDir dir("inspect-encrypted");
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"r2", "--allow-weak-crypto --encrypt user owner 40 --"},
      {"r3", "--allow-weak-crypto --encrypt user owner 128 --"},
      {"r4", "--encrypt user owner 128 --use-aes=y --"},
      {"r6", "--encrypt user owner 256 --"},
  };
  const auto plain = inspect_document(file_bytes({"pypdf/010-pdflatex-forms/pdflatex-forms.pdf"}), std::nullopt);
  ASSERT_TRUE(plain);
  for (const auto& [name, options] : kinds) {
    const std::string out = (dir.path() / (name + ".pdf")).string();
    ASSERT_EQ(base_testing::run_command("qpdf " + options + " " + base_testing::shell_quote(source) + " " +
                                            base_testing::shell_quote(out),
                                        60)
                  .status,
              0)
        << name;
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(base_testing::read_file_bytes(out));
    auto a = inspect_document(bytes, "user");
    auto b = inspect_document(bytes, "user", StructureReaders::ModelOnly);
    ASSERT_TRUE(a) << name << ": " << brenvik::open_error_text(a.error());
    ASSERT_TRUE(b) << name << ": " << brenvik::open_error_text(b.error());
    EXPECT_EQ(*a, *b) << name;
    EXPECT_TRUE(a->encrypted) << name;
    EXPECT_EQ(a->fields, plain->fields) << name;
    EXPECT_EQ(inspect_document(bytes, std::nullopt).error().kind, brenvik::OpenErrorKind::PasswordRequired) << name;
    EXPECT_EQ(inspect_document(bytes, "other").error().kind, brenvik::OpenErrorKind::WrongPassword) << name;
  }
}

}  // namespace
