#include "redact/interp.hpp"
#include "redact/shown_glyphs.hpp"

#include "base/thread_pool.hpp"
#include "base/utf8.hpp"
#include "content/joined_content.hpp"
#include "cos_helpers.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "page_threads.hpp"
#include "pdf/filters.hpp"
#include "pdf/flate.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <latch>
#include <limits>
#include <optional>
#include <unordered_map>
#include <variant>

namespace varnosta::redact {

namespace {

using content::ContentOperation;
using detail::last_operand_number;
using detail::number_of;
using pdf::CosDictionary;
using pdf::CosObject;

constexpr std::string_view matrix_message =
    "a form XObject's /Matrix isn't six numbers given directly or through one reference, so "
    "where it draws can't be told";
constexpr std::uint64_t max_inherited_operations = 2000000;

// Prefers a number to NaN.
double max_num(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}
double min_num(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

Matrix translation(double tx, double ty) { return Matrix{1, 0, 0, 1, tx, ty}; }

// concat_matrix(translation(tx, 0), m), term by term as it computes it.
Matrix moved_along(const Matrix& m, double tx) {
  return Matrix{1 * m.a + 0 * m.c,       1 * m.b + 0 * m.d,       0 * m.a + 1 * m.c,
                0 * m.b + 1 * m.d,       tx * m.a + 0 * m.c + m.e, tx * m.b + 0 * m.d + m.f};
}

// The text matrix moved ty up its own y axis, as vertical writing moves it.
Matrix moved_up(const Matrix& m, double ty) {
  return Matrix{m.a, m.b, m.c, m.d, ty * m.c + m.e, ty * m.d + m.f};
}

// Whether the text's last character has the Unicode White_Space property.
bool ends_in_white_space(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  const char32_t c = base::decode_utf8_lossy(text, pos);
  return pos == text.size() && base::is_white_space(c);
}

// An integer when it is one and small enough, else a real of four decimals.
CosObject number_object(double v) {
  if (std::isfinite(v) && std::fabs(v) < 1e15 && std::trunc(v) == v) {
    return CosObject::integer(static_cast<std::int64_t>(v));
  }
  const double rounded = std::isfinite(v) ? std::round(v * 10000) / 10000 : 0.0;
  return CosObject::real(rounded);
}

std::optional<std::string> last_operand_name(const ContentOperation& op) {
  if (op.operands.empty()) return std::nullopt;
  if (const auto* name = op.operands.back().as_name()) return name->bytes;
  return std::nullopt;
}

std::pair<double, double> apply(const Matrix& m, double x, double y) {
  return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

// Whether the operator `o` is `name`. Every operation walked is told apart
// by a chain of these: a compare of a few bytes, kept inline.
template <std::size_t N>
bool op_is(std::string_view o, const char (&name)[N]) {
  if (o.size() != N - 1) return false;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (o[i] != name[i]) return false;
  }
  return true;
}

// m l c v y h re W W*
bool is_path_construction(std::string_view o) {
  if (o.size() == 1) {
    switch (o[0]) {
      case 'm': case 'l': case 'c': case 'v': case 'y': case 'h': case 'W': return true;
      default: return false;
    }
  }
  return op_is(o, "re") || op_is(o, "W*");
}

// B B* b b* F f f* S s n
bool is_path_painting(std::string_view o) {
  if (o.size() == 1) {
    switch (o[0]) {
      case 'B': case 'b': case 'F': case 'f': case 'S': case 's': case 'n': return true;
      default: return false;
    }
  }
  return op_is(o, "B*") || op_is(o, "b*") || op_is(o, "f*");
}

// For each text object of the content in turn (a BT inside one that no ET
// closed goes on with it), whether it shows glyphs in a clipping rendering
// mode and something is painted through the clip they make: after its ET
// and before the Q that takes the clip away. Glyphs that only clip are then
// seen, in the shape of what shows through them.
std::vector<bool> clips_drawn_through(const std::vector<std::vector<const ContentOperation*>>& parts) {
  std::vector<bool> drawn;
  std::vector<std::int64_t> modes;  // the rendering modes q saved
  std::int64_t mode = 0;
  bool in_text = false;
  bool clipping = false;  // the open text object shows a glyph that clips
  // The text objects whose clips are in force, with the depth of q they
  // were set at.
  std::vector<std::pair<std::size_t, std::size_t>> in_force;
  const auto paint = [&] {
    for (const auto& clip : in_force) drawn[clip.first] = true;
  };
  for (const auto& part : parts) {
    for (const ContentOperation* walked : part) {
      const ContentOperation& op = *walked;
      const std::string_view o = op.op;
      if (op_is(o, "q")) {
        modes.push_back(mode);
      } else if (op_is(o, "Q")) {
        if (!modes.empty()) {
          mode = modes.back();
          modes.pop_back();
        }
        std::erase_if(in_force, [&](const auto& clip) { return clip.second > modes.size(); });
      } else if (op_is(o, "Tr")) {
        const auto v = last_operand_number(op.operands);
        mode = v ? detail::saturating_integer(*v) : 0;
      } else if (op_is(o, "BT")) {
        if (!in_text) {
          drawn.push_back(false);
          clipping = false;
        }
        in_text = true;
      } else if (op_is(o, "ET")) {
        if (in_text && clipping) in_force.emplace_back(drawn.size() - 1, modes.size());
        in_text = false;
      } else if (op_is(o, "Tj") || op_is(o, "TJ") || op_is(o, "'") || op_is(o, "\"")) {
        if (mode >= 4 && mode <= 7 && in_text) clipping = true;
        if (mode != 3 && mode != 7) paint();
      } else if ((is_path_painting(o) && !op_is(o, "n")) || op_is(o, "sh") || op_is(o, "Do") ||
                 op_is(o, "BI") || op_is(o, "EI")) {
        paint();
      }
    }
  }
  return drawn;
}

// Where a walk writes the operations it keeps.
struct OperationSink {
  std::vector<ContentOperation>* ops = nullptr;
  void push_back(const ContentOperation& op) {
    if (ops != nullptr) ops->push_back(op);
  }
  void push_back(ContentOperation&& op) {
    if (ops != nullptr) ops->push_back(std::move(op));
  }
};

struct SavedState {
  RedactGState state;
  Matrix tm;
  Matrix tlm;
};

// One content's walk.
struct Walk {
  pdf::CosDocument& document;
  RemovalContext& context;
  const CosDictionary& resources;
  CosDictionary fonts;
  CosDictionary ext_gstates;
  CosDictionary xobjects;
  std::vector<std::string> pattern_names;
  std::optional<Rect> pending_box;
  std::vector<ContentOperation> pending_path;
  std::vector<ContentOperation> pending_style;
  std::vector<SavedState> stack;
  WalkResult result;
  RedactGState gs;
  SharedFont default_font;
  // A listing's texts of one-byte codes, by font, each read once: a page
  // shows the same few letters thousands of times. Each holds its font, so
  // that no other takes its place in memory while it is looked for.
  struct CodeTexts {
    SharedFont font;
    std::array<std::uint8_t, 256> state{};  // 0 not read yet, 1 no text, 2 `texts` holds it
    std::array<std::string, 256> texts;
  };
  std::vector<std::unique_ptr<CodeTexts>> code_texts;
  // The glyphs a Type 3 glyph's procedure shows, in glyph space, read once
  // a walk for each font and code; with whether the reading was whole.
  struct ProcedureGlyphs {
    std::vector<ShownGlyph> glyphs;
    bool whole = true;
    // Held, so that the key's address stays this font's for the walk.
    SharedType3Paint paint;
  };
  std::map<std::pair<const Type3Paint*, std::uint32_t>, ProcedureGlyphs> procedure_glyphs;
  std::set<std::uint64_t> wrapped;
  // The last font read from a direct dictionary.
  ObjectFont direct_font;
  // The Type 3 fonts without resources read with this content's XObjects,
  // by what they paint read without them (held, so that the key stays
  // theirs).
  std::unordered_map<const Type3Paint*, std::pair<SharedType3Paint, ObjectFont>> drawing_fonts;
  // The text position's steps through the last run measured as a whole,
  // and whether it shows any glyph.
  std::vector<double> run_steps;
  bool run_shows_glyphs = false;
  // The strings and adjustments of the text operation being walked.
  std::vector<const CosObject*> text_elements;
  Matrix tm;
  Matrix tlm;
  // Set after vertical text the walk cannot place glyph by glyph that lay
  // away from every mark and was left as it was: where the rest of that
  // line stands is known only after the next line move.
  bool tm_uncertain = false;
  // How far, in unscaled text space, the rounded gaps of cut text have put
  // the rest of the line from where the exact gaps would: each gap is
  // rounded so that this stays within half a gap step, however many cuts a
  // line has. A line move starts again from the line matrix.
  double gap_drift = 0;
  // Whether the text object being walked showed glyphs in a clipping
  // rendering mode, and whether any of them is kept. Readers take a text
  // object that shows no glyph as no clip at all, so one whose clipping
  // glyphs are all cut must end in an explicit empty clip.
  bool text_clip_shown = false;
  bool text_clip_kept = false;
  // Between a BT and its ET.
  bool in_text_object = false;
  // When hidden text is looked for: for each text object in turn, whether
  // what it clips with is drawn through; and the text objects begun.
  std::vector<bool> text_clips_drawn_through;
  std::size_t text_objects_begun = 0;
  // The glyphs the text operation being walked keeps.
  std::uint64_t run_glyphs_kept = 0;
  bool pending_clip = false;
  // The output of the part being walked.
  OperationSink sink;
  OperationSink* out = &sink;
  bool* changed = nullptr;

  Walk(pdf::CosDocument& d, RemovalContext& c, const CosDictionary& r)
      : document(d), context(c), resources(r) {}

  void record_painted(bool fill, bool stroke) {
    if (fill && gs.fill_pattern) result.painted_pattern_names.push_back(*gs.fill_pattern);
    if (stroke && gs.stroke_pattern) result.painted_pattern_names.push_back(*gs.stroke_pattern);
  }

  void mark_changed() { *changed = true; }

  // --- what sanitising sees painted --------------------------------------

  bool recording_paint() const {
    return context.paint_sink != nullptr && context.mask_depth == 0 && !context.paint_sink_full;
  }

  bool see_through() const { return gs.fill_alpha < 1 || !gs.blend_normal || gs.soft_mask; }

  bool square_to_page() const { return std::fabs(gs.matrix.b) < 1e-9 && std::fabs(gs.matrix.c) < 1e-9; }

  Rect clipped(const Rect& box) const {
    if (!gs.clip_box) return box;
    return Rect{std::max(box.x0, gs.clip_box->x0), std::max(box.y0, gs.clip_box->y0), std::min(box.x1, gs.clip_box->x1),
                std::min(box.y1, gs.clip_box->y1)};
  }

  void record_paint(PaintRecord record) {
    if (!recording_paint()) return;
    if (context.paint_sink->size() >= context.paint_limit) {
      context.paint_sink_full = true;
      return;
    }
    context.paint_sink->push_back(record);
  }

  void track_fill_colour(const ContentOperation& op) {
    const std::string_view o = op.op;
    std::vector<double> numbers;
    for (const CosObject& v : op.operands) {
      if (auto n = number_of(v)) numbers.push_back(*n);
    }
    const bool all_numbers = numbers.size() == op.operands.size();
    const auto white_in = [&](std::uint8_t space) {
      if (!all_numbers) return false;
      if (space == 0) return numbers.size() == 1 && numbers[0] == 1;
      if (space == 1) return numbers.size() == 3 && numbers[0] == 1 && numbers[1] == 1 && numbers[2] == 1;
      if (space == 2) {
        return numbers.size() == 4 && numbers[0] == 0 && numbers[1] == 0 && numbers[2] == 0 && numbers[3] == 0;
      }
      return false;
    };
    // The colour as RGB: the device spaces' components, black for others.
    const auto rgb_in = [&](std::uint8_t space) -> std::array<double, 3> {
      const auto at = [&](std::size_t i) { return std::clamp(numbers[i], 0.0, 1.0); };
      if (!all_numbers) return {0, 0, 0};
      if (space == 0 && numbers.size() == 1) return {at(0), at(0), at(0)};
      if (space == 1 && numbers.size() == 3) return {at(0), at(1), at(2)};
      if (space == 2 && numbers.size() == 4) {
        return {(1 - at(0)) * (1 - at(3)), (1 - at(1)) * (1 - at(3)), (1 - at(2)) * (1 - at(3))};
      }
      return {0, 0, 0};
    };
    if (op_is(o, "g") || op_is(o, "rg") || op_is(o, "k")) {
      gs.fill_space = op_is(o, "g") ? 0 : op_is(o, "rg") ? 1 : 2;
      gs.fill_white = white_in(gs.fill_space);
      gs.fill_rgb = rgb_in(gs.fill_space);
    } else if (op_is(o, "cs")) {
      const auto* name = op.operands.empty() ? nullptr : op.operands.back().as_name();
      gs.fill_space = 3;
      if (name != nullptr && (name->bytes == "DeviceGray" || name->bytes == "G")) gs.fill_space = 0;
      if (name != nullptr && (name->bytes == "DeviceRGB" || name->bytes == "RGB")) gs.fill_space = 1;
      if (name != nullptr && (name->bytes == "DeviceCMYK" || name->bytes == "CMYK")) gs.fill_space = 2;
      gs.fill_white = false;
      gs.fill_rgb = {0, 0, 0};
    } else if (op_is(o, "sc") || op_is(o, "scn")) {
      gs.fill_white = white_in(gs.fill_space);
      gs.fill_rgb = rgb_in(gs.fill_space);
    }
  }

  // --- graphics state ---------------------------------------------------

  SharedFont font_for_dictionary(const CosDictionary* dict) {
    if (dict == nullptr) return default_font;
    return std::make_shared<const fonts::PdfFont>(fonts::load_pdf_font(document, *dict));
  }

  // The font of a Font entry: read once per operation when the entry is a
  // reference, once per content by `cache_key` otherwise. What the glyphs
  // of a Type 3 font without resources paint through XObjects, and the text
  // they show, is read with this content's resources, once in the content.
  const ObjectFont& font_of_entry(const CosObject* entry, const std::string& cache_key) {
    const ObjectFont& font = cached_font_of_entry(entry, cache_key);
    if (!font.type3_paint || !font.type3_paint->inherits_resources) return font;
    const auto known = drawing_fonts.find(font.type3_paint.get());
    if (known != drawing_fonts.end()) return known->second.second;
    pdf::SharedObject holder;
    const CosDictionary* dict = pdf::resolve_to_dictionary(document, entry, holder);
    if (dict == nullptr || !font.font) return font;
    ObjectFont drawn = font;
    drawn.type3_paint = type3_paint_away(document, *dict, *font.font, &resources);
    const SharedType3Paint key = font.type3_paint;
    return drawing_fonts.emplace(key.get(), std::pair(key, std::move(drawn))).first->second.second;
  }

  const ObjectFont& cached_font_of_entry(const CosObject* entry, const std::string& cache_key) {
    if (entry != nullptr) {
      if (const pdf::CosObjectId* ref = entry->as_reference()) {
        pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
        auto found = context.object_fonts->objects.find(*ref);
        if (found != context.object_fonts->objects.end() && found->second.object == object) return found->second;
        if (object->as_reference() == nullptr) {
          ObjectFont read = read_font_entry(entry);
          read.object = std::move(object);
          return context.object_fonts->objects.insert_or_assign(*ref, std::move(read)).first->second;
        }
      }
    }
    direct_font = read_font_entry(entry, &cache_key);
    return direct_font;
  }

  ObjectFont read_font_entry(const CosObject* entry, const std::string* cache_key = nullptr) {
    pdf::SharedObject holder;
    const CosDictionary* dict = pdf::resolve_to_dictionary(document, entry, holder);
    ObjectFont read;
    read.vertical = dict != nullptr && is_vertical_font(document, *dict);
    read.vertical_reach = read.vertical ? vertical_metric_reach(document, *dict) : 1;
    read.vertical_measured = read.vertical && vertical_font_measured(document, *dict);
    if (read.vertical) {
      read.vertical_metrics =
          std::make_shared<const VerticalMetrics>(read_vertical_metrics(document, *dict));
    }
    read.type3_without_resources = dict != nullptr && is_type3_without_resources(document, *dict);
    read.type3 = dict != nullptr && pdf::dict_get_name(*dict, "Subtype") == "Type3";
    if (cache_key == nullptr) {
      read.font = font_for_dictionary(dict);
    } else {
      auto it = context.font_cache.find(*cache_key);
      if (it == context.font_cache.end()) {
        it = context.font_cache.emplace(*cache_key, font_for_dictionary(dict)).first;
      }
      read.font = it->second;
    }
    if (read.type3) read.type3_paint = type3_paint_away(document, *dict, *read.font);
    return read;
  }

  void take_font(const ObjectFont& font) {
    gs.vertical_font = font.vertical && font.vertical_metrics != nullptr;
    gs.vertical_metrics = font.vertical_metrics;
    gs.vertical_reach = font.vertical_reach;
    gs.vertical_measured = gs.vertical_font && font.vertical_measured;
    gs.type3_without_resources = font.type3_without_resources;
    gs.type3_font = font.type3;
    gs.type3_paint = font.type3_paint;
    gs.font = font.font;
  }

  void set_font_from_name(const std::string& name) {
    take_font(font_of_entry(fonts.get(name), name));
    gs.font_from_state = false;
  }

  void apply_ext_gstate(const ContentOperation& op) {
    if (op.operands.empty()) return;
    const auto* first = op.operands.front().as_name();
    const auto* last = op.operands.back().as_name();
    if (last != nullptr) {
      pdf::SharedObject holder;
      if (const CosDictionary* g =
              pdf::resolve_to_dictionary(document, ext_gstates.get(last->bytes), holder)) {
        if (const CosObject* font_entry = g->get("Font")) {
          pdf::SharedObject array_holder = pdf::resolve_object(document, *font_entry);
          const auto* array = array_holder->as_array();
          if (array != nullptr && array->size() == 2) {
            auto size = number_of(*pdf::resolve_object(document, (*array)[1]));
            if (size) {
              take_font(font_of_entry(&(*array)[0], std::string(1, '\0') + last->bytes));
              gs.font_size = *size;
              gs.font_from_state = true;
            }
          }
        }
      }
    }
    if (first != nullptr) {
      pdf::SharedObject holder;
      if (const CosDictionary* g =
              pdf::resolve_to_dictionary(document, ext_gstates.get(first->bytes), holder)) {
        auto read = [&](std::string_view key) -> std::optional<double> {
          const CosObject* v = g->get(key);
          if (v == nullptr) return std::nullopt;
          return number_of(*pdf::resolve_object(document, *v));
        };
        if (auto v = read("LW")) gs.line_width = *v;
        if (auto v = read("ML")) gs.miter_limit = *v;
        if (auto v = read("LJ")) gs.line_join = detail::saturating_integer(*v);
        if (auto v = read("LC")) gs.line_cap = detail::saturating_integer(*v);
        if (auto v = read("ca")) gs.fill_alpha = *v;
        if (const CosObject* bm = g->get("BM")) {
          const pdf::SharedObject mode = pdf::resolve_object(document, *bm);
          const CosObject* first_mode = mode->as_array() != nullptr && !mode->as_array()->empty()
                                            ? &mode->as_array()->front()
                                            : mode.get();
          gs.blend_normal = first_mode->is_name("Normal") || first_mode->is_name("Compatible");
        }
        if (const CosObject* mask = g->get("SMask")) gs.soft_mask = !pdf::resolve_object(document, *mask)->is_name("None");
      }
    }
  }

  void apply_graphics_state_operation(const ContentOperation& op) {
    const std::string_view o = op.op;
    if (op_is(o, "q")) {
      stack.push_back({gs, tm, tlm});
    } else if (op_is(o, "Q")) {
      if (!stack.empty()) {
        gs = std::move(stack.back().state);
        tm = stack.back().tm;
        tlm = stack.back().tlm;
        stack.pop_back();
      }
    } else if (op_is(o, "cm")) {
      if (op.operands.size() >= 6) {
        if (auto m = content::matrix_from_operands(
                std::span(op.operands).subspan(op.operands.size() - 6))) {
          gs.matrix = content::concat_matrix(*m, gs.matrix);
        }
      }
    } else if (op_is(o, "w")) {
      if (auto v = last_operand_number(op.operands)) gs.line_width = *v;
    } else if (op_is(o, "M")) {
      if (auto v = last_operand_number(op.operands)) gs.miter_limit = *v;
    } else if (op_is(o, "J")) {
      if (auto v = last_operand_number(op.operands)) gs.line_cap = detail::saturating_integer(*v);
    } else if (op_is(o, "j")) {
      if (auto v = last_operand_number(op.operands)) gs.line_join = detail::saturating_integer(*v);
    } else if (op_is(o, "Tf")) {
      if (auto v = last_operand_number(op.operands)) gs.font_size = *v;
      if (op.operands.size() >= 2) {
        if (const auto* name = op.operands[op.operands.size() - 2].as_name()) {
          set_font_from_name(name->bytes);
        }
      }
    } else if (op_is(o, "gs")) {
      apply_ext_gstate(op);
    }
  }

  // --- text -------------------------------------------------------------

  void next_line() {
    tlm = content::concat_matrix(translation(0, -gs.leading), tlm);
    tm = tlm;
    tm_uncertain = false;
    gap_drift = 0;
  }

  // The page-space box that vertical text of these elements can reach from
  // the current text position: every glyph's advance and position vector
  // bounded by the font's largest vertical metric, spacing and adjustments
  // added in full.
  Rect vertical_text_reach(const std::vector<const CosObject*>& elements) const {
    const fonts::PdfFont& font = gs.font ? *gs.font : *default_font;
    const double size = std::fabs(gs.font_size);
    const double reach = gs.vertical_reach * size;
    double codes = 0;
    double adjustments = 0;
    for (const CosObject* e : elements) {
      if (auto v = number_of(*e)) {
        adjustments += std::fabs(*v) / 1000 * size;
      } else if (const auto* str = e->as_string()) {
        for (std::size_t at = 0; at < str->bytes.size(); codes += 1)
          fonts::next_char_code(font.code_space, str->bytes, at);
      }
    }
    const double step = reach + std::fabs(gs.char_spacing) + std::fabs(gs.word_spacing);
    const double sideways = reach * std::max(1.0, std::fabs(gs.horizontal_scaling)) + 1;
    const Rect text{-sideways, gs.rise - codes * step - adjustments - reach - 1, sideways, gs.rise + reach + 1};
    return content::transform_rect(content::concat_matrix(tm, gs.matrix), text);
  }

  // Whether the text object being walked clips something drawn after it.
  bool clip_drawn_through() const {
    return in_text_object && text_objects_begun > 0 &&
           text_objects_begun <= text_clips_drawn_through.size() &&
           text_clips_drawn_through[text_objects_begun - 1];
  }

  // A glyph the first reading found covered or white on nothing, still
  // where it was found.
  bool unseen_glyph(std::uint64_t ordinal, const Rect& box) const {
    if (!context.visible_area || context.unseen_glyphs.empty()) return false;
    const auto found = context.unseen_glyphs.find(ordinal);
    if (found == context.unseen_glyphs.end()) return false;
    const Rect& r = found->second;
    return std::fabs(r.x0 - box.x0) < 1e-6 && std::fabs(r.y0 - box.y0) < 1e-6 && std::fabs(r.x1 - box.x1) < 1e-6 &&
           std::fabs(r.y1 - box.y1) < 1e-6;
  }

  bool text_squeezed_away() const {
    const Matrix m = content::concat_matrix(tm, gs.matrix);
    const double scale = std::fabs(m.a * m.d - m.b * m.c);
    return gs.font_size == 0 || gs.horizontal_scaling == 0 || !(scale > 1e-12);
  }

  // Whether a piece of what a Type 3 glyph paints is judged under the marks
  // (hidden, when the walk looks for hidden text).
  bool painted_piece_judged(const Matrix& trm, std::uint32_t code, bool judged) const {
    if (!gs.type3_paint) return false;
    const auto found = gs.type3_paint->pieces.find(code);
    if (found == gs.type3_paint->pieces.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(), [&](const Rect& piece) {
      const Rect box = content::transform_rect(trm, piece);
      return glyph_under_marks(box, box.x0, box.y0) == judged;
    });
  }
  // A glyph painting under a mark away from its box, where the box alone
  // would keep it.
  bool paints_under_marks(const Matrix& trm, std::uint32_t code) const {
    return painted_piece_judged(trm, code, true);
  }
  // A glyph whose box is hidden but that paints where it is seen.
  bool paints_in_sight(const Matrix& trm, std::uint32_t code) const {
    return painted_piece_judged(trm, code, false);
  }

  bool glyph_under_marks(const Rect& box, double ox, double oy) const {
    const double w = box.x1 - box.x0;
    const double h = box.y1 - box.y0;
    if (context.visible_area) {
      // Hidden text: invisible rendering modes, text only filled with a
      // fully transparent fill, text squeezed to nothing (size 0, 0 Tz, a
      // flattened matrix), text outside the visible area or outside the
      // clip.
      if (gs.render_mode == 3 || (gs.render_mode == 7 && !clip_drawn_through())) return true;
      if (gs.render_mode == 0 && !(gs.fill_alpha > 0)) return true;
      if (text_squeezed_away()) return true;
      // A glyph without advance or height (a combining mark) is judged by
      // its origin with what box it has.
      const Rect probe = w < 0.01 || h < 0.01 ? Rect{min_num(box.x0, ox) - 0.01, min_num(box.y0, oy) - 0.01,
                                                     max_num(box.x1, ox) + 0.01, max_num(box.y1, oy) + 0.01}
                                              : box;
      if (!rects_overlap(probe, *context.visible_area)) return true;
      return gs.clip_box && !rects_overlap(probe, *gs.clip_box);
    }
    if (w < 0.01 || h < 0.01) {
      // Too small for the tolerances: judged by its origin, and by its box
      // when at least half of it lies under a mark. The marks' corners are
      // stored in single precision, so a mark drawn from the glyphs' boxes
      // can end a hair after the first origin it holds.
      for (const Rect& a : context.areas) {
        if (a.x0 <= ox && ox <= a.x1 && a.y0 <= oy && oy <= a.y1) return true;
        const double covered = std::max(0.0, std::min(box.x1, a.x1) - std::max(box.x0, a.x0)) *
                               std::max(0.0, std::min(box.y1, a.y1) - std::max(box.y0, a.y0));
        if (w * h > 0 && covered >= w * h / 2) return true;
      }
      return false;
    }
    const double tx = std::min(0.2 * w, 1.0);
    const double ty = std::min(0.2 * h, 1.0);
    for (const Rect& a : context.areas) {
      if (std::min(box.x1, a.x1) - std::max(box.x0, a.x0) > tx &&
          std::min(box.y1, a.y1) - std::max(box.y0, a.y0) > ty) {
        return true;
      }
    }
    return false;
  }

  // `advance`: where the next glyph's origin stands from this one's, in
  // the glyph space of trm (along the line, or down a vertical column).
  void collect_glyph(const Matrix& trm, const fonts::PdfFont& font, std::uint32_t code,
                     double advance_x, double advance_y) {
    const double size = std::hypot(trm.c, trm.d);
    std::string text;
    if (auto t = fonts::code_text(font.unicode_map, code)) {
      text = *t;
      // More than one character (UTF-8 lead bytes counted).
      const auto characters = std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      });
      if (characters > 1) context.removed_several_character_glyph = true;
    } else {
      context.text_incomplete = true;
    }
    if (context.pen) {
      const double d = std::hypot(trm.e - context.pen->x, trm.f - context.pen->y);
      const double s = std::max(context.pen->size, size);
      if (!std::isfinite(d) || !std::isfinite(s) || d > 1.5 * s) {
        end_redacted_word(context);
      } else if (d > 0.15 * s) {
        if (!ends_in_white_space(context.current_word)) context.current_word.push_back(' ');
      }
    }
    if (context.current_word.size() + text.size() <= max_word_bytes) {
      context.current_word += text;
    } else {
      context.text_incomplete = true;
    }
    const auto [px, py] = apply(trm, advance_x, advance_y);
    context.pen = Pen{px, py, size};
  }

  // The text `font` gives `code`, as fonts::code_text reads it; null for none.
  const std::string* code_text_of(const SharedFont& font, std::uint32_t code, std::string& read) {
    if (code < 256) {
      for (const auto& t : code_texts) {
        if (t->font == font && t->state[code] != 0)
          return t->state[code] == 2 ? &t->texts[code] : nullptr;
      }
    }
    return read_code_text(font, code, read);
  }
  // code_text_of for a code not read yet, kept apart from the glyph loop it
  // is asked from.
  [[gnu::noinline]] const std::string* read_code_text(const SharedFont& font, std::uint32_t code,
                                                      std::string& read) {
    auto t = fonts::code_text(font->unicode_map, code);
    if (code < 256) {
      CodeTexts* table = nullptr;
      for (const auto& c : code_texts) {
        if (c->font == font) table = c.get();
      }
      if (table == nullptr && code_texts.size() < 8) {
        code_texts.push_back(std::make_unique<CodeTexts>());
        table = code_texts.back().get();
        table->font = font;
      }
      if (table != nullptr) {
        table->state[code] = t ? 2 : 1;
        if (!t) return nullptr;
        table->texts[code] = std::move(*t);
        return &table->texts[code];
      }
    }
    if (!t) return nullptr;
    read = std::move(*t);
    return &read;
  }

  // The text's vertical size of a listed glyph. The glyphs of a run share
  // their matrix's axes, the text only moving along them: the size is
  // worked out again only when the axes change.
  struct ListedSize {
    std::uint64_t c = 0, d = 0;
    double size = 0;
    bool known = false;
  };
  ListedSize listed_size_;
  double listed_size(const Matrix& trm) {
    const std::uint64_t c = std::bit_cast<std::uint64_t>(trm.c);
    const std::uint64_t d = std::bit_cast<std::uint64_t>(trm.d);
    if (!listed_size_.known || listed_size_.c != c || listed_size_.d != d)
      listed_size_ = ListedSize{c, d, std::hypot(trm.c, trm.d), true};
    return listed_size_.size;
  }

  void list_glyph(const Matrix& trm, const SharedFont& font, std::uint32_t code, const Rect& box) {
    if (context.glyph_sink->size() >= context.glyph_limit) {
      context.glyph_sink_full = true;
      return;
    }
    // Made where it is kept: a glyph is too large to build and move.
    ShownGlyph& g = context.glyph_sink->emplace_back();
    std::string read;
    if (const std::string* t = code_text_of(font, code, read)) g.text = *t;
    g.box = box;
    if (gs.type3_paint) {
      if (const auto found = gs.type3_paint->pieces.find(code);
          found != gs.type3_paint->pieces.end()) {
        for (const Rect& piece : found->second)
          g.painted.push_back(content::transform_rect(trm, piece));
      }
    }
    g.x = trm.e;
    g.y = trm.f;
    g.size = listed_size(trm);
    g.run = context.glyph_runs;
    for (const std::uint64_t start : context.glyph_place) g.place.push_back(start);
    g.fill = gs.fill_rgb;
    g.font_from_state = gs.font_from_state;
    g.vertical = gs.vertical_font;
    g.in_soft_mask = context.mask_depth > 0;
    if (gs.type3_paint) list_procedure_glyphs(trm, code);
  }

  // The glyphs a Type 3 glyph's procedure shows, listed after the glyph
  // where the procedure draws them: read as the page's text, and painted
  // where the glyph paints, so that a mark over them takes the glyph.
  void list_procedure_glyphs(const Matrix& trm, std::uint32_t code) {
    const auto found = gs.type3_paint->text_procedures.find(code);
    if (found == gs.type3_paint->text_procedures.end()) return;
    const ShownGlyph outer = context.glyph_sink->back();
    auto [read, fresh] = procedure_glyphs.try_emplace({gs.type3_paint.get(), code});
    if (fresh) read->second.paint = gs.type3_paint;
    if (fresh && (context.type3_procedure_depth >= max_type3_procedure_depth ||
                  context.type3_readings_left == 0)) {
      read->second.whole = false;
    } else if (fresh) {
      RemovalStatistics statistics;
      pdf::ImageDecodeBudget no_images{0, 0};
      RemovalContext inner = new_removal_context({}, true, statistics, pdf::default_decode_budget(), no_images);
      inner.object_fonts = context.object_fonts;
      inner.glyph_sink = &read->second.glyphs;
      // No more than the listing it goes into can still take.
      inner.glyph_limit =
          context.glyph_limit - std::min(context.glyph_limit, context.glyph_sink->size());
      inner.type3_procedure_depth = context.type3_procedure_depth + 1;
      inner.type3_readings_left = context.type3_readings_left - 1;
      const WalkResult walk = walk_page_content(document, inner, {*found->second}, gs.type3_paint->resources);
      finish_removal_context(inner);
      context.type3_readings_left = inner.type3_readings_left;
      read->second.whole = !(walk.status || walk.parser_skipped || inner.glyph_sink_full || inner.glyph_forms_unread);
    }
    if (!read->second.whole) context.glyph_forms_unread = true;
    const Matrix to_page = content::concat_matrix(gs.type3_paint->font_matrix, trm);
    const double scale = std::hypot(to_page.c, to_page.d);
    for (const ShownGlyph& g : read->second.glyphs) {
      if (context.glyph_sink->size() >= context.glyph_limit) {
        context.glyph_sink_full = true;
        return;
      }
      ShownGlyph& listed = context.glyph_sink->emplace_back(g);
      listed.box = content::transform_rect(to_page, listed.box);
      const Rect origin = content::transform_rect(to_page, Rect{listed.x, listed.y, listed.x, listed.y});
      listed.x = origin.x0;
      listed.y = origin.y0;
      listed.size *= scale;
      listed.painted = outer.painted.empty() ? std::vector<Rect>{outer.box} : outer.painted;
      listed.run = outer.run;
      listed.place = outer.place;
      listed.font_from_state = outer.font_from_state;
      listed.in_soft_mask = outer.in_soft_mask;
    }
  }

  // Whether every glyph of the run lies clear of the marks, judged from one
  // box around them all: the glyphs' boxes and origins along the line, in
  // text space, taken to the page and widened by a hundredth of a point
  // (more far from the origin, where rounding grows).
  // A box that cannot be told (a value not finite) is no answer.
  bool run_clear_of_marks(const fonts::PdfFont& font, const std::vector<const CosObject*>& elements) {
    run_steps.clear();
    run_shows_glyphs = false;
    const double scale = gs.font_size * gs.horizontal_scaling;
    double x = 0;
    double x0 = 0;
    double x1 = 0;
    for (const CosObject* element : elements) {
      if (auto v = number_of(*element)) {
        run_steps.push_back((*v / -1000) * gs.font_size * gs.horizontal_scaling);
        x += run_steps.back();
        continue;
      }
      const auto* string = element->as_string();
      if (string == nullptr) continue;
      for (std::size_t at = 0; at < string->bytes.size();) {
        const fonts::CharCode code = fonts::next_char_code(font.code_space, string->bytes, at);
        run_shows_glyphs = true;
        const double w0 = fonts::font_code_width(font, code.code);
        const double end = x + scale * w0;
        x0 = std::min({x0, x, end});
        x1 = std::max({x1, x, end});
        if (gs.type3_paint) {
          x0 = std::min({x0, x + scale * gs.type3_paint->reach.x0, x + scale * gs.type3_paint->reach.x1});
          x1 = std::max({x1, x + scale * gs.type3_paint->reach.x0, x + scale * gs.type3_paint->reach.x1});
        }
        double spacing = gs.char_spacing;
        if (code.length == 1 && code.code == 32) spacing += gs.word_spacing;
        const double advance = w0 * gs.font_size + spacing;
        run_steps.push_back(advance * gs.horizontal_scaling);
        x += run_steps.back();
      }
    }
    if (context.areas.empty()) return true;
    const double d = gs.rise + gs.font_size * font.descent;
    const double a = gs.rise + gs.font_size * font.ascent;
    Rect line{x0, std::min({d, a, gs.rise}), x1, std::max({d, a, gs.rise})};
    if (gs.type3_paint) {
      const double r0 = gs.rise + gs.font_size * gs.type3_paint->reach.y0;
      const double r1 = gs.rise + gs.font_size * gs.type3_paint->reach.y1;
      line.y0 = std::min({line.y0, r0, r1});
      line.y1 = std::max({line.y1, r0, r1});
    }
    const Rect box = content::transform_rect(content::concat_matrix(tm, gs.matrix), line);
    double margin = 0.01;
    for (const double v : {box.x0, box.y0, box.x1, box.y1}) {
      if (!std::isfinite(v)) return false;
      margin = std::max(margin, std::fabs(v) * 1e-9);
    }
    for (const Rect& area : context.areas) {
      const bool apart = box.x1 + margin < area.x0 || box.x0 - margin > area.x1 || box.y1 + margin < area.y0 ||
                         box.y0 - margin > area.y1;
      if (!apart) return false;
    }
    return true;
  }

  static void push_text_adjustment(pdf::CosArray& array, double v) {
    if (v == 0) return;
    if (!array.empty()) {
      if (auto last = number_of(array.back())) {
        array.back() = number_object(*last + v);
        return;
      }
    }
    array.push_back(number_object(v));
  }

  // Whether the operation stays as it is; otherwise what replaces it is
  // written out.
  bool remove_text(const ContentOperation& op) {
    run_glyphs_kept = 0;
    const bool kept = remove_text_run(op);
    if (gs.render_mode >= 4 && gs.render_mode <= 7 && !op.operands.empty()) {
      // Glyphs shown in a clipping mode add their outlines to the clip at ET.
      const CosObject& shown = op.operands.back();
      const auto shows = [](const CosObject& e) {
        const auto* str = e.as_string();
        return str != nullptr && !str->bytes.empty();
      };
      const auto* array = op_is(op.op, "TJ") ? shown.as_array() : nullptr;
      if (array != nullptr ? std::any_of(array->begin(), array->end(), shows) : shows(shown)) {
        text_clip_shown = true;
        if (kept || run_glyphs_kept > 0) text_clip_kept = true;
      }
    }
    return kept;
  }

  bool remove_text_run(const ContentOperation& op) {
    const bool fills = gs.render_mode == 0 || gs.render_mode == 2 || gs.render_mode == 4 ||
                       gs.render_mode == 6;
    const bool strokes = gs.render_mode == 1 || gs.render_mode == 2 || gs.render_mode == 5 ||
                         gs.render_mode == 6;
    record_painted(fills, strokes);
    if (gs.type3_without_resources) {
      for (const auto& name : pattern_names) result.painted_pattern_names.push_back(name);
      result.type3_pattern = true;
    }
    if (op_is(op.op, "'")) {
      next_line();
    } else if (op_is(op.op, "\"")) {
      const auto n = op.operands.size();
      if (n >= 3) {
        if (auto v = number_of(op.operands[n - 3])) gs.word_spacing = *v;
      }
      if (n >= 2) {
        if (auto v = number_of(op.operands[n - 2])) gs.char_spacing = *v;
      }
      next_line();
    }
    std::vector<const CosObject*>& elements = text_elements;
    elements.clear();
    if (op_is(op.op, "TJ")) {
      if (!op.operands.empty()) {
        if (const auto* array = op.operands.back().as_array()) {
          for (const auto& e : *array) elements.push_back(&e);
        }
      }
    } else if (!op.operands.empty()) {
      elements.push_back(&op.operands.back());
    }
    if (!context.visible_area && !context.areas.empty()) {
      const bool shows = std::any_of(elements.begin(), elements.end(), [](const CosObject* e) {
        const auto* str = e->as_string();
        return str != nullptr && !str->bytes.empty();
      });
      // Vertical text the walk cannot place glyph by glyph stays as it is
      // away from every mark; near a mark, or shown where the walk lost
      // track of the position, it cannot be measured and refuses the page.
      if (shows && ((gs.vertical_font && !gs.vertical_measured) || tm_uncertain)) {
        if (!tm_uncertain && !overlaps_any(vertical_text_reach(elements))) {
          tm_uncertain = true;
          return true;
        }
        if (context.count_only) {
          result.found_count += 1;
          return true;
        }
        result.vertical_text = true;
      }
    }
    const fonts::PdfFont& font = gs.font ? *gs.font : *default_font;
    const bool collect = !context.visible_area && !context.count_only;
    context.glyph_runs += 1;
    // Vertical writing moves down the column: the glyph loop below follows
    // it, the measure of a whole run does not.
    const bool vertical = gs.vertical_font;
    if (!context.visible_area && context.glyph_sink == nullptr && !vertical &&
        run_clear_of_marks(font, elements)) {
      // Nothing to cut: the run only moves the text position, by the same
      // steps the glyph loop below takes.
      for (const double step : run_steps) tm = moved_along(tm, step);
      if (collect && run_shows_glyphs) end_redacted_word(context);
      return true;
    }
    pdf::CosArray rebuilt;
    // A count writes nothing: the run is measured, not rebuilt.
    const bool rebuild = !context.count_only;
    std::uint64_t removed = 0;
    // The gap of the glyphs removed since the last kept one, adjustments
    // between them included, in thousandths of the font size: written as one
    // adjustment rounded to the gap step before the next kept glyph.
    double gap = 0;
    bool in_gap = false;
    double gap_step = removed_gap_step;
    // Whether a kept glyph was stepped back from a mark a gap before this
    // run moved it under: the run is written again with that step.
    bool stepped_back = false;
    // What an adjustment of 1 moves the text, along the line (horizontal
    // scaling does not apply down a column).
    const double unit = gs.font_size * (vertical ? 1 : gs.horizontal_scaling) / 1000;
    // Where a glyph whose exact place is `box` (origin ox, oy) stands once
    // the rest of the line is `drift` from its exact place.
    const auto drifted_under_marks = [&](const Rect& box, double ox, double oy, double drift) {
      const Matrix m = content::concat_matrix(tm, gs.matrix);
      const double dx = drift * (vertical ? m.c : m.a);
      const double dy = drift * (vertical ? m.d : m.b);
      return glyph_under_marks(Rect{box.x0 + dx, box.y0 + dy, box.x1 + dx, box.y1 + dy}, ox + dx,
                               oy + dy);
    };
    // `next`: the kept glyph the gap stands before (its exact box and
    // origin), when it is in this run. The gap is rounded to the nearest
    // step, unless that would move the glyph under a mark it stood clear
    // of (a mark edge a fraction of a point from it): then to the step on
    // the other side, which moves it away from that mark by less than a
    // step, or, with marks on both sides, not at all.
    const auto close_gap = [&](const Rect* next = nullptr, double ox = 0, double oy = 0) {
      if (!in_gap) return;
      in_gap = false;
      if (unit == 0 || !std::isfinite(unit)) {
        // Text squeezed to nothing: the gap moves nothing, and is not
        // written, so that it tells nothing of the removed glyphs either.
      } else {
        // A TJ adjustment n moves the text by -n * unit.
        const double exact = gap + gap_drift / unit;
        double rounded = std::round(exact / gap_step) * gap_step;
        if (next != nullptr && !context.visible_area && !context.areas.empty() &&
            drifted_under_marks(*next, ox, oy, gap_drift + (gap - rounded) * unit)) {
          const double other = rounded + (exact < rounded ? -gap_step : gap_step);
          rounded =
              !drifted_under_marks(*next, ox, oy, gap_drift + (gap - other) * unit) ? other : exact;
        }
        gap_drift += (gap - rounded) * unit;
        if (rebuild) push_text_adjustment(rebuilt, rounded);
      }
      gap = 0;
    };
    for (const CosObject* element : elements) {
      if (auto v = number_of(*element)) {
        tm = vertical ? moved_up(tm, (*v / -1000) * gs.font_size)
                      : moved_along(tm, (*v / -1000) * gs.font_size * gs.horizontal_scaling);
        if (in_gap) {
          gap += *v;
        } else if (rebuild) {
          push_text_adjustment(rebuilt, *v);
        }
        continue;
      }
      const auto* string = element->as_string();
      if (string == nullptr) continue;
      std::string piece;
      std::size_t offset = 0;
      for (std::size_t at = 0; at < string->bytes.size();) {
        const fonts::CharCode code = fonts::next_char_code(font.code_space, string->bytes, at);
        const double w0 = fonts::font_code_width(font, code.code);
        double spacing = gs.char_spacing;
        if (code.length == 1 && code.code == 32) spacing += gs.word_spacing;
        const Matrix text_state{gs.font_size * gs.horizontal_scaling, 0, 0, gs.font_size, 0,
                                gs.rise};
        const Matrix trm =
            content::concat_matrix(content::concat_matrix(text_state, tm), gs.matrix);
        // In vertical writing the glyph hangs from the current point by its
        // position vector, and the text moves down by its vertical advance.
        VerticalPlace place;
        if (vertical)
          place = vertical_place(*gs.vertical_metrics, fonts::code_to_cid(font, code.code), w0);
        const Rect box = content::transform_rect(
            trm, vertical ? Rect{place.shift_x, font.descent + place.shift_y, w0 + place.shift_x,
                                 font.ascent + place.shift_y}
                          : Rect{0, font.descent, w0, font.ascent});
        if (context.glyph_sink != nullptr)
          list_glyph(trm, gs.font ? gs.font : default_font, code.code, box);
        const std::uint64_t ordinal = context.glyph_ordinal++;
        // A Type 3 glyph painting away from its box is hidden only when no
        // piece of its painting is seen. Without marks (a listing of the
        // glyphs) no glyph is under one.
        const bool marked =
            context.visible_area
                ? glyph_under_marks(box, trm.e, trm.f) && !paints_in_sight(trm, code.code)
                : !context.areas.empty() &&
                      (glyph_under_marks(box, trm.e, trm.f) || paints_under_marks(trm, code.code));
        if (recording_paint()) {
          const bool inked = gs.render_mode != 3 && gs.render_mode != 7;
          const bool white = gs.render_mode == 0 && gs.fill_white && !gs.fill_pattern && !see_through() &&
                             !gs.type3_font;
          record_paint(PaintRecord{PaintRecord::Kind::Glyph, box, white, inked, marked, ordinal});
        }
        const bool remove = marked || unseen_glyph(ordinal, box);
        if (collect) {
          if (remove) {
            const double spaced = gs.font_size != 0 ? spacing / gs.font_size : 0;
            if (vertical) {
              collect_glyph(trm, font, code.code, 0, place.advance + spaced);
            } else {
              collect_glyph(trm, font, code.code, w0 + spaced, 0);
            }
          } else {
            end_redacted_word(context);
          }
        }
        const double advance = (vertical ? place.advance : w0) * gs.font_size + spacing;
        const std::size_t length = std::min<std::size_t>(code.length, string->bytes.size() - offset);
        if (remove) {
          if (!piece.empty()) {
            rebuilt.push_back(CosObject::string(std::move(piece)));
            piece.clear();
          }
          ++removed;
          if (!in_gap)
            gap_step = removed_gap_rounding(vertical ? std::hypot(trm.c, trm.d)
                                                     : std::hypot(trm.a, trm.b));
          in_gap = true;
          if (gs.font_size != 0) gap += -(advance * 1000) / gs.font_size;
        } else {
          if (!in_gap && gap_drift != 0 && !context.visible_area && !context.areas.empty() &&
              std::isfinite(unit) && unit != 0 &&
              drifted_under_marks(box, trm.e, trm.f, gap_drift)) {
            // A gap rounded in an earlier operation moved this glyph under
            // a mark it stood clear of: a step back, as a gap of nothing.
            // The kept glyphs of this string before it stay where they
            // stand: the step is written after them.
            if (rebuild && !piece.empty()) {
              rebuilt.push_back(CosObject::string(std::move(piece)));
              piece.clear();
            }
            in_gap = true;
            stepped_back = true;
            gap_step = removed_gap_rounding(vertical ? std::hypot(trm.c, trm.d)
                                                     : std::hypot(trm.a, trm.b));
          }
          close_gap(&box, trm.e, trm.f);
          ++run_glyphs_kept;
          if (rebuild) piece.append(string->bytes, offset, length);
        }
        offset += length;
        tm = vertical ? moved_up(tm, advance) : moved_along(tm, advance * gs.horizontal_scaling);
      }
      if (!piece.empty()) rebuilt.push_back(CosObject::string(std::move(piece)));
    }
    close_gap();
    if (removed == 0 && !stepped_back) return true;
    if (context.count_only) {
      result.found_count += removed;
      return true;
    }
    mark_changed();
    context.statistics->glyphs_removed += removed;
    if (op_is(op.op, "\"")) {
      out->push_back(content::new_content_operation("Tw", {number_object(gs.word_spacing)}));
      out->push_back(content::new_content_operation("Tc", {number_object(gs.char_spacing)}));
      out->push_back(content::new_content_operation("T*", {}));
    } else if (op_is(op.op, "'")) {
      out->push_back(content::new_content_operation("T*", {}));
    }
    out->push_back(content::new_content_operation("TJ", {CosObject::array(std::move(rebuilt))}));
    return false;
  }

  // --- paths ------------------------------------------------------------

  void extend_box(double x, double y) {
    const auto [px, py] = apply(gs.matrix, x, y);
    if (!pending_box) {
      pending_box = Rect{px, py, px, py};
    } else {
      pending_box->x0 = min_num(pending_box->x0, px);
      pending_box->y0 = min_num(pending_box->y0, py);
      pending_box->x1 = max_num(pending_box->x1, px);
      pending_box->y1 = max_num(pending_box->y1, py);
    }
  }

  void path_construction(const ContentOperation& op) {
    const auto& v = op.operands;
    auto points = [&](std::size_t count) {
      if (v.size() < 2 * count) return;
      std::vector<double> numbers;
      for (std::size_t i = v.size() - 2 * count; i < v.size(); ++i) {
        auto n = number_of(v[i]);
        if (!n) return;
        numbers.push_back(*n);
      }
      for (std::size_t i = 0; i < count; ++i) extend_box(numbers[2 * i], numbers[2 * i + 1]);
    };
    const std::string_view o = op.op;
    if (op_is(o, "m") || op_is(o, "l")) {
      points(1);
    } else if (op_is(o, "c")) {
      points(3);
    } else if (op_is(o, "v") || op_is(o, "y")) {
      points(2);
    } else if (op_is(o, "re")) {
      if (v.size() >= 4) {
        auto x = number_of(v[v.size() - 4]);
        auto y = number_of(v[v.size() - 3]);
        auto w = number_of(v[v.size() - 2]);
        auto h = number_of(v[v.size() - 1]);
        if (x && y && w && h) {
          extend_box(*x, *y);
          extend_box(*x + *w, *y);
          extend_box(*x, *y + *h);
          extend_box(*x + *w, *y + *h);
        }
      }
    } else if (op_is(o, "W") || op_is(o, "W*")) {
      pending_clip = true;
    }
    pending_path.push_back(op);
  }

  // A path's box grown by what a stroke of it paints beyond it: half the
  // pen's width in page space, times the miter or the projecting cap.
  Rect stroke_box(Rect box, const std::vector<ContentOperation>& path) const {
    const Matrix& m = gs.matrix;
    double factor = 1;
    std::size_t joins = 0;
    bool has_re = false;
    for (const auto& p : path) {
      if (op_is(p.op, "c") || op_is(p.op, "h") || op_is(p.op, "l") || op_is(p.op, "v") ||
          op_is(p.op, "y") || op_is(p.op, "re"))
        ++joins;
      if (op_is(p.op, "re")) has_re = true;
    }
    if ((joins >= 2 || has_re) && gs.line_join == 0) factor = std::max(gs.miter_limit, 1.0);
    if (gs.line_cap == 2) factor = std::max(factor, 1.4142135623730951);
    const double half = std::max(0.5, 0.5 * std::max(gs.line_width, 1.0) *
                                          std::sqrt(m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d)) *
                        factor;
    box.x0 -= half;
    box.y0 -= half;
    box.x1 += half;
    box.y1 += half;
    return box;
  }

  // A path that another operator comes into before it is painted, or that
  // the content ends with. Readers keep it and paint it with the next
  // painting operator, after whatever came between, so it is judged here as
  // a path that may be filled and stroked: under a mark it goes (a clip
  // within one mark becomes an empty clip), unless it is a rectangle that
  // holds the marks whole; elsewhere it is written as it was.
  void flush_pending() {
    if (!context.count_only && pending_box && !pending_path.empty() && unpainted_path_under_marks()) {
      mark_changed();
      context.statistics->paths_removed += 1;
      for (auto& s : pending_style) out->push_back(std::move(s));
      // The painting operator that follows ends the path.
      if (pending_clip && rect_within_any_area(*pending_box, context.areas)) push_empty_clip(false);
      pending_path.clear();
      pending_style.clear();
      pending_box.reset();
      pending_clip = false;
      return;
    }
    for (auto& p : pending_path) out->push_back(std::move(p));
    for (auto& s : pending_style) out->push_back(std::move(s));
    pending_path.clear();
    pending_style.clear();
    pending_box.reset();
    pending_clip = false;
  }

  // A clip that lets nothing through: an empty rectangle, ended by `n`
  // unless the content's own painting operator follows.
  void push_empty_clip(bool end_path) {
    out->push_back(
        content::new_content_operation("re", {CosObject::integer(0), CosObject::integer(0),
                                              CosObject::integer(0), CosObject::integer(0)}));
    out->push_back(content::new_content_operation("W", {}));
    if (end_path) out->push_back(content::new_content_operation("n", {}));
  }

  bool unpainted_path_under_marks() const {
    const Rect grown = stroke_box(*pending_box, pending_path);
    if (std::none_of(context.areas.begin(), context.areas.end(),
                     [&](const Rect& a) { return rects_overlap(grown, a); })) {
      return false;
    }
    const double half = pending_box->x0 - grown.x0;
    return pending_clip ||
           path_around_marks(pending_path, true, half) != PathAroundMarks::Background;
  }

  void path_painting(const ContentOperation& op) {
    std::optional<Rect> box = pending_box;
    const bool clip = pending_clip;
    std::vector<ContentOperation> path = std::move(pending_path);
    std::vector<ContentOperation> style = std::move(pending_style);
    pending_box.reset();
    pending_clip = false;
    pending_path.clear();
    pending_style.clear();
    if (clip && box && std::isfinite(box->x0) && std::isfinite(box->y0) && std::isfinite(box->x1) &&
        std::isfinite(box->y1)) {
      // The clip lies within the path's box: what the content draws from now
      // on shows inside both boxes at most.
      gs.clip_box = gs.clip_box ? Rect{std::max(gs.clip_box->x0, box->x0), std::max(gs.clip_box->y0, box->y0),
                                       std::min(gs.clip_box->x1, box->x1), std::min(gs.clip_box->y1, box->y1)}
                                : *box;
    }
    const std::string_view o = op.op;
    const bool strokes = op_is(o, "B") || op_is(o, "B*") || op_is(o, "b") || op_is(o, "b*") ||
                         op_is(o, "S") || op_is(o, "s");
    const bool fills = op_is(o, "B") || op_is(o, "B*") || op_is(o, "b") || op_is(o, "b*") ||
                       op_is(o, "F") || op_is(o, "f") || op_is(o, "f*");
    std::optional<Rect> grown = box;
    if (recording_paint() && !op_is(o, "n") && box) {
      // A rectangle filled in one opaque colour, square to the page, covers
      // what it holds; any other path is paint that may show under text.
      const bool cover = fills && path.size() == 1 && path[0].op == "re" && !gs.fill_pattern && !see_through() &&
                         square_to_page();
      const double pen = strokes ? std::max(0.5, gs.line_width * std::hypot(gs.matrix.a, gs.matrix.d)) : 0;
      const Rect painted{box->x0 - pen, box->y0 - pen, box->x1 + pen, box->y1 + pen};
      record_paint(PaintRecord{cover ? PaintRecord::Kind::Cover : PaintRecord::Kind::Paint, cover ? clipped(*box) : painted,
                               fills && !strokes && gs.fill_white && !gs.fill_pattern, true, false, 0});
    }
    if (grown && strokes) grown = stroke_box(*grown, path);
    if (!context.count_only && !op_is(o, "n") && grown) {
      bool hit = false;
      for (const Rect& a : context.areas) hit = hit || rects_overlap(*grown, a);
      // A frame or a background around the marks: kept, with nothing of it
      // painted under them.
      if (hit) {
        const double half = grown->x0 < box->x0 ? box->x0 - grown->x0 : 0;
        // Rectangles only turn at right angles: a miter there reaches half
        // the pen's width times the square root of 2, whatever the limit.
        const double pen = 0.5 * std::max(gs.line_width, 1.0) *
                           std::sqrt(gs.matrix.a * gs.matrix.a + gs.matrix.b * gs.matrix.b +
                                     gs.matrix.c * gs.matrix.c + gs.matrix.d * gs.matrix.d) *
                           1.4142135623730951;
        const bool rectangles_only = std::all_of(
            path.begin(), path.end(), [](const ContentOperation& p) { return op_is(p.op, "re"); });
        // A path that also clips sets a clip that must outlast it: not this.
        const PathAroundMarks around =
            clip ? PathAroundMarks::No
                 : path_around_marks(path, fills, strokes && rectangles_only ? std::min(half, std::max(pen, 0.5)) : half);
        if (around == PathAroundMarks::Stroked) hit = false;
        std::vector<ContentOperation> clips =
            around == PathAroundMarks::Background ? area_clips() : std::vector<ContentOperation>{};
        if (!clips.empty()) {
          mark_changed();
          for (auto& s : style) out->push_back(std::move(s));
          out->push_back(content::new_content_operation("q", {}));
          for (auto& c : clips) out->push_back(std::move(c));
          for (auto& p : path) out->push_back(std::move(p));
          out->push_back(op);
          out->push_back(content::new_content_operation("Q", {}));
          record_painted(fills, strokes);
          return;
        }
      }
      if (hit) {
        mark_changed();
        context.statistics->paths_removed += 1;
        for (auto& s : style) out->push_back(std::move(s));
        if (clip && rect_within_any_area(*box, context.areas)) push_empty_clip(true);
        return;
      }
    }
    if (!op_is(o, "n")) record_painted(fills, strokes);
    for (auto& p : path) out->push_back(std::move(p));
    for (auto& s : style) out->push_back(std::move(s));
    out->push_back(op);
  }

  // --- paths around the marks -------------------------------------------

  enum class PathAroundMarks : std::uint8_t { No, Stroked, Background };

  // Whether a path of straight segments stays clear of the marks: stroked
  // only, no segment (grown by `half` for the pen) comes under a mark; or a
  // single filled rectangle that holds every mark it meets whole, which the
  // marks can be clipped out of. Its corners then tell nothing of what lay
  // under the marks. Curves, and fills of any other shape (a bar code, a
  // word turned into outlines), are not.
  PathAroundMarks path_around_marks(const std::vector<ContentOperation>& path, bool fills, double half) const {
    std::vector<std::pair<double, double>> points;  // the current subpath, page space
    std::vector<Rect> segments;
    std::size_t rectangles = 0;
    bool other = false;
    const auto segment = [&](std::pair<double, double> a, std::pair<double, double> b) {
      segments.push_back(Rect{std::min(a.first, b.first) - half, std::min(a.second, b.second) - half,
                              std::max(a.first, b.first) + half, std::max(a.second, b.second) + half});
    };
    for (const ContentOperation& p : path) {
      const auto numbers = [&](std::size_t n) -> std::optional<std::vector<double>> {
        if (p.operands.size() < n) return std::nullopt;
        std::vector<double> v;
        for (std::size_t k = p.operands.size() - n; k < p.operands.size(); ++k) {
          auto x = number_of(p.operands[k]);
          if (!x || !std::isfinite(*x)) return std::nullopt;
          v.push_back(*x);
        }
        return v;
      };
      if (op_is(p.op, "m")) {
        auto v = numbers(2);
        if (!v) return PathAroundMarks::No;
        points = {apply(gs.matrix, (*v)[0], (*v)[1])};
      } else if (op_is(p.op, "l")) {
        auto v = numbers(2);
        if (!v || points.empty()) return PathAroundMarks::No;
        const auto next = apply(gs.matrix, (*v)[0], (*v)[1]);
        segment(points.back(), next);
        points.push_back(next);
        other = true;
      } else if (op_is(p.op, "h")) {
        if (points.size() > 1) segment(points.back(), points.front());
      } else if (op_is(p.op, "re")) {
        auto v = numbers(4);
        if (!v) return PathAroundMarks::No;
        const double x = (*v)[0], y = (*v)[1], w = (*v)[2], h = (*v)[3];
        const std::pair<double, double> c[4] = {apply(gs.matrix, x, y), apply(gs.matrix, x + w, y),
                                                apply(gs.matrix, x + w, y + h), apply(gs.matrix, x, y + h)};
        for (int k = 0; k < 4; ++k) segment(c[k], c[(k + 1) % 4]);
        points = {c[0]};
        ++rectangles;
      } else {
        return PathAroundMarks::No;
      }
    }
    if (!fills) {
      for (const Rect& r : segments) {
        if (overlaps_any(r)) return PathAroundMarks::No;
      }
      return PathAroundMarks::Stroked;
    }
    if (rectangles != 1 || other) return PathAroundMarks::No;
    Rect outer{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const Rect& r : segments) {
      outer = Rect{std::min(outer.x0, r.x0 + half), std::min(outer.y0, r.y0 + half), std::max(outer.x1, r.x1 - half),
                   std::max(outer.y1, r.y1 - half)};
    }
    for (const Rect& a : context.areas) {
      if (!rects_overlap(outer, a)) continue;
      if (!(outer.x0 <= a.x0 && a.x1 <= outer.x1 && outer.y0 <= a.y0 && a.y1 <= outer.y1)) return PathAroundMarks::No;
    }
    // A rectangle turned by other than quarter turns has a box that holds
    // more than the rectangle: only one whose sides stay square to the page
    // (upright, or turned as a landscape page's content is) is known to hold
    // the marks.
    const bool upright = std::fabs(gs.matrix.b) <= 1e-9 && std::fabs(gs.matrix.c) <= 1e-9;
    const bool quarter_turn = std::fabs(gs.matrix.a) <= 1e-9 && std::fabs(gs.matrix.d) <= 1e-9;
    if (!upright && !quarter_turn) return PathAroundMarks::No;
    return PathAroundMarks::Background;
  }

  // --- clipping out the areas -------------------------------------------

  // The clip that lets nothing through the marked areas, in the current
  // user space; empty when the space cannot be inverted or no area counts.
  std::vector<ContentOperation> area_clips() const {
    auto inverse = content::invert_matrix(gs.matrix);
    if (!inverse) return {};
    std::vector<ContentOperation> clips;
    auto point = [&](std::string_view o, double x, double y) {
      const auto [ux, uy] = apply(*inverse, x, y);
      clips.push_back(content::new_content_operation(o, {number_object(ux), number_object(uy)}));
    };
    for (const Rect& a : context.areas) {
      if (!(std::min(a.x1, 1e6) > std::max(a.x0, -1e6) &&
            std::min(a.y1, 1e6) > std::max(a.y0, -1e6))) {
        continue;
      }
      const double o = 1000010;
      point("m", -o, -o);
      point("l", o, -o);
      point("l", o, o);
      point("l", -o, o);
      clips.push_back(content::new_content_operation("h", {}));
      point("m", a.x0, a.y0);
      point("l", a.x0, a.y1);
      point("l", a.x1, a.y1);
      point("l", a.x1, a.y0);
      clips.push_back(content::new_content_operation("h", {}));
      clips.push_back(content::new_content_operation("W*", {}));
      clips.push_back(content::new_content_operation("n", {}));
    }
    return clips;
  }

  void clip_out_areas(const ContentOperation& op) {
    std::vector<ContentOperation> clips = area_clips();
    if (clips.empty()) {
      out->push_back(op);
      return;
    }
    wrapped.insert(op.start);
    mark_changed();
    out->push_back(content::new_content_operation("q", {}));
    for (auto& c : clips) out->push_back(std::move(c));
    out->push_back(op);
    out->push_back(content::new_content_operation("Q", {}));
  }

  // --- XObjects ---------------------------------------------------------

  std::string fresh_redacted_name() {
    std::uint64_t n = context.names_handed_out.size() + 1;
    for (;; ++n) {
      std::string name = fmt::format("VNRedacted{}", n);
      if (xobjects.get(name) != nullptr || ext_gstates.get(name) != nullptr) continue;
      if (std::find(context.names_handed_out.begin(), context.names_handed_out.end(), name) !=
          context.names_handed_out.end()) {
        continue;
      }
      context.names_handed_out.push_back(name);
      return name;
    }
  }

  void remove_do(const std::string& name, pdf::CosObjectId id) {
    result.removed_xobject_names.push_back(name);
    result.removed_xobject_ids.push_back(id);
    mark_changed();
  }

  void redirect_do(const ContentOperation& op, const std::string& old_name,
                   pdf::CosObjectId old_id, pdf::CosObjectId new_id) {
    const std::string name = fresh_redacted_name();
    pdf::dict_set(xobjects, name, CosObject::reference(new_id.number, new_id.generation));
    result.added_xobjects.emplace_back(name, new_id);
    remove_do(old_name, old_id);
    ContentOperation changed_op = op;
    changed_op.operands = {CosObject::name(name)};
    out->push_back(std::move(changed_op));
  }

  bool overlaps_any(const Rect& r) const {
    for (const Rect& a : context.areas) {
      if (rects_overlap(r, a)) return true;
    }
    return false;
  }

  void image_do(const ContentOperation& op, const std::string& name, pdf::CosObjectId id,
                const pdf::CosStream& stream) {
    const Rect box = content::transform_rect(gs.matrix, Rect{0, 0, 1, 1});
    if (context.count_only || !overlaps_any(box)) {
      out->push_back(op);
      return;
    }
    if (rect_within_any_area(box, context.areas)) {
      context.statistics->images_removed += 1;
      remove_do(name, id);
      return;
    }
    ImageClearResult cleared =
        clear_image_under_marks(document, stream, gs.matrix, context.areas, *context.content_budget);
    if (std::holds_alternative<ImageUnchanged>(cleared)) {
      out->push_back(op);
      return;
    }
    if (const auto* refused = std::get_if<ImageNotClearable>(&cleared)) {
      context.statistics->images_removed += 1;
      if (refused->transparency_in_data) {
        context.statistics->images_removed_transparency_in_data += 1;
      } else {
        context.statistics->images_removed_undecodable += 1;
      }
      remove_do(name, id);
      return;
    }
    ClearedImage& redrawn = std::get<ClearedImage>(cleared);
    for (auto& [key, mask] : redrawn.masks) {
      const pdf::CosObjectId mask_id = pdf::add_new_object(document, CosObject::stream(std::move(mask)));
      pdf::dict_set(redrawn.image.dict, key, CosObject::reference(mask_id.number, mask_id.generation));
    }
    const pdf::CosObjectId new_id = pdf::add_new_object(document, CosObject::stream(std::move(redrawn.image)));
    context.statistics->images_redrawn += 1;
    redirect_do(op, name, id, new_id);
  }

  void count_form(bool redaction_counts) {
    if (context.visible_area) {
      context.hidden_count += 1;
    } else if (redaction_counts) {
      result.found_count += 1;
    }
  }

  void remove_uninspected_form(const ContentOperation& op, const std::string& name,
                               pdf::CosObjectId id) {
    if (!context.count_only) {
      context.statistics->forms_removed_uninspected += 1;
      context.text_incomplete = true;
      remove_do(name, id);
    } else {
      if (context.visible_area || context.hidden_layers) context.hidden_count += 1;
      out->push_back(op);
    }
  }

  void form_do(const ContentOperation& op, const std::string& name, pdf::CosObjectId id,
               const pdf::CosStream& stream);

  // What walking a form's content came to: kept as it is, to be removed
  // unread, or a copy with what lay under the marks cut.
  struct FormKept {};
  struct FormUninspected {};
  using FormOutcome = std::variant<FormKept, FormUninspected, pdf::CosObjectId>;
  // `listing`: read it whatever the marks (the glyph listing has none).
  FormOutcome walk_form(pdf::CosObjectId id, const pdf::CosStream& stream, const Matrix& base,
                        bool listing = false);

  // A soft mask's group is content too: readers extract the text it draws.
  // It is walked where the graphics state sets it, at the matrix of that
  // moment; a group with something cut gets a copy, under a new mask and a
  // new graphics state that the operation then names.
  void soft_mask_gs(const ContentOperation& op) {
    const auto* name = op.operands.empty() ? nullptr : op.operands.back().as_name();
    pdf::SharedObject state_holder;
    const CosDictionary* state =
        name != nullptr ? pdf::resolve_to_dictionary(document, ext_gstates.get(name->bytes), state_holder) : nullptr;
    pdf::SharedObject mask_holder;
    const CosDictionary* mask =
        state != nullptr ? pdf::resolve_to_dictionary(document, state->get("SMask"), mask_holder) : nullptr;
    const CosObject* group_entry = mask != nullptr ? mask->get("G") : nullptr;
    const pdf::CosObjectId* ref = group_entry != nullptr ? group_entry->as_reference() : nullptr;
    pdf::SharedObject group = ref != nullptr ? pdf::get_object(document, ref->number, ref->generation) : nullptr;
    const pdf::CosStream* stream = group ? group->as_stream() : nullptr;
    if (stream == nullptr) {
      out->push_back(op);
      return;
    }
    const pdf::CosObjectId group_id = *ref;
    context.mask_depth += 1;
    const FormOutcome outcome = walk_form(group_id, *stream, gs.matrix, context.glyph_sink != nullptr);
    context.mask_depth -= 1;
    if (std::holds_alternative<FormUninspected>(outcome)) {
      if (context.count_only) {
        count_form(true);
      } else {
        result.status = RedactionError("a soft mask's content could not be read");
      }
      out->push_back(op);
      return;
    }
    const auto* copy = std::get_if<pdf::CosObjectId>(&outcome);
    if (copy == nullptr) {
      out->push_back(op);
      return;
    }
    CosDictionary new_mask = *mask;
    pdf::dict_set(new_mask, "G", CosObject::reference(copy->number, copy->generation));
    CosDictionary new_state = *state;
    pdf::dict_set(new_state, "SMask", CosObject::dictionary(std::move(new_mask)));
    const pdf::CosObjectId state_id = pdf::add_new_object(document, CosObject::dictionary(std::move(new_state)));
    const std::string fresh = fresh_redacted_name();
    pdf::dict_set(ext_gstates, fresh, CosObject::reference(state_id.number, state_id.generation));
    result.added_ext_gstates.emplace_back(fresh, state_id);
    result.replaced_ext_gstates.push_back(name->bytes);
    mark_changed();
    ContentOperation changed_op = op;
    changed_op.operands = {CosObject::name(fresh)};
    out->push_back(std::move(changed_op));
  }

  void xobject_do(const ContentOperation& op) {
    record_painted(true, true);
    auto name = last_operand_name(op);
    const CosObject* entry = name ? xobjects.get(*name) : nullptr;
    const pdf::CosObjectId* ref = entry != nullptr ? entry->as_reference() : nullptr;
    if (ref == nullptr) {
      out->push_back(op);
      return;
    }
    pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) {
      out->push_back(op);
      return;
    }
    const pdf::CosObjectId id = *ref;
    if (const CosObject* oc = stream->dict.get("OC")) {
      if (is_optional_content_hidden(context, document, *oc)) {
        context.hidden_count += 1;
        if (context.count_only) {
          out->push_back(op);
        } else {
          remove_do(*name, id);
        }
        return;
      }
    }
    const auto subtype = pdf::dict_get_name(stream->dict, "Subtype");
    if (subtype == "Image" && recording_paint()) {
      const Rect box = content::transform_rect(gs.matrix, Rect{0, 0, 1, 1});
      const CosObject* mask_flag = stream->dict.get("ImageMask");
      const CosObject* in_data = stream->dict.get("SMaskInData");
      const bool opaque = stream->dict.get("SMask") == nullptr && stream->dict.get("Mask") == nullptr &&
                          (mask_flag == nullptr || mask_flag->as_boolean() == nullptr || !*mask_flag->as_boolean()) &&
                          (in_data == nullptr || number_of(*in_data).value_or(0) == 0) && !see_through() &&
                          square_to_page();
      record_paint(
          PaintRecord{opaque ? PaintRecord::Kind::Cover : PaintRecord::Kind::Paint, clipped(box), false, true, false, 0});
    }
    if (subtype == "Image") {
      image_do(op, *name, id, *stream);
    } else if (subtype == "Form") {
      form_do(op, *name, id, *stream);
    } else {
      out->push_back(op);
    }
  }

  void inline_image(const ContentOperation& op) {
    record_painted(true, false);
    const Rect box = content::transform_rect(gs.matrix, Rect{0, 0, 1, 1});
    record_paint(PaintRecord{PaintRecord::Kind::Paint, clipped(box), false, true, false, 0});
    if (!overlaps_any(box)) {
      out->push_back(op);
      return;
    }
    if (context.count_only) {
      result.found_count += 1;
      out->push_back(op);
      return;
    }
    context.statistics->images_removed += 1;
    mark_changed();
  }

  // --- the operation table ----------------------------------------------

  void handle(const ContentOperation& op) {
    const std::string_view o = op.op;
    if (context.glyph_sink != nullptr && !context.glyph_place.empty())
      context.glyph_place.back() = op.start;
    if (!op.inline_image && is_path_construction(o)) {
      path_construction(op);
      return;
    }
    if (!op.inline_image && is_path_painting(o)) {
      path_painting(op);
      return;
    }
    if (!pending_path.empty()) {
      if (op_is(o, "gs")) {
        // Readers take a soft mask set while a path is built as well.
        apply_graphics_state_operation(op);
        OperationSink style_sink{out->ops != nullptr ? &pending_style : nullptr};
        OperationSink* const saved = out;
        out = &style_sink;
        soft_mask_gs(op);
        out = saved;
        return;
      }
      if (op_is(o, "J") || op_is(o, "M") || op_is(o, "d") || op_is(o, "j") || op_is(o, "w")) {
        apply_graphics_state_operation(op);
        pending_style.push_back(op);
        return;
      }
      flush_pending();
    }
    if (op.inline_image) {
      inline_image(op);
      return;
    }
    if (op_is(o, "gs")) {
      apply_graphics_state_operation(op);
      soft_mask_gs(op);
    } else if (op_is(o, "q") || op_is(o, "Q") || op_is(o, "cm") || op_is(o, "w") || op_is(o, "J") ||
               op_is(o, "j") || op_is(o, "M") || op_is(o, "Tf")) {
      apply_graphics_state_operation(op);
      out->push_back(op);
    } else if (op_is(o, "BT")) {
      tm = Matrix{};
      tlm = Matrix{};
      tm_uncertain = false;
      gap_drift = 0;
      // A BT inside a text object that no ET closed: readers go on with the
      // one object, and clip at its ET with the glyphs of both.
      if (!in_text_object) {
        text_clip_shown = false;
        text_clip_kept = false;
        text_objects_begun += 1;
      }
      in_text_object = true;
      out->push_back(op);
    } else if (op_is(o, "ET")) {
      in_text_object = false;
      out->push_back(op);
      // Every glyph of the text object's clip is cut: what is drawn through
      // it still shows nowhere, as it showed under the marks only.
      if (text_clip_shown && !text_clip_kept && !context.count_only) push_empty_clip(true);
      text_clip_shown = false;
      text_clip_kept = false;
    } else if (op_is(o, "Tc") || op_is(o, "Tw") || op_is(o, "Ts") || op_is(o, "TL")) {
      const double v = last_operand_number(op.operands).value_or(0);
      if (op_is(o, "Tc")) gs.char_spacing = v;
      if (op_is(o, "Tw")) gs.word_spacing = v;
      if (op_is(o, "Ts")) gs.rise = v;
      if (op_is(o, "TL")) gs.leading = v;
      out->push_back(op);
    } else if (op_is(o, "Tz")) {
      auto v = last_operand_number(op.operands);
      gs.horizontal_scaling = v ? *v / 100 : 1;
      out->push_back(op);
    } else if (op_is(o, "Tr")) {
      auto v = last_operand_number(op.operands);
      gs.render_mode = v ? detail::saturating_integer(*v) : 0;
      out->push_back(op);
    } else if (op_is(o, "Td") || op_is(o, "TD")) {
      if (auto pair = detail::read_trailing_number_pair(op.operands)) {
        tlm = content::concat_matrix(translation(pair->first, pair->second), tlm);
        tm = tlm;
        tm_uncertain = false;
        gap_drift = 0;
        if (op_is(o, "TD")) gs.leading = -pair->second;
      }
      out->push_back(op);
    } else if (op_is(o, "Tm")) {
      if (op.operands.size() >= 6) {
        if (auto m = content::matrix_from_operands(
                std::span(op.operands).subspan(op.operands.size() - 6))) {
          tm = *m;
          tlm = *m;
          tm_uncertain = false;
          gap_drift = 0;
        }
      }
      out->push_back(op);
    } else if (op_is(o, "T*")) {
      next_line();
      out->push_back(op);
    } else if (op_is(o, "Tj") || op_is(o, "TJ") || op_is(o, "'") || op_is(o, "\"")) {
      if (remove_text(op)) out->push_back(op);
    } else if (op_is(o, "sh")) {
      if (recording_paint()) {
        const Rect everywhere = context.visible_area.value_or(Rect{-1e9, -1e9, 1e9, 1e9});
        record_paint(PaintRecord{PaintRecord::Kind::Paint, clipped(everywhere), false, true, false, 0});
      }
      if (context.count_only) {
        out->push_back(op);
      } else {
        clip_out_areas(op);
      }
    } else if (op_is(o, "Do")) {
      xobject_do(op);
    } else if (op_is(o, "g") || op_is(o, "k") || op_is(o, "rg")) {
      gs.fill_pattern.reset();
      track_fill_colour(op);
      out->push_back(op);
    } else if (op_is(o, "G") || op_is(o, "K") || op_is(o, "RG")) {
      gs.stroke_pattern.reset();
      out->push_back(op);
    } else if (op_is(o, "cs") || op_is(o, "CS")) {
      const bool pattern = !op.operands.empty() && op.operands.back().is_name("Pattern");
      if (!pattern) (op_is(o, "cs") ? gs.fill_pattern : gs.stroke_pattern).reset();
      if (op_is(o, "cs")) track_fill_colour(op);
      out->push_back(op);
    } else if (op_is(o, "sc")) {
      track_fill_colour(op);
      out->push_back(op);
    } else if (op_is(o, "scn") || op_is(o, "SCN")) {
      if (op_is(o, "scn")) track_fill_colour(op);
      auto& target = op_is(o, "scn") ? gs.fill_pattern : gs.stroke_pattern;
      if (auto name = last_operand_name(op)) {
        target = *name;
        result.selected_pattern_names.push_back(*name);
      } else {
        target.reset();
      }
      out->push_back(op);
    } else {
      out->push_back(op);
    }
  }

  // --- hidden layers ----------------------------------------------------

  std::vector<ContentOperation> hidden_layers_pass(std::vector<ContentOperation> operations,
                                                   bool& removed_any) {
    std::vector<ContentOperation> kept;
    std::vector<bool> open;
    std::uint64_t hidden_sections = 0;
    const CosDictionary properties = detail::read_resolved_dict_entry(document, resources, "Properties");
    for (auto& op : operations) {
      const bool inside_hidden = !open.empty() && open.back();
      if (op_is(op.op, "BDC") && !op.inline_image) {
        bool hidden = inside_hidden;
        const auto n = op.operands.size();
        if (!hidden && n >= 2 && op.operands[n - 2].is_name("OC")) {
          if (const auto* name = op.operands.back().as_name()) {
            if (const CosObject* value = properties.get(name->bytes)) {
              hidden = is_optional_content_hidden(context, document, *value);
            }
          } else {
            hidden = is_optional_content_hidden(context, document, op.operands.back());
          }
          if (hidden) ++hidden_sections;
        }
        open.push_back(hidden);
        if (!hidden) kept.push_back(std::move(op));
        else removed_any = true;
        continue;
      }
      if (op_is(op.op, "BMC") && !op.inline_image) {
        open.push_back(inside_hidden);
        if (!inside_hidden) kept.push_back(std::move(op));
        else removed_any = true;
        continue;
      }
      if (op_is(op.op, "EMC") && !op.inline_image) {
        if (open.empty()) {
          kept.push_back(std::move(op));
        } else {
          const bool was_hidden = open.back();
          open.pop_back();
          if (!was_hidden) kept.push_back(std::move(op));
          else removed_any = true;
        }
        continue;
      }
      if (inside_hidden) {
        removed_any = true;
        continue;
      }
      kept.push_back(std::move(op));
    }
    context.hidden_count += hidden_sections;
    return kept;
  }

  // --- marked content ---------------------------------------------------

  void marked_content_pass(const std::vector<const ContentOperation*>& parsed,
                           std::vector<std::vector<ContentOperation>>& outputs,
                           std::vector<char>& changed_parts) {
    // Only marked content can be affected.
    if (std::none_of(parsed.begin(), parsed.end(), [](const ContentOperation* op) {
          return op_is(op->op, "BDC") || op_is(op->op, "BMC");
        })) {
      return;
    }
    std::unordered_map<std::uint64_t, const ContentOperation*> by_offset;
    for (const ContentOperation* op : parsed) by_offset.emplace(op->start, op);
    std::set<std::uint64_t> unchanged;
    for (const auto& part : outputs) {
      for (const auto& op : part) {
        auto it = by_offset.find(op.start);
        if (it == by_offset.end()) continue;
        const ContentOperation& p = *it->second;
        if (p.op != op.op || p.end != op.end || p.operands.size() != op.operands.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < op.operands.size() && same; ++i) {
          same = pdf::object_eq(p.operands[i], op.operands[i]);
        }
        if (same && p.inline_image.has_value() != op.inline_image.has_value()) same = false;
        if (same && p.inline_image) {
          same = p.inline_image->data == op.inline_image->data &&
                 pdf::dict_entries_eq(p.inline_image->entries.entries(),
                                      op.inline_image->entries.entries(),
                                      std::max(p.inline_image->entries.size(),
                                               op.inline_image->entries.size())) &&
                 p.inline_image->entries.size() == op.inline_image->entries.size();
        }
        if (same) unchanged.insert(op.start);
      }
    }
    std::vector<std::uint64_t> open_sections;
    std::set<std::uint64_t> affected;
    for (const ContentOperation* parsed_op : parsed) {
      const ContentOperation& op = *parsed_op;
      if (op_is(op.op, "EMC")) {
        if (!open_sections.empty()) open_sections.pop_back();
        continue;
      }
      if (op_is(op.op, "BDC") || op_is(op.op, "BMC")) {
        open_sections.push_back(op.start);
        continue;
      }
      if (unchanged.contains(op.start) && !wrapped.contains(op.start)) continue;
      if (!open_sections.empty() && !affected.contains(open_sections.back())) {
        for (auto offset : open_sections) affected.insert(offset);
      }
    }
    if (affected.empty()) return;
    const CosDictionary properties = detail::read_resolved_dict_entry(document, resources, "Properties");
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      for (auto& op : outputs[k]) {
        if (!op_is(op.op, "BDC") || op.operands.empty() || !affected.contains(op.start)) continue;
        std::optional<CosDictionary> list;
        if (const auto* name = op.operands.back().as_name()) {
          if (const CosObject* value = properties.get(name->bytes)) {
            list = detail::resolve_resources_dict(document, value);
          }
        } else {
          list = detail::resolve_resources_dict(document, &op.operands.back());
        }
        if (!list) continue;
        bool any = false;
        for (std::string_view key : {"ActualText", "Alt", "E", "T"}) {
          any = pdf::dict_remove(*list, key).has_value() || any;
        }
        if (!any) continue;
        op.operands.back() = CosObject::dictionary(std::move(*list));
        changed_parts[k] = 1;
        context.statistics->marked_content_texts_cleared += 1;
      }
    }
  }

  void run(const std::vector<pdf::ByteBuffer>& parts) {
    fonts = detail::read_resolved_dict_entry(document, resources, "Font");
    ext_gstates = detail::read_resolved_dict_entry(document, resources, "ExtGState");
    xobjects = detail::read_resolved_dict_entry(document, resources, "XObject");
    const CosDictionary patterns = detail::read_resolved_dict_entry(document, resources, "Pattern");
    for (const auto& e : patterns.entries()) pattern_names.push_back(e.key);
    const content::JoinedContent joined = content::join_content_parts(parts);
    // One content walk keeps as many operations as the content readers of
    // the clean-up passes read; past them, nothing of it is walked. A page's
    // own content may have been parsed already by another walk of the
    // operation, which lends its operations.
    std::shared_ptr<const content::ParsedContent> lent;
    content::ParsedContent own;
    if (context.parsed_contents && context.form_depth == 0) {
      lent = context.parsed_contents->parse(joined.bytes, joined.part_ends, max_inherited_operations);
    } else {
      own = content::parse_content(joined.bytes, joined.part_ends, max_inherited_operations);
    }
    const content::ParsedContent& parsed = lent ? *lent : own;
    if (parsed.truncated) {
      result.status = RedactionError("redaction could not fully read the content that uses these resources");
      return;
    }
    if (context.content_keys != nullptr && context.form_depth == 0 && !context.content_names) {
      std::optional<ResourceUsage> names;
      if (parsed.skipped == 0 && parsed.uncertain_inline_images == 0) {
        names = new_resource_usage();
        for (const ContentOperation& op : parsed.operations) record_resource_use(op, *names);
      }
      context.content_names.emplace(context.content_keys->key_of(joined.bytes), std::move(names));
    }
    result.parser_skipped = parsed.skipped != 0;
    result.parser_uncertain = parsed.uncertain_inline_images != 0;
    tm = Matrix{};
    tlm = Matrix{};
    // The operations walked: those parsed, unless the hidden-layers pass
    // drops some.
    std::vector<ContentOperation> kept;
    const std::vector<ContentOperation>* operations = &parsed.operations;
    bool all_changed = false;
    if (context.hidden_layers) {
      bool removed = false;
      kept = hidden_layers_pass(parsed.operations, removed);
      operations = &kept;
      all_changed = removed;
    }
    const std::size_t part_count = parts.size();
    std::vector<char> changed_parts(part_count, all_changed ? 1 : 0);
    std::vector<std::vector<const ContentOperation*>> by_part(part_count);
    if (part_count == 1) {
      // Everything belongs to the one part.
      by_part[0].reserve(operations->size());
      for (const auto& op : *operations) by_part[0].push_back(&op);
    } else if (part_count > 0) {
      for (const auto& op : *operations) {
        const std::uint64_t last = op.end > 0 ? op.end - 1 : 0;
        std::size_t k = content::content_part_index(joined.part_ends, last);
        k = std::min(k, part_count - 1);
        std::size_t first = std::min(content::content_part_index(joined.part_ends, op.start), k);
        if (first != k) {
          for (std::size_t j = first; j <= k; ++j) changed_parts[j] = 1;
        }
        by_part[k].push_back(&op);
      }
    }
    if (context.visible_area) text_clips_drawn_through = clips_drawn_through(by_part);
    std::vector<std::vector<ContentOperation>> outputs(part_count);
    for (std::size_t k = 0; k < part_count; ++k) {
      // A count keeps nothing.
      sink.ops = context.count_only ? nullptr : &outputs[k];
      // A path still being built at the end of a part goes on in the next
      // one, where it is painted or removed whole: both parts are written
      // again, as for an operation whose operands span parts.
      bool part_changed = !pending_path.empty();
      changed = &part_changed;
      for (const ContentOperation* op : by_part[k]) handle(*op);
      if (k + 1 < part_count && !pending_path.empty()) {
        part_changed = true;
      } else {
        flush_pending();
      }
      if (part_changed) changed_parts[k] = 1;
    }
    // The marked-content pass has nothing to do when every operation came
    // out as it went in.
    const bool any_change =
        std::any_of(changed_parts.begin(), changed_parts.end(), [](char c) { return c != 0; });
    if (!context.count_only && any_change) {
      std::vector<const ContentOperation*> parsed_ops;
      parsed_ops.reserve(parsed.operations.size());
      for (const auto& op : parsed.operations) parsed_ops.push_back(&op);
      marked_content_pass(parsed_ops, outputs, changed_parts);
    }
    result.parts.resize(part_count);
    if (context.count_only) return;
    for (std::size_t k = 0; k < part_count; ++k) {
      if (!changed_parts[k]) continue;
      pdf::ByteBuffer bytes;
      const auto flags = k < parsed.part_flags.size() ? parsed.part_flags[k] : std::pair{false, false};
      if (flags.first) bytes.push_back('\n');
      pdf::ByteBuffer written = content::write_content(outputs[k]);
      bytes.insert(bytes.end(), written.begin(), written.end());
      if (flags.second) bytes.push_back('%');
      result.parts[k] = std::move(bytes);
    }
  }

};

void Walk::form_do(const ContentOperation& op, const std::string& name, pdf::CosObjectId id,
                   const pdf::CosStream& stream) {
  // The glyph listing reads every form, wherever the marks are.
  const FormOutcome outcome = walk_form(id, stream, gs.matrix, context.glyph_sink != nullptr);
  if (const auto* copy = std::get_if<pdf::CosObjectId>(&outcome)) {
    redirect_do(op, name, id, *copy);
  } else if (std::holds_alternative<FormUninspected>(outcome)) {
    remove_uninspected_form(op, name, id);
  } else {
    out->push_back(op);
  }
}

Walk::FormOutcome Walk::walk_form(pdf::CosObjectId id, const pdf::CosStream& stream, const Matrix& base,
                                  bool listing) {
  const bool sanitising = context.visible_area.has_value() || context.hidden_layers;
  auto form_matrix = read_form_matrix(document, stream.dict);
  if (!form_matrix) {
    if (context.hidden_layers && !context.visible_area) {
      form_matrix = Matrix{};
    } else if (context.count_only) {
      count_form(true);
      if (listing) context.glyph_forms_unread = true;
      return FormKept{};
    } else {
      result.status = RedactionError(std::string(matrix_message));
      return FormKept{};
    }
  }
  const Matrix matrix = content::concat_matrix(*form_matrix, base);
  if (!sanitising && !listing) {
    if (auto bbox = read_normalized_rect(document, stream.dict.get("BBox"))) {
      if (!overlaps_any(content::transform_rect(matrix, *bbox))) return FormKept{};
    }
  }
  if (context.form_depth >= max_form_depth) {
    if (listing) context.glyph_forms_unread = true;
    return FormUninspected{};
  }
  pdf::PdfResult<pdf::ByteBuffer> decoded = pdf::ByteBuffer{};
  const bool over_form_count = context.decode_budget.streams_left == 0;
  if (over_form_count) {
    decoded = std::unexpected(pdf::PdfError::decode("form allowance spent"));
  } else {
    context.decode_budget.streams_left -= 1;
    decoded = pdf::decode_stream_budgeted(context.decode_budget, document, stream);
  }
  if (!decoded) {
    // A stream with no data at all draws nothing, whatever its filters.
    if (listing && !stream.data.empty()) context.glyph_forms_unread = true;
    if (context.decode_budget.remaining > 0 && context.decode_budget.streams_left > 0) return FormUninspected{};
    if (!context.count_only) {
      if (over_form_count) {
        result.status = RedactionError(fmt::format("the page draws more than {} form XObjects",
                                                   pdf::default_decode_budget_streams));
      } else {
        result.status = RedactionError::from_pdf(decoded.error());
      }
    } else if (sanitising) {
      context.hidden_count += 1;
    } else {
      result.found_count += 1;
    }
    return FormKept{};
  }
  const std::optional<CosDictionary> own = detail::resolve_resources_dict(document, stream.dict.get("Resources"));
  const CosDictionary& form_resources = own ? *own : resources;

  FontCache outer_cache = std::move(context.font_cache);
  context.font_cache.clear();
  context.form_depth += 1;
  RedactGState form_state = gs;
  form_state.matrix = matrix;
  const std::vector<pdf::ByteBuffer> form_parts{*decoded};
  WalkResult inner = walk_content_for_removal(document, context, form_parts, form_resources,
                                              std::move(form_state));
  context.form_depth -= 1;
  context.font_cache = std::move(outer_cache);

  result.found_count += inner.found_count;
  result.type3_pattern = result.type3_pattern || inner.type3_pattern;
  result.vertical_text = result.vertical_text || inner.vertical_text;
  result.parser_skipped = result.parser_skipped || inner.parser_skipped;
  result.parser_uncertain = result.parser_uncertain || inner.parser_uncertain;
  for (auto& i : inner.removed_xobject_ids) result.removed_xobject_ids.push_back(i);
  for (auto& p : inner.removed_property_lists) result.removed_property_lists.push_back(std::move(p));
  for (auto& f : inner.form_copies) result.form_copies.push_back(std::move(f));
  if (!own) {
    for (auto& p : inner.painted_pattern_names) result.painted_pattern_names.push_back(std::move(p));
  }
  if (inner.status) result.status = inner.status;

  const bool content_changed = !inner.parts.empty() && inner.parts[0].has_value();
  if (context.count_only || (!content_changed && inner.added_xobjects.empty() &&
                             inner.added_ext_gstates.empty() && inner.removed_xobject_names.empty())) {
    return FormKept{};
  }
  CosDictionary dict = stream.dict;
  pdf::dict_remove(dict, "Length");
  if (content_changed) pdf::dict_remove(dict, "VNAdded");
  CosDictionary resources_copy = form_resources;
  if (!inner.added_xobjects.empty()) {
    CosDictionary x = detail::read_resolved_dict_entry(document, resources_copy, "XObject");
    for (const auto& [added_name, added_id] : inner.added_xobjects) {
      pdf::dict_set(x, added_name, CosObject::reference(added_id.number, added_id.generation));
    }
    pdf::dict_set(resources_copy, "XObject", CosObject::dictionary(std::move(x)));
  }
  if (!inner.added_ext_gstates.empty()) {
    CosDictionary g = detail::read_resolved_dict_entry(document, resources_copy, "ExtGState");
    for (const auto& [added_name, added_id] : inner.added_ext_gstates) {
      pdf::dict_set(g, added_name, CosObject::reference(added_id.number, added_id.generation));
    }
    pdf::dict_set(resources_copy, "ExtGState", CosObject::dictionary(std::move(g)));
  }
  const pdf::ByteBuffer& new_content = content_changed ? *inner.parts[0] : *decoded;
  if (content_changed) {
    const std::vector<pdf::ByteBuffer> new_parts{new_content};
    auto removed_properties =
        prune_unused_properties(document, context.decode_budget, resources_copy, new_parts);
    if (!removed_properties) {
      result.status = removed_properties.error();
      return FormKept{};
    }
    for (auto& p : *removed_properties) result.removed_property_lists.push_back(std::move(p));
    if (auto r = remove_unused_ext_gstates(document, context.decode_budget, resources_copy,
                                           inner.replaced_ext_gstates, new_parts);
        !r) {
      result.status = r.error();
      return FormKept{};
    }
    if (auto pruned = prune_unused_xobjects(document, context.decode_budget, resources_copy, new_parts);
        !pruned) {
      result.status = pruned.error();
      return FormKept{};
    }
    if (auto pruned = prune_page_type3_fonts(document, context.decode_budget, resources_copy,
                                             new_parts, nullptr);
        !pruned) {
      result.status = pruned.error();
      return FormKept{};
    }
  }
  if (resources_copy.size() != form_resources.size() ||
      !pdf::dict_entries_eq(resources_copy.entries(), form_resources.entries(),
                            resources_copy.size())) {
    pdf::dict_set(dict, "Resources", CosObject::dictionary(resources_copy));
  }
  MarkedContentChanges changes =
      compare_marked_content(document, form_resources, *decoded, new_content);
  // The private data of the program that made the form describes it as it
  // was before the marks, and that program opens it rather than the form.
  if (content_changed) pdf::dict_remove(dict, "PieceInfo");
  pdf::CosStream new_stream;
  if (content_changed) {
    new_stream = pdf::new_flate_stream(std::move(dict), new_content);
  } else {
    new_stream = pdf::CosStream{std::move(dict), stream.data};
  }
  const pdf::CosObjectId new_id = pdf::add_new_object(document, CosObject::stream(std::move(new_stream)));
  result.form_copies.push_back(
      FormCopy{std::move(changes.changed), id, new_id, std::move(changes.without_marks)});
  context.statistics->forms_copied += 1;
  return new_id;
}

}  // namespace

RemovalContext new_removal_context(std::vector<Rect> areas, bool count_only,
                                   RemovalStatistics& statistics, pdf::DecodeBudget decode_budget,
                                   pdf::ImageDecodeBudget& content_budget) {
  RemovalContext context;
  context.areas = std::move(areas);
  context.count_only = count_only;
  context.statistics = &statistics;
  context.decode_budget = std::move(decode_budget);
  context.content_budget = &content_budget;
  context.word_budget = redacted_word_budget;
  return context;
}

pdf::DecodeBudget finish_removal_context(RemovalContext& context) {
  pdf::DecodeBudget budget = std::move(context.decode_budget);
  context.font_cache.clear();
  context.optional_content_cache.clear();
  return budget;
}

void end_redacted_word(RemovalContext& context) {
  context.pen.reset();
  std::string word = std::move(context.current_word);
  context.current_word.clear();
  if (base::is_blank(word)) return;
  if (context.redacted_words.size() < max_page_words && context.word_budget >= word.size()) {
    context.word_budget -= word.size();
    context.redacted_words.push_back(std::move(word));
  } else {
    context.text_incomplete = true;
  }
}

namespace {

// The font a walk starts with, built once: a read-only table every walk
// shares, rather than two new fonts for each page.
const SharedFont& default_walk_font() {
  static const SharedFont font = std::make_shared<const fonts::PdfFont>(fonts::default_helvetica_font());
  return font;
}

}  // namespace

RedactGState initial_redact_gstate() {
  RedactGState state;
  state.font = default_walk_font();
  return state;
}

WalkResult walk_page_content(pdf::CosDocument& document, RemovalContext& context,
                             const std::vector<pdf::ByteBuffer>& parts,
                             const pdf::CosDictionary& resources) {
  // The walk starts with the context's own Helvetica.
  return walk_content_for_removal(document, context, parts, resources, RedactGState{});
}

WalkResult walk_content_for_removal(pdf::CosDocument& document, RemovalContext& context,
                                    const std::vector<pdf::ByteBuffer>& parts,
                                    const pdf::CosDictionary& resources, RedactGState state) {
  Walk walk(document, context, resources);
  if (!context.default_font) {
    if (!context.object_fonts->helvetica) {
      context.object_fonts->helvetica = std::make_shared<const fonts::PdfFont>(fonts::default_helvetica_font());
    }
    context.default_font = context.object_fonts->helvetica;
  }
  walk.default_font = context.default_font;
  if (!state.font) state.font = walk.default_font;
  walk.gs = std::move(state);
  if (context.glyph_sink != nullptr) context.glyph_place.push_back(0);
  walk.run(parts);
  if (context.glyph_sink != nullptr) context.glyph_place.pop_back();
  return std::move(walk.result);
}

bool rects_overlap(const Rect& a, const Rect& b) {
  return max_num(a.x0, b.x0) < min_num(a.x1, b.x1) && max_num(a.y0, b.y0) < min_num(a.y1, b.y1);
}

Rect joined_rects(const Rect& a, const Rect& b) {
  return Rect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

std::unordered_map<std::uint64_t, Rect> glyphs_nobody_sees(const std::vector<PaintRecord>& records,
                                                           std::uint64_t work) {
  std::unordered_map<std::uint64_t, Rect> unseen;
  std::vector<std::size_t> covers;
  std::vector<std::size_t> paints;
  std::uint64_t glyphs = 0;
  bool white_glyphs = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].kind == PaintRecord::Kind::Cover) covers.push_back(i);
    if (records[i].kind == PaintRecord::Kind::Glyph) {
      ++glyphs;
      white_glyphs = white_glyphs || records[i].white;
    }
  }
  // Only a cover or white ink hides a glyph here.
  if (glyphs == 0 || (covers.empty() && !white_glyphs)) return unseen;
  // What paints other than white: looked at only under a white glyph.
  if (white_glyphs) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].paints && !records[i].white) paints.push_back(i);
    }
  }
  const auto finite = [](const Rect& r) {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
  };
  const auto holds = [](const Rect& outer, const Rect& inner) {
    const double tolerance = 0.01;
    return outer.x0 <= inner.x0 + tolerance && outer.y0 <= inner.y0 + tolerance && inner.x1 <= outer.x1 + tolerance &&
           inner.y1 <= outer.y1 + tolerance;
  };
  // The box around every cover from each one on: a glyph outside the box
  // around the covers painted after it is held by none of them. A cover with
  // a NaN in its box holds nothing and is left out.
  std::vector<Rect> covers_from(covers.size() + 1, Rect{INFINITY, INFINITY, -INFINITY, -INFINITY});
  for (std::size_t k = covers.size(); k-- > 0;) {
    const Rect& r = records[covers[k]].box;
    Rect& around = covers_from[k];
    around = covers_from[k + 1];
    if (std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1)) continue;
    around = Rect{std::min(around.x0, r.x0), std::min(around.y0, r.y0), std::max(around.x1, r.x1),
                  std::max(around.y1, r.y1)};
  }
  std::uint64_t spent = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const PaintRecord& g = records[i];
    if (g.kind != PaintRecord::Kind::Glyph || !g.paints || g.hidden || !finite(g.box)) continue;
    bool hidden = false;
    // Covered: an opaque cover painted after it holds it whole.
    const auto later = std::upper_bound(covers.begin(), covers.end(), i);
    spent += static_cast<std::uint64_t>(covers.end() - later);
    if (holds(covers_from[static_cast<std::size_t>(later - covers.begin())], g.box)) {
      for (auto c = later; c != covers.end() && !hidden; ++c) hidden = holds(records[*c].box, g.box);
    }
    // White on nothing: no paint but white lies under it.
    if (!hidden && g.white) {
      const auto before = std::lower_bound(paints.begin(), paints.end(), i);
      spent += static_cast<std::uint64_t>(before - paints.begin());
      hidden = std::none_of(paints.begin(), before, [&](std::size_t p) {
        const Rect& r = records[p].box;
        return !finite(r) || (r.x0 <= g.box.x1 && g.box.x0 <= r.x1 && r.y0 <= g.box.y1 && g.box.y0 <= r.y1);
      });
    }
    if (spent > work) return {};
    if (hidden) unseen.emplace(g.glyph, g.box);
  }
  return unseen;
}

bool rect_within_any_area(const Rect& r, const std::vector<Rect>& areas) {
  if (std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1)) return false;
  for (const Rect& a : areas) {
    if (r.x0 >= a.x0 - 0.01 && r.y0 >= a.y0 - 0.01 && r.x1 <= a.x1 + 0.01 && r.y1 <= a.y1 + 0.01) {
      return true;
    }
  }
  return false;
}

std::optional<Rect> read_normalized_rect(const pdf::CosDocument& document,
                                         const pdf::CosObject* value) {
  if (value == nullptr) return std::nullopt;
  pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const auto* array = resolved->as_array();
  if (array == nullptr || array->size() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    auto n = number_of((*array)[i]);
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  return Rect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

std::optional<Matrix> read_form_matrix(const pdf::CosDocument& document,
                                       const pdf::CosDictionary& form) {
  const CosObject* value = form.get("Matrix");
  if (value == nullptr) return Matrix{};
  pdf::SharedObject holder;
  const CosObject* m = value;
  if (const auto* ref = value->as_reference()) {
    holder = pdf::get_object(document, ref->number, ref->generation);
    m = holder.get();
  }
  if (m == nullptr || m->is_null()) return Matrix{};
  const auto* array = m->as_array();
  if (array == nullptr || array->size() != 6) return std::nullopt;
  double v[6];
  for (int i = 0; i < 6; ++i) {
    const CosObject* e = &(*array)[i];
    pdf::SharedObject element_holder;
    if (const auto* ref = e->as_reference()) {
      element_holder = pdf::get_object(document, ref->number, ref->generation);
      e = element_holder.get();
    }
    auto n = e ? number_of(*e) : std::nullopt;
    if (!n || !std::isfinite(*n)) return std::nullopt;
    v[i] = *n;
  }
  return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

bool is_vertical_font(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  if (pdf::dict_get_name(font, "Subtype") != "Type0") return false;
  const CosObject* encoding = font.get("Encoding");
  if (encoding == nullptr) return false;
  pdf::SharedObject resolved = pdf::resolve_object(document, *encoding);
  if (const auto* name = resolved->as_name()) {
    return name->bytes.size() >= 2 && name->bytes.ends_with("-V");
  }
  if (const auto* stream = resolved->as_stream()) {
    const CosObject* wmode = stream->dict.get("WMode");
    if (wmode == nullptr) return false;
    auto n = number_of(*wmode);
    return n && *n == 1;
  }
  return false;
}

bool vertical_font_measured(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  const CosObject* encoding = font.get("Encoding");
  if (encoding == nullptr) return false;
  pdf::SharedObject resolved = pdf::resolve_object(document, *encoding);
  const auto* name = resolved->as_name();
  if (name == nullptr || name->bytes != "Identity-V") return false;
  const CosObject* descendants = font.get("DescendantFonts");
  if (descendants == nullptr) return false;
  pdf::SharedObject list = pdf::resolve_object(document, *descendants);
  const auto* array = list->as_array();
  if (array == nullptr || array->size() != 1) return false;
  pdf::SharedObject holder;
  const CosDictionary* cid = pdf::resolve_to_dictionary(document, &(*array)[0], holder);
  if (cid == nullptr) return false;
  const auto number = [&](const CosObject& value) {
    auto n = number_of(*pdf::resolve_object(document, value));
    return n && std::isfinite(*n);
  };
  if (const CosObject* dw2 = cid->get("DW2")) {
    pdf::SharedObject d = pdf::resolve_object(document, *dw2);
    const auto* pair = d->as_array();
    if (pair == nullptr || pair->size() != 2 || !number((*pair)[0]) || !number((*pair)[1]))
      return false;
  }
  if (const CosObject* w2 = cid->get("W2")) {
    // Every entry reads: c [w1 vx vy ...] with whole triples, or c_first
    // c_last w1 vx vy with c_first <= c_last, CIDs whole and not negative.
    pdf::SharedObject w = pdf::resolve_object(document, *w2);
    const auto* entries = w->as_array();
    if (entries == nullptr) return false;
    const auto cid_at = [&](std::size_t i) -> std::optional<double> {
      auto n = number_of(*pdf::resolve_object(document, (*entries)[i]));
      if (!n || !std::isfinite(*n) || *n < 0 || *n > 4294967295.0 || *n != std::floor(*n))
        return std::nullopt;
      return n;
    };
    // The CIDs each entry names; readers that differ on which of two
    // entries naming one CID holds would place it differently.
    std::vector<std::pair<double, double>> named;
    for (std::size_t i = 0; i < entries->size();) {
      if (i + 1 >= entries->size() || !cid_at(i)) return false;
      pdf::SharedObject next = pdf::resolve_object(document, (*entries)[i + 1]);
      if (const auto* metrics = next->as_array()) {
        if (metrics->empty() || metrics->size() % 3 != 0) return false;
        for (const CosObject& v : *metrics) {
          if (!number(v)) return false;
        }
        const double first = *cid_at(i);
        named.emplace_back(first, first + static_cast<double>(metrics->size() / 3) - 1);
        i += 2;
        continue;
      }
      if (i + 4 >= entries->size()) return false;
      const auto first = cid_at(i);
      const auto last = cid_at(i + 1);
      if (!last || *first > *last) return false;
      for (std::size_t k = i + 2; k <= i + 4; ++k) {
        if (!number((*entries)[k])) return false;
      }
      named.emplace_back(*first, *last);
      i += 5;
    }
    std::sort(named.begin(), named.end());
    for (std::size_t i = 1; i < named.size(); ++i) {
      if (named[i].first <= named[i - 1].second) return false;
    }
  }
  return true;
}

double removed_gap_rounding(double page_size) {
  if (!std::isfinite(page_size) || page_size <= 0) return removed_gap_step;
  return std::clamp(std::floor(1000 * removed_gap_shift / page_size), 1.0, removed_gap_step);
}

double vertical_metric_reach(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  constexpr double unreadable = 1e12;
  double most = 1000;
  const auto take = [&](const CosObject& value) {
    auto n = number_of(*pdf::resolve_object(document, value));
    if (!n || !std::isfinite(*n)) return false;
    most = std::max(most, std::fabs(*n));
    return true;
  };
  const CosObject* descendants = font.get("DescendantFonts");
  if (descendants == nullptr) return most / 1000;
  pdf::SharedObject list = pdf::resolve_object(document, *descendants);
  const auto* array = list->as_array();
  if (array == nullptr || array->empty()) return most / 1000;
  pdf::SharedObject holder;
  const CosDictionary* cid = pdf::resolve_to_dictionary(document, &(*array)[0], holder);
  if (cid == nullptr) return most / 1000;
  if (const CosObject* dw2 = cid->get("DW2")) {
    pdf::SharedObject d = pdf::resolve_object(document, *dw2);
    if (const auto* pair = d->as_array()) {
      for (const CosObject& v : *pair) {
        if (!take(v)) return unreadable;
      }
    }
  }
  if (const CosObject* w2 = cid->get("W2")) {
    pdf::SharedObject w = pdf::resolve_object(document, *w2);
    const auto* entries = w->as_array();
    if (entries == nullptr) return unreadable;
    // c [w1 vx vy ...] or c_first c_last w1 vx vy.
    for (std::size_t i = 0; i < entries->size();) {
      if (i + 1 >= entries->size()) return unreadable;
      pdf::SharedObject next = pdf::resolve_object(document, (*entries)[i + 1]);
      if (const auto* metrics = next->as_array()) {
        for (const CosObject& v : *metrics) {
          if (!take(v)) return unreadable;
        }
        i += 2;
      } else {
        if (i + 4 >= entries->size()) return unreadable;
        for (std::size_t k = i + 2; k <= i + 4; ++k) {
          if (!take((*entries)[k])) return unreadable;
        }
        i += 5;
      }
    }
  }
  return most / 1000;
}

VerticalMetrics read_vertical_metrics(const pdf::CosDocument& document,
                                      const pdf::CosDictionary& font) {
  VerticalMetrics out;
  const auto number = [&](const CosObject& value) -> std::optional<double> {
    auto n = number_of(*pdf::resolve_object(document, value));
    if (!n || !std::isfinite(*n)) return std::nullopt;
    return n;
  };
  pdf::SharedObject list_holder;
  pdf::SharedObject cid_holder;
  const CosDictionary* cid = nullptr;
  if (const CosObject* descendants = font.get("DescendantFonts")) {
    list_holder = pdf::resolve_object(document, *descendants);
    if (const auto* array = list_holder->as_array(); array != nullptr && !array->empty()) {
      cid = pdf::resolve_to_dictionary(document, &(*array)[0], cid_holder);
    }
  }
  if (cid == nullptr) return out;
  if (const CosObject* dw2 = cid->get("DW2")) {
    pdf::SharedObject d = pdf::resolve_object(document, *dw2);
    if (const auto* pair = d->as_array(); pair != nullptr && pair->size() == 2) {
      const auto vy = number((*pair)[0]);
      const auto w1 = number((*pair)[1]);
      if (vy && w1) {
        out.vy = *vy;
        out.w1 = *w1;
      }
    }
  }
  const CosObject* w2 = cid->get("W2");
  if (w2 == nullptr) return out;
  pdf::SharedObject w = pdf::resolve_object(document, *w2);
  const auto* entries = w->as_array();
  if (entries == nullptr) return out;
  constexpr double most_cid = 4294967295.0;
  const auto cid_at = [&](std::size_t i) -> std::optional<std::uint32_t> {
    const auto n = number((*entries)[i]);
    if (!n || *n < 0 || *n > most_cid) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
  };
  // c [w1 vx vy ...] or c_first c_last w1 vx vy; what can't be read ends
  // the list.
  for (std::size_t i = 0; i + 1 < entries->size();) {
    const auto first = cid_at(i);
    if (!first) break;
    pdf::SharedObject next = pdf::resolve_object(document, (*entries)[i + 1]);
    if (const auto* metrics = next->as_array()) {
      std::uint64_t c = *first;
      for (std::size_t k = 0; k + 2 < metrics->size() && c <= most_cid; k += 3, ++c) {
        const auto w1 = number((*metrics)[k]);
        const auto vx = number((*metrics)[k + 1]);
        const auto vy = number((*metrics)[k + 2]);
        if (!w1 || !vx || !vy) break;
        const auto at = static_cast<std::uint32_t>(c);
        out.entries.push_back({at, at, *w1, *vx, *vy});
      }
      i += 2;
      continue;
    }
    if (i + 4 >= entries->size()) break;
    const auto last = cid_at(i + 1);
    const auto w1 = number((*entries)[i + 2]);
    const auto vx = number((*entries)[i + 3]);
    const auto vy = number((*entries)[i + 4]);
    if (!last || !w1 || !vx || !vy) break;
    if (*first <= *last) out.entries.push_back({*first, *last, *w1, *vx, *vy});
    i += 5;
  }
  // The first entry that names a CID gives its metrics.
  std::stable_sort(out.entries.begin(), out.entries.end(),
                   [](const VerticalMetrics::Entry& a, const VerticalMetrics::Entry& b) {
                     return a.first < b.first;
                   });
  std::uint32_t reach = 0;
  for (const VerticalMetrics::Entry& e : out.entries) {
    reach = std::max(reach, e.last);
    out.reach.push_back(reach);
  }
  return out;
}

VerticalPlace vertical_place(const VerticalMetrics& metrics, std::uint32_t cid, double w0) {
  constexpr double unit = 0.001;
  VerticalPlace place{metrics.w1 * unit, -w0 / 2, -metrics.vy * unit};
  auto at = std::upper_bound(
      metrics.entries.begin(), metrics.entries.end(), cid,
      [](std::uint32_t c, const VerticalMetrics::Entry& e) { return c < e.first; });
  // Back through the entries starting at or before the CID while one of
  // them may still reach it: the nearest that holds it gives its metrics.
  for (auto i = static_cast<std::size_t>(at - metrics.entries.begin());
       i > 0 && metrics.reach[i - 1] >= cid; --i) {
    const VerticalMetrics::Entry& e = metrics.entries[i - 1];
    if (cid <= e.last) return VerticalPlace{e.w1 * unit, -e.vx * unit, -e.vy * unit};
  }
  return place;
}

bool is_type3_without_resources(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  if (pdf::dict_get_name(font, "Subtype") != "Type3") return false;
  const CosObject* resources = font.get("Resources");
  return resources == nullptr || pdf::resolve_object(document, *resources)->is_null();
}

std::expected<std::vector<content::ContentOperation>, RedactionError>
read_content_with_inherited_forms(const pdf::CosDocument& document, pdf::DecodeBudget& budget,
                                  const pdf::CosDictionary& resources,
                                  const std::vector<pdf::ByteBuffer>& parts) {
  const content::JoinedContent joined = content::join_content_parts(parts);
  content::ParsedContent parsed =
      content::parse_content(joined.bytes, joined.part_ends, max_inherited_operations + 1);
  if (parsed.operations.size() > max_inherited_operations || parsed.skipped != 0 ||
      parsed.uncertain_inline_images != 0) {
    return std::unexpected(
        RedactionError("redaction could not fully read the content that uses these resources"));
  }
  std::vector<ContentOperation> operations = std::move(parsed.operations);
  const CosDictionary xobjects = detail::read_resolved_dict_entry(document, resources, "XObject");
  const CosDictionary fonts = detail::read_resolved_dict_entry(document, resources, "Font");
  const CosDictionary states = detail::read_resolved_dict_entry(document, resources, "ExtGState");
  std::set<pdf::CosObjectId> visited;
  std::set<std::string, std::less<>> fonts_read;
  const auto append = [&](const pdf::CosStream& stream) -> std::expected<void, RedactionError> {
    auto decoded = pdf::decode_stream_budgeted(budget, document, stream);
    if (!decoded) return std::unexpected(RedactionError::from_pdf(decoded.error()));
    content::ParsedContent inner =
        content::parse_content(*decoded, {decoded->size()}, max_inherited_operations + 1 - operations.size());
    if (operations.size() + inner.operations.size() > max_inherited_operations ||
        inner.skipped != 0 || inner.uncertain_inline_images != 0) {
      return std::unexpected(
          RedactionError("redaction could not fully inspect inherited form resources"));
    }
    for (auto& op : inner.operations) operations.push_back(std::move(op));
    return {};
  };
  // The glyph procedures of a Type 3 font without resources name those of
  // the content that shows its glyphs, as a form without resources does.
  const auto append_procedures = [&](const CosObject* font_entry,
                                     std::string key) -> std::expected<void, RedactionError> {
    if (font_entry == nullptr || !fonts_read.insert(std::move(key)).second) return {};
    pdf::SharedObject holder;
    const CosDictionary* font = pdf::resolve_to_dictionary(document, font_entry, holder);
    if (font == nullptr || !is_type3_without_resources(document, *font)) return {};
    const CosDictionary procedures = detail::read_resolved_dict_entry(document, *font, "CharProcs");
    for (const auto& proc : procedures.entries()) {
      pdf::SharedObject object = pdf::resolve_object(document, proc.value);
      if (const pdf::CosStream* stream = object->as_stream()) {
        if (auto appended = append(*stream); !appended) return appended;
      }
    }
    return {};
  };
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const bool selects_font = op_is(operations[i].op, "Tf");
    if (!selects_font && !op_is(operations[i].op, "gs") && !op_is(operations[i].op, "Do")) continue;
    std::optional<std::string> name;
    if (selects_font) {
      if (operations[i].operands.size() >= 2) {
        if (const auto* n = operations[i].operands[operations[i].operands.size() - 2].as_name())
          name = n->bytes;
      }
    } else {
      name = last_operand_name(operations[i]);
    }
    if (!name) continue;
    if (selects_font) {
      if (auto read = append_procedures(fonts.get(*name), *name); !read)
        return std::unexpected(read.error());
      continue;
    }
    if (op_is(operations[i].op, "gs")) {
      pdf::SharedObject holder;
      const CosDictionary* state = pdf::resolve_to_dictionary(document, states.get(*name), holder);
      if (state == nullptr || state->get("Font") == nullptr) continue;
      pdf::SharedObject font_array = pdf::resolve_object(document, *state->get("Font"));
      const auto* array = font_array->as_array();
      if (array == nullptr || array->empty()) continue;
      if (auto read = append_procedures(&(*array)[0], std::string(1, '\0') + *name); !read) {
        return std::unexpected(read.error());
      }
      continue;
    }
    const CosObject* entry = xobjects.get(*name);
    const pdf::CosObjectId* ref = entry ? entry->as_reference() : nullptr;
    if (ref == nullptr || !visited.insert(*ref).second) continue;
    pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Form") continue;
    if (detail::resolve_resources_dict(document, stream->dict.get("Resources"))) continue;
    if (auto appended = append(*stream); !appended) return std::unexpected(appended.error());
  }
  return operations;
}

std::expected<std::vector<pdf::CosObject>, RedactionError> prune_unused_properties(
    const pdf::CosDocument& document, pdf::DecodeBudget& budget, pdf::CosDictionary& resources,
    const std::vector<pdf::ByteBuffer>& parts) {
  CosDictionary properties = detail::read_resolved_dict_entry(document, resources, "Properties");
  if (properties.empty()) return std::vector<pdf::CosObject>{};
  auto operations = read_content_with_inherited_forms(document, budget, resources, parts);
  if (!operations) return std::unexpected(operations.error());
  std::set<std::string, std::less<>> used;
  for (const auto& op : *operations) {
    if (!op_is(op.op, "BDC") && !op_is(op.op, "DP")) continue;
    if (auto name = last_operand_name(op)) used.insert(*name);
  }
  std::vector<pdf::CosObject> removed;
  CosDictionary kept;
  for (const auto& entry : properties.entries()) {
    if (used.contains(entry.key)) {
      pdf::dict_set(kept, entry.key, entry.value);
    } else {
      removed.push_back(entry.value);
    }
  }
  if (kept.empty()) {
    pdf::dict_remove(resources, "Properties");
  } else {
    pdf::dict_set(resources, "Properties", CosObject::dictionary(std::move(kept)));
  }
  return removed;
}

std::expected<void, RedactionError> remove_unused_ext_gstates(const pdf::CosDocument& document,
                                                             pdf::DecodeBudget& budget, pdf::CosDictionary& resources,
                                                             const std::vector<std::string>& candidates,
                                                             const std::vector<pdf::ByteBuffer>& parts) {
  if (candidates.empty()) return {};
  auto operations = read_content_with_inherited_forms(document, budget, resources, parts);
  if (!operations) return std::unexpected(operations.error());
  std::set<std::string, std::less<>> used;
  for (const auto& op : *operations) {
    if (!op_is(op.op, "gs")) continue;
    if (auto name = last_operand_name(op)) used.insert(*name);
  }
  CosDictionary states = detail::read_resolved_dict_entry(document, resources, "ExtGState");
  for (const std::string& name : candidates) {
    if (!used.contains(name)) pdf::dict_remove(states, name);
  }
  pdf::dict_set(resources, "ExtGState", CosObject::dictionary(std::move(states)));
  return {};
}

std::expected<void, RedactionError> prune_unused_xobjects(const pdf::CosDocument& document,
                                                          pdf::DecodeBudget& budget,
                                                          pdf::CosDictionary& resources,
                                                          const std::vector<pdf::ByteBuffer>& parts) {
  auto operations = read_content_with_inherited_forms(document, budget, resources, parts);
  if (!operations) return std::unexpected(operations.error());
  std::set<std::string, std::less<>> used;
  for (const auto& op : *operations) {
    if (!op_is(op.op, "Do")) continue;
    if (auto name = last_operand_name(op)) used.insert(*name);
  }
  CosDictionary xobjects = detail::read_resolved_dict_entry(document, resources, "XObject");
  CosDictionary kept;
  for (const auto& entry : xobjects.entries()) {
    if (used.contains(entry.key)) pdf::dict_set(kept, entry.key, entry.value);
  }
  pdf::dict_set(resources, "XObject", CosObject::dictionary(std::move(kept)));
  return {};
}

namespace {

// The dictionary new_flate_stream gives a stream of these entries.
CosDictionary flate_dictionary(CosDictionary dict) {
  pdf::dict_set(dict, "Filter", pdf::new_name_object("FlateDecode"));
  pdf::dict_remove(dict, "DecodeParms");
  return dict;
}

}  // namespace

pdf::CosObjectId add_content_stream(pdf::CosDocument& document, CosDictionary dictionary,
                                    std::span<const std::uint8_t> data, std::vector<DeferredStream>* pending) {
  if (pending == nullptr) {
    return pdf::add_new_object(document, CosObject::stream(pdf::new_flate_stream(std::move(dictionary), data)));
  }
  CosDictionary plain = dictionary;
  for (const char* key : {"Filter", "DecodeParms", "DL"}) pdf::dict_remove(plain, key);
  const pdf::CosObjectId id = pdf::add_new_object(
      document, CosObject::stream(pdf::new_stream(std::move(plain), pdf::ByteBuffer(data.begin(), data.end()))));
  pending->push_back(DeferredStream{id, pdf::get_object(document, id.number, id.generation),
                                    flate_dictionary(std::move(dictionary))});
  return id;
}

struct StreamCompression::State {
  explicit State(std::vector<DeferredStream> streams)
      : pending(std::move(streams)), packed(pending.size()), done(pending.size(), 0) {}
  void pack(std::size_t i) {
    const pdf::CosStream& stream = *pending[i].object->as_stream();
    packed[i] = pdf::zlib_compress(stream.data.bytes());
    done[i] = 1;
  }
  void wait() {
    if (finished) finished->wait();
    finished.reset();
  }
  std::vector<DeferredStream> pending;
  std::vector<pdf::ByteBuffer> packed;
  std::vector<char> done;
  std::atomic<std::size_t> next = 0;
  std::optional<std::latch> finished;
  // Last: its workers are joined before the rest goes.
  std::optional<base::ThreadPool> pool;
};

StreamCompression::StreamCompression(std::vector<DeferredStream> pending) {
  std::erase_if(pending, [](const DeferredStream& s) {
    return s.object == nullptr || s.object->as_stream() == nullptr;
  });
  state_ = std::make_unique<State>(std::move(pending));
  // A few threads take the streams in turn; whatever they leave (a thread
  // that could not start, a failed allocation) is compressed by store().
  constexpr std::size_t streams_per_thread = 8;
  const std::size_t threads =
      threads_for_items(state_->pending.size(), streams_per_thread, redaction_pass_threads);
  if (threads < 2) return;
  State& s = *state_;
  s.finished.emplace(static_cast<std::ptrdiff_t>(threads));
  s.pool.emplace(threads, "vn-deflate-", "vn-deflate-");
  for (std::size_t t = 0; t < threads; ++t) {
    const bool queued = s.pool->submit([&s] {
      try {
        for (std::size_t i = s.next++; i < s.pending.size(); i = s.next++) s.pack(i);
      } catch (...) {
      }
      s.finished->count_down();
    });
    if (!queued) s.finished->count_down();
  }
}

StreamCompression::~StreamCompression() {
  if (state_) state_->wait();
}

std::expected<void, pdf::PdfError> StreamCompression::store(pdf::CosDocument& document) {
  State& s = *state_;
  s.wait();
  for (std::size_t i = 0; i < s.pending.size(); ++i) {
    const pdf::CosObjectId id = s.pending[i].id;
    if (pdf::get_object(document, id.number, id.generation) != s.pending[i].object) continue;
    if (s.done[i] == 0) s.pack(i);
    if (auto stored =
            pdf::replace_object(document, id.number, id.generation,
                                CosObject::stream(pdf::new_stream(
                                    std::move(s.pending[i].dictionary), std::move(s.packed[i]))));
        !stored) {
      return std::unexpected(std::move(stored.error()));
    }
  }
  return {};
}

std::expected<void, pdf::PdfError> compress_deferred_streams(pdf::CosDocument& document,
                                                             std::vector<DeferredStream> pending) {
  std::erase_if(pending, [&](const DeferredStream& s) {
    return s.object == nullptr || s.object->as_stream() == nullptr ||
           pdf::get_object(document, s.id.number, s.id.generation) != s.object;
  });
  return StreamCompression(std::move(pending)).store(document);
}

}  // namespace varnosta::redact
