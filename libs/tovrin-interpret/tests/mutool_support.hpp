#pragma once

// The painting operations of a page as the loop traces them, beside the
// fill_path and stroke_path elements of `mutool trace`.

#include "tovrin-interpret/interpret.hpp"

#include "tovrin-syntax/document.hpp"

#include <base_testing/run_command.hpp>

#include <cctype>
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

// The first operator of a content stream, past its operands.
inline std::string first_operator(syntax::ByteView content) {
  std::size_t k = 0;
  while (k < content.size()) {
    const char c = static_cast<char>(content[k]);
    if (c == '%') {
      while (k < content.size() && content[k] != '\n' && content[k] != '\r') ++k;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      std::string word;
      while (k < content.size() && std::isalnum(content[k])) word += static_cast<char>(content[k++]);
      return word;
    } else {
      ++k;
    }
  }
  return {};
}

// mutool runs a coloured Type 3 glyph's procedure (one that starts with d0)
// where the glyph is shown and traces its paintings there; the loop hands
// the glyph whole to its device, and the renderer runs the procedure. This
// device runs a coloured glyph's procedure as the renderer does, under the
// glyph's matrix in the state the text was shown in, so that its paintings
// join the trace in their place. An uncoloured glyph is a shape only: mutool
// traces it as text, and so it is left.
class Type3TracingDevice : public NullDevice {
 public:
  explicit Type3TracingDevice(InterpContext& page) : shown_in_(&page) {}

  void draw_glyph(const InterpGlyph& glyph, const Matrix& m, const InterpPaint&, GlyphDrawMode) {
    if (!glyph.font || !glyph.font->type3) return;
    const Type3Font& font = *glyph.font->type3;
    const auto name = glyph_name_of_id(font, glyph.glyph_id);
    if (!name) return;
    const auto stream = font.char_procs.find(*name);
    if (stream == font.char_procs.end()) return;
    const auto decoded = stream_data_decoded(stream->second, shown_in_->shared_limits());
    if (!decoded || first_operator(decoded->view()) != "d0") return;
    InterpContext& outer = *shown_in_;
    InterpContext nested(m, outer.clip_rect(), outer.document(), outer.settings(), outer.caches(),
                         clone_graphics_state(outer.state()), outer.form_depth() + 1,
                         outer.shared_limits());
    nested.tracer = outer.tracer;
    syntax::SyntaxResources resources = syntax::resources_with_parent(
        syntax::syntax_dict_get_typed<syntax::SyntaxDict>(font.dictionary, "Resources"),
        outer.resources_in_force != nullptr ? *outer.resources_in_force : syntax::SyntaxResources{});
    if (auto own = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(stream->second.dict, "Resources")) {
      resources = syntax::resources_with_parent(own, std::move(resources));
    }
    shown_in_ = &nested;
    syntax::SyntaxContentParser parser(decoded->view());
    run_content_ops(parser, resources, nested, *this);
    shown_in_ = &outer;
  }

 private:
  InterpContext* shown_in_;
};

// Whether our space (by its family) is mutool's (as its trace names it),
// for a colour of the given component count. mutool names some spaces
// otherwise than by their family, known differences of naming only:
// - an ICCBased space by the device space of its component count;
// - CalGray and CalRGB as DeviceGray and DeviceRGB;
// - a DeviceN space as "DeviceN(N,BASE,COLORANTS...)".
inline bool same_space(const std::string& ours, const std::string& theirs, std::size_t components) {
  if (ours == theirs) return true;
  if (ours == "ICCBased") {
    return (components == 1 && theirs == "DeviceGray") || (components == 3 && theirs == "DeviceRGB") ||
           (components == 4 && theirs == "DeviceCMYK");
  }
  if (ours == "CalGray") return theirs == "DeviceGray";
  if (ours == "CalRGB") return theirs == "DeviceRGB";
  if (ours == "DeviceN" && theirs.starts_with("DeviceN(")) {
    return theirs.substr(8, theirs.find(',') - 8) == std::to_string(components);
  }
  return false;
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
  Type3TracingDevice device(*context);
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
    // Spaces mutool names otherwise (Separation, Lab, Indexed, a profile's
    // own name) are not compared.
    if (!b.space.starts_with("Device")) continue;
    if (!same_space(a.space, b.space, a.color.size())) {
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
