/*
 * Picks built-in faces for form text that the standard fonts cannot encode, embeds them in the
 * document and tells the drawing code which face takes which characters. The constructor builds
 * the candidate list; embed_for then gathers the characters the pages need per candidate and
 * embeds each face. After that, pieces and widget_face repeat the same candidate choice and
 * translate it to an embedded face, so before embed_for they give only standard text. candidates_,
 * parsed_ and embedded_of_ share one index, while embedded_ has its own, reached through
 * embedded_of_.
 */
#include "text_faces.hpp"

#include "base/utf8.hpp"
#include "fonts/font_embedding.hpp"
#include "fonts/glyph_subset.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/text_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

namespace varnosta::xfa {

namespace {

// The face of a family and weight among those the build has.
std::optional<fonts::BuiltinFace> family_face(std::string_view family, bool bold) {
  // Only the exact style "Bold" counts as bold, so a request for the regular weight takes the
  // first face with any other style name.
  for (fonts::BuiltinFace& face : fonts::bundled_faces_for_family(family)) {
    if ((face.style == "Bold") == bold) return std::move(face);
  }
  return std::nullopt;
}

// The text runs of an item, inside view-limited items and rotated groups
// too (the layout nests them one level at most).
template <typename Visit>
void for_each_run(const PageItem& item, const Visit& visit, int depth = 0) {
  // Ends the recursion should items nest far deeper than the layout makes them.
  if (depth > 8) return;
  if (const auto* run = std::get_if<TextRun>(&item.item)) {
    visit(*run);
  } else if (const auto* limited = std::get_if<ViewLimited>(&item.item)) {
    if (limited->inner.get() != nullptr) for_each_run(*limited->inner, visit, depth + 1);
  } else if (const auto* group = std::get_if<RotatedGroup>(&item.item)) {
    if (group->group.get() == nullptr) return;
    for (const PageItem& inner : group->group->items) for_each_run(inner, visit, depth + 1);
  }
}

std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> out;
  // The loop has no step of its own: the decoder moves the offset past each character it reads.
  for (std::size_t at = 0; at < text.size();) out.push_back(base::decode_utf8_lossy(text, at));
  return out;
}

}  // namespace

TextFaces::TextFaces() {
  // Sans and serif in two weights first, as the run's family asks; then the
  // fallback faces for the scripts those lack.
  for (const auto& [family, bold] : {std::pair{"Noto Sans", false}, std::pair{"Noto Sans", true},
                                     std::pair{"Noto Serif", false}, std::pair{"Noto Serif", true}}) {
    std::optional<fonts::BuiltinFace> face = family_face(family, bold);
    // A missing face still takes its slot as an empty entry, because candidate_for computes
    // positions 0 to 3 from family and weight. Skipping it would shift serif text onto a wrong
    // face.
    candidates_.push_back(face ? std::move(*face) : fonts::BuiltinFace{});
  }
  fallbacks_ = candidates_.size();
  for (fonts::BuiltinFace& face : fonts::bundled_face_list(false)) candidates_.push_back(std::move(face));
  for (const fonts::BuiltinFace& face : candidates_) {
    // An empty or unparsable face gets an empty slot, which keeps the indexes aligned and makes
    // the lookups pass over it.
    std::optional<fonts::SfntFont> parsed;
    if (!face.data.empty()) {
      if (auto font = fonts::SfntFont::parse(face.data)) parsed = std::move(*font);
    }
    parsed_.push_back(std::move(parsed));
  }
  embedded_of_.assign(candidates_.size(), std::nullopt);
}

// Family 2 is serif and any other value is sans; bold adds one. Family 2 in bold gives 2 + 1 = 3,
// the Noto Serif bold slot. If that face lacks the character, the fallbacks are tried in list
// order, never the other family's slots.
std::optional<std::size_t> TextFaces::candidate_for(std::uint8_t family, bool bold, char32_t c) const {
  const auto has = [&](std::size_t i) {
    return i < parsed_.size() && parsed_[i] && parsed_[i]->cmap_lookup(static_cast<std::uint32_t>(c)).has_value();
  };
  const std::size_t own = (family == 2 ? 2 : 0) + (bold ? 1 : 0);
  if (has(own)) return own;
  for (std::size_t i = fallbacks_; i < candidates_.size(); ++i) {
    if (has(i)) return i;
  }
  return std::nullopt;
}

// A widget's value is drawn in one font: the family's own face when it has
// every character, else the first fallback face that has them all.
std::optional<std::size_t> TextFaces::candidate_for_all(std::uint8_t family, bool bold,
                                                        const std::vector<std::string_view>& texts) const {
  const std::size_t own = (family == 2 ? 2 : 0) + (bold ? 1 : 0);
  const auto covers = [&](std::size_t i) {
    if (i >= parsed_.size() || !parsed_[i]) return false;
    for (const std::string_view text : texts) {
      for (std::size_t at = 0; at < text.size();) {
        const char32_t c = base::decode_utf8_lossy(text, at);
        // Line breaks and tabs need no glyph, so they do not rule a face out; embed_for leaves
        // them out of a widget's characters too.
        if (c == '\n' || c == '\r' || c == '\t') continue;
        if (!parsed_[i]->cmap_lookup(static_cast<std::uint32_t>(c))) return false;
      }
    }
    return true;
  };
  if (covers(own)) return own;
  for (std::size_t i = fallbacks_; i < candidates_.size(); ++i) {
    if (covers(i)) return i;
  }
  return std::nullopt;
}

namespace {

// What a widget's appearance draws: its value, its default and its
// choices.
std::vector<std::string_view> widget_texts(const WidgetRecord& widget) {
  std::vector<std::string_view> out;
  if (widget.value) out.emplace_back(*widget.value);
  if (widget.default_value) out.emplace_back(*widget.default_value);
  // Only the display half of a choice is drawn, so the saved half has no say in the face.
  for (const auto& [save, display] : widget.kind.options) out.emplace_back(display);
  return out;
}

bool lacks_standard(const std::vector<std::string_view>& texts) {
  return std::any_of(texts.begin(), texts.end(),
                     [](std::string_view t) { return fonts::first_non_win_ansi_char(t).has_value(); });
}

}  // namespace

// Uses the same texts and the same choice as embed_for, so both arrive at the same candidate.
// Gives nothing when the standard fonts suffice, when no single face covers all texts, or when the
// chosen face was not embedded.
std::optional<std::size_t> TextFaces::widget_face(const WidgetRecord& widget) const {
  const std::vector<std::string_view> texts = widget_texts(widget);
  if (!lacks_standard(texts)) return std::nullopt;
  const std::optional<std::size_t> candidate = candidate_for_all(widget.family, widget.bold != 0, texts);
  if (!candidate || !embedded_of_[*candidate]) return std::nullopt;
  return embedded_of_[*candidate];
}

void TextFaces::embed_for(pdf::CosDocument& document, const std::vector<LaidOutPage>& pages,
                          std::vector<std::string>& warnings) {
  // Keyed by candidate index; the ordered map and sets make the embedding order and the codes the
  // same for equal input.
  std::map<std::size_t, std::set<char32_t>> wanted;
  const auto want = [&](const TextRun& run) {
    if (!fonts::first_non_win_ansi_char(run.text)) return;
    // Once a run holds one character outside WinAnsi, its plain letters are wanted too, since
    // pieces picks a face for each character of such a run.
    for (const char32_t c : chars_of(run.text)) {
      if (const std::optional<std::size_t> i = candidate_for(run.family, run.bold != 0, c)) wanted[*i].insert(c);
    }
  };
  // A widget's texts go to the one face that has all their characters.
  const auto want_widget = [&](const WidgetRecord& widget) {
    const std::vector<std::string_view> texts = widget_texts(widget);
    if (!lacks_standard(texts)) return;
    const std::optional<std::size_t> i = candidate_for_all(widget.family, widget.bold != 0, texts);
    if (!i) return;
    for (const std::string_view text : texts) {
      for (const char32_t c : chars_of(text)) {
        if (c != '\n' && c != '\r' && c != '\t') wanted[*i].insert(c);
      }
    }
  };
  for (const LaidOutPage& page : pages) {
    for (const PageItem& item : page.items) {
      for_each_run(item, want);
      if (const auto* w = std::get_if<Widget>(&item.item); w != nullptr && w->record.get() != nullptr) {
        want_widget(*w->record);
      }
    }
  }
  // Every face goes into one scratch resource dictionary so that their
  // names differ; the pages then list the ones they use.
  pdf::CosDictionary names;
  for (const auto& [candidate, chars] : wanted) {
    const fonts::BuiltinFace& face = candidates_[candidate];
    std::vector<fonts::FontMapping> mappings;
    EmbeddedTextFace embedded;
    for (const char32_t c : chars) {
      // Codes are two bytes wide and start at 1, as the size is read after the push: for A and Ж
      // the sorted set gives A code 1 and Ж code 2. Characters past the cap get no code, and
      // pieces returns them to the standard font.
      if (mappings.size() >= 65534) break;
      const std::optional<std::uint32_t> glyph = parsed_[candidate]->cmap_lookup(static_cast<std::uint32_t>(c));
      if (!glyph) continue;
      mappings.push_back(fonts::font_mapping_for_char(c, *glyph));
      embedded.codes.emplace(c, static_cast<std::uint16_t>(mappings.size()));
    }
    // A TrueType face goes in cut to the glyphs drawn; an OpenType (CFF)
    // face whole.
    std::vector<std::uint32_t> glyphs;
    for (const fonts::FontMapping& m : mappings) glyphs.push_back(m.glyph);
    const std::optional<std::vector<std::uint8_t>> cut = fonts::subset_truetype_glyphs(face.data, glyphs);
    const std::span<const std::uint8_t> program = cut ? std::span<const std::uint8_t>(*cut) : face.data;
    auto resource = fonts::embed_font(document, names, program, face.family, mappings);
    const pdf::CosObject* entry = resource ? names.get(*resource) : nullptr;
    // The pages refer to the font by object id, so an entry that is not a reference counts as a
    // failure. Skipping here leaves embedded_of_ empty for the candidate.
    if (entry == nullptr || entry->as_reference() == nullptr) {
      warnings.push_back(fmt::format("the face {} could not be embedded for the form's text ({}); its characters are "
                                     "shown as ?",
                                     face.family, resource ? std::string("no font was written") : resource.error()));
      continue;
    }
    embedded.resource = *resource;
    embedded.font = *entry->as_reference();
    // The index is taken before the push, so it is the position the new face is about to get.
    embedded_of_[candidate] = embedded_.size();
    embedded_.push_back(std::move(embedded));
  }
}

// Neighbouring characters with the same face share a piece. With Cyrillic in the run's own face
// and a CJK character only in a fallback, "Да中" gives two pieces, "Да" and "中".
std::vector<TextFaces::Piece> TextFaces::pieces(const TextRun& run) const {
  if (embedded_.empty() || !fonts::first_non_win_ansi_char(run.text)) return {Piece{std::nullopt, run.text}};
  std::vector<Piece> out;
  for (std::size_t at = 0; at < run.text.size();) {
    const std::size_t start = at;
    const char32_t c = base::decode_utf8_lossy(run.text, at);
    std::optional<std::size_t> face;
    if (const std::optional<std::size_t> candidate = candidate_for(run.family, run.bold != 0, c)) {
      face = embedded_of_[*candidate];
      if (face && !embedded_[*face].codes.contains(c)) face.reset();
    }
    if (out.empty() || out.back().face != face) out.push_back(Piece{face, std::string()});
    // Copies the source bytes instead of encoding the character again, so the pieces joined
    // together equal the run's text.
    out.back().text.append(run.text, start, at - start);
  }
  return out;
}

}  // namespace varnosta::xfa
