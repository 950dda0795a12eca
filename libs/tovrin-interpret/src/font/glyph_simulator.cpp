/*
 * Builds the record of a Type 3 font from its dictionary, numbers its glyph names and works out
 * the advance of each code. A code becomes a name through the encoding, the name an id through the
 * simulator, and the id leads back to the name under which the glyph procedure is stored. Advances
 * come from the font's widths if it has them, otherwise from the procedure itself. Ids and
 * measurements are stored in the font even through a const reference, and nothing here locks them.
 */
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/font_dict.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/xobject.hpp"

#include "tovrin-syntax/content_parser.hpp"
#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <cmath>

namespace tovrin::interpret {

// Id 0 is taken from the start, so type3_code_to_glyph can return 0 for a code without a name.
GlyphSimulator::GlyphSimulator() : names_{"notdef"} { ids_.emplace("notdef", 0); }

std::uint32_t GlyphSimulator::id_of(const std::string& name) {
  if (const auto it = ids_.find(name); it != ids_.end()) return it->second;
  // An id is the name's position in names_, so the size is read before the push. Ids follow the
  // order of first request and mean nothing in another simulator.
  const auto id = static_cast<std::uint32_t>(names_.size());
  names_.push_back(name);
  ids_.emplace(name, id);
  return id;
}

std::optional<std::string> GlyphSimulator::name_of(std::uint32_t id) const {
  if (id >= names_.size()) return std::nullopt;
  return names_[id];
}

std::shared_ptr<Type3Font> load_type3_font(const InterpContext& context, const syntax::SyntaxDict& font) {
  auto record = std::make_shared<Type3Font>();
  record->encoding = read_simple_encoding(font);
  // The dictionary stands in for the descriptor: MissingWidth is its own.
  record->widths = read_simple_widths(font, &font);
  // Entries that are absent or cannot be read leave the record's default in place; loading does
  // not fail over them.
  if (const auto bbox = syntax::syntax_dict_get_numbers<4>(font, "FontBBox")) {
    for (std::size_t i = 0; i < 4; ++i) record->font_bbox[i] = (*bbox)[i];
  }
  if (const auto m = syntax::syntax_dict_get_matrix(font, "FontMatrix")) record->font_matrix = *m;
  if (const auto procs = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(font, "CharProcs")) {
    for (const syntax::SyntaxName& key : syntax::syntax_dict_keys(*procs)) {
      const std::string name(key.text());
      // An entry that is not a stream is left out, so its glyph later counts as having no
      // procedure.
      if (auto stream = syntax::syntax_dict_get_typed<syntax::SyntaxStream>(*procs, name)) {
        record->char_procs.insert_or_assign(name, std::move(*stream));
      }
    }
  }
  record->to_unicode = read_to_unicode(font, cmap_resolver_of(context.settings()));
  record->dictionary = font;
  record->key = font_cache_key(font);
  return record;
}

std::uint32_t type3_code_to_glyph(const Type3Font& font, std::uint8_t code) {
  std::optional<std::string> name;
  // The font's Differences take precedence over its base encoding.
  if (const auto it = font.encoding.differences.find(code); it != font.encoding.differences.end()) {
    name = it->second;
  } else if (const auto n = glyph_name_of_code(font.encoding.base, code)) {
    name = std::string(*n);
  }
  if (!name) return 0;
  return font.simulator.id_of(*name);
}

std::optional<std::string> glyph_name_of_id(const Type3Font& font, std::uint32_t id) {
  return font.simulator.name_of(id);
}

namespace {

enum class Measure : std::uint8_t { Width, NoWidth, Retry };

// The first operand of the procedure's first d0 or d1.
std::optional<float> procedure_width(syntax::ByteView bytes) {
  syntax::SyntaxContentParser parser(bytes);
  for (;;) {
    const syntax::SyntaxOperation op = parser.parse_content_ops();
    if (op.kind == syntax::SyntaxOpKind::End) return std::nullopt;
    if (op.kind != syntax::SyntaxOpKind::d0 && op.kind != syntax::SyntaxOpKind::d1) continue;
    // The first d0 or d1 settles the matter: if its operand is missing or not a number, later
    // operators are not tried.
    if (op.operands.empty() || !op.operands[0].as_number()) return std::nullopt;
    const auto w = static_cast<float>(op.operands[0].as_number()->as_double());
    // Tested after narrowing, so a number too large for a float is refused too.
    if (!std::isfinite(w)) return std::nullopt;
    return w;
  }
}

}  // namespace

float type3_glyph_advance(const Type3Font& font, std::uint8_t code, const std::shared_ptr<RunLimits>& limits) {
  float w = font.widths.missing_width;
  // Once there are widths, procedures are never measured; a code without a width of its own gets
  // the missing width.
  if (!font.widths.widths.empty()) {
    w = font.widths.widths[code].value_or(font.widths.missing_width);
  } else {
    // State 1 holds a measured width, 0 means that measuring gave none, and 2 that it is still to
    // be done. A code without a procedure stays at 2 and keeps the missing width.
    Type3Font::Advance& entry = font.advance_cache[code];
    if (entry.state == 1) {
      w = entry.width;
    } else if (entry.state == 2) {
      const auto name = glyph_name_of_id(font, type3_code_to_glyph(font, code));
      const auto proc = name ? font.char_procs.find(*name) : font.char_procs.end();
      if (proc != font.char_procs.end()) {
        // Codes reaching one procedure share what it measured, so each
        // stream is decoded at most once per font.
        const void* stream = proc->second.data.data();
        auto measured = font.measured.find(stream);
        if (measured == font.measured.end()) {
          // Read before decoding, so the test below sees the budget as it stood and not what this
          // decode left of it.
          const bool spent = limits->decode_budget == 0;
          // The decoded bytes are given back when they are dropped.
          const auto decoded = stream_data_decoded(proc->second, limits);
          if (decoded) {
            measured = font.measured.emplace(stream, procedure_width(decoded->view())).first;
          } else if (!spent) {
            // A decode that fails settles the code; one refused because the
            // budget is spent is tried again later.
            measured = font.measured.emplace(stream, std::nullopt).first;
          }
        }
        // There is still no measurement if the budget refused the decode; the state then stays 2
        // and a later call tries again.
        if (measured != font.measured.end()) {
          entry.state = measured->second ? 1 : 0;
          entry.width = measured->second.value_or(font.widths.missing_width);
          if (measured->second) w = *measured->second;
        }
      }
    }
  }
  // Widths are cached in glyph space and scaled only here, to thousandths of text space: a width
  // of 50 with a matrix scale of 0.01 gives 500.
  return static_cast<float>(w * font.font_matrix[0] * 1000);
}

}  // namespace tovrin::interpret
