#pragma once

// Corpus comparisons of the TrueType, CID and Type 3 fonts: our listing
// beside pdffonts', our glyph ids and advances beside `mutool trace`.

#include "font_corpus_support.hpp"

#include <base_testing/run_command.hpp>

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tovrin::interpret::testing {

// A font's kind as we name it, and whether its program is the document's.
struct KindAndEmbedding {
  std::string kind;
  bool embedded = false;
  friend bool operator==(const KindAndEmbedding&, const KindAndEmbedding&) = default;
};

// pdffonts' TrueType, CID TrueType and Type 3 fonts by object (of pages
// `first` to `last`, all when 0).
inline std::map<FontObject, KindAndEmbedding> pdffonts_kinds(const std::string& path, int first = 0, int last = 0) {
  std::map<FontObject, KindAndEmbedding> out;
  std::string command = "pdffonts ";
  if (first > 0) command += fmt::format("-f {} -l {} ", first, last);
  const auto result = base_testing::run_command(command + base_testing::shell_quote(path), 60,
                                                base_testing::ErrorOutput::discarded);
  std::istringstream in(result.output);
  std::string line;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n < 2 || line.size() < 60) continue;
    const std::string type = line.substr(37, 17);
    std::string kind;
    if (type.rfind("TrueType", 0) == 0) {
      kind = "TrueType";
    } else if (type.rfind("CID TrueType", 0) == 0) {
      kind = "Type0";
    } else if (type.rfind("Type 3", 0) == 0) {
      kind = "Type3";
    } else {
      continue;
    }
    std::istringstream tail(line.substr(54));
    std::string encoding, emb;
    int number = 0, generation = 0;
    std::string sub, uni;
    tail >> encoding >> emb >> sub >> uni >> number >> generation;
    out[{number, generation}] = {kind, emb == "yes"};
  }
  return out;
}

// Ours, from `tovrin-fonts list`.
inline std::map<FontObject, KindAndEmbedding> our_kinds(const std::string& path, int seconds, int* status) {
  std::map<FontObject, KindAndEmbedding> out;
  for (const ListedFont& f : listed_fonts(path, seconds, status)) {
    bool embedded = f.kind == "Type3" || (f.kind == "TrueType" && f.variant == "Embedded");
    if (f.kind == "Type0") embedded = f.line.find(" embedded ") != std::string::npos;
    if (f.kind == "Type1") embedded = f.variant != "Standard";
    out[f.object] = {f.kind, embedded};
  }
  return out;
}

inline std::optional<std::string> xml_value(const std::string& element, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const auto at = element.find(key);
  if (at == std::string::npos) return std::nullopt;
  const auto end = element.find('"', at + key.size());
  if (end == std::string::npos) return std::nullopt;
  return element.substr(at + key.size(), end - at - key.size());
}

struct GlyphAgreement {
  std::size_t compared = 0;
  std::size_t same_glyph = 0;
  std::size_t same_advance = 0;
};

// Our (glyph id, advance) pairs of a page beside the <g> elements of
// `mutool trace`, glyph 0 left out on both sides, position by position.
inline GlyphAgreement compare_glyphs_with_mutool(const std::string& path, int page, int seconds) {
  std::vector<std::pair<std::string, double>> ours;
  const auto r = base_testing::run_command(fmt::format("{} show {} {}", fonts_tool(), base_testing::shell_quote(path), page),
                                           seconds, base_testing::ErrorOutput::discarded);
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string resource, code, glyph, name;
    double advance = 0;
    if (!(words >> resource >> code >> glyph >> name >> advance)) continue;
    if (glyph != "0") ours.emplace_back(glyph, advance);
  }
  std::vector<std::pair<std::string, double>> theirs;
  const auto trace = base_testing::run_command(fmt::format("mutool trace {} {}", base_testing::shell_quote(path), page),
                                               60, base_testing::ErrorOutput::discarded);
  std::size_t at = 0;
  while ((at = trace.output.find("<g ", at)) != std::string::npos) {
    const std::size_t end = trace.output.find('>', at);
    const std::string element = trace.output.substr(at, end - at);
    at = end;
    const auto glyph = xml_value(element, "glyph");
    const auto advance = xml_value(element, "adv");
    if (!glyph || *glyph == "0" || !advance) continue;
    theirs.emplace_back(*glyph, std::atof(advance->c_str()));
  }
  GlyphAgreement a;
  a.compared = std::max(ours.size(), theirs.size());
  for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
    if (ours[i].first == theirs[i].first) ++a.same_glyph;
    if (std::abs(ours[i].second - theirs[i].second) <= 0.001) ++a.same_advance;
  }
  return a;
}

// Whether a page has an /Annots entry (`mutool show` of its object).
inline bool page_has_annots(const std::string& path, int page) {
  const auto pages = base_testing::run_command(fmt::format("mutool show {} pages", base_testing::shell_quote(path)), 60,
                                               base_testing::ErrorOutput::discarded);
  const std::string key = fmt::format("page {} = ", page);
  const auto at = pages.output.find(key);
  if (at == std::string::npos) return true;
  std::istringstream ref(pages.output.substr(at + key.size()));
  int number = 0;
  ref >> number;
  const auto object = base_testing::run_command(
      fmt::format("mutool show {} {}", base_testing::shell_quote(path), number), 60, base_testing::ErrorOutput::discarded);
  return object.output.find("/Annots") != std::string::npos;
}

// Whether pdftotext and `mutool draw -F txt` give a page the same
// non-space characters (the pages our text is compared on).
inline bool text_tools_agree(const std::string& path, int page) {
  const auto mutool = base_testing::run_command(
      fmt::format("mutool draw -F txt -o - {} {}", base_testing::shell_quote(path), page), 60,
      base_testing::ErrorOutput::discarded);
  const std::string theirs = non_space(pdftotext_page(path, page));
  return !theirs.empty() && theirs == non_space(mutool.output);
}

}  // namespace tovrin::interpret::testing
