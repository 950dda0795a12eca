#include "edit/styled_fonts.hpp"

#include "base/utf8.hpp"
#include "edit/fallback_faces.hpp"
#include "edit/fallback_fonts.hpp"
#include "edit/paragraph_rewrite.hpp"
#include "edit/replacement_fonts.hpp"
#include "edit/text_geometry.hpp"
#include "edit/text_helpers.hpp"
#include "fonts/font_embedding.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/script_runs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>

namespace varnosta::edit {
namespace {

bool on_boundary(std::string_view text, std::size_t at) {
  if (at == 0 || at == text.size()) return true;
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) != 0x80;
}

bool has_thai(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c >= 0x0E00 && c <= 0x0E7F) return true;
  }
  return false;
}

std::string after_subset_tag(std::string_view name) {
  const std::size_t plus = name.rfind('+');
  return std::string(plus == std::string_view::npos ? name : name.substr(plus + 1));
}

std::string one_char(char32_t c) {
  std::string s;
  base::append_utf8(s, c);
  return s;
}

// The glyphs one fallback face gives this edit, and the characters they
// draw.
struct FallbackGlyphFont {
  fonts::BuiltinFace face;
  std::vector<FallbackGlyph> glyphs;
  std::set<char32_t> characters;
  std::vector<std::size_t> users;  // indices into the assigned characters
};

// The script whose face draws a character of Thai or Arabic text that no
// document font draws.
std::optional<fonts::ShapingScript> script_face_script(char32_t c) {
  if (c >= 0x0E00 && c <= 0x0E7F) return fonts::ShapingScript::Thai;
  if ((c >= 0x0600 && c <= 0x06FF && c != 0x061C) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x0870 && c <= 0x08FF) ||
      (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC)) {
    return fonts::ShapingScript::Arabic;
  }
  return std::nullopt;
}

bool face_draws(fonts::ShapingScript script, char32_t c) {
  return script == fonts::ShapingScript::Thai ? fonts::thai_face_has_glyph(c) : fonts::arabic_face_has_glyph(c);
}

bool same_face(const fonts::BuiltinFace& a, const fonts::BuiltinFace& b) {
  return a.family == b.family && a.style == b.style && a.data.data() == b.data.data();
}

class Assigner {
 public:
  Assigner(pdf::CosDocument& document, pdf::CosDictionary& font_entries, PageFonts& fonts,
           const StyledFontsInput& input)
      : document_(document), entries_(font_entries), fonts_(fonts), in_(input) {
    per_font_ = std::clamp<std::uint64_t>(input.fallback_glyphs_per_font, 1, max_fallback_glyphs_per_font);
    reserved_key_ = unique_builtin_thai_key(font_entries);
    replacements_.document = &document;
    replacements_.font_resources = &font_entries;
  }

  std::expected<FontAssignment, EditError> run() {
    for (const StyleSource& piece : in_.pieces) {
      if (auto done = assign_piece(piece); !done) return std::unexpected(std::move(done.error()));
    }
    if (auto done = write_fallback_fonts(); !done) return std::unexpected(std::move(done.error()));
    return std::move(out_);
  }

 private:
  static std::unexpected<EditError> refuse(std::string text) {
    return std::unexpected(EditError::with_message(std::move(text)));
  }

  const TextLine& line_of(std::uint64_t index) const {
    return index < in_.lines.size() ? in_.lines[index] : *in_.default_line;
  }

  const fonts::PdfFont* page_font(const std::string& name) const {
    const auto found = fonts_.find(name);
    return found == fonts_.end() || !found->second ? nullptr : found->second.get();
  }

  // The family (sans, serif, mono) of a line's own font, by its name and
  // its descriptor's flags: what a fallback for its characters is drawn in.
  std::uint8_t line_family(const TextLine& line) const {
    const fonts::PdfFont* font = page_font(line.font_resource);
    return standard14_class(line.font_base_name, font != nullptr && font->is_fixed_pitch,
                            font != nullptr && font->is_serif);
  }

  // One of the Type 3 fonts the engine writes for glyphs of its built-in
  // faces.
  bool engine_glyph_font(const std::string& name) const {
    pdf::SharedObject holder;
    const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document_, entries_.get(name), holder);
    return dict != nullptr && is_engine_fallback_font(*dict);
  }

  bool encodes(const std::string& name, char32_t c) const {
    const fonts::PdfFont* font = page_font(name);
    return font != nullptr && font_encodes_text(*font, one_char(c));
  }

  std::expected<void, EditError> assign_piece(const StyleSource& piece) {
    const TextLine& line = line_of(piece.line);
    std::string_view text;
    if (piece.start <= piece.end && piece.end <= in_.text.size() && on_boundary(in_.text, piece.start) &&
        on_boundary(in_.text, piece.end)) {
      text = in_.text.substr(piece.start, piece.end - piece.start);
    }
    std::optional<std::string> requested;
    if (in_.styles != nullptr) {
      if (const auto found = in_.styles->find(piece.line); found != in_.styles->end() && found->second.font_resource) {
        requested = found->second.font_resource;
      }
    }
    if (!requested && in_.request != nullptr && in_.request->font_resource) requested = in_.request->font_resource;

    // The effective line's font decides whether Thai text needs the
    // contextual forms of a legacy THSarabunPSK subset.
    std::string effective_font = line.font_base_name;
    if (requested && *requested == reserved_key_) return outline_alias_piece(piece, line, text);
    if (requested) {
      pdf::SharedObject holder;
      if (const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document_, entries_.get(*requested), holder)) {
        effective_font = fonts::load_pdf_font(document_, *dict).name;
      } else {
        effective_font.clear();
      }
    }
    const std::string bare = after_subset_tag(effective_font);
    std::optional<std::string> kept;  // Thai source mode or a program alias
    if (bare.size() >= 12 && bare.starts_with("THSarabunPSK") && has_thai(text)) {
      auto source = thai_source_piece(piece, line, text, requested ? *requested : line.font_resource, effective_font);
      if (!source) return std::unexpected(std::move(source.error()));
      kept = std::move(*source);
    }

    const std::size_t first = out_.chars.size();
    // The line font's ligatures in this piece, read when a character has no
    // code of its own there.
    std::optional<std::map<std::string, std::uint32_t>> ligatures;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t at = pos;
      const char32_t c = base::decode_utf8_lossy(text, pos);
      // A letter the line's font shows only in a ligature (the "ff" of a
      // subset without "f") stays in that font with the ligature's other
      // letters, as the words it was read from were drawn. Thai and Arabic
      // codes of many letters are shaped clusters, not ligatures: those
      // letters are shaped again.
      if (!requested && !kept && !script_face_script(c) && !encodes(line.font_resource, c)) {
        if (const fonts::PdfFont* own = page_font(line.font_resource)) {
          if (!ligatures) ligatures = fonts::ligature_codes(*own, text);
          std::size_t longest = 0;
          for (const auto& [shown, code] : *ligatures) {
            if (shown.size() > longest && text.compare(at, shown.size(), shown) == 0)
              longest = shown.size();
          }
          if (longest > 0) {
            for (pos = at; pos < at + longest;) {
              out_.chars.push_back(
                  StyledChar{piece.line, base::decode_utf8_lossy(text, pos), line.font_resource});
            }
            continue;
          }
        }
      }
      StyledChar styled{piece.line, c, {}};
      if (is_line_separator(c)) {
        styled.code = (c == U'\r' && pos < text.size() && text[pos] == '\n') ? 13 : 10;
        styled.font_resource = line.font_resource;
        out_.chars.push_back(std::move(styled));
        continue;
      }
      if (kept) {
        styled.font_resource = *kept;
        out_.chars.push_back(std::move(styled));
        continue;
      }
      auto chosen = choose(c, line, requested, piece.line);
      if (!chosen) return std::unexpected(std::move(chosen.error()));
      styled.font_resource = std::move(*chosen);
      out_.chars.push_back(std::move(styled));
    }
    join_right_to_left_words(first);
    return {};
  }

  // The spaces between two words of Arabic that the Arabic face draws go
  // with them: the words are shaped together, right to left, and so stand
  // in their reading order.
  void join_right_to_left_words(std::size_t first) {
    std::vector<StyledChar>& chars = out_.chars;
    const auto arabic_alias = [&](std::size_t i) {
      const auto found = out_.shaping.outline_aliases.find(chars[i].font_resource);
      return found != out_.shaping.outline_aliases.end() && found->second == fonts::ShapingScript::Arabic;
    };
    for (std::size_t i = first; i < chars.size(); ++i) {
      if (chars[i].code != U' ' || i == first || !arabic_alias(i - 1)) continue;
      std::size_t end = i;
      while (end < chars.size() && chars[end].code == U' ') ++end;
      if (end < chars.size() && arabic_alias(end) && chars[end].font_resource == chars[i - 1].font_resource &&
          chars[end].source == chars[i - 1].source) {
        for (std::size_t k = i; k < end; ++k) chars[k].font_resource = chars[i - 1].font_resource;
      }
      i = end - 1;
    }
  }

  // A new resource name, from `alias` on, for the line's own font (or
  // Helvetica) through which the shaper draws `script` in its outline face.
  std::string outline_alias(std::string alias, const TextLine& line, fonts::ShapingScript script) {
    while (fonts_.contains(alias)) alias.push_back('_');
    auto own = fonts_.find(line.font_resource);
    if (own == fonts_.end() && line.style.font_resource) own = fonts_.find(*line.style.font_resource);
    fonts_[alias] = own != fonts_.end() && own->second
                        ? own->second
                        : std::make_shared<const fonts::PdfFont>(fonts::default_helvetica_font());
    out_.shaping.outline_aliases.emplace(alias, script);
    return alias;
  }

  // The alias of the line's font through which the build's script face
  // draws the Thai or Arabic characters that no font of the document
  // draws, one per style source and script.
  std::string script_alias(fonts::ShapingScript script, const TextLine& line, std::uint64_t source) {
    const auto key = std::pair{source, script};
    if (const auto found = script_aliases_.find(key); found != script_aliases_.end()) return found->second;
    std::string alias = outline_alias(
        (script == fonts::ShapingScript::Thai ? "VNOutlineThai" : "VNOutlineArabic") + std::to_string(source), line,
        script);
    if (const auto face = fonts::find_bundled_script_face(script)) out_.substitute = face->family;
    script_aliases_.emplace(key, alias);
    return alias;
  }

  // Thai text in a legacy THSarabunPSK subset keeps the subset's own face:
  // the page's fonts of its family become the Thai source table, and when
  // every row of the piece shapes with them the piece is drawn with the
  // font resource itself. Otherwise a complete font of the family that
  // shapes every row draws it through a program alias, or the row's error
  // ends the edit. None when no font of the family has a usable source.
  std::expected<std::optional<std::string>, EditError> thai_source_piece(const StyleSource& piece,
                                                                        const TextLine& line, std::string_view text,
                                                                        const std::string& resource,
                                                                        const std::string& font_name) {
    ThaiSourceFonts& table = out_.shaping.sources;
    const std::string family = fonts::normalize_font_name(font_name);
    std::vector<std::string> candidates = {resource};
    for (const auto& entry : entries_.entries()) {
      if (candidates.size() >= same_family_candidate_limit) break;
      pdf::SharedObject holder;
      const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document_, &entry.value, holder);
      if (dict == nullptr || fonts::normalize_font_name(fonts::font_base_name(document_, *dict)) != family) continue;
      candidates.push_back(entry.key);
    }
    for (const std::string& name : candidates) {
      if (table.contains(name)) continue;
      const pdf::CosObject* value = entries_.get(name);
      if (value == nullptr) continue;
      pdf::SharedObject holder;
      const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document_, value, holder);
      if (dict == nullptr) continue;
      const pdf::CosObjectId* id = value->as_reference();
      if (id != nullptr) {
        const auto same = std::find_if(table.begin(), table.end(), [&](const auto& other) {
          return other.second.indirect && other.second.object_number == id->number &&
                 other.second.generation == id->generation;
        });
        if (same != table.end()) {
          table.emplace(name, same->second);
          continue;
        }
      }
      ThaiSourceFont font = read_thai_source_font(document_, entries_, *dict, allowance_);
      if (font.font && font.font->budget_exhausted) allowance_exceeded_ = true;
      if (id != nullptr) {
        font.indirect = true;
        font.object_number = id->number;
        font.generation = id->generation;
      }
      table.emplace(name, std::move(font));
    }
    if (allowance_exceeded_ || allowance_.refused > 0) {
      return refuse(fmt::format(
          "the page's {} subsets need more than {} MiB of font data for one edit; choose a replacement font for this "
          "text",
          after_subset_tag(font_name), thai_source_font_allowance / 1048576));
    }
    if (!source_family_available(table, family)) return std::optional<std::string>();

    std::optional<EditError> failed;
    for (std::string_view row : rows_between_line_separators(text)) {
      if (auto shaped = shape_thai_row_with_source_font(table, resource, row); !shaped) {
        failed = std::move(shaped.error());
        break;
      }
    }
    if (!failed) {
      if (auto& own = fonts_[resource]; !own) own = table.at(resource).font;
      return std::optional<std::string>(resource);
    }

    pdf::SharedObject holder;
    const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document_, entries_.get(resource), holder);
    if (dict == nullptr) return std::unexpected(std::move(*failed));
    const std::vector<FontCandidate> complete =
        find_source_font_by_name(document_, entries_, resource, *dict, font_name);
    const std::optional<FontCandidate> shaping = first_face_shaping_all_lines(complete, text, document_);
    if (!shaping) return std::unexpected(std::move(*failed));
    std::string alias = "VNProgramThai" + std::to_string(piece.line);
    while (fonts_.contains(alias)) alias.push_back('_');
    const auto own = fonts_.find(line.font_resource);
    fonts_[alias] = own != fonts_.end() && own->second
                        ? own->second
                        : std::make_shared<const fonts::PdfFont>(fonts::default_helvetica_font());
    out_.shaping.program_aliases[alias] = shaping->resource;
    return std::optional<std::string>(std::move(alias));
  }

  // The piece drawn with the build's Thai face: an alias of the line's
  // font that Thai shaping draws from the face's outlines.
  std::expected<void, EditError> outline_alias_piece(const StyleSource& piece, const TextLine& line,
                                                     std::string_view text) {
    const std::optional<fonts::BuiltinFace> face = fonts::find_bundled_script_face(fonts::ShapingScript::Thai);
    if (!face) {
      return refuse(fmt::format(
          "the bundled Thai font ({}) is not in this build, which has no varno-fonts Thai face; load a complete Thai "
          "font or choose one the page lists",
          reserved_key_));
    }
    if (!fonts::font_covers_text(face->data, text)) {
      for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = base::decode_utf8_lossy(text, pos);
        if (is_line_separator(c) || fonts::font_covers_text(face->data, one_char(c))) continue;
        return refuse(fmt::format("{} has no glyph for {} (U+{:04X}); choose a font that covers the text", face->family,
                                  one_char(c), static_cast<std::uint32_t>(c)));
      }
      return refuse(fmt::format("{} cannot show every character in this selection; choose a font that covers the text",
                                face->family));
    }
    const std::string alias = outline_alias("VNOutlineThai" + std::to_string(piece.line), line, fonts::ShapingScript::Thai);
    out_.substitute = face->family;
    for (std::size_t pos = 0; pos < text.size();) {
      const char32_t c = base::decode_utf8_lossy(text, pos);
      StyledChar styled{piece.line, c, alias};
      if (is_line_separator(c)) {
        styled.code = (c == U'\r' && pos < text.size() && text[pos] == '\n') ? 13 : 10;
        styled.font_resource = line.font_resource;
      }
      out_.chars.push_back(std::move(styled));
    }
    return {};
  }

  std::expected<std::string, EditError> choose(char32_t c, const TextLine& line,
                                                const std::optional<std::string>& requested, std::uint64_t source) {
    if (requested) {
      if (encodes(*requested, c)) return *requested;
      // The chosen font's own program may draw what its PDF codes do not
      // reach (a subset's codes cover only the letters the page used).
      if (auto from_source = source_program_font(c, *requested, line.font_base_name)) {
        if (!*from_source) return std::unexpected(std::move(from_source->error()));
        return std::move(**from_source);
      }
      // A letter the chosen font has no glyph for takes the fonts the
      // paragraph's own letters would take; a font the page lacks is no
      // choice at all.
      if (page_font(*requested) == nullptr) {
        return refuse(fmt::format("the selected font resource {} cannot show U+{:04X}", *requested,
                                  static_cast<std::uint32_t>(c)));
      }
    }
    // Thai and Arabic that an earlier edit drew with the script faces: the
    // codes of those fonts are shaped clusters, not letters to shape again.
    const auto script = script_face_script(c);
    const bool shaped_again = script && face_draws(*script, c);
    if (encodes(line.font_resource, c) && !(shaped_again && engine_glyph_font(line.font_resource))) {
      return line.font_resource;
    }
    const std::string family = fonts::normalize_font_name(line.font_base_name);
    for (const auto& [name, font] : fonts_) {
      if (font && fonts::normalize_font_name(font->name) == family && encodes(name, c) &&
          !(shaped_again && engine_glyph_font(name))) {
        return name;
      }
    }
    if (auto from_source = source_program_font(c, line.font_resource, line.font_base_name)) {
      if (!*from_source) return std::unexpected(std::move(from_source->error()));
      return std::move(**from_source);
    }
    // Thai and Arabic need shaping: the build's script face draws them.
    if (shaped_again) return script_alias(*script, line, source);
    if (c != U'\t' && has_non_win_ansi_char(one_char(c))) return fallback_glyph(c, line);
    const std::string base_font =
        standard14_name(line_family(line), line.flags.bold, line.flags.italic);
    const std::string name = "VNEd" + remove_char(base_font, '-');
    pdf::CosDictionary font;
    pdf::dict_set(font, "Type", pdf::new_name_object("Font"));
    pdf::dict_set(font, "Subtype", pdf::new_name_object("Type1"));
    pdf::dict_set(font, "BaseFont", pdf::new_name_object(base_font));
    pdf::dict_set(font, "Encoding", pdf::new_name_object("WinAnsiEncoding"));
    if (!fonts_.contains(name)) fonts_[name] = std::make_shared<const fonts::PdfFont>(fonts::load_pdf_font(document_, font));
    pdf::dict_set(entries_, name, pdf::CosObject::dictionary(std::move(font)));
    out_.substitute = base_font;
    return name;
  }

  // The embedded program of a font resource, embedded once as a font of
  // its own when it draws the character; none when it does not.
  std::optional<std::expected<std::string, EditError>> source_program_font(char32_t c, const std::string& resource,
                                                                           std::string_view font_name) {
    auto cached = full_sources_.find(resource);
    if (cached == full_sources_.end()) {
      cached = full_sources_.emplace(resource, reusable_document_font_program(document_, entries_, resource)).first;
    }
    if (!cached->second || !fonts::font_draws_text(*cached->second, one_char(c))) return std::nullopt;
    // The same program keeps the font's own name, so that it reads as the
    // paragraph's font; the program's family name stands in for a font
    // without one.
    std::string face = after_subset_tag(font_name);
    if (const fonts::PdfFont* font = page_font(resource)) face = after_subset_tag(font->name);
    if (face.empty()) {
      if (auto named = fonts::font_family_name(*cached->second)) face = named->first;
    }
    auto name = embed_replacement_font_once(replacements_, "source " + resource, *cached->second, face,
                                            "the source font could not be loaded");
    if (!name) return std::expected<std::string, EditError>(refuse(std::move(name.error())));
    if (const auto loaded = replacements_.fonts.find(*name); loaded != replacements_.fonts.end()) {
      fonts_[*name] = loaded->second;
    }
    return std::expected<std::string, EditError>(std::move(*name));
  }

  std::expected<std::string, EditError> fallback_glyph(char32_t c, const TextLine& line) {
    const auto key = std::tuple{line.font_base_name, line.flags.bold, c};
    std::size_t record = 0;
    if (const auto found = fallback_keys_.find(key); found != fallback_keys_.end()) {
      record = found->second;
    } else {
      const std::uint8_t style_class = line_family(line);
      auto candidates = fallback_faces_for_char(c, style_class, line.flags.bold);
      if (!candidates) return refuse(std::move(candidates.error()));
      std::optional<fonts::BuiltinFace> face;
      for (const fonts::BuiltinFace& candidate : *candidates) {
        auto procedure = fallback_glyph_procedure(candidate, c);
        if (procedure && *procedure) {
          face = candidate;
          break;
        }
      }
      if (!face && !candidates->empty()) face = candidates->front();
      if (!face) {
        auto only = fallback_face_for_char(c);
        if (!only) return refuse(std::move(only.error()));
        face = std::move(*only);
      }
      const auto same = std::find_if(fallback_.begin(), fallback_.end(),
                                     [&](const FallbackGlyphFont& f) { return same_face(f.face, *face); });
      record = static_cast<std::size_t>(same - fallback_.begin());
      if (same == fallback_.end()) fallback_.push_back(FallbackGlyphFont{*face, {}, {}, {}});
      fallback_keys_.emplace(key, record);
    }
    FallbackGlyphFont& font = fallback_[record];
    if (!font.characters.contains(c)) {
      if (glyphs_added_ >= 64 * per_font_) {
        return refuse(fmt::format(
            "the replacement needs more than {} fallback glyphs; edit a smaller paragraph or load a complete font",
            64 * per_font_));
      }
      auto procedure = fallback_glyph_procedure(font.face, c);
      if (!procedure) return refuse(std::move(procedure.error()));
      if (!*procedure) return refuse(missing_fallback_glyph_error(font.face, c));
      FallbackGlyph glyph;
      glyph.procedure = std::move((*procedure)->first);
      glyph.advance = (*procedure)->second;
      glyph.character = c;
      glyph.code = static_cast<std::uint8_t>(font.glyphs.size() % per_font_ + 1);
      font.glyphs.push_back(std::move(glyph));
      font.characters.insert(c);
      ++glyphs_added_;
    }
    font.users.push_back(out_.chars.size());
    return std::string();
  }

  std::expected<void, EditError> write_fallback_fonts() {
    for (const FallbackGlyphFont& font : fallback_) {
      const bool hebrew = std::any_of(font.glyphs.begin(), font.glyphs.end(),
                                      [](const FallbackGlyph& g) { return is_hebrew_char(g.character); });
      auto set = write_fallback_type3_fonts(document_, entries_, font.face, hebrew, font.glyphs, per_font_);
      if (!set) return std::unexpected(EditError::from_pdf(std::move(set.error())));
      for (const std::string& name : set->names) {
        pdf::SharedObject holder;
        const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document_, entries_.get(name), holder);
        if (dict == nullptr) return refuse("the fallback font could not be loaded");
        fonts_[name] = std::make_shared<const fonts::PdfFont>(fonts::load_pdf_font(document_, *dict));
      }
      for (const std::size_t user : font.users) {
        const auto found = set->code_map.find(out_.chars[user].code);
        if (found == set->code_map.end()) return refuse("the fallback glyph is missing");
        if (found->second.first >= set->names.size()) return refuse("the fallback font is missing");
        out_.chars[user].font_resource = set->names[found->second.first];
      }
    }
    return {};
  }

  pdf::CosDocument& document_;
  pdf::CosDictionary& entries_;
  PageFonts& fonts_;
  const StyledFontsInput& in_;
  std::uint64_t per_font_ = 240;
  std::string reserved_key_;
  ReplacementFontState replacements_;
  std::map<std::string, std::optional<pdf::ByteBuffer>> full_sources_;
  std::map<std::tuple<std::string, bool, char32_t>, std::size_t> fallback_keys_;
  std::vector<FallbackGlyphFont> fallback_;
  std::map<std::pair<std::uint64_t, fonts::ShapingScript>, std::string> script_aliases_;
  std::uint64_t glyphs_added_ = 0;
  pdf::DecodeBudget allowance_ =
      pdf::new_decode_budget(thai_source_font_allowance, std::numeric_limits<std::uint64_t>::max());
  bool allowance_exceeded_ = false;
  FontAssignment out_;
};

}  // namespace

std::expected<FontAssignment, EditError> assign_styled_text_fonts(pdf::CosDocument& document,
                                                                  pdf::CosDictionary& font_entries, PageFonts& fonts,
                                                                  const StyledFontsInput& input) {
  if (input.default_line == nullptr && !input.pieces.empty()) {
    return std::unexpected(EditError::with_message("the paragraph has no source runs"));
  }
  return Assigner(document, font_entries, fonts, input).run();
}

}  // namespace varnosta::edit
