// Corpus files surveyed and sanitised by varnosta-redact, each within the
// time a user waits: the bookmarks, form fields and attachments counted are
// those qpdf lists, the cleaned file passes qpdf --check where the source
// did, a second survey of it finds nothing, and without hidden text it keeps
// what pdftotext reads. A named sample runs by default, every
// clean file in the heavy run.
#include <base_testing/corpus.hpp>
#include <base_testing/ppm_image.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::CorpusFile;
using base_testing::run_command;
using base_testing::shell_quote;

const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-redact";

// 20 s a file; the sanitizer build, beside everything else the machine
// runs, gets six times as long.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int time_limit = 120;
#else
constexpr int time_limit = 20;
#endif
#else
constexpr int time_limit = 20;
#endif

std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

std::vector<std::uint64_t> survey(const std::filesystem::path& file) {
  const auto r = run_command(tool + " survey " + q(file), time_limit);
  EXPECT_EQ(r.status, 0) << file << ": " << r.output;
  std::vector<std::uint64_t> counts;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object()) counts.push_back(j["count"].get<std::uint64_t>());
  }
  return counts;
}

std::uint64_t qpdf_outline_items(const std::filesystem::path& file) {
  const auto r = run_command("qpdf --json --json-key=outlines " + q(file) + " 2>/dev/null", 120);
  const auto j = nlohmann::json::parse(r.output, nullptr, false);
  if (!j.is_object() || !j.contains("outlines")) return 0;
  std::uint64_t n = 0;
  std::vector<nlohmann::json> stack(j["outlines"].begin(), j["outlines"].end());
  while (!stack.empty()) {
    const nlohmann::json item = stack.back();
    stack.pop_back();
    ++n;
    if (item.contains("kids")) {
      for (const auto& k : item["kids"]) stack.push_back(k);
    }
  }
  return n;
}

nlohmann::json qpdf_json(const std::filesystem::path& file, const std::string& key) {
  const auto r = run_command("qpdf --json --json-key=" + key + " " + q(file) + " 2>/dev/null", 120);
  return nlohmann::json::parse(r.output, nullptr, false);
}

// Calls `visit` with the object number (0 for a direct one) and the
// dictionary of every annotation in the pages' Annots, as qpdf's object
// table holds them.
template <typename Visit>
void for_each_page_annotation(const std::filesystem::path& file, Visit visit) {
  const auto pages = qpdf_json(file, "pages");
  const auto objects = qpdf_json(file, "qpdf");
  if (!pages.is_object() || !objects.is_object() || !objects.contains("qpdf") || objects["qpdf"].size() < 2) return;
  const auto& table = objects["qpdf"][1];
  const auto resolve = [&](const nlohmann::json& value) -> const nlohmann::json* {
    if (value.is_string() && table.contains("obj:" + value.get<std::string>())) {
      const auto& entry = table["obj:" + value.get<std::string>()];
      return entry.contains("value") ? &entry["value"] : nullptr;
    }
    return &value;
  };
  for (const auto& page : pages["pages"]) {
    const nlohmann::json* dict = resolve(page["object"]);
    if (dict == nullptr || !dict->is_object() || !dict->contains("/Annots")) continue;
    const nlohmann::json* annots = resolve((*dict)["/Annots"]);
    if (annots == nullptr || !annots->is_array()) continue;
    for (const auto& a : *annots) {
      const nlohmann::json* annot = resolve(a);
      if (annot != nullptr && annot->is_object()) visit(a.is_string() ? a.get<std::string>() : std::string(), *annot);
    }
  }
}

// The form fields a reader finds: those of the form's Fields tree that qpdf
// lists, its terminal fields without widgets, and the fields of the other
// widgets in the pages' Annots (a widget without a name of its own is a kid
// of its Parent field). Two fields of the same full name are two fields. A
// form entry without any field counts one.
std::uint64_t qpdf_form_fields(const std::filesystem::path& file) {
  std::set<std::string> fields, widgets_of_fields;
  const auto j = qpdf_json(file, "acroform");
  const bool has_form = j.is_object() && j.contains("acroform") && j["acroform"].value("hasacroform", false);
  if (has_form && j["acroform"].contains("fields")) {
    for (const auto& f : j["acroform"]["fields"]) {
      const bool kid = f.value("partialname", "").empty() && f.contains("parent") && f["parent"].is_string();
      const nlohmann::json& id = kid ? f["parent"] : f["object"];
      if (id.is_string()) fields.insert(id.get<std::string>());
      if (f.contains("annotation") && f["annotation"].contains("object") && f["annotation"]["object"].is_string()) {
        widgets_of_fields.insert(f["annotation"]["object"].get<std::string>());
      }
    }
  }
  // Fields without a widget, which qpdf leaves out of its list: the
  // terminal nodes of the Fields tree in qpdf's object table.
  if (const auto objects = qpdf_json(file, "qpdf");
      has_form && objects.is_object() && objects.contains("qpdf") && objects["qpdf"].size() >= 2) {
    const auto& table = objects["qpdf"][1];
    const auto value_of = [&](const nlohmann::json& v) -> const nlohmann::json* {
      if (!v.is_string()) return &v;
      const std::string key = "obj:" + v.get<std::string>();
      return table.contains(key) && table[key].contains("value") ? &table[key]["value"] : nullptr;
    };
    const nlohmann::json* trailer = table.contains("trailer") ? &table["trailer"]["value"] : nullptr;
    const nlohmann::json* root = trailer && trailer->contains("/Root") ? value_of((*trailer)["/Root"]) : nullptr;
    const nlohmann::json* form = root && root->is_object() && root->contains("/AcroForm") ? value_of((*root)["/AcroForm"])
                                                                                            : nullptr;
    const nlohmann::json* top = form && form->is_object() && form->contains("/Fields") ? value_of((*form)["/Fields"])
                                                                                        : nullptr;
    std::set<std::string> seen;
    std::vector<std::pair<nlohmann::json, int>> stack;
    if (top && top->is_array()) {
      for (const auto& f : *top) stack.emplace_back(f, 0);
    }
    while (!stack.empty()) {
      const auto [ref, depth] = stack.back();
      stack.pop_back();
      if (!ref.is_string() || !seen.insert(ref.get<std::string>()).second || depth > 64) continue;
      const nlohmann::json* node = value_of(ref);
      if (!node || !node->is_object()) continue;
      const nlohmann::json* kids = node->contains("/Kids") ? value_of((*node)["/Kids"]) : nullptr;
      bool widget_kids = kids == nullptr || !kids->is_array() || kids->empty();
      if (kids && kids->is_array()) {
        for (const auto& k : *kids) {
          const nlohmann::json* kid = value_of(k);
          if (kid && kid->is_object() && kid->contains("/T")) {
            stack.emplace_back(k, depth + 1);
          } else {
            widget_kids = true;
          }
        }
      }
      if (widget_kids) fields.insert(ref.get<std::string>());
    }
  }
  std::uint64_t direct_widgets = 0;
  for_each_page_annotation(file, [&](const std::string& object, const nlohmann::json& annot) {
    if (annot.value("/Subtype", "") != "/Widget" || widgets_of_fields.contains(object)) return;
    if (!annot.contains("/T") && annot.contains("/Parent") && annot["/Parent"].is_string()) {
      fields.insert(annot["/Parent"].get<std::string>());
    } else if (!object.empty()) {
      fields.insert(object);
    } else {
      ++direct_widgets;
    }
  });
  const std::uint64_t n = fields.size() + direct_widgets;
  return n == 0 && has_form ? 1 : n;
}

// The embedded files of the name tree and the file attachment comments of
// the pages, as qpdf lists them.
std::uint64_t qpdf_attachments(const std::filesystem::path& file) {
  std::uint64_t n = 0;
  if (const auto j = qpdf_json(file, "attachments"); j.is_object() && j.contains("attachments")) {
    n += j["attachments"].size();
  }
  for_each_page_annotation(file, [&](const std::string&, const nlohmann::json& annot) {
    if (annot.value("/Subtype", "") == "/FileAttachment") ++n;
  });
  return n;
}

std::uint64_t word_count(const std::filesystem::path& file) {
  const auto r = run_command("pdftotext " + q(file) + " - 2>/dev/null", 120);
  std::istringstream in(r.output);
  std::uint64_t n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

// The text of a qpdf --qdf rewrite without its streams' data, where any
// bytes may stand (an image's samples can read "/JS").
std::string without_stream_data(const std::string& qdf) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t start = qdf.find("stream\n", at);
    if (start == std::string::npos) break;
    const std::size_t end = qdf.find("\nendstream", start);
    if (end == std::string::npos) break;
    out.append(qdf, at, start - at);
    at = end;
  }
  out.append(qdf, at, std::string::npos);
  return out;
}

class SanitizeCorpus : public ::testing::TestWithParam<CorpusFile> {};

// Files that sanitising refuses, each with its refusal: content that
// can't be read. (The forms of qpdf's appearance tests, which type
// "salad πʬ" into fields whose own appearance draws nothing, are cleaned:
// the characters the field's font lacks are drawn with fallback fonts.)
const std::map<std::string, std::string>& known_refusals() {
  static const std::string unreadable = "has content that can't be read";
  static const std::map<std::string, std::string> known = {
      {"qpdf/qpdf/qtest/qpdf/coalesce.pdf", unreadable},
      {"qpdf/qpdf/qtest/qpdf/coalesce-out.pdf", unreadable},
      {"qpdf/qpdf/qtest/qpdf/issue-1688b.pdf", unreadable},
      {"qpdf/qpdf/qtest/qpdf/test79.pdf", unreadable},
      {"qpdf/qpdf/qtest/qpdf/token-filters-out.pdf", unreadable},
  };
  return known;
}

// Outlines whose Next chain loops: the survey stops at the item reached
// twice, where qpdf lists the loop's items once more.
const std::vector<std::string> looping_outlines = {"qpdf/qpdf/qtest/qpdf/outlines-with-loop.pdf"};

TEST_P(SanitizeCorpus, SurveyedAndCleaned) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const CorpusFile& file = GetParam();
  const auto in = base_testing::corpus_path(file);
  const std::vector<std::uint64_t> before = survey(in);
  ASSERT_EQ(before.size(), 9u) << file.path;
  if (std::find(looping_outlines.begin(), looping_outlines.end(), file.path) == looping_outlines.end()) {
    EXPECT_EQ(before[6], qpdf_outline_items(in)) << file.path;
  }
  // Widgets stored once and listed on several pages: the form reader gives
  // a field for each page that lists it.
  static const std::vector<std::string> widgets_on_several_pages = {
      "qpdf/qpdf/qtest/qpdf/rotated-shared-annotations-1.pdf", "qpdf/qpdf/qtest/qpdf/rotated-shared-annotations-2.pdf"};
  if (file.clean() && std::find(widgets_on_several_pages.begin(), widgets_on_several_pages.end(), file.path) ==
                          widgets_on_several_pages.end()) {
    EXPECT_EQ(before[3], qpdf_form_fields(in)) << file.path << ": form fields";
  }
  if (file.clean()) {
    EXPECT_EQ(before[1], qpdf_attachments(in)) << file.path << ": attachments";
  }
  base_testing::TempDir dir{"sanitize-corpus"};
  const auto out = dir / "clean.pdf";
  const auto r = run_command(tool + " sanitize " + q(in) + " " + q(out), time_limit);
  if (const auto known = known_refusals().find(file.path); known != known_refusals().end()) {
    EXPECT_NE(r.status, 0) << file.path;
    EXPECT_NE(r.output.find(known->second), std::string::npos) << file.path << ": " << r.output;
    EXPECT_FALSE(std::filesystem::exists(out)) << file.path;
    return;
  }
  ASSERT_EQ(r.status, 0) << file.path << ": " << r.output;
  if (file.clean()) {
    EXPECT_EQ(run_command("qpdf --check " + q(out) + " >/dev/null 2>&1", 120).status, 0) << file.path;
  }
  const std::vector<std::uint64_t> after = survey(out);
  ASSERT_EQ(after.size(), 9u);
  for (std::size_t c = 0; c < 9; ++c) EXPECT_EQ(after[c], 0u) << file.path << " category " << c;
  // No script, action, embedded file, thumbnail or page label is left in
  // what qpdf reads of the file, its streams uncompressed.
  {
    const auto json = run_command("qpdf --json " + q(out) + " 2>/dev/null", 120).output;
    // qpdf answers 3 for warnings, 2 for errors.
    const auto qdf =
        run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(dir / "qdf.pdf") + " 2>/dev/null", 120);
    ASSERT_NE(qdf.status, 2) << file.path;
    const std::string raw = without_stream_data(base_testing::read_file_text(dir / "qdf.pdf"));
    for (const char* token : {"/JS", "/JavaScript", "/EmbeddedFile", "/RichMedia", "/Rendition", "/Thumb",
                              "/PageLabels"}) {
      EXPECT_EQ(json.find(token), std::string::npos) << file.path << ": " << token << " in qpdf --json";
      EXPECT_EQ(raw.find(token), std::string::npos) << file.path << ": " << token << " in qpdf --qdf";
    }
  }
  // Words that leave with what was removed, or that only poppler reads:
  // - the text a file attachment comment's appearance draws;
  // - a page whose content stream a later update frees: qpdf and MuPDF read
  //   the page empty, as the cleaned file is, where pdftotext still finds the
  //   old stream.
  static const std::vector<std::string> words_not_kept = {
      "qpdf/qpdf/qtest/qpdf/nontrivial-crypt-filter-decrypted.pdf", "qpdf/qpdf/qtest/qpdf/incremental-3.pdf"};
  const auto listed = [&](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), file.path) != names.end();
  };
  // Without hidden text, layers or form fields, the pages draw as they did
  // (their comments left out of both pictures).
  if (before[3] == 0 && before[4] == 0 && before[5] == 0 && !listed(words_not_kept) &&
      base_testing::have_program("pdftoppm")) {
    for (const auto& [pdf, name] : {std::pair{in, "a"}, std::pair{out, "b"}}) {
      run_command("pdftoppm -r 40 -hide-annotations -singlefile -f 1 -l 1 " + q(pdf) + " " + q(dir / name) +
                      " >/dev/null 2>&1",
                  120);
    }
    const auto a = base_testing::read_ppm(dir / "a.ppm");
    const auto b = base_testing::read_ppm(dir / "b.ppm");
    if (a && b) EXPECT_GE(base_testing::psnr(*a, *b), 40.0) << file.path;
  }
  // Without hidden text or layers, what a reader sees stays, forms that ask
  // readers to draw their fields (NeedAppearances) included: their fields
  // are flattened from the values a reader shows.
  if (before[4] == 0 && before[5] == 0 && base_testing::have_program("pdftotext") && !listed(words_not_kept) &&
      !base_testing::poppler_hangs_on(file)) {
    const std::uint64_t words = word_count(in);
    EXPECT_GE(static_cast<double>(word_count(out)), 0.95 * static_cast<double>(words)) << file.path;
  }
}

std::vector<CorpusFile> named_sample() {
  const std::vector<std::string> names = {
      "pypdf/001-trivial/minimal-document.pdf",
      "pypdf/010-pdflatex-forms/pdflatex-forms.pdf",
      "pypdf/025-attachment/with-attachment.pdf",
      "pypdf/026-latex-multicolumn/multicolumn.pdf",
      // Outlines, a Type 3 font, a LibreOffice form, links, XMP, PDF/A and comments.
      "pypdf/006-pdflatex-outline/pdflatex-outline.pdf",
      "pypdf/011-google-doc-document/google-doc-document.pdf",
      "pypdf/012-libreoffice-form/libreoffice-form.pdf",
      "pypdf/014-outlines/mistitled_outlines_example.pdf",
      "pypdf/016-libre-office-link/libre-office-link.pdf",
      "pypdf/020-xmp/output_with_metadata_pymupdf.pdf",
      "pypdf/021-pdfa/crazyones-pdfa.pdf",
      "pypdf/024-annotations/annotated_pdf.pdf",
      // Field appearances stored without a Subtype, flattened.
      "qpdf/qpdf/qtest/qpdf/sample-form.pdf",
  };
  std::vector<CorpusFile> out;
  for (const auto& f : base_testing::corpus_files()) {
    if (std::find(names.begin(), names.end(), f.path) != names.end()) out.push_back(f);
  }
  return out;
}

std::vector<CorpusFile> clean_files() {
  std::vector<CorpusFile> out;
  for (const auto& f : base_testing::corpus_files()) {
    if (f.is_pdf() && f.plain()) out.push_back(f);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Sample, SanitizeCorpus, ::testing::ValuesIn(named_sample()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);
INSTANTIATE_TEST_SUITE_P(HeavyWholeCorpus, SanitizeCorpus, ::testing::ValuesIn(clean_files()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);

}  // namespace
