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

#include <cmath>
#include <functional>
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

std::vector<CorpusFile> clean_sample() {
  std::vector<CorpusFile> out;
  for (const CorpusFile& f : base_testing::corpus_sample()) {
    if (f.is_pdf() && f.clean()) out.push_back(f);
  }
  return out;
}

std::shared_ptr<const std::vector<std::uint8_t>> file_bytes(const CorpusFile& file) {
  return std::make_shared<const std::vector<std::uint8_t>>(base_testing::read_file_bytes(base_testing::corpus_path(file)));
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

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
  while (std::getline(lines, line)) {
    if (line.starts_with("Page ")) {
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
    if (colon != std::string::npos) out.info[line.substr(0, colon)] = trimmed(line.substr(colon + 1));
  }
  return out;
}

class InspectCorpus : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(InspectCorpus, AgreesWithOutsideTools) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE_PROGRAM("pdffonts");
  TOLVANESK_REQUIRE_PROGRAM("pdfdetach");
  const CorpusFile& file = GetParam();
  const std::string path = base_testing::corpus_path(file).string();
  auto bytes = file_bytes(file);
  auto report = inspect_document(bytes, std::nullopt);
  if (file.needs_password || asks_for_a_password.contains(file.path)) {
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind, brenvik::OpenErrorKind::PasswordRequired);
    return;
  }
  ASSERT_TRUE(report) << brenvik::open_error_text(report.error());
  if (file.pages && !other_page_count.contains(file.path)) {
    EXPECT_EQ(report->pages.size(), *file.pages);
  }

  // The readers agree.
  auto model = inspect_document(bytes, std::nullopt, StructureReaders::ModelOnly);
  ASSERT_TRUE(model);
  EXPECT_EQ(*model, *report) << "the structure model reads this file otherwise";

  const Pdfinfo info = run_pdfinfo(path, report->pages.size());
  const std::array<std::pair<const char*, const std::optional<std::string>*>, 6> texts = {{
      {"Title", &report->title}, {"Author", &report->author}, {"Subject", &report->subject},
      {"Keywords", &report->keywords}, {"Creator", &report->creator}, {"Producer", &report->producer},
  }};
  for (const auto& [key, ours] : texts) {
    auto found = info.info.find(key);
    const std::optional<std::string> theirs =
        found == info.info.end() || found->second.empty() ? std::nullopt : std::optional(found->second);
    EXPECT_EQ(*ours, theirs) << key;
  }
  if (other_page_count.contains(file.path)) return;  // pdfinfo follows the declared count
  ASSERT_EQ(info.pages.size(), report->pages.size()) << "pdfinfo listed another number of pages";
  for (const auto& [index, page] : info.pages) {
    const PageInfo& p = report->pages[index];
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
  for (const FontInfo& f : report->fonts) {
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
    if (colon != std::string::npos) theirs.insert(line.substr(colon + 2));
  }
  std::multiset<std::string> ours;
  for (const EmbeddedFileInfo& f : report->embedded_files) ours.insert(f.name);
  EXPECT_EQ(ours, theirs);
  if (file.encrypted || !file.plain()) return;

  // Outline titles and pages, and field names and kinds, beside qpdf's JSON.
  const auto qpdf = base_testing::run_command("qpdf --json=2 --json-key=outlines --json-key=acroform " +
                                                  base_testing::shell_quote(path),
                                              60, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(qpdf.status, 0);
  const auto json = nlohmann::json::parse(qpdf.output);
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
  ASSERT_EQ(our_outline.size(), their_outline.size());
  for (std::size_t i = 0; i < our_outline.size(); ++i) {
    EXPECT_EQ(our_outline[i].first, their_outline[i].first) << i;
    if (their_outline[i].second) {
      EXPECT_EQ(our_outline[i].second, their_outline[i].second) << our_outline[i].first;
    }
  }
  std::set<std::pair<std::string, std::string>> their_fields;
  for (const auto& f : json["acroform"]["fields"]) {
    their_fields.emplace(f["fullname"].get<std::string>(), f["fieldtype"].is_string() ? f["fieldtype"].get<std::string>() : "");
  }
  static const std::map<FieldKind, std::string> types = {
      {FieldKind::Text, "/Tx"},        {FieldKind::CheckBox, "/Btn"}, {FieldKind::RadioButton, "/Btn"},
      {FieldKind::PushButton, "/Btn"}, {FieldKind::ComboBox, "/Ch"},  {FieldKind::ListBox, "/Ch"},
      {FieldKind::Signature, "/Sig"},  {FieldKind::Other, ""}};
  std::set<std::pair<std::string, std::string>> our_fields;
  for (const FormFieldInfo& f : report->fields) our_fields.emplace(f.name, types.at(f.kind));
  EXPECT_EQ(our_fields, their_fields);
}

INSTANTIATE_TEST_SUITE_P(Sample, InspectCorpus, ::testing::ValuesIn(clean_sample()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);

TEST(InspectCorpusSample, HasFilesToCompare) {
  TOLVANESK_REQUIRE_CORPUS();
  EXPECT_GE(clean_sample().size(), 12u) << "too few clean files in the sample to compare";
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
