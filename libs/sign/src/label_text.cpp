#include "sign/label_text.hpp"

#include "content/content_operation.hpp"
#include "fonts/font_embedding.hpp"
#include "fonts/glyph_outline.hpp"
#include "fonts/parsed_font.hpp"
#include "fonts/script_runs.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/thai_shaping.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::sign {

using pdf::CosObject;

CosObject label_number(double value) {
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15) {
    return CosObject::integer(static_cast<std::int64_t>(value));
  }
  if (!std::isfinite(value)) return CosObject::real(0);
  return CosObject::real(std::round(value * 1e4) / 1e4);
}

pdf::CosDictionary label_font_resources(CosObject font) {
  pdf::CosDictionary fonts;
  pdf::dict_set(fonts, "Cap", std::move(font));
  pdf::CosDictionary resources;
  pdf::dict_set(resources, "Font", CosObject::dictionary(std::move(fonts)));
  return resources;
}

namespace {

// The font size, baseline and start of a label of width `advance` at size 1.
struct Fit {
  double size = 0;
  double x = 0;
  double y = 0;
};

Fit fit(const LabelBox& box, double advance) {
  const double w = box.x1 - box.x0;
  const double h = box.y1 - box.y0;
  const double by_height = 0.62 * h;
  const double by_width = 0.94 * w / advance;
  Fit f;
  f.size = std::isunordered(by_height, by_width) ? by_height : std::min(by_height, by_width);
  f.y = box.y0 + std::max(0.0, (h - 0.72 * f.size) / 2);
  f.x = box.x0 + 0.03 * w;
  return f;
}

}  // namespace

LabelLayer standard_label_content(std::string_view label, const LabelBox& box) {
  pdf::CosDictionary font;
  pdf::dict_set(font, "Type", CosObject::name("Font"));
  pdf::dict_set(font, "Subtype", CosObject::name("Type1"));
  pdf::dict_set(font, "BaseFont", CosObject::name("Helvetica"));
  pdf::dict_set(font, "Encoding", CosObject::name("WinAnsiEncoding"));
  LabelLayer layer;
  layer.resources = label_font_resources(CosObject::dictionary(std::move(font)));
  if (label.empty()) return layer;
  const double advance = fonts::standard_text_width(fonts::helvetica, label, 1.0);
  const Fit f = fit(box, advance);
  if (!std::isfinite(f.size) || f.size < 1) return layer;
  std::vector<content::ContentOperation> operations;
  operations.push_back(content::new_content_operation("BT", {}));
  operations.push_back(content::new_content_operation("Tf", {CosObject::name("Cap"), label_number(f.size)}));
  operations.push_back(content::new_content_operation("g", {CosObject::integer(0)}));
  operations.push_back(content::new_content_operation(
      "Tm", {CosObject::integer(1), CosObject::integer(0), CosObject::integer(0), CosObject::integer(1),
             label_number(f.x), label_number(f.y)}));
  operations.push_back(content::new_content_operation("Tj", {CosObject::string(fonts::encode_win_ansi(label))}));
  operations.push_back(content::new_content_operation("ET", {}));
  layer.content = content::write_content(operations);
  return layer;
}

InterLabel shape_inter_label(pdf::CosDocument& document, std::string_view label) {
  InterLabel result;
  result.no_font = true;
  const std::vector<fonts::BuiltinFace> faces = fonts::builtin_inter_faces(false);
  if (faces.empty()) return result;
  const auto shaped = fonts::shape_thai_text(faces.front().data, label, true);
  if (!shaped || shaped->glyphs.empty()) return result;
  std::vector<fonts::FontMapping> mappings;
  for (const fonts::ThaiShapedGlyph& glyph : shaped->glyphs) mappings.push_back({glyph.text, glyph.glyph});
  pdf::CosDictionary font_dictionary;
  const auto key = fonts::embed_font(document, font_dictionary, faces.front().data, "Inter", mappings);
  if (!key || key->empty() || font_dictionary.get(*key) == nullptr) return result;
  result.no_font = false;
  result.font = pdf::clone_object(*font_dictionary.get(*key));
  for (const fonts::ThaiShapedGlyph& glyph : shaped->glyphs) result.glyphs.push_back({glyph.x, glyph.y});
  result.advance = shaped->advance;
  return result;
}

LabelLayer inter_label_content(const InterLabel& shaped, std::string_view label, std::uint8_t status,
                               const LabelBox& box) {
  if (shaped.no_font) return standard_label_content(default_labels[std::min<std::size_t>(status, 2)], box);
  LabelLayer layer;
  layer.resources = label_font_resources(pdf::clone_object(shaped.font));
  const Fit f = fit(box, shaped.advance);
  if (!std::isfinite(f.size) || f.size < 1) return layer;
  std::vector<content::ContentOperation> operations;
  pdf::CosDictionary properties;
  pdf::dict_set(properties, "ActualText", CosObject(pdf::encode_text_string(label)));
  operations.push_back(
      content::new_content_operation("BDC", {CosObject::name("Span"), CosObject::dictionary(std::move(properties))}));
  operations.push_back(content::new_content_operation("g", {CosObject::integer(0)}));
  const std::size_t count = std::min<std::size_t>(shaped.glyphs.size(), 65535);
  for (std::size_t k = 0; k < count; ++k) {
    const InterLabel::Glyph& glyph = shaped.glyphs[k];
    const std::size_t code = k + 1;
    std::string bytes;
    bytes.push_back(static_cast<char>((code >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(code & 0xFF));
    operations.push_back(content::new_content_operation("BT", {}));
    operations.push_back(content::new_content_operation("Tf", {CosObject::name("Cap"), label_number(f.size)}));
    operations.push_back(content::new_content_operation(
        "Tm", {CosObject::integer(1), CosObject::integer(0), CosObject::integer(0), CosObject::integer(1),
               label_number(f.x + glyph.x * f.size), label_number(f.y + glyph.y * f.size)}));
    operations.push_back(content::new_content_operation("Tj", {CosObject::string(std::move(bytes), true)}));
    operations.push_back(content::new_content_operation("ET", {}));
  }
  operations.push_back(content::new_content_operation("EMC", {}));
  layer.content = content::write_content(operations);
  return layer;
}

LabelLayer face_label_content(std::span<const std::uint8_t> face, bool arabic, std::string_view label,
                              std::uint8_t status, const LabelBox& box) {
  const std::string_view fallback = default_labels[std::min<std::size_t>(status, 2)];
  const auto shaped = fonts::shape_thai_text(face, label, true);
  if (!shaped || shaped->glyphs.empty()) return standard_label_content(fallback, box);
  const auto parsed = fonts::ParsedFont::parse(face);
  if (!parsed) return standard_label_content(fallback, box);
  std::vector<fonts::GlyphOutline> outlines;
  outlines.reserve(shaped->glyphs.size());
  for (const fonts::ThaiShapedGlyph& glyph : shaped->glyphs) {
    auto outline = fonts::glyph_outline_with_advance(*parsed, glyph.glyph);
    if (!outline) return standard_label_content(fallback, box);
    outlines.push_back(std::move(*outline));
  }
  LabelLayer layer;
  Fit f = fit(box, shaped->advance);
  if (!std::isfinite(f.size) || f.size < 1) return layer;
  if (arabic) f.x = box.x1 - 0.03 * (box.x1 - box.x0) - shaped->advance * f.size;
  std::vector<content::ContentOperation> operations;
  pdf::CosDictionary properties;
  pdf::dict_set(properties, "ActualText", CosObject(pdf::encode_text_string(label)));
  operations.push_back(
      content::new_content_operation("BDC", {CosObject::name("Span"), CosObject::dictionary(std::move(properties))}));
  operations.push_back(content::new_content_operation("q", {}));
  operations.push_back(content::new_content_operation("g", {CosObject::integer(0)}));
  const std::size_t count = std::min(outlines.size(), shaped->glyphs.size());
  for (std::size_t k = 0; k < count; ++k) {
    const fonts::ThaiShapedGlyph& glyph = shaped->glyphs[k];
    for (const auto& contour : outlines[k].contours) {
      for (std::size_t i = 0; i < contour.size(); ++i) {
        const double px = f.x + (glyph.x + contour[i].x) * f.size;
        const double py = f.y + (glyph.y + contour[i].y) * f.size;
        operations.push_back(content::new_content_operation(i == 0 ? "m" : "l", {label_number(px), label_number(py)}));
      }
      if (!contour.empty()) operations.push_back(content::new_content_operation("h", {}));
    }
  }
  operations.push_back(content::new_content_operation("f", {}));
  operations.push_back(content::new_content_operation("Q", {}));
  operations.push_back(content::new_content_operation("EMC", {}));
  layer.content = content::write_content(operations);
  return layer;
}

}  // namespace varnosta::sign
