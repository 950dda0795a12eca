#pragma once

// Runs varnosta-edit rewrite on one paragraph and judges the output with
// check_rewrite.py (qpdf, pdftotext, pdftoppm with ImageMagick, pdffonts,
// pikepdf), tovrin-render beside pdftoppm.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The judges' programs, required in the test's own body (a skip or a
// failure ends the test).
#define REWRITE_REQUIRE_JUDGES()                                                                      \
  for (const char* program : {"qpdf", "pdftotext", "pdftoppm", "pdffonts", "convert", "compare"}) { \
    TOLVANESK_REQUIRE_PROGRAM(program);                                                              \
  }                                                                                                  \
  ASSERT_TRUE(std::filesystem::exists(rewrite_judge::renderer())) << rewrite_judge::renderer()

namespace rewrite_judge {

using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

inline std::string tool() {
  // Appended in place: g++ 12 misreads the bounds of a temporary's copy.
  std::string path = TOLVANESK_BIN_DIR;
  path += "/varnosta-edit";
  return path;
}
inline std::string renderer() {
  std::string path = TOLVANESK_BIN_DIR;
  path += "/tovrin-render";
  return path;
}
inline std::string checker() { return std::string(TOLVANESK_SOURCE_DIR) + "/tests/edit/check_rewrite.py"; }

inline std::vector<json> paragraphs(const std::filesystem::path& file, int page) {
  const auto listed = run_command(tool() + " paragraphs " + shell_quote(file.string()) + " " + std::to_string(page));
  std::vector<json> out;
  std::istringstream in(listed.output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(json::parse(line));
  }
  return out;
}

inline std::string box_text(const json& box) {
  return std::to_string(box[0].get<double>()) + "," + std::to_string(box[1].get<double>()) + "," +
         std::to_string(box[2].get<double>()) + "," + std::to_string(box[3].get<double>());
}

inline std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

inline std::string join(const std::vector<std::string>& w) {
  std::string out;
  for (const auto& s : w) out += (out.empty() ? "" : " ") + s;
  return out;
}

// The three edits of every paragraph: its words reversed, one word
// replaced, and é and € appended.
inline std::vector<std::string> edits_of(const std::string& text) {
  std::vector<std::string> w = words(text);
  std::vector<std::string> reversed(w.rbegin(), w.rend());
  std::vector<std::string> replaced = w;
  if (!replaced.empty()) replaced[replaced.size() / 2] = "Varnosta";
  return {join(reversed), join(replaced), join(w) + " caf\xC3\xA9 5\xE2\x82\xAC"};
}

// A page of LibreOffice Writer, one 12 pt paragraph per (font, text),
// converted with soffice into `dir`/page.pdf; false when soffice fails.
inline bool libreoffice_page(const std::filesystem::path& dir,
                             const std::vector<std::pair<std::string, std::string>>& paragraphs_in) {
  std::string fonts, styles, body;
  for (std::size_t i = 0; i < paragraphs_in.size(); ++i) {
    const std::string n = std::to_string(i);
    const std::string& font = paragraphs_in[i].first;
    fonts += "<style:font-face style:name=\"" + font + "\" svg:font-family=\"&apos;" + font + "&apos;\"/>";
    styles += "<style:style style:name=\"P" + n + "\" style:family=\"paragraph\"><style:text-properties "
              "style:font-name=\"" + font + "\" fo:font-size=\"12pt\"/><style:paragraph-properties "
              "fo:margin-bottom=\"0.5in\"/></style:style>";
    body += "<text:p text:style-name=\"P" + n + "\">" + paragraphs_in[i].second + "</text:p>";
  }
  std::ofstream(dir / "page.fodt")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
         "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.2\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:font-face-decls>"
      << fonts << "</office:font-face-decls><office:automatic-styles>" << styles
      << "</office:automatic-styles><office:body><office:text>" << body
      << "</office:text></office:body></office:document>";
  const std::string q = shell_quote(dir.string());
  return run_command("cd " + q + " && soffice -env:UserInstallation=file://" + dir.string() +
                         "/profile --headless --convert-to pdf page.fodt",
                     180)
             .status == 0;
}

struct Judged {
  int status = 0;
  std::string notice;
  json verdict;
};

// Rewrites paragraph `index` and judges the output.
// A styled `request` (JSON) goes with --request when it is not empty.
inline Judged rewrite_and_judge(const std::filesystem::path& in, int page, std::size_t index, const std::string& text,
                         const std::filesystem::path& out, const std::string& request = "") {
  Judged j;
  const auto before = paragraphs(in, page);
  const auto ran = run_command(tool() + " rewrite " + shell_quote(in.string()) + " " + std::to_string(page) + " " +
                               std::to_string(index + 1) + " " + shell_quote(text) + " " + shell_quote(out.string()) +
                               (request.empty() ? std::string() : " --request " + shell_quote(request)));
  j.status = ran.status;
  j.notice = ran.output.substr(0, ran.output.find('\n'));
  if (ran.status != 0) {
    j.notice = ran.output;
    return j;
  }
  // The new paragraph: the one whose words are the new text's.
  const auto after = paragraphs(out, page);
  const json* found = nullptr;
  for (const auto& p : after) {
    if (words(p["text"].get<std::string>()) == words(text)) found = &p;
  }
  if (found == nullptr) {
    j.verdict = json{{"found", false}};
    return j;
  }
  // The judge keeps what depends on the input alone beside the output, for
  // the next edit of the same input.
  const std::string cache = "REWRITE_JUDGE_CACHE=" + shell_quote((out.parent_path() / "judge-cache").string()) + " ";
  const auto checked = run_command(cache + "/usr/bin/python3 " + shell_quote(checker()) + " " + shell_quote(in.string()) + " " +
                                   shell_quote(out.string()) + " " + std::to_string(page) + " " +
                                   box_text(before[index]["box"]) + " " + box_text((*found)["box"]) + " " +
                                   shell_quote(text) + " " + shell_quote(before[index]["text"].get<std::string>()) +
                                   " " + shell_quote(renderer()));
  j.verdict = json::parse(checked.output, nullptr, false);
  // A judge that fails says so in the verdict, which then passes no check.
  if (!j.verdict.is_object() || !j.verdict.contains("qpdf")) j.verdict = json{{"judge_failed", checked.output}};
  j.verdict["found"] = true;
  return j;
}

// The checks on the page's content and the file's bytes: the operations
// that went are all text-showing ones (and some went, unless the text was
// the old one and nothing changed), the input's bytes begin the output and
// no object but the page's own changed.
inline bool content_kept(const json& v) {
  const bool untouched = v.value("cut", -1) == 0 && v.value("inserted", -1) == 0;
  return (v.value("cut", 0) > 0 || untouched) && v.value("foreign", json::array()).empty() &&
         v.value("kept_bytes", false) && v.value("changed_objects", json::array()).empty();
}

// tovrin-render and pdftoppm agree on the output within 3 dB of their
// figure on the input (both drawn, 99 for equal drawings).
inline bool renders_agree(const json& v) {
  const double in = v.value("render_in", -1.0), out = v.value("render_out", -1.0);
  return in > 0 && out > 0 && out >= in - 3;
}

inline void expect_good(const Judged& j, const std::string& what, const std::vector<std::string>& allowed_fonts) {
  ASSERT_EQ(j.status, 0) << what << ": " << j.notice;
  ASSERT_TRUE(j.verdict.value("found", false)) << what;
  ASSERT_TRUE(j.verdict.contains("qpdf")) << what << " " << j.verdict.dump();
  EXPECT_EQ(j.verdict["qpdf"], 0) << what;
  EXPECT_EQ(j.verdict["cropped"], j.verdict["expected"]) << what;
  EXPECT_TRUE(j.verdict["characters"].get<bool>()) << what << " " << j.verdict.dump();
  EXPECT_EQ(j.verdict["pixels"], 0) << what;
  EXPECT_TRUE(content_kept(j.verdict)) << what << " " << j.verdict.dump();
  EXPECT_TRUE(renders_agree(j.verdict)) << what << " " << j.verdict.dump();
  for (const auto& f : j.verdict["added_fonts"]) {
    EXPECT_NE(std::find(allowed_fonts.begin(), allowed_fonts.end(), f.get<std::string>()), allowed_fonts.end())
        << what << ": " << f;
  }
}



}  // namespace rewrite_judge
