/*
 * Draws text that the source font cannot show by writing Type 3 fonts made from the fallback
 * faces. plan_fallback_glyphs picks a face for the characters, reads their outlines through
 * FaceSearch and gives each glyph a code; write_fallback_plans then puts the fonts into the
 * document and merges them into one FallbackFontSet. encode_with_fallback_fonts uses that set to
 * turn text into pieces of font name and bytes. Planning does not touch the document, so it has to
 * succeed before anything is written.
 */
#include "edit/fallback_fonts.hpp"

#include "base/utf8.hpp"
#include "edit/fallback_faces.hpp"
#include "edit/text_geometry.hpp"
#include "fonts/glyph_outline.hpp"
#include "fonts/parsed_font.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/script_runs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace varnosta::edit {
namespace {

// The lower bound of 1 matters because the result is the divisor when codes are handed out; the
// upper bound is also the highest code a glyph can get.
std::uint64_t clamp_per_font(std::uint64_t per_font) {
  return std::clamp<std::uint64_t>(per_font, 1, max_fallback_glyphs_per_font);
}

}  // namespace

bool is_variation_selector(char32_t c) { return c >= 0xFE00 && c <= 0xFE0F; }

std::expected<FallbackFontSet, pdf::PdfError> write_fallback_type3_fonts(pdf::CosDocument& document,
                                                                         pdf::CosDictionary& font_resources,
                                                                         const fonts::BuiltinFace& face,
                                                                         bool hebrew,
                                                                         std::span<const FallbackGlyph> glyphs,
                                                                         std::uint64_t per_font) {
  // The font writer knows nothing of the document: each object it hands to the callback is added
  // there, and it gets back an indirect reference to use in its place.
  return fonts::write_fallback_type3_fonts(font_resources, face, hebrew, glyphs, per_font,
                                           [&document](pdf::CosObject object) {
                                             const pdf::CosObjectId id = pdf::add_new_object(document, std::move(object));
                                             return pdf::CosObject::reference(id.number, id.generation);
                                           });
}

// Splits the text wherever the font changes and puts each variation selector in a piece of its
// own. With a, b and c in one font, the text a, b, U+FE0F, c gives three pieces: ab, the selector,
// c. One character missing from the code map makes the whole result null, while empty text gives
// an empty list.
std::optional<std::vector<EncodedPiece>> encode_with_fallback_fonts(const FallbackFontSet& set,
                                                                    std::string_view text) {
  struct Run {
    std::size_t font = 0;
    std::string bytes;
    bool selector = false;
  };
  std::vector<Run> runs;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    const auto found = set.code_map.find(c);
    if (found == set.code_map.end()) return std::nullopt;
    const auto [font, code] = found->second;
    const bool selector = is_variation_selector(c);
    // The test on the previous run's selector flag keeps a character after a selector from joining
    // the selector's piece, even when both use the same font.
    if (selector || runs.empty() || runs.back().selector || runs.back().font != font) {
      runs.push_back({font, {}, selector});
    }
    runs.back().bytes.push_back(static_cast<char>(code));
  }
  std::vector<EncodedPiece> pieces;
  pieces.reserve(runs.size());
  for (Run& run : runs) {
    // The index comes from the code map and the name from a separate list, so it is checked before
    // use.
    if (run.font >= set.names.size()) return std::nullopt;
    pieces.push_back({run.selector, 0, set.names[run.font], std::move(run.bytes)});
  }
  return pieces;
}

std::optional<std::vector<EncodedPiece>> encode_with_single_font(const fonts::PdfFont& font,
                                                                 std::string_view resource, std::string_view text) {
  auto bytes = fonts::encode_text_for_font(font, text);
  if (!bytes) return std::nullopt;
  return std::vector<EncodedPiece>{{false, 0, std::string(resource), std::move(*bytes)}};
}

namespace {

using OutlineResult = std::expected<fonts::GlyphOutline, fonts::ScriptShapingFailure>;

// The fallback faces of one text, each parsed once on first use (a face
// that does not parse draws nothing), and the outlines read once.
class FaceSearch {
 public:
  // Keeps a reference to the list, so the faces must outlive the search.
  explicit FaceSearch(const std::vector<fonts::BuiltinFace>& faces)
      : faces_(faces), parsed_(faces.size()), tried_(faces.size(), false) {}

  // Results are cached by face index and character, failures included. The returned reference
  // stays valid while more outlines are added, because a std::map does not move its entries.
  const OutlineResult& outline_of(std::size_t i, char32_t c) {
    const auto key = std::pair{i, c};
    auto found = outlines_.find(key);
    if (found == outlines_.end()) {
      const fonts::ParsedFont* font = face_font(i);
      found = outlines_
                  .emplace(key, font != nullptr ? fonts::fallback_glyph_outline(*font, c)
                                                : std::unexpected(fonts::ScriptShapingFailure{1}))
                  .first;
    }
    return found->second;
  }

  bool has_glyph(std::size_t i, char32_t c) {
    const auto& outline = outline_of(i, c);
    // Kind 1, which outline_of also gives for a face that did not parse, means the face lacks the
    // character. Failures of kind 2 and above still count as having it, so the search stops at
    // that face.
    return outline || outline.error().kind >= 2;
  }

  // The glyph of a character from the faces first to last - 1, the first
  // that has it; an empty procedure when none has.
  std::expected<FallbackGlyph, EditError> glyph(char32_t c, std::size_t first, std::size_t last) {
    FallbackGlyph glyph;
    glyph.character = c;
    if (is_variation_selector(c)) {
      // A selector draws nothing and has no width, but its procedure must not be empty, since
      // callers read an empty one as a missing glyph.
      glyph.procedure = "0 0 0 0 0 0 d1\n";
      return glyph;
    }
    for (std::size_t i = first; i < last; ++i) {
      auto procedure = fonts::fallback_procedure_of_outline(outline_of(i, c), faces_[i].family, c);
      // An error ends the search, whereas an empty optional only means that this face lacks the
      // character and the next is tried.
      if (!procedure) return std::unexpected(EditError::with_message(std::move(procedure.error())));
      if (!*procedure) continue;
      glyph.procedure = std::move((*procedure)->first);
      glyph.advance = (*procedure)->second;
      break;
    }
    return glyph;
  }

 private:
  const fonts::ParsedFont* face_font(std::size_t i) {
    if (!tried_[i]) {
      // Set before parsing, so that a face that fails is not parsed again; its pointer stays null.
      tried_[i] = true;
      if (auto font = fonts::ParsedFont::parse(faces_[i].data)) {
        parsed_[i] = std::make_shared<const fonts::ParsedFont>(std::move(*font));
      }
    }
    return parsed_[i].get();
  }

  const std::vector<fonts::BuiltinFace>& faces_;
  std::vector<std::shared_ptr<const fonts::ParsedFont>> parsed_;
  std::vector<bool> tried_;
  std::map<std::pair<std::size_t, char32_t>, OutlineResult> outlines_;
};

// Keeps the order of first appearance, which later decides the glyph codes.
std::vector<char32_t> distinct_characters(std::string_view text) {
  std::vector<char32_t> characters;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (std::find(characters.begin(), characters.end(), c) == characters.end()) characters.push_back(c);
  }
  return characters;
}

}  // namespace

// Tries for a single face first and mixes faces only when no face has every character. Either way
// the plans hold each distinct character once. Empty text passes the test for the first face and
// yields one plan without glyphs.
std::expected<std::vector<FallbackGlyphPlan>, EditError> plan_fallback_glyphs(
    std::string_view text, std::uint8_t style_class, bool bold, std::uint64_t per_font,
    const std::function<std::string(std::span<const char32_t>)>& missing_message) {
  auto chosen_faces = fallback_faces_for_text(text, style_class, bold);
  if (!chosen_faces) return std::unexpected(EditError::with_message(std::move(chosen_faces.error())));
  const std::vector<fonts::BuiltinFace>& faces = chosen_faces->faces;
  const std::vector<char32_t> characters = distinct_characters(text);
  const std::uint64_t chunk_size = clamp_per_font(per_font);
  FaceSearch search(faces);
  // One face for the whole text where one draws it all (Hebrew text takes
  // the Hebrew face, its glyphs completed from the later faces).
  std::optional<std::size_t> chosen;
  if (chosen_faces->hebrew) {
    chosen = 0;
  } else {
    for (std::size_t i = 0; i < faces.size() && !chosen; ++i) {
      const bool all = std::all_of(characters.begin(), characters.end(),
                                   [&](char32_t c) { return is_variation_selector(c) || search.has_glyph(i, c); });
      if (all) chosen = i;
    }
  }
  if (chosen) {
    FallbackGlyphPlan plan{faces[*chosen], chosen_faces->hebrew, {}, chunk_size};
    plan.glyphs.reserve(characters.size());
    for (char32_t c : characters) {
      // Hebrew text may take a glyph from a later face, yet it still goes into the Hebrew face's
      // plan; other text has to find it in the chosen face.
      auto glyph = search.glyph(c, *chosen, chosen_faces->hebrew ? faces.size() : *chosen + 1);
      if (!glyph) return std::unexpected(std::move(glyph.error()));
      if (glyph->procedure.empty()) {
        return std::unexpected(EditError::with_message(missing_fallback_glyph_error(faces[*chosen], c)));
      }
      // Codes start at 1 and begin again after each chunk: with a chunk size of 3, the first four
      // glyphs get 1, 2, 3, 1. The size must be read before the glyph is appended.
      glyph->code = static_cast<std::uint8_t>(plan.glyphs.size() % chunk_size + 1);
      plan.glyphs.push_back(std::move(*glyph));
    }
    return std::vector<FallbackGlyphPlan>{std::move(plan)};
  }
  // Otherwise each character from the first face that has it, one plan
  // per face used, in the faces' order; a variation selector goes with
  // the face of the character before it.
  std::vector<char32_t> missing;
  // Gathers every missing character before any glyph is built, so the message can be chosen from
  // the full list.
  for (char32_t c : characters) {
    if (is_variation_selector(c)) continue;
    bool drawn = false;
    for (std::size_t i = 0; i < faces.size() && !drawn; ++i) drawn = search.has_glyph(i, c);
    if (!drawn) missing.push_back(c);
  }
  if (!missing.empty()) {
    return std::unexpected(
        EditError::with_message(missing_message ? missing_message(missing) : explain_missing_glyphs(missing)));
  }
  // Indexed like the faces, so that the plans come out in face order whatever order the characters
  // appear in.
  std::vector<std::optional<FallbackGlyphPlan>> by_face(faces.size());
  // A selector with no character before it goes to the first face.
  std::size_t previous = 0;
  for (char32_t c : characters) {
    std::size_t face = previous;
    if (!is_variation_selector(c)) {
      for (face = 0; face < faces.size() && !search.has_glyph(face, c); ++face) {
      }
    }
    // Characters without a face have already ended in an error above, so this holds only for a
    // selector when the list of faces is empty.
    if (face >= faces.size()) continue;
    auto glyph = search.glyph(c, face, face + 1);
    if (!glyph) return std::unexpected(std::move(glyph.error()));
    if (glyph->procedure.empty()) {
      return std::unexpected(EditError::with_message(missing_fallback_glyph_error(faces[face], c)));
    }
    std::optional<FallbackGlyphPlan>& plan = by_face[face];
    if (!plan) plan = FallbackGlyphPlan{faces[face], false, {}, chunk_size};
    glyph->code = static_cast<std::uint8_t>(plan->glyphs.size() % chunk_size + 1);
    plan->glyphs.push_back(std::move(*glyph));
    previous = face;
  }
  std::vector<FallbackGlyphPlan> plans;
  for (auto& plan : by_face) {
    if (plan) plans.push_back(std::move(*plan));
  }
  return plans;
}

std::expected<FallbackFontSet, EditError> write_fallback_plan(pdf::CosDocument& document,
                                                              pdf::CosDictionary& font_resources,
                                                              const FallbackGlyphPlan& plan) {
  auto set = write_fallback_type3_fonts(document, font_resources, plan.face, plan.hebrew, plan.glyphs, plan.per_font);
  if (!set) return std::unexpected(EditError::from_pdf(std::move(set.error())));
  return std::move(*set);
}

std::expected<FallbackFontSet, EditError> write_fallback_plans(pdf::CosDocument& document,
                                                               pdf::CosDictionary& font_resources,
                                                               std::span<const FallbackGlyphPlan> plans) {
  FallbackFontSet merged;
  for (const FallbackGlyphPlan& plan : plans) {
    auto set = write_fallback_plan(document, font_resources, plan);
    if (!set) return std::unexpected(std::move(set.error()));
    // Font indexes in each set count from 0, so they are shifted by the names merged so far: after
    // a plan that wrote two fonts, font 0 of the next becomes 2. The offset has to be taken before
    // the new names are added.
    const std::size_t offset = merged.names.size();
    for (const auto& [c, at] : set->code_map) merged.code_map[c] = {at.first + offset, at.second};
    merged.advances.insert(merged.advances.end(), set->advances.begin(), set->advances.end());
    for (std::string& name : set->names) merged.names.push_back(std::move(name));
    if (merged.name.empty()) merged.name = std::move(set->name);
  }
  return merged;
}

std::expected<FallbackFontSet, EditError> type3_fallback_font(pdf::CosDocument& document,
                                                              pdf::CosDictionary& font_resources,
                                                              std::string_view text, std::uint8_t style_class,
                                                              bool bold, std::uint64_t per_font) {
  auto plans = plan_fallback_glyphs(text, style_class, bold, per_font);
  if (!plans) return std::unexpected(std::move(plans.error()));
  return write_fallback_plans(document, font_resources, *plans);
}

}  // namespace varnosta::edit
