/*
 * Shapes text rows into positioned glyphs and records which font can draw them.
 * shape_thai_paragraph is the central path: it tries a built-in face alias, then a complete font
 * alias, then the prepared source fonts, then fonts of the same family and style. Its results,
 * errors included, are kept in a ThaiShapingContext, which also holds the loaded fonts and decoded
 * programs. read_thai_source_font prepares the source fonts beforehand, under a shared decode
 * budget. measure_styled_chars goes through the same cached shaping, so a measured width comes
 * from the same glyph row that shaping returns.
 */
#include "edit/thai_rows.hpp"

#include "base/utf8.hpp"
#include "edit/styled_layout.hpp"
#include "edit/text_geometry.hpp"
#include "edit/text_helpers.hpp"
#include "fonts/font_embedding.hpp"
#include "fonts/font_program.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/parsed_font.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/script_runs.hpp"
#include "fonts/text_lines.hpp"
#include "fonts/thai_shaping.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnosta::edit {

namespace {

EditError message(std::string text) { return EditError::with_message(std::move(text)); }

// Cuts after the last plus sign, so "ABCDEF+THSarabunPSK" gives "THSarabunPSK"; a name without one
// is returned whole.
std::string_view without_subset(std::string_view name) {
  const std::size_t plus = name.rfind('+');
  return plus == std::string_view::npos ? name : name.substr(plus + 1);
}

// The whole Unicode Thai block, wider than is_source_run_char below, which stops at U+0E5B but
// also takes private-use forms.
bool is_thai_block(char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }
bool has_thai_char(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_thai_block(base::decode_utf8_lossy(text, pos))) return true;
  }
  return false;
}
bool has_line_break(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_line_separator(base::decode_utf8_lossy(text, pos))) return true;
  }
  return false;
}
// Characters that are shaped together as one source run. U+F700 to U+F71A are included because
// they are the private-use positional forms that missing_contextual_form looks for.
bool is_source_run_char(char32_t c) { return (c >= 0x0E01 && c <= 0x0E5B) || (c >= 0xF700 && c <= 0xF71A); }
// Characters that stay with the one before them when a run is cut into clusters. U+0E33 counts as
// a mark but U+0E32 does not, so U+0E01 U+0E49 U+0E32 gives two clusters and U+0E01 U+0E49 U+0E33
// gives one.
bool is_cluster_mark(char32_t c) {
  return c == 0x0E31 || (c >= 0x0E33 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E) || (c >= 0xF700 && c <= 0xF71A);
}

std::string utf8_of(char32_t c) {
  std::string out;
  base::append_utf8(out, c);
  return out;
}

const char* failure_kind_name(std::uint8_t kind) {
  if (kind == 0) return "NoFont";
  if (kind == 1) return "Missing";
  return "TooComplex";
}

// Loads a font resource the first time its name is asked for. The empty slot is inserted before
// loading, so a name that cannot be resolved is remembered as null and not tried again. The
// pointer refers into context.entries, and shape_thai_paragraph holds one while more fonts are
// loaded, so that container must not move its elements.
const ThaiShapingContext::LoadedEntry* loaded_entry(const pdf::CosDocument& document,
                                                    const pdf::CosDictionary& font_resources,
                                                    ThaiShapingContext& context, std::string_view name) {
  auto [it, inserted] = context.entries.try_emplace(std::string(name));
  if (inserted) {
    if (const pdf::CosObject* value = font_resources.get(name)) {
      ThaiShapingContext::LoadedEntry entry;
      entry.dict = pdf::resolve_to_dictionary(document, value, entry.holder);
      // A value that the resolver gave no dictionary for may still be a dictionary written
      // directly in the resources.
      if (entry.dict == nullptr && value->as_dictionary() != nullptr) entry.dict = value->as_dictionary();
      if (entry.dict != nullptr) {
        auto font = std::make_shared<fonts::PdfFont>(fonts::load_pdf_font(document, *entry.dict));
        ++context.fonts_loaded;
        const FontStyle style = font_is_italic(document, *entry.dict, *font);
        entry.family = fonts::normalize_font_name(font->name);
        entry.bold = style.bold;
        entry.italic = style.italic;
        entry.font = std::move(font);
        it->second = std::move(entry);
      }
    }
  }
  return it->second ? &*it->second : nullptr;
}

// The embedded program of a font that passes the embedding checks; null
// when it has none or fails them.
std::shared_ptr<const pdf::ByteBuffer> checked_program(const pdf::CosDocument& document,
                                                       const pdf::CosDictionary& font_dict) {
  auto program = fonts::load_embedded_font_program(document, font_dict);
  if (!program || fonts::check_font_for_embedding(*program)) return nullptr;
  return std::make_shared<const pdf::ByteBuffer>(std::move(*program));
}

// A null program, uncovered text and a shaping failure all give nullopt without a reason, so
// callers simply go on to their next candidate.
std::optional<DocumentFontShaping> shape_with_program(std::shared_ptr<const pdf::ByteBuffer> program,
                                                      std::string_view text) {
  if (!program || !fonts::font_covers_text(*program, text)) return std::nullopt;
  auto row = fonts::shape_thai_text(*program, text, false);
  if (!row) return std::nullopt;
  DocumentFontShaping out;
  out.program = std::move(program);
  out.advance = row->advance;
  out.glyphs.reserve(row->glyphs.size());
  for (auto& g : row->glyphs) out.glyphs.push_back({std::move(g.text), g.x, g.y, g.glyph});
  return out;
}

// shape_with_document_font with the program of an indirect font read and
// checked once per edit.
std::optional<DocumentFontShaping> shape_with_cached_font(const pdf::CosDocument& document,
                                                          const pdf::CosDictionary& font_resources,
                                                          ThaiShapingContext& context, std::string_view resource,
                                                          const pdf::CosDictionary& dict, std::string_view text) {
  const pdf::CosObject* value = font_resources.get(resource);
  // Only an indirect font has an object id to serve as cache key; a dictionary written in place is
  // decoded again on each call.
  if (value == nullptr || value->as_reference() == nullptr) return shape_with_document_font(document, dict, text);
  const pdf::CosObjectId id = *value->as_reference();
  auto it = context.programs.find(id);
  if (it == context.programs.end()) {
    ++context.programs_decoded;
    // A null result is stored too, so a font without a usable program is not decoded a second
    // time.
    it = context.programs.emplace(id, checked_program(document, dict)).first;
  }
  return shape_with_program(it->second, text);
}

// Lists the resource itself first, then fonts whose normalized family, bold and italic all match
// it, which makes the requested font the first one tried. The cache key is the resource name
// alone, so one context must stay with one font resource dictionary.
std::vector<std::string> candidate_names(const pdf::CosDocument& document, const pdf::CosDictionary& font_resources,
                                         ThaiShapingContext& context, std::string_view resource,
                                         const ThaiShapingContext::LoadedEntry& own) {
  auto it = context.candidate_names.find(std::string(resource));
  if (it != context.candidate_names.end()) return it->second;
  std::vector<std::string> names = {std::string(resource)};
  // The limit counts matches, not fonts looked at: fonts that do not match are still loaded by the
  // scan.
  std::size_t left = same_family_candidate_limit;
  for (const auto& entry : font_resources.entries()) {
    if (left == 0) break;
    const auto* other = loaded_entry(document, font_resources, context, entry.key);
    if (other == nullptr) continue;
    if (other->family == own.family && other->bold == own.bold && other->italic == own.italic) {
      names.push_back(entry.key);
      --left;
    }
  }
  context.candidate_names.emplace(std::string(resource), names);
  return names;
}

// The contextual forms a subset without its own mark positioning must
// hold for the run.
std::optional<std::string> missing_contextual_form(const fonts::ParsedFont& font, std::string_view run) {
  const auto cmap = font.sfnt().unicode_cmap();
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < run.size();) chars.push_back(base::decode_utf8_lossy(run, pos));
  char32_t base = 0;  // the cluster's consonant, 0 while none (a plain value keeps g++ quiet)
  bool upper = false;
  // The three consonants whose tall stroke reaches into the space above, so marks over them need
  // shifted forms.
  const auto ascender = [&] { return base == 0x0E1B || base == 0x0E1D || base == 0x0E1F; };
  const auto refuse = [](char32_t c) {
    return fmt::format(
        "the Thai subset lacks a required contextual mark for {} (U+{:04X}); load the complete original face or "
        "explicitly select a replacement font",
        utf8_of(c), static_cast<std::uint32_t>(c));
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    std::optional<char32_t> form;
    // A new consonant starts a new cluster, so the upper mark of the previous one no longer
    // counts.
    if (c >= 0x0E01 && c <= 0x0E2E) {
      base = c;
      upper = false;
      continue;
    }
    if (c == 0x0E31) {
      if (ascender()) form = 0xF710;
      upper = true;
    } else if (c == 0x0E33) {
      // U+0E33 closes its cluster, so the form is checked here, before the state is cleared and
      // the common check at the end is skipped.
      if (ascender()) form = 0xF711;
      if (form && (!cmap || cmap->glyph(*form) == 0)) return refuse(c);
      base = 0;
      upper = false;
      continue;
    } else if (c >= 0x0E34 && c <= 0x0E37) {
      // The four vowels map in order to U+F701 to U+F704; U+0E36 over U+0E1B, for instance, needs
      // U+F703.
      if (ascender()) form = 0xF701 + (c - 0x0E34);
      upper = true;
    } else if (c >= 0x0E38 && c <= 0x0E3A) {
      // Marks below the line depend on the consonant's lower part. U+0E39 under U+0E0E needs
      // U+F719, while U+0E0D and U+0E10 need a form of the consonant itself, the same one for each
      // lower mark.
      if (base == 0x0E0E || base == 0x0E0F) {
        form = 0xF718 + (c - 0x0E38);
      } else if (base == 0x0E0D) {
        form = 0xF70F;
      } else if (base == 0x0E10) {
        form = 0xF700;
      }
    } else if (c == 0x0E47) {
      if (ascender()) form = 0xF712;
      upper = true;
    } else if (c >= 0x0E48 && c <= 0x0E4C) {
      // k is the offset within U+0E48 to U+0E4C and selects the same place in each row of forms.
      // U+0E49 has k = 1: it needs U+F70B on U+0E01, U+F706 on U+0E1B, and U+F714 on U+0E1B once
      // U+0E34 has been placed.
      const char32_t k = c - 0x0E48;
      // U+0E33 brings its own upper part, so a tone mark just before it has to sit high. On an
      // ordinary consonant that asks for no special form, on a tall one it asks for the U+F713
      // row.
      const bool next_am = i + 1 < chars.size() && chars[i + 1] == 0x0E33;
      if (upper) {
        if (ascender()) form = 0xF713 + k;
      } else if (ascender()) {
        form = next_am ? 0xF713 + k : 0xF705 + k;
      } else if (!next_am) {
        form = 0xF70A + k;
      }
    } else if (c == 0x0E4D) {
      if (ascender()) form = 0xF711;
      upper = true;
    } else if (c == 0x0E4E) {
      upper = true;
    } else {
      // Any other character ends the cluster, so marks that follow it are judged as having no
      // consonant.
      base = 0;
      upper = false;
      continue;
    }
    if (form && (!cmap || cmap->glyph(*form) == 0)) return refuse(c);
  }
  return std::nullopt;
}

}  // namespace

// The uncached route: the program is decoded and checked on each call. shape_with_cached_font
// falls back to it for fonts written directly in the resources.
std::optional<DocumentFontShaping> shape_with_document_font(const pdf::CosDocument& document,
                                                            const pdf::CosDictionary& font_dict,
                                                            std::string_view text) {
  return shape_with_program(checked_program(document, font_dict), text);
}

// Fills the result step by step and returns early with what it has so far. The style and font are
// set first, then the space advance, and source only when every later step has succeeded. Callers
// must therefore test source before shaping with it; a font without one can still encode plain
// characters. Each read draws on the same allowance, so earlier fonts leave less for later ones.
ThaiSourceFont read_thai_source_font(const pdf::CosDocument& document, const pdf::CosDictionary& font_entries,
                                     const pdf::CosDictionary& font_dict, pdf::DecodeBudget& allowance) {
  ThaiSourceFont out;
  auto font = std::make_shared<fonts::PdfFont>(fonts::read_pdf_font(document, font_dict, allowance));
  const FontStyle style = font_is_italic(document, font_dict, *font);
  out.bold = style.bold ? 1 : 0;
  out.italic = style.italic ? 1 : 0;
  out.font = font;
  if (font->budget_exhausted) return out;
  const double space = space_advance_for_font(document, font_entries, *font);
  out.space_advance = space;
  if (!without_subset(font->name).starts_with("THSarabunPSK")) return out;
  // Read again for the program's codes, under the same allowance.
  const fonts::PdfFont again = fonts::read_pdf_font(document, font_dict, allowance);
  // Zero is an accepted space advance, but a negative or non-finite one would spoil every pen
  // position after the first space.
  if (again.budget_exhausted || !(space == 0 || (std::isfinite(space) && space > 0))) return out;
  auto program = fonts::read_embedded_font_program(document, font_dict, allowance);
  if (!program) return out;
  auto maps = fonts::read_cid_glyph_map(document, font_dict, *program, again, allowance);
  if (!maps) return out;
  // Both ends are included: from entries for U+0041, U+0E01, U+0E5B and U+F700 only the middle two
  // remain.
  const fonts::GlyphMap thai(maps->first.lower_bound(0x0E01), maps->first.upper_bound(0x0E5B));
  if (thai.empty()) return out;
  auto source = std::make_shared<ThaiSourceProgram>();
  // A program with its own mark positioning needs no private-use forms, so its map is used as it
  // stands.
  if (fonts::font_has_thai_mark_positioning(*program)) {
    source->has_mark_positioning = true;
  } else {
    const auto rebuilt = fonts::rebuild_thai_glyph_map(*program, thai);
    if (!rebuilt) return out;
    // Shaping reaches the glyphs through the program's own Unicode map:
    // unless it gives every rebuilt entry its glyph, the map is written
    // anew, the rebuilt entries over the PDF's over the program's own.
    const auto sfnt = fonts::SfntFont::parse(*program);
    const auto cmap = sfnt ? sfnt->unicode_cmap() : std::nullopt;
    // One differing or absent entry is enough to have the map rebuilt.
    const bool agrees = cmap && std::all_of(rebuilt->begin(), rebuilt->end(), [&](const auto& entry) {
                          return cmap->glyph(entry.first) == entry.second;
                        });
    if (!agrees) {
      fonts::GlyphMap merged;
      if (cmap) {
        cmap->for_each([&](char32_t c, std::uint32_t glyph) {
          // Glyph 0 means no glyph in a font, so such entries are left out of the merged map.
          if (glyph != 0) merged[c] = glyph;
          return merged.size() < 65536;
        });
      }
      for (const auto& [c, glyph] : maps->first) merged[c] = glyph;
      for (const auto& [c, glyph] : *rebuilt) merged[c] = glyph;
      // The table is rebuilt in a copy and checked there, and the program is replaced only when
      // both steps succeed; otherwise the font is returned without a source.
      pdf::ByteBuffer copy = *program;
      if (!fonts::rebuild_cmap_table(copy, merged) || !fonts::has_unicode_mappings(copy)) return out;
      *program = std::move(copy);
    }
  }
  source->program = std::move(*program);
  source->glyph_codes = std::move(maps->second);
  source->space_advance = space;
  out.source = std::move(source);
  return out;
}

// family_key must already be normalized, since only the stored name is passed through
// normalize_font_name here.
bool source_family_available(const ThaiSourceFonts& sources, std::string_view family_key) {
  return std::any_of(sources.begin(), sources.end(), [&](const auto& entry) {
    return entry.second.source && entry.second.font && fonts::normalize_font_name(entry.second.font->name) == family_key;
  });
}

// Puts the given resource first, then fonts of the same family and style up to the limit. The
// family comes from base_font but the style from font_dict. The first candidate points straight at
// the caller's font_dict, which must outlive the list; the others carry a holder for the object
// they were resolved from.
std::vector<FontCandidate> find_source_font_by_name(const pdf::CosDocument& document,
                                                    const pdf::CosDictionary& font_entries, std::string_view resource,
                                                    const pdf::CosDictionary& font_dict, std::string_view base_font) {
  std::vector<FontCandidate> out;
  out.push_back({std::string(resource), nullptr, &font_dict});
  const fonts::PdfFont own = fonts::load_pdf_font(document, font_dict);
  const std::string family = fonts::normalize_font_name(base_font);
  const FontStyle style = font_is_italic(document, font_dict, own);
  std::size_t left = same_family_candidate_limit;
  for (const auto& entry : font_entries.entries()) {
    if (left == 0) break;
    FontCandidate candidate{entry.key, nullptr, nullptr};
    candidate.dict = pdf::resolve_to_dictionary(document, &entry.value, candidate.holder);
    if (candidate.dict == nullptr) continue;
    const fonts::PdfFont font = fonts::load_pdf_font(document, *candidate.dict);
    if (fonts::normalize_font_name(font.name) != family) continue;
    if (font_is_italic(document, *candidate.dict, font) != style) continue;
    out.push_back(std::move(candidate));
    --left;
  }
  return out;
}

// Shapes the whole run with a single face, taking the first candidate that succeeds from start to
// end; glyphs of a face that fails halfway are dropped. When none succeeds, the error is that of
// the first face to fail. It is an empty string if no candidate had a source program, and the row
// builder below supplies its own wording for that case.
std::expected<ShapedThaiRun, std::string> shape_thai_run_with_faces(std::span<const SourceCandidate> candidates,
                                                                    std::string_view run) {
  std::string first_error;
  for (const SourceCandidate& candidate : candidates) {
    if (candidate.font == nullptr || !candidate.font->source) continue;
    const ThaiSourceProgram& source = *candidate.font->source;
    std::string failure;
    const auto fail = [&](std::string text) {
      if (first_error.empty()) first_error = std::move(text);
    };
    if (run.size() > thai_row_byte_limit || run.find_first_of("\n\r") != std::string_view::npos) {
      fail("shape one bounded Thai source row at a time");
      continue;
    }
    const bool own_positioning = source.has_mark_positioning;
    // Without positioning rules in the font, marks can only be placed by swapping in shifted
    // forms, so these must be present before shaping starts. The same flag, inverted, is passed on
    // to shape_thai_text.
    if (!own_positioning) {
      auto parsed = fonts::ParsedFont::parse(source.program);
      if (!parsed) {
        fail(parsed.error());
        continue;
      }
      if (auto missing = missing_contextual_form(*parsed, run)) {
        fail(*missing);
        continue;
      }
    }
    ShapedThaiRun out;
    out.resource = candidate.resource;
    double pen = 0;
    bool ok = true;
    std::size_t start = 0;
    // Words are shaped one by one and the spaces between them only move the pen. "ab cd" shapes
    // "ab" at 0, then "cd" from index 3. The <= lets a run ending in a space finish through an
    // empty last word, and an empty run succeeds with no glyphs and an advance of 0.
    while (start <= run.size() && ok) {
      const std::size_t space = run.find(' ', start);
      const std::string_view word =
          run.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
      if (!word.empty()) {
        auto row = fonts::shape_thai_text(source.program, word, !own_positioning);
        if (!row) {
          fail(row.error());
          ok = false;
          break;
        }
        for (const auto& g : row->glyphs) {
          // Shaping returns glyph numbers, but the page needs the codes of the existing font, so a
          // glyph the PDF font has no code for rules this face out.
          auto code = source.glyph_codes.find(g.glyph);
          if (code == source.glyph_codes.end()) {
            fail("the Thai subset lacks a required contextual glyph; load the complete original face");
            ok = false;
            break;
          }
          out.glyphs.push_back({g.text, g.x + pen, g.y, g.glyph});
          // The code is written as two bytes, high byte first: 0x0123 becomes 0x01 0x23.
          out.codes.push_back(
              std::string{static_cast<char>(code->second >> 8), static_cast<char>(code->second & 0xFF)});
        }
        if (!ok) break;
        pen += row->advance;
      }
      if (space == std::string_view::npos) break;
      // A space is stored as glyph 0 with an empty code, which keeps glyphs and codes the same
      // length; the append step of the row builder relies on matching indices.
      out.glyphs.push_back({" ", pen, 0, 0});
      out.codes.emplace_back();
      pen += source.space_advance;
      if (out.glyphs.size() > thai_row_glyph_limit || !std::isfinite(pen)) {
        fail("Thai source row exceeds the shaping budget");
        ok = false;
        break;
      }
      start = space + 1;
    }
    // The check inside the loop runs only after a space, so this one covers the last word.
    if (ok && (out.glyphs.size() > thai_row_glyph_limit || !std::isfinite(pen))) {
      fail("Thai source row exceeds the shaping budget");
      ok = false;
    }
    if (!ok) continue;
    out.advance = pen;
    return out;
  }
  return std::unexpected(first_error);
}

// Stops at the first cluster no face can shape and returns the pieces before it. Failure shows as
// a result shorter than clusters, with error set to the reason, which may be empty.
std::vector<ShapedThaiRun> shape_thai_clusters(std::span<const SourceCandidate> candidates,
                                               std::span<const std::string> clusters, std::string& error) {
  std::vector<ShapedThaiRun> out;
  for (const std::string& cluster : clusters) {
    auto shaped = shape_thai_run_with_faces(candidates, cluster);
    if (!shaped) {
      error = shaped.error();
      break;
    }
    out.push_back(std::move(*shaped));
  }
  return out;
}

// Builds a row from existing document fonts, so each glyph carries a resource and a code and no
// font has to be added. Thai runs go through the shaper and all other characters are encoded one
// at a time. The first character that cannot be drawn fails the whole row.
std::expected<ShapedThaiRow, EditError> shape_thai_row_with_source_font(const ThaiSourceFonts& sources,
                                                                        std::string_view resource,
                                                                        std::string_view text) {
  const std::string budget = "the Thai source row exceeds its shaping budget";
  if (text.size() > thai_row_byte_limit) return std::unexpected(message(budget));
  const auto named_it = sources.find(std::string(resource));
  if (named_it == sources.end() || !named_it->second.font) {
    return std::unexpected(message("the Thai source face is missing"));
  }
  const ThaiSourceFont& named = named_it->second;
  const std::string family = fonts::normalize_font_name(named.font->name);
  // The named face comes first, so another face of the family is used only where the named one
  // fails. Candidates point into sources, which must stay unchanged while the row is built.
  std::vector<SourceCandidate> candidates = {{named_it->first, &named}};
  for (const auto& [name, font] : sources) {  // ordered by name
    if (name == named_it->first || !font.font) continue;
    if (font.bold != named.bold || font.italic != named.italic) continue;
    if (fonts::normalize_font_name(font.font->name) != family) continue;
    candidates.push_back({name, &font});
  }
  const std::string base_name = named.font->name;

  ShapedThaiRow row;
  SourceFontsRow glyphs;
  double pen = 0;
  // Moves a piece from its own origin to the pen: with the pen at 1.5, a glyph at x = 0.2 lands at
  // 1.7. The pen advances only after all glyphs of the piece are placed.
  const auto append = [&](const ShapedThaiRun& piece) {
    for (std::size_t i = 0; i < piece.glyphs.size(); ++i) {
      ShapedGlyph g = piece.glyphs[i];
      g.x += pen;
      row.glyphs.push_back(std::move(g));
      glyphs.glyphs.push_back({piece.resource, piece.codes[i]});
    }
    pen += piece.advance;
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t c = base::decode_utf8_lossy(text, next);
    if (is_source_run_char(c)) {
      // The run is extended as far as possible, because marks can only be shaped together with the
      // characters around them.
      std::size_t end = next;
      while (end < text.size()) {
        std::size_t after = end;
        if (!is_source_run_char(base::decode_utf8_lossy(text, after))) break;
        end = after;
      }
      const std::string_view run = text.substr(pos, end - pos);
      // One face for the whole run is preferred. If none can do it, the run is cut into clusters,
      // and each cluster may come from a different face of the family.
      auto whole = shape_thai_run_with_faces(candidates, run);
      if (whole) {
        append(*whole);
      } else {
        std::vector<std::string> clusters;
        for (std::size_t p = 0; p < run.size();) {
          const std::size_t at = p;
          const char32_t ch = base::decode_utf8_lossy(run, p);
          // A mark at the very start of the run has nothing to join, so it opens a cluster of its
          // own.
          if (clusters.empty() || !is_cluster_mark(ch)) clusters.emplace_back();
          clusters.back().append(run.substr(at, p - at));
        }
        std::string error;
        const auto pieces = shape_thai_clusters(candidates, clusters, error);
        for (const auto& piece : pieces) append(piece);
        // Fewer pieces than clusters means one failed. The pieces already appended do not matter,
        // as the row is discarded.
        if (pieces.size() < clusters.size()) {
          return std::unexpected(message(fmt::format(
              "{} cannot keep this edit in the original face: {}; load the complete original font or explicitly "
              "choose a replacement",
              base_name, error.empty() ? "its source glyph program is incomplete" : error)));
        }
      }
      pos = end;
    } else {
      const std::string ch = utf8_of(c);
      bool drawn = false;
      for (const SourceCandidate& candidate : candidates) {
        const fonts::PdfFont& font = *candidate.font->font;
        const auto encoded = fonts::encode_text_for_font(font, ch);
        if (!encoded) continue;
        const auto codes = fonts::split_char_codes(font, *encoded);
        if (codes.empty()) continue;
        // An encoding alone does not show that a subset holds the glyph, so a non-empty glyph_set
        // is consulted as well. It is a bit set in 64-bit words: CID 130 is bit 2 of word 2, and a
        // CID beyond the last word counts as absent.
        if (!font.glyph_set.empty()) {
          const std::uint32_t cid = fonts::code_to_cid(font, codes.front().code);
          const std::size_t word = cid / 64;
          if (word >= font.glyph_set.size() || ((font.glyph_set[word] >> (cid % 64)) & 1U) == 0) continue;
        }
        row.glyphs.push_back({ch, pen, 0, 0});
        glyphs.glyphs.push_back({candidate.resource, *encoded});
        for (const auto& code : codes) pen += fonts::font_code_width(font, code.code);
        drawn = true;
        break;
      }
      // A space needs no visible glyph, so it may still move the pen when no face can draw it. The
      // width comes from the first face that can encode a space, without the glyph_set test, and
      // otherwise from the named face's space_advance. Its code stays empty.
      if (!drawn && c == U' ') {
        double width = named.space_advance;
        for (const SourceCandidate& candidate : candidates) {
          const fonts::PdfFont& font = *candidate.font->font;
          if (auto encoded = fonts::encode_text_for_font(font, " ")) {
            const auto codes = fonts::split_char_codes(font, *encoded);
            if (codes.empty()) continue;
            width = 0;
            for (const auto& code : codes) width += fonts::font_code_width(font, code.code);
            break;
          }
        }
        row.glyphs.push_back({" ", pen, 0, 0});
        glyphs.glyphs.push_back({named_it->first, std::string()});
        pen += width;
        drawn = true;
      }
      if (!drawn) {
        return std::unexpected(message(fmt::format(
            "{} has no source glyph for {} (U+{:04X}); load the complete original face or explicitly select a "
            "replacement",
            base_name, ch, static_cast<std::uint32_t>(c))));
      }
      pos = next;
    }
    // Checked after every run or single character, so a long row stops soon after it passes the
    // limit.
    if (row.glyphs.size() > thai_row_glyph_limit || !std::isfinite(pen)) return std::unexpected(message(budget));
  }
  row.advance = pen;
  row.source = std::move(glyphs);
  return row;
}

// Returns views into text, which must outlive them. Empty rows are dropped: with | as the
// separator, "a||b" gives "a" and "b", and a text of separators alone gives an empty list.
std::vector<std::string_view> rows_between_line_separators(std::string_view text) {
  std::vector<std::string_view> rows;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (!is_line_separator(base::decode_utf8_lossy(text, pos))) continue;
    if (at > start) rows.push_back(text.substr(start, at - start));
    start = pos;
  }
  if (text.size() > start) rows.push_back(text.substr(start));
  return rows;
}

// Each row is shaped separately, but one face has to manage all of them. With no rows at all the
// condition holds trivially, so the first candidate with a usable program is returned.
std::optional<FontCandidate> first_face_shaping_all_lines(std::span<const FontCandidate> candidates,
                                                          std::string_view text, const pdf::CosDocument& document) {
  for (const FontCandidate& candidate : candidates) {
    if (candidate.dict == nullptr) continue;
    auto program = checked_program(document, *candidate.dict);
    if (!program) continue;
    const auto rows = rows_between_line_separators(text);
    if (std::all_of(rows.begin(), rows.end(), [&](std::string_view row) { return shape_with_program(program, row); })) {
      return candidate;
    }
  }
  return std::nullopt;
}

// There are three outcomes: a shaped row, an empty optional when the text has no complex script
// and can take the ordinary path, or an error. Aliases are looked up before the script test, so a
// resource with an alias is shaped whatever its text contains.
std::expected<std::optional<ShapedThaiRow>, EditError> shape_thai_paragraph(const pdf::CosDocument& document,
                                                                           const pdf::CosDictionary& font_resources,
                                                                           ThaiShapingContext& context,
                                                                           std::string_view resource,
                                                                           std::string_view text) {
  // The key is resource and text only. Aliases and sources must be in place before the first call,
  // as later changes do not reach rows already remembered.
  const auto key = std::pair{std::string(resource), std::string(text)};
  if (auto it = context.rows.find(key); it != context.rows.end()) return it->second;
  // Every exit after the lookup passes through here, so failures are cached like successes and not
  // computed again.
  const auto remember = [&](std::expected<std::optional<ShapedThaiRow>, EditError> result) {
    context.rows.emplace(key, result);
    return result;
  };

  // The built-in face.
  if (const auto outline = context.outline_aliases.find(std::string(resource)); outline != context.outline_aliases.end()) {
    if (text.size() > thai_row_byte_limit || has_line_break(text)) {
      return remember(std::unexpected(message("shape one bounded text row at a time")));
    }
    const fonts::ShapingScript script = outline->second;
    auto clusters = fonts::shape_with_bundled_face(text, script != fonts::ShapingScript::Thai, script);
    if (!clusters) {
      return remember(std::unexpected(message(fmt::format("the matching {} font cannot shape this text ({})",
                                                          script == fonts::ShapingScript::Thai     ? "Thai"
                                                          : script == fonts::ShapingScript::Arabic ? "Arabic"
                                                                                                   : "Hebrew",
                                                          failure_kind_name(clusters.error().kind)))));
    }
    ShapedThaiRow row;
    double pen = 0;
    for (const auto& cluster : *clusters) {
      for (std::size_t i = 0; i < cluster.glyphs.size(); ++i) {
        if (row.glyphs.size() >= thai_row_glyph_limit) {
          return remember(std::unexpected(message("shaped row exceeds its geometry budget")));
        }
        const auto& g = cluster.glyphs[i];
        // Only the first glyph of a cluster carries its text and the rest get an empty string, so
        // joining the glyph texts does not repeat characters. Offsets are relative to the cluster:
        // with the pen at 2 and g.x = 0.1 the glyph lands at 2.1.
        row.glyphs.push_back({i == 0 ? cluster.text : std::string(), pen + g.x, g.y, g.glyph});
      }
      pen += cluster.advance;
    }
    if (!std::isfinite(pen)) return remember(std::unexpected(message("shaped row exceeds its geometry budget")));
    row.advance = pen;
    row.source = BuiltinFaceRow{script};
    return remember(std::optional<ShapedThaiRow>(std::move(row)));
  }

  // A complete document font standing for the resource.
  if (auto alias = context.program_aliases.find(std::string(resource)); alias != context.program_aliases.end()) {
    // The font is looked up under the alias's name, not the requested resource, and the error and
    // the row both take that font's name.
    const auto* entry = loaded_entry(document, font_resources, context, alias->second);
    if (entry == nullptr) return remember(std::unexpected(message("the complete font resource is missing")));
    auto shaped = shape_with_cached_font(document, font_resources, context, alias->second, *entry->dict, text);
    if (!shaped) {
      return remember(std::unexpected(message(fmt::format(
          "{} cannot shape this text with its own layout; choose a font that covers it", entry->font->name))));
    }
    ShapedThaiRow row{std::move(shaped->glyphs), shaped->advance, FontProgramRow{shaped->program, entry->font->name}};
    return remember(std::optional<ShapedThaiRow>(std::move(row)));
  }

  // The document's own fonts.
  if (!fonts::has_complex_script_chars(text)) return remember(std::optional<ShapedThaiRow>{});
  const auto* entry = loaded_entry(document, font_resources, context, resource);
  if (entry == nullptr) return remember(std::unexpected(message("the shaped text has no font resource")));
  const std::string base_name(without_subset(entry->font->name));
  // Holds the source-font error while the fonts of the same family are tried. If they fail too, it
  // is returned in place of the general message because it names the actual obstacle.
  std::optional<EditError> kept;
  if (base_name.size() >= 12 && base_name.starts_with("THSarabunPSK") && has_thai_char(text) &&
      source_family_available(context.sources, fonts::normalize_font_name(entry->font->name))) {
    // This path comes first because its row reuses codes of fonts already in the document, whereas
    // the loop below yields a program that must be embedded.
    auto row = shape_thai_row_with_source_font(context.sources, resource, text);
    if (row) return remember(std::optional<ShapedThaiRow>(std::move(*row)));
    kept = std::move(row.error());
  }
  for (const std::string& name : candidate_names(document, font_resources, context, resource, *entry)) {
    const auto* candidate = loaded_entry(document, font_resources, context, name);
    if (candidate == nullptr) continue;
    if (auto shaped = shape_with_cached_font(document, font_resources, context, name, *candidate->dict, text)) {
      ShapedThaiRow row{std::move(shaped->glyphs), shaped->advance, FontProgramRow{shaped->program, entry->font->name}};
      return remember(std::optional<ShapedThaiRow>(std::move(row)));
    }
  }
  if (kept) return remember(std::unexpected(std::move(*kept)));
  std::string suffix;
  if (has_thai_char(text)) {
    if (auto face = fonts::find_bundled_script_face(fonts::ShapingScript::Thai)) {
      suffix = fmt::format("; or select {} in the document-font menu to replace it", face->family);
    }
  }
  return remember(std::unexpected(message(fmt::format(
      "complex text in {} needs its complete source TrueType/OpenType font; use Load font to keep it{}", base_name,
      suffix))));
}

// Returns the exclusive end of the stretch that shares both source and font resource with the
// character at start. For fonts A A B under one source, start 0 gives 2. A start at or past the
// clamped count is returned unchanged; otherwise the result is at least start + 1, which keeps the
// measuring loop moving.
std::size_t styled_char_run_end(std::span<const StyledChar> chars, std::size_t count, std::size_t start) {
  count = std::min(count, chars.size());
  if (start >= count) return start;
  std::size_t end = start + 1;
  while (end < count && chars[end].source == chars[start].source &&
         chars[end].font_resource == chars[start].font_resource) {
    ++end;
  }
  return end;
}

// Adds up the widths of stretches with one source and one font. Each stretch is shaped on its own,
// so marks do not combine across a change of font or source. The first shaping error ends the
// measurement.
std::expected<double, EditError> measure_styled_chars(std::span<const StyledChar> chars,
                                                      const StyledCharsMeasure& measure) {
  if (chars.empty()) return 0.0;
  double total = 0;
  const StyledMeasureContext& widths = *measure.widths;
  for (std::size_t start = 0; start < chars.size();) {
    const std::size_t end = styled_char_run_end(chars, chars.size(), start);
    const auto group = chars.subspan(start, end - start);
    std::string text;
    for (const StyledChar& c : group) base::append_utf8(text, c.code);
    auto shaped = shape_thai_paragraph(*measure.document, *measure.font_resources, *measure.shaping,
                                       group.front().font_resource, text);
    if (!shaped) return std::unexpected(std::move(shaped.error()));
    // No shaped row means the text has no complex script, so the ordinary per-character advances
    // are summed.
    if (!*shaped) {
      // Negative zero is the neutral start of a floating-point sum: adding to it keeps even the
      // sign of a zero.
      double sum = -0.0;
      for (const double advance : styled_run_advances(widths, group)) sum += advance;
      total += sum;
      start = end;
      continue;
    }
    const TextLine& line = widths.line_of(group.front().source);
    const StyleRange* range = widths.range_of(group.front().source);
    const StyledTextRequest* request = widths.request;
    const double s = line.scale;
    // The floor keeps the divisions below finite when the line's scale is zero or tiny.
    const double s1 = s > 1e-6 ? s : 1e-6;
    double h = line.style.horizontal_scale;
    // The style range wins over the request, and the request over the line. Requested values are
    // percentages limited to 0.1 to 10, so 150 gives 1.5 and 5 gives 0.1; the line's own value is
    // used as it is.
    if (range != nullptr && range->horizontal_scale) {
      h = std::clamp(*range->horizontal_scale / 100, 0.1, 10.0);
    } else if (request != nullptr && request->horizontal_scale) {
      h = std::clamp(*request->horizontal_scale / 100, 0.1, 10.0);
    }
    double c = line.style.char_spacing;
    if (range != nullptr && range->char_spacing) {
      // Requested spacing is divided by the scale because the final sum multiplies by it again: 2
      // at a scale of 4 is stored as 0.5 and counts as 2.
      c = *range->char_spacing / s1;
    } else if (request != nullptr && request->char_spacing) {
      c = *request->char_spacing / s1;
    }
    double f = line.font_size;
    // The size fitted to this source's line comes first, then the requested size, the paragraph
    // size and the line's own. The result is never below 0.1.
    if (auto it = measure.line_sizes.find(group.front().source); it != measure.line_sizes.end() && it->second) {
      f = *it->second;
    } else if (request != nullptr && request->font_size) {
      f = *request->font_size;
    } else if (widths.paragraph_size) {
      f = *widths.paragraph_size;
    }
    f = std::max(f, 0.1);
    // Word spacing is left out for justified text, so a justified line's width does not include
    // its stored word gaps.
    const double w = widths.justified ? 0 : line.style.word_spacing;
    // n counts code points of the text, not shaped glyphs, so marks take character spacing too; k
    // counts the spaces among them.
    double n = 0, k = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      if (base::decode_utf8_lossy(text, pos) == U' ') ++k;
      ++n;
    }
    // With h = 1, s = 2, an advance of 3, f = 12, n = 5, c = 0.5, k = 1 and w = 1 this adds 2 *
    // (18 + 2.5 + 1) = 43. The size is divided by the scale so that multiplying by s restores it,
    // as with the requested spacing.
    total += h * s * ((*shaped)->advance * f / s1 + n * c + k * w);
    start = end;
  }
  return total;
}

}  // namespace varnosta::edit
