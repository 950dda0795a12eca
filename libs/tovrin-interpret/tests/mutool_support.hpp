#pragma once

// The painting operations of a page as the loop traces them, beside the
// fill_path and stroke_path elements of `mutool trace`.

#include "tovrin-interpret/interpret.hpp"

#include "tovrin-syntax/document.hpp"

#include <base_testing/run_command.hpp>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tovrin::interpret::testing {

struct Painting {
  bool stroke = false;
  std::array<double, 6> transform{};
  std::string space;
  std::vector<double> color;
};

inline std::optional<std::string> xml_attribute(const std::string& line, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const auto at = line.find(key);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + key.size();
  const auto end = line.find('"', start);
  if (end == std::string::npos) return std::nullopt;
  return line.substr(start, end - start);
}

inline std::vector<double> numbers_of(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  for (double v = 0; in >> v;) out.push_back(v);
  return out;
}

// Why mutool's trace of the page cannot be compared with this build, or
// nothing when it can.
inline std::optional<std::string> trace_not_comparable(const std::string& trace) {
  for (const char* element : {"<fill_image", "<clip_image_mask", "<fill_shade", "<begin_group", "<begin_softmask",
                              "<begin_tile", "<begin_layer"}) {
    if (trace.find(element) != std::string::npos) return std::string("the page has ") + (element + 1);
  }
  return std::nullopt;
}

inline std::vector<Painting> mutool_paintings(const std::string& trace) {
  std::vector<Painting> out;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    const bool fill = line.find("<fill_path ") != std::string::npos;
    const bool stroke = line.find("<stroke_path ") != std::string::npos;
    if (!fill && !stroke) continue;
    Painting p;
    p.stroke = stroke;
    const auto t = numbers_of(xml_attribute(line, "transform").value_or(""));
    for (std::size_t k = 0; k < 6 && k < t.size(); ++k) p.transform[k] = t[k];
    p.space = xml_attribute(line, "colorspace").value_or("");
    // A Default space counts as its device space.
    if (p.space.starts_with("Default")) p.space = "Device" + p.space.substr(7);
    p.color = numbers_of(xml_attribute(line, "color").value_or(""));
    out.push_back(std::move(p));
  }
  return out;
}

// The painting lines of our trace: "fill RULE ctm [..] fill SPACE C..",
// "stroke ctm [..] stroke SPACE C..", and both for fill-and-stroke, which
// counts as a fill then a stroke. Empty paths paint nothing.
inline std::vector<Painting> our_paintings(const std::vector<std::string>& trace) {
  std::vector<Painting> out;
  for (const std::string& line : trace) {
    if (!line.starts_with("fill ") && !line.starts_with("stroke ")) continue;
    if (line.find("(empty path)") != std::string::npos) continue;
    const auto open = line.find('[');
    const auto close = line.find(']');
    if (open == std::string::npos || close == std::string::npos) continue;
    const auto t = numbers_of(line.substr(open + 1, close - open - 1));
    std::array<double, 6> transform{};
    for (std::size_t k = 0; k < 6 && k < t.size(); ++k) transform[k] = t[k];
    auto side = [&](const std::string& key, bool stroke) {
      const auto at = line.find(key, close);
      if (at == std::string::npos) return;
      std::istringstream in(line.substr(at + key.size()));
      Painting p;
      p.stroke = stroke;
      p.transform = transform;
      in >> p.space;
      std::string word;
      while (in >> word) {
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        if (end == word.c_str()) break;
        p.color.push_back(v);
      }
      out.push_back(std::move(p));
    };
    side(" fill ", false);
    side(" stroke ", true);
  }
  return out;
}

struct PageComparison {
  std::optional<std::string> skipped;
  std::size_t compared = 0;
  std::size_t colors_compared = 0;
  std::vector<std::string> differences;
};

inline PageComparison compare_page_with_mutool(const std::string& path, const syntax::SyntaxDocument& doc,
                                               std::size_t page_index) {
  PageComparison result;
  const syntax::SyntaxPage& page = doc.pages[page_index];
  if (page.rotation != 0) {
    result.skipped = "rotated page";
    return result;
  }
  if (syntax::syntax_dict_get_typed<syntax::SyntaxArray>(page.dict, "Annots")) {
    result.skipped = "the page has annotations";
    return result;
  }
  for (const auto* level = page.resources.level(); level != nullptr; level = level->parent.get()) {
    if (!level->x_objects.is_empty_handle() || !level->patterns.is_empty_handle() ||
        !level->shadings.is_empty_handle() || !level->properties.is_empty_handle()) {
      result.skipped = "the page's resources hold XObjects, patterns, shadings or properties";
      return result;
    }
  }
  const auto trace = base_testing::run_command(
      "mutool trace " + base_testing::shell_quote(path) + " " + std::to_string(page_index + 1), 120,
      base_testing::ErrorOutput::discarded);
  if (trace.status != 0) {
    result.skipped = "mutool trace failed";
    return result;
  }
  if (auto why = trace_not_comparable(trace.output)) {
    result.skipped = why;
    return result;
  }
  const auto theirs = mutool_paintings(trace.output);

  auto context = page_context(page, doc.xref, default_settings(), create_shared_caches(),
                              top_down_page_transform(page));
  std::vector<std::string> lines;
  context->tracer = [&](const std::string& line) { lines.push_back(line); };
  NullDevice device;
  run_page_content(*context, page, device);
  const auto ours = our_paintings(lines);

  if (ours.size() != theirs.size()) {
    result.differences.push_back("painting count " + std::to_string(ours.size()) + " against mutool's " +
                                 std::to_string(theirs.size()));
    return result;
  }
  for (std::size_t k = 0; k < ours.size(); ++k) {
    const Painting& a = ours[k];
    const Painting& b = theirs[k];
    std::string where = "painting " + std::to_string(k) + ": ";
    if (a.stroke != b.stroke) result.differences.push_back(where + "fill against stroke");
    for (std::size_t i = 0; i < 6; ++i) {
      if (std::fabs(a.transform[i] - b.transform[i]) > 1e-3) {
        result.differences.push_back(where + "transform entry " + std::to_string(i));
        break;
      }
    }
    ++result.compared;
    // Spaces given as arrays are not read by this build: only the device
    // families are compared.
    if (!b.space.starts_with("Device")) continue;
    if (a.space != b.space) {
      result.differences.push_back(where + "space " + a.space + " against " + b.space);
      continue;
    }
    if (a.color.size() != b.color.size()) {
      result.differences.push_back(where + "component count");
      continue;
    }
    for (std::size_t i = 0; i < a.color.size(); ++i) {
      if (std::fabs(a.color[i] - b.color[i]) > 1e-4) result.differences.push_back(where + "component " + std::to_string(i));
    }
    ++result.colors_compared;
  }
  return result;
}

}  // namespace tovrin::interpret::testing
