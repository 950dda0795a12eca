#pragma once

// Small one-page files for the text extraction tests, and the word
// comparison the outside-tool checks use.
#include "pdf_testing/small_pdf.hpp"
#include "render/extraction_session.hpp"
#include "render/search_text.hpp"

#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <chrono>
#include <iterator>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace render_text_testing {

using varnosta::render::SharedBytes;

// A one-page file (612 x 792) whose page draws `content` with font F1 =
// Helvetica (WinAnsiEncoding unless `font` replaces its dictionary);
// `page_extra` adds entries to the page, `more` adds objects from 6 on.
inline std::string one_page(const std::string& content, const std::string& page_extra = "",
                            const std::vector<std::string>& more = {},
                            const std::string& font =
                                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>") {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R " + page_extra + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      font};
  bodies.insert(bodies.end(), more.begin(), more.end());
  return varnosta::pdf_testing::make_pdf(bodies);
}

inline SharedBytes shared(const std::string& text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

inline std::string page_text(const std::string& file, std::uint64_t page = 0) {
  varnosta::render::ExtractionSession session(shared(file), {});
  auto text = session.extract_page_text(page);
  if (!text) return "error: " + text.error();
  return varnosta::render::join_span_text(**text, 0, (*text)->spans.size());
}

// NFKC-folded words of a text, as a multiset.
inline std::map<std::string, int> word_multiset(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  std::string normal;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  if (U_SUCCESS(status)) u = nfkc->normalize(u, status);
  u.toUTF8String(normal);
  std::map<std::string, int> words;
  for (std::string_view w : varnosta::render::collect_whitespace_pieces(normal)) ++words[std::string(w)];
  return words;
}

// |A ∩ B| / max(|A|, |B|); 1 for two empty sets.
inline double word_agreement(const std::map<std::string, int>& a, const std::map<std::string, int>& b) {
  long common = 0;
  long na = 0;
  long nb = 0;
  for (const auto& [w, n] : a) {
    na += n;
    auto it = b.find(w);
    if (it != b.end()) common += std::min(n, it->second);
  }
  for (const auto& [w, n] : b) nb += n;
  if (std::max(na, nb) == 0) return 1.0;
  return double(common) / double(std::max(na, nb));
}

// The pages of a tool's text output, split at form feeds.
inline std::vector<std::string> split_pages(const std::string& out) {
  std::vector<std::string> pages;
  std::string current;
  for (char c : out) {
    if (c == '\f') {
      pages.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty() && current != "\n") pages.push_back(current);
  return pages;
}

inline std::string render_text_tool() { return std::string(TOLVANESK_BIN_DIR) + "/render-text"; }

}  // namespace render_text_testing

namespace render_text_testing {

// Per-page comparison of our words with pdftotext -raw, on the pages where
// pdftotext -raw and mutool's text agree with each other.
struct CorpusComparison {
  std::size_t pages_with_words = 0;  // pages where the two tools agree and have words
  std::size_t pages_matching = 0;    // of those, pages where ours agrees too
  std::vector<std::string> misses;   // "file page n: agreement"
  std::vector<std::string> slow;     // files over the time limit
};

// How our words are judged: against pdftotext -raw alone, or against
// either peer with pdftotext in its layout mode or in -raw.
enum class PeerJudge : std::uint8_t { Raw, EitherLayout, EitherRaw };

inline void compare_with_tools(const std::string& corpus_path, const std::string& relative, CorpusComparison& out,
                               double seconds_limit = 10, PeerJudge judge = PeerJudge::Raw) {
  base_testing::TempDir dir("render-text-corpus");
  const std::string file = corpus_path + "/" + relative;
  const std::string q = base_testing::shell_quote(file);
  const std::string mode = judge == PeerJudge::EitherLayout ? "" : "-raw ";
  const auto poppler =
      base_testing::run_command("pdftotext " + mode + q + " -", 120, base_testing::ErrorOutput::discarded);
  const std::string pattern = (dir.path() / "p%d.txt").string();
  base_testing::run_command("mutool draw -q -F txt -o " + base_testing::shell_quote(pattern) + " " + q, 120,
                            base_testing::ErrorOutput::discarded);
  const std::vector<std::string> theirs = split_pages(poppler.output);
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto start = std::chrono::steady_clock::now();
  varnosta::render::ExtractionSession session(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                                              {});
  for (std::size_t p = 0; p < theirs.size(); ++p) {
    std::ifstream m(dir.path() / ("p" + std::to_string(p + 1) + ".txt"), std::ios::binary);
    const std::string mutool_text{std::istreambuf_iterator<char>(m), {}};
    const auto a = word_multiset(theirs[p]);
    const auto b = word_multiset(mutool_text);
    if (a.empty() || word_agreement(a, b) < 0.95) continue;
    ++out.pages_with_words;
    auto ours = session.extract_page_text(p);
    const std::string text = ours ? varnosta::render::join_span_text(**ours, 0, (*ours)->spans.size()) : "";
    const auto mine = word_multiset(text);
    double agreement = word_agreement(a, mine);
    if (judge != PeerJudge::Raw) agreement = std::max(agreement, word_agreement(b, mine));
    if (agreement >= 0.95) {
      ++out.pages_matching;
    } else {
      out.misses.push_back(relative + " page " + std::to_string(p + 1) + ": " + std::to_string(agreement));
    }
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (took > seconds_limit) out.slow.push_back(relative + ": " + std::to_string(took) + " s");
}

}  // namespace render_text_testing

namespace render_text_testing {

// Glyph origins and baselines of upright text against mutool's structured
// text: each glyph against the nearest glyph of the same character.
struct BoxComparison {
  std::size_t compared = 0;
  std::size_t close = 0;  // within 0.5 pt in x and y
  std::map<std::string, std::size_t> far_by_file;
};

inline std::string xml_unescape(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) {
      s.replace(at, std::strlen(from), to);
    }
  }
  return s;
}

inline std::string attribute(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const auto at = tag.find(key);
  if (at == std::string::npos) return {};
  const auto end = tag.find('"', at + key.size());
  return tag.substr(at + key.size(), end - at - key.size());
}

inline void compare_boxes_with_mutool(const std::string& file, BoxComparison& out) {
  base_testing::TempDir dir("render-text-boxes");
  const std::string xml_path = (dir.path() / "page.xml").string();
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  varnosta::render::ExtractionSession session(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                                              {});
  for (std::uint64_t p = 0; p < session.page_count() && p < 50; ++p) {
    base_testing::run_command("mutool draw -q -F stext -o " + base_testing::shell_quote(xml_path) + " " +
                                  base_testing::shell_quote(file) + " " + std::to_string(p + 1),
                              120, base_testing::ErrorOutput::discarded);
    std::ifstream in(xml_path, std::ios::binary);
    const std::string xml{std::istreambuf_iterator<char>(in), {}};
    struct Char {
      std::string c;
      double x, y;
    };
    std::vector<Char> theirs;
    bool upright = false;
    for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
      const std::size_t end = xml.find('>', at);
      if (end == std::string::npos) break;
      const std::string tag = xml.substr(at, end - at + 1);
      if (tag.starts_with("<line ")) upright = attribute(tag, "dir") == "1 0";
      if (tag.starts_with("<char ") && upright) {
        theirs.push_back({xml_unescape(attribute(tag, "c")), std::atof(attribute(tag, "x").c_str()),
                          std::atof(attribute(tag, "y").c_str())});
      }
    }
    auto page = session.extract_page_text(p);
    if (!page) continue;
    // Each of our glyphs against mutool's nearest glyph of the same
    // character (the two reading orders may differ between columns).
    std::map<std::string, std::vector<const Char*>> by_char;
    for (const Char& c : theirs) by_char[c.c].push_back(&c);
    for (const varnosta::render::TextSpan& s : (*page)->spans) {
      const float dx = std::bit_cast<float>(static_cast<std::uint32_t>(s.attributes));
      if (dx < 0.999F || s.text.empty() || s.text == " ") continue;
      auto it = by_char.find(s.text);
      if (it == by_char.end()) continue;
      const double baseline = s.box[3] - (s.box[3] - s.box[1]) / 5;
      double best = 1e30;
      bool close = false;
      for (const Char* c : it->second) {
        const double ex = std::abs(s.box[0] - c->x);
        const double ey = std::abs(baseline - c->y);
        if (ex + ey < best) {
          best = ex + ey;
          close = ex <= 0.5 && ey <= 0.5;
        }
      }
      ++out.compared;
      if (close) {
        ++out.close;
      } else {
        ++out.far_by_file[file];
      }
    }
  }
}

}  // namespace render_text_testing
