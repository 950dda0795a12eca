/*
 * Replays a page's content operators to gather the text shown under each marked-content id. A
 * single Walk holds the graphics and text state, the stack of open marked sequences and the text
 * collected so far. collect_mcid_text fills its resource dictionaries, joins the decoded streams
 * and feeds the parsed operations to step in order. step keeps the matrices current and passes
 * showing operators to show, which finds the font that Tf loaded and hands the strings to
 * show_string. That method turns codes into text, decides from glyph positions where a space
 * belongs, and advances the text matrix.
 */
#include "a11y/mcid_text.hpp"

#include "a11y/artifact_rewrite.hpp"
#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "content/operands.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/object_helpers.hpp"
#include "pdf/stream_decode.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace varnosta::a11y {
namespace {

using content::Matrix;
using pdf::CosDictionary;
using pdf::CosObject;
using SharedFont = std::shared_ptr<const fonts::PdfFont>;

// References followed to find a font's object id.
constexpr int font_reference_limit = 16;

// Used as the left factor of concat_matrix, so the offset is measured in the right-hand matrix's
// own units and follows its scaling and rotation.
Matrix translation(double x, double y) { return Matrix{1, 0, 0, 1, x, y}; }

std::pair<double, double> apply(const Matrix& m, double x, double y) {
  return {x * m.a + y * m.c + m.e, x * m.b + y * m.d + m.f};
}

std::optional<double> number(const CosObject& object) { return content::operand_number(object); }

// Everything q pushes and Q brings back, the text and line matrices included. The font is kept by
// its resource name and looked up again when text is shown.
struct SavedState {
  std::optional<std::string> font;
  Matrix ctm;
  double size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  // Horizontal scaling as a factor: Tz 80 is held as 0.8.
  double scale = 1;
  double leading = 0;
  Matrix text;
  Matrix line;
};

struct Walk {
  const pdf::CosDocument& document;
  CosDictionary fonts;
  CosDictionary properties;
  SavedState state;
  std::vector<SavedState> saved;
  // Counts q operators past mcid_text_state_limit, which save nothing. A Q uses up this count
  // before it pops, so a stored state is restored by its own Q and not by that of an uncounted q.
  std::uint64_t overflow = 0;
  // (has MCID, MCID) per open sequence.
  std::vector<std::optional<std::int64_t>> marked;
  // Where the last glyph under each id ended, after the CTM. Entries outlive their sequence, so an
  // id that is opened again is spaced against its earlier text.
  std::map<std::int64_t, std::pair<double, double>> ends;
  // One font object loaded once, whichever names it goes by.
  std::map<std::string, SharedFont> by_name;
  std::map<pdf::CosObjectId, SharedFont> by_id;
  McidTextMap out;

  // The top entry is enough, because BDC and BMC push the inherited id when they bring none of
  // their own.
  std::optional<std::int64_t> current() const {
    return marked.empty() ? std::nullopt : marked.back();
  }

  SharedFont font_named(const std::string& name) {
    if (auto it = by_name.find(name); it != by_name.end()) return it->second;
    const CosObject* entry = fonts.get(name);
    if (entry == nullptr) return nullptr;
    // Stays empty for a font written directly in the resources, which is then cached by name
    // alone.
    std::optional<pdf::CosObjectId> id;
    if (const pdf::CosObjectId* first = entry->as_reference()) {
      pdf::CosObjectId at = *first;
      // Walks to the last reference in the chain, so two names that reach object 9 by different
      // routes share one loaded font. The bound also ends a cycle.
      for (int step = 0; step < font_reference_limit; ++step) {
        const pdf::SharedObject object = pdf::get_object(document, at.number, at.generation);
        const pdf::CosObjectId* next = object ? object->as_reference() : nullptr;
        if (next == nullptr) break;
        at = *next;
      }
      id = at;
      if (auto it = by_id.find(at); it != by_id.end()) {
        by_name.emplace(name, it->second);
        return it->second;
      }
    }
    const pdf::SharedObject resolved = pdf::resolve_object(document, *entry);
    const CosDictionary* dict = resolved->dictionary_or_stream_dict();
    if (dict == nullptr) return nullptr;
    auto font = std::make_shared<const fonts::PdfFont>(fonts::load_pdf_font(document, *dict));
    if (id) by_id.emplace(*id, font);
    by_name.emplace(name, font);
    return font;
  }

  // Whether a glyph at (x, y) continues the word that ended at `end`.
  bool space_due(std::pair<double, double> end, double x, double y) const {
    // True asks for a space. Only the linear parts are combined, since a difference of two points
    // is mapped and translation cancels out; the inverse turns that gap back into text units.
    const Matrix& t = state.text;
    const Matrix& c = state.ctm;
    const Matrix m{t.a * c.a + t.b * c.c, t.a * c.b + t.b * c.d, t.c * c.a + t.d * c.c,
                   t.c * c.b + t.d * c.d, 0, 0};
    const auto inverse = content::invert_matrix(m);
    if (!inverse) return true;
    const auto [u, v] = apply(*inverse, x - end.first, y - end.second);
    if (!std::isfinite(u) || !std::isfinite(v)) return true;
    // s is one em along the line. At size 10 and scale 1 a gap from -10 to 2 with at most 5 of
    // vertical shift stays in the word, while a gap of 3 gets a space. A negative s means text
    // advances toward negative u, hence the sign change.
    const double s = state.scale * state.size;
    const double along = s < 0 ? -u : u;
    const bool same_word = -std::abs(s) <= along && along <= 0.2 * std::abs(s) && std::abs(v) <= 0.5 * std::abs(state.size);
    return !same_word;
  }

  void show_string(const fonts::PdfFont& font, const std::string& bytes, std::optional<std::int64_t> mcid) {
    for (const fonts::CharCode& code : fonts::split_char_codes(font, bytes)) {
      // Text outside any id still has to move the matrix below, or later strings would be placed
      // wrongly.
      if (mcid) {
        const auto [x, y] = apply(state.ctm, state.text.e, state.text.f);
        auto it = out.find(*mcid);
        // The limit is tested before appending, so the held text can pass it by the last piece
        // added. Positions go on being tracked after that.
        if (it == out.end() || it->second.size() <= mcid_text_byte_limit) {
          if (auto text = fonts::code_text(font.unicode_map, code.code)) {
            std::string& held = out[*mcid];
            if (auto end = ends.find(*mcid); end != ends.end() && !held.empty() && held.back() != ' ' &&
                                             !text->starts_with(' ') && space_due(end->second, x, y)) {
              held += ' ';
            }
            held += *text;
          }
        }
      }
      // Word spacing applies to the single-byte code 32 and not to a longer code with the same
      // value.
      const double word = code.length == 1 && code.code == 32 ? state.word_spacing : 0;
      // Widths are fractions of the font size: width 0.5 at size 12 with character spacing 1 and
      // scale 1 moves 0.5 * 12 + 1 = 7.
      const double advance =
          (fonts::font_code_width(font, code.code) * state.size + state.char_spacing + word) * state.scale;
      state.text = content::concat_matrix(translation(advance, 0), state.text);
      // Taken after the advance, so character and word spacing count as part of the glyph and not
      // as a gap.
      if (mcid) ends[*mcid] = apply(state.ctm, state.text.e, state.text.f);
    }
  }

  void next_line() {
    // Measured from the start of the current line, not from where its text ended; a leading of 14
    // goes 14 units down.
    state.line = content::concat_matrix(translation(0, -state.leading), state.line);
    state.text = state.line;
  }

  void show(const content::ContentOperation& op, std::optional<std::int64_t> mcid) {
    if (!state.font) return;
    // A plain lookup suffices because step calls font_named at Tf; a name that failed to load has
    // no entry here.
    const auto found = by_name.find(*state.font);
    if (found == by_name.end() || !found->second) return;
    const SharedFont font = found->second;
    const auto& operands = op.operands;
    // The operands are word spacing, character spacing and the string. Both spacings must be set
    // before the string is drawn, and they stay in force afterwards.
    if (op.op == "\"") {
      if (operands.size() >= 1) {
        if (auto w = number(operands[0])) state.word_spacing = *w;
      }
      if (operands.size() >= 2) {
        if (auto c = number(operands[1])) state.char_spacing = *c;
      }
    }
    if (op.op == "'" || op.op == "\"") next_line();
    if (operands.empty()) return;
    const CosObject& last = operands.back();
    if (op.op == "TJ") {
      const pdf::CosArray* items = last.as_array();
      if (items == nullptr) return;
      for (const CosObject& item : *items) {
        if (const auto* s = item.as_string()) {
          show_string(*font, s->bytes, mcid);
        } else if (auto n = number(item)) {
          // Thousandths of the font size, subtracted: -250 at size 12 moves 3 forward, more than
          // the 2.4 that space_due allows, so the next glyph gets a space.
          const double tx = (*n / -1000.0) * state.size * state.scale;
          state.text = content::concat_matrix(translation(tx, 0), state.text);
        }
      }
    } else if (const auto* s = last.as_string()) {
      show_string(*font, s->bytes, mcid);
    }
  }

  void step(const content::ContentOperation& op) {
    const std::optional<std::int64_t> mcid = current();
    const std::string_view name = op.op;
    const auto& operands = op.operands;
    const auto first_number = [&](double fallback) {
      if (operands.empty()) return fallback;
      return number(operands[0]).value_or(fallback);
    };
    if (name == "q") {
      if (saved.size() < mcid_text_state_limit) {
        saved.push_back(state);
      } else {
        ++overflow;
      }
    } else if (name == "Q") {
      if (overflow > 0) {
        --overflow;
      } else if (!saved.empty()) {
        state = std::move(saved.back());
        saved.pop_back();
      }
    } else if (name == "cm") {
      if (auto m = content::last_operands_as_matrix(operands)) state.ctm = content::concat_matrix(*m, state.ctm);
    } else if (name == "BT") {
      state.text = state.line = Matrix{};
    } else if (name == "Td" || name == "TD") {
      if (auto pair = content::read_trailing_number_pair(operands)) {
        // The leading is the negated vertical offset, so 0 -14 TD sets 14 and a following T* moves
        // down by the same step.
        if (name == "TD") state.leading = -pair->second;
        state.line = content::concat_matrix(translation(pair->first, pair->second), state.line);
        state.text = state.line;
      }
    } else if (name == "T*") {
      next_line();
    } else if (name == "Tm") {
      if (auto m = content::last_operands_as_matrix(operands)) state.text = state.line = *m;
    } else if (name == "TL") {
      state.leading = first_number(0);
    } else if (name == "Tc") {
      state.char_spacing = first_number(0);
    } else if (name == "Tw") {
      state.word_spacing = first_number(0);
    } else if (name == "Tz") {
      state.scale = operands.empty() ? 1.0 : number(operands[0]).transform([](double v) { return v / 100.0; }).value_or(1.0);
    } else if (name == "Tf") {
      if (operands.size() >= 2) {
        if (auto size = number(operands[1])) state.size = *size;
      }
      const auto* font = operands.empty() ? nullptr : operands[0].as_name();
      state.font = font ? std::optional<std::string>(font->bytes) : std::nullopt;
      // Loads the font now, since show reads by_name without loading.
      if (state.font) font_named(*state.font);
    } else if (name == "BDC") {
      const auto own = operands.size() >= 2 ? marked_content_mcid(document, properties, operands[1]) : std::nullopt;
      // A sequence without its own id takes the enclosing one: a span nested in id 3 pushes 3
      // again, and its text stays with 3.
      marked.push_back(own ? own : mcid);
    } else if (name == "BMC") {
      marked.push_back(mcid);
    } else if (name == "EMC") {
      if (!marked.empty()) marked.pop_back();
    } else if (name == "'" || name == "\"" || name == "Tj" || name == "TJ") {
      show(op, mcid);
    }
  }
};

}  // namespace

McidTextMap collect_mcid_text(const pdf::CosDocument& document, const CosDictionary& page) {
  Walk walk{document, {}, {}, {}, {}, 0, {}, {}, {}, {}, {}};
  const CosDictionary resources = pdf::read_resolved_dict_entry(document, page, "Resources");
  walk.fonts = pdf::read_resolved_dict_entry(document, resources, "Font");
  walk.properties = pdf::read_resolved_dict_entry(document, resources, "Properties");
  pdf::ByteBuffer buffer;
  if (const CosObject* contents = page.get("Contents")) {
    pdf::DecodeBudget budget = pdf::default_decode_budget();
    for (auto& decoded : pdf::decode_contents(budget, document, *contents)) {
      if (!decoded) continue;
      buffer.insert(buffer.end(), decoded->data.begin(), decoded->data.end());
      // Keeps the last token of one stream from fusing with the first of the next.
      buffer.push_back(' ');
    }
  }
  const content::ParsedContent parsed = content::parse_content(buffer, {});
  for (const content::ContentOperation& op : parsed.operations) walk.step(op);
  return std::move(walk.out);
}

}  // namespace varnosta::a11y
