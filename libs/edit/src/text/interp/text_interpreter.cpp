/*
 * Walks content operations in order, keeps the text and graphics state, and turns show operations
 * into runs with their text, geometry and style. Both entry functions drive one interpreter, whose
 * step method either changes the state or shows text. The caller's state object carries the live
 * state, the saved stack, part of the marked-content nesting and the budget from call to call,
 * while text matrices and collected runs belong to one interpreter. The end of marked content can
 * fold the runs inside it into one with replacement text. At the end, runs without codes or
 * replacement text are dropped and glyph gaps are filled in; an exhausted budget fails the whole
 * call.
 */
#include "edit/text_interpreter.hpp"

#include "base/utf8.hpp"
#include "content/operands.hpp"
#include "edit/logical_order.hpp"
#include "edit/polygons.hpp"
#include "edit/text_encoding.hpp"
#include "edit/text_geometry.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

namespace varnosta::edit {

using content::ContentOperation;
using content::Matrix;

// Estimates ordinary letter spacing as the value a third of the way up the sorted gaps, so that a
// few wide word gaps do not raise it. For 0, 1, 1, 1, 5, 6 the index is 2 and the result 1. Fewer
// than three values, or a result that is not positive or lies above `cap`, give 0: no spacing to
// discount.
double typical_gap(std::vector<double> values, double cap) {
  if (values.size() < 3) return 0;
  const std::size_t k = values.size() / 3;
  // A total order also places NaN, which a plain less-than would leave unordered, breaking what
  // nth_element requires of its comparison.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end(),
                   [](double a, double b) { return std::strong_order(a, b) < 0; });
  const double v = values[k];
  if (std::isfinite(v) && v > 0 && v <= cap) return v;
  return 0;
}

// The polygons of a clip act as a union: each old one is cut on its own and gives at most one
// piece, so an empty result means nothing was left, not that there is no clip.
std::vector<Polygon> intersect_clip(const std::vector<Polygon>& old_clip, const std::vector<Polygon>& added) {
  std::vector<Polygon> out;
  for (const Polygon& p : old_clip) {
    if (auto clipped = clip_polygon_first(added, p)) out.push_back(std::move(*clipped));
  }
  // Beyond 16 pieces their bounding box takes their place, which bounds the work of later cuts. It
  // can cover more than the pieces did, but not less.
  if (out.size() > 16) {
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const auto& poly : out) {
      for (const auto& [x, y] : poly) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
    out = {Polygon{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  }
  return out;
}

namespace {

// Infinity and NaN count as no number, so callers treat them like an unreadable operand.
std::optional<double> finite_number(const pdf::CosObject& o) {
  const auto n = content::operand_number(o);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

std::optional<double> resolved_finite_number(const pdf::CosDocument& document, const pdf::CosObject& o) {
  if (o.as_reference() == nullptr) return finite_number(o);
  const pdf::SharedObject r = pdf::resolve_object(document, o);
  if (!r) return std::nullopt;
  return finite_number(*r);
}

}  // namespace

// All or nothing: one unreadable item, an unreadable phase or more than 32 items rejects the whole
// pattern, and the callers here then keep the dash they had. Items and phase may themselves be
// references.
std::optional<DashPattern> read_dash_pattern(const pdf::CosDocument& document, const pdf::CosObject& array,
                                             const pdf::CosObject& phase) {
  const pdf::SharedObject resolved = pdf::resolve_object(document, array);
  if (!resolved || resolved->as_array() == nullptr) return std::nullopt;
  const pdf::CosArray& items = *resolved->as_array();
  if (items.size() > 32) return std::nullopt;
  DashPattern out;
  for (const auto& item : items) {
    const auto n = resolved_finite_number(document, item);
    if (!n) return std::nullopt;
    out.array.push_back(*n);
  }
  const auto p = resolved_finite_number(document, phase);
  if (!p) return std::nullopt;
  out.phase = *p;
  return out;
}

// Takes an Integer from 0 to 2 only; a Real such as 1.0 is refused and the callers keep the
// earlier cap.
std::optional<std::uint32_t> read_line_cap(const pdf::CosDocument& document, const pdf::CosObject& operand) {
  const pdf::SharedObject resolved = pdf::resolve_object(document, operand);
  if (!resolved) return std::nullopt;
  const auto* i = resolved->as_integer();
  if (i == nullptr || *i < 0 || *i > 2) return std::nullopt;
  return static_cast<std::uint32_t>(*i);
}

namespace {

// load_font compares the Name entry of a Type3 font with these, whole and case by case, and
// records a match as the font's fallback name.
constexpr const char* fallback_font_names[] = {"VNThai", "VNLatin", "VNHebrew", "VNJapanese"};

Matrix translate(double tx, double ty) { return Matrix{1, 0, 0, 1, tx, ty}; }

// Reads the last operand, so extra ones in front are ignored. A missing or non-numeric operand
// gives `fallback`, which means it resets the setting instead of keeping the old value.
double number_or(const std::vector<pdf::CosObject>& operands, double fallback) {
  if (operands.empty()) return fallback;
  const auto n = content::operand_number(operands.back());
  return n ? *n : fallback;
}

// The constructor passes members as `holder`, so the resolved object stays alive as long as the
// dictionary pointer kept beside it.
const pdf::CosDictionary* sub_dictionary(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                         std::string_view key, pdf::SharedObject& holder) {
  return pdf::resolve_to_dictionary(document, dict.get(key), holder);
}

// One glyph of a horizontal run as it was drawn: where it lies along the
// baseline in text space, and the bytes of the run's text it gives.
struct DrawnGlyph {
  // The pen before the glyph and that plus its width. Character and word spacing are left out, so
  // the next glyph may start elsewhere than this one's `end`.
  double start = 0;
  double end = 0;
  std::size_t text_begin = 0;
  std::size_t text_end = 0;
  bool space = false;
};

// A run's text, words and glyphs in the order its glyphs stand, left to
// right, with its left end: `lo` and `hi` the extent of its glyphs, and
// the glyphs' and words' places from `lo`.
struct StandingOrder {
  std::string text;
  std::vector<GlyphText> glyph_texts;
  std::vector<GlyphExtent> glyphs;
  std::vector<std::pair<double, double>> words;
  double lo = 0;
  double hi = 0;
};

// A run whose glyphs were drawn out of the order they stand (a
// right-to-left word drawn from its first letter with the pen moved back
// after each glyph, a number in it drawn forwards), put in the order its
// glyphs stand, as for a run drawn the way it shows; nothing for a run
// drawn forwards, or one whose glyphs stand over each other or far apart.
// A mark (or a glyph without advance) goes with the glyph before it, which
// it sits on. Spaces come from the gaps between the glyphs as they stand,
// as for a run drawn forwards. `unit` is the font size times the
// horizontal scale, positive.
std::optional<StandingOrder> standing_order(std::string_view text, std::span<const DrawnGlyph> drawn, double unit) {
  // Written as a negation so that a NaN unit is turned away along with zero and negative ones;
  // mirrored text is thus left as drawn.
  if (drawn.size() < 2 || !(unit > 0) || !std::isfinite(unit)) return std::nullopt;
  // Most runs are drawn forwards: nothing to do.
  bool steps_back = false;
  for (std::size_t i = 1; i < drawn.size() && !steps_back; ++i) steps_back = drawn[i].start < drawn[i - 1].start;
  if (!steps_back) return std::nullopt;
  // A glyph together with the marks drawn after it, `count` entries of `drawn` from `first`.
  // Sorting moves it as one piece, so a mark cannot end up beside another letter.
  struct Cluster {
    double start = 0;
    double end = 0;
    std::size_t first = 0;
    std::size_t count = 0;
  };
  std::vector<Cluster> clusters;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const DrawnGlyph& g = drawn[i];
    if (g.text_begin > g.text_end || g.text_end > text.size()) return std::nullopt;
    std::size_t at = g.text_begin;
    // Only the first character of the glyph's text decides whether it is a mark.
    const bool mark = at < g.text_end && is_combining_mark(base::decode_utf8_lossy(text, at));
    const double lo = std::fmin(g.start, g.end), hi = std::fmax(g.start, g.end);
    // At unit 10 a glyph no wider than 0.1 joins the cluster before it, and the negated test sends
    // a NaN width the same way. The cluster's extent is not widened by what joins it. A mark at
    // the very start has nothing to join and opens a cluster.
    if (!clusters.empty() && (mark || !(hi - lo > 0.01 * unit))) {
      ++clusters.back().count;
      continue;
    }
    clusters.push_back({lo, hi, i, 1});
  }
  if (clusters.size() < 2) return std::nullopt;
  // The step back found above may have come from a mark set over its letter. If the clusters
  // themselves run forwards, the drawn order already reads correctly.
  bool backwards = false;
  for (std::size_t k = 1; k < clusters.size() && !backwards; ++k) {
    backwards = clusters[k].start < clusters[k - 1].start;
  }
  if (!backwards) return std::nullopt;
  // Stable, so clusters with the same start keep the order they were drawn in.
  std::stable_sort(clusters.begin(), clusters.end(), [](const Cluster& a, const Cluster& b) { return a.start < b.start; });
  // Glyphs that stand apart, each beside the next: none drawn over another.
  const double overlap = 0.15 * unit;
  for (std::size_t k = 1; k < clusters.size(); ++k) {
    const double gap = clusters[k].start - clusters[k - 1].end;
    // At unit 10 a gap may lie between -1.5 and 30. Anything outside, NaN included, gives up on
    // reordering, because the glyphs then do not form one plain line.
    if (!(gap >= -overlap) || !(gap <= 3 * unit)) return std::nullopt;
  }
  const auto is_space = [&](const Cluster& c) { return drawn[c.first].space; };
  std::vector<double> gaps;
  for (std::size_t k = 1; k < clusters.size(); ++k) {
    // Gaps beside a space glyph are left out, as they say nothing about letter spacing.
    if (!is_space(clusters[k - 1]) && !is_space(clusters[k])) gaps.push_back(clusters[k].start - clusters[k - 1].end);
  }
  const double limit = word_space_share * unit;
  const double typical = typical_gap(std::move(gaps), limit);
  StandingOrder out;
  out.lo = clusters.front().start;
  out.hi = clusters.front().end;
  // Goes over the glyphs, not the clusters, because a mark can reach past the cluster it joined.
  for (const DrawnGlyph& g : drawn) {
    out.lo = std::fmin(out.lo, std::fmin(g.start, g.end));
    out.hi = std::fmax(out.hi, std::fmax(g.start, g.end));
  }
  bool in_word = false;
  for (std::size_t k = 0; k < clusters.size(); ++k) {
    const Cluster& c = clusters[k];
    const double gap = k == 0 ? 0 : c.start - clusters[k - 1].end;
    // The usual letter gap is taken off first, so that evenly spaced-out letters are not split
    // into words of one letter.
    const bool apart = gap - typical > limit;
    for (std::size_t i = c.first; i < c.first + c.count; ++i) {
      const DrawnGlyph& g = drawn[i];
      const std::string_view piece = text.substr(g.text_begin, g.text_end - g.text_begin);
      // Tested only at a cluster's first glyph, so no space comes between a letter and its mark,
      // and only where neither side already has one.
      if (i == c.first && apart && !out.text.empty() && out.text.back() != ' ' && !piece.starts_with(' ')) {
        out.text.push_back(' ');
      }
      std::size_t first_end = 0;
      if (!piece.empty()) base::decode_utf8_lossy(piece, first_end);
      // `first_end` is where the first character ends. A glyph that stands for "fi" has it at 1 of
      // 2 bytes, so its byte range is recorded; a glyph for one character needs no entry.
      if (first_end < piece.size()) out.glyph_texts.push_back({out.text.size(), out.text.size() + piece.size()});
      out.text.append(piece);
      // Holds the end of the glyph's text, not its start, and is appended after the text for that
      // reason.
      out.glyphs.push_back({out.text.size(), g.start - out.lo, g.end - out.lo});
    }
    if (is_space(c)) {
      in_word = false;
    } else if (in_word && !apart) {
      out.words.back().second = std::fmax(out.words.back().second, c.end);
    } else {
      // Words stay in the pen's own coordinates, unlike the glyphs just above, which count from
      // `lo`; show() maps words through the matrix the pen started from.
      out.words.emplace_back(c.start, c.end);
      in_word = true;
    }
  }
  return out;
}

// One per open marked-content sequence. `runs_at_open` is the index of the first run that can lie
// inside it, and `text` stays unset when it brings no replacement text.
struct ActualTextSpan {
  std::size_t runs_at_open = 0;
  std::uint64_t operation = 0;
  std::optional<std::string> text;
};

// The rectangles of the path under construction: `active` once there is one, `marked` once W or W*
// follows, `poisoned` when the operands of one could not be read, which rules out the whole path.
struct PendingClip {
  std::vector<Box> rects;
  bool poisoned = false;
  bool marked = false;
  bool active = false;
};

// Spends from the caller's counter by reference, so calls that share one state share one budget.
struct Budget {
  std::uint64_t& remaining;
  bool charge(std::uint64_t n) {
    if (n > remaining) {
      // Emptied on failure, so that a smaller charge afterwards cannot succeed.
      remaining = 0;
      return false;
    }
    remaining -= n;
    return true;
  }
};

// Interprets one stream of operations. It starts with no open spans, edit lines or runs of its
// own, while what lies in `is_` carries on from the caller and is left there for the next call.
class Interpreter {
 public:
  Interpreter(const pdf::CosDocument& document, const pdf::CosDictionary& resources, FontCache& fonts,
              TextInterpreterState& istate, std::vector<XObjectInvocation>* invocations,
              const pdf::CosDictionary* properties)
      : document_(document),
        fonts_(fonts),
        is_(istate),
        invocations_(invocations),
        properties_(properties),
        budget_{istate.budget} {
    font_dict_ = sub_dictionary(document, resources, "Font", font_holder_);
    extgstate_dict_ = sub_dictionary(document, resources, "ExtGState", extgstate_holder_);
  }

  // False when the budget ran out.
  bool run(std::span<const ContentOperation> operations) {
    for (std::size_t i = 0; i < operations.size(); ++i) {
      if (!step(operations[i], i)) return false;
    }
    return true;
  }

  // Parses and interprets one operation at a time. Offsets are appended in step with the index, so
  // with a vector that came in empty, `starts[run.operation]` is where the run's operation begins.
  bool run(content::ContentLexer& lexer, std::vector<std::uint64_t>& starts) {
    std::uint64_t index = 0;
    while (auto op = content::read_content_operation(lexer)) {
      starts.push_back(op->start);
      if (!step(*op, index++)) return false;
    }
    return true;
  }

  // Moves the runs out, so it is meant to be called once, after run().
  std::vector<TextRun> take_runs() { return std::move(runs_); }

 private:
  // The live state, to change it: the shared copy no longer matches.
  TextState& gs() {
    // A reference held across a later shared_state() would change the state without this reset,
    // and the copy given to runs would be stale; so it is fetched for each change.
    shared_.reset();
    return is_.state;
  }
  // Reading through here keeps the shared copy valid, so show operations with no change between
  // them share one state object.
  const TextState& current() const { return is_.state; }
  // The live state as runs keep it, copied once after each change.
  const SharedTextState& shared_state() {
    if (!shared_) shared_ = std::make_shared<const TextState>(is_.state);
    return shared_;
  }

  bool step(const ContentOperation& op, std::uint64_t index) {
    const std::string& o = op.op;
    // Any operator other than these four drops the collected rectangles. A path with lines or
    // curves in it therefore does not narrow the clip, and the coordinate matrix cannot change
    // between a rectangle and its use.
    if (o != "re" && o != "W" && o != "W*" && o != "n") clip_ = PendingClip{};
    // A space added for a gap at the end of one show operation is remembered only while further Tj
    // or TJ follow directly.
    const bool keeps_pending = o == "Tj" || o == "TJ";
    if (!keeps_pending) is_.pending_space = false;
    const auto& a = op.operands;
    if (o == "BT") {
      // Taken at the start of the text object, before operators inside it change the state; the
      // runs of this object all point to the same copy.
      text_object_state_ = shared_state();
      ++ordinal_;
      bt_operation_ = index;
      tm_ = Matrix{};
      tlm_ = Matrix{};
    } else if (o == "Tc") {
      gs().char_spacing = number_or(a, 0);
    } else if (o == "Tw") {
      gs().word_spacing = number_or(a, 0);
    } else if (o == "TL") {
      gs().leading = number_or(a, 0);
    } else if (o == "Ts") {
      gs().rise = number_or(a, 0);
    } else if (o == "Tz") {
      // The operand is a percentage: 50 becomes 0.5, and a missing one means 100.
      gs().horizontal_scale = number_or(a, 100) / 100.0;
    } else if (o == "Tr") {
      // -1 stands for an unreadable mode and remains when the operand is missing, has a fraction
      // or does not fit 32 bits.
      gs().render_mode = -1;
      if (!a.empty()) {
        if (const auto* i = a.back().as_integer()) {
          if (*i >= INT32_MIN && *i <= INT32_MAX) gs().render_mode = static_cast<std::int32_t>(*i);
        } else if (const auto* r = a.back().as_real()) {
          if (std::isfinite(*r) && *r == std::trunc(*r) && std::abs(*r) < 2147483647.0) {
            gs().render_mode = static_cast<std::int32_t>(*r);
          }
        }
      }
    } else if (o == "Tf") {
      set_font(a);
    } else if (o == "Td" || o == "TD") {
      const auto p = content::read_trailing_number_pair(a);
      if (!p) return true;
      // The sign turns round: `0 -14 TD` sets a leading of 14, so that a following T* moves down
      // by 14 again.
      if (o == "TD") gs().leading = -p->second;
      // Moves from the start of the line, not from the pen, so the width of text already shown
      // does not count.
      tlm_ = content::concat_matrix(translate(p->first, p->second), tlm_);
      tm_ = tlm_;
    } else if (o == "T*") {
      next_line();
    } else if (o == "Tm") {
      const auto m = content::last_operands_as_matrix(a);
      if (!m) return true;
      tm_ = *m;
      tlm_ = *m;
    } else if (o == "'") {
      next_line();
      if (!a.empty()) return show(std::span(&a.back(), 1), false, index);
    } else if (o == "\"") {
      // Word spacing comes first, then character spacing. Both are set before the string is shown
      // and stay in force after it.
      if (!a.empty()) {
        if (auto n = content::operand_number(a[0])) gs().word_spacing = *n;
      }
      if (a.size() >= 2) {
        if (auto n = content::operand_number(a[1])) gs().char_spacing = *n;
      }
      next_line();
      if (!a.empty()) return show(std::span(&a.back(), 1), false, index);
    } else if (o == "Tj") {
      if (!a.empty()) return show(std::span(&a.back(), 1), false, index);
    } else if (o == "TJ") {
      if (!a.empty() && a.back().as_array() != nullptr) {
        const pdf::CosArray& items = *a.back().as_array();
        return show(std::span(items), true, index);
      }
    } else if (o == "cm") {
      const auto m = content::last_operands_as_matrix(a);
      // The new matrix goes on the left, so it applies to coordinates before the matrix already in
      // force.
      if (m) gs().ctm = content::concat_matrix(*m, gs().ctm);
    } else if (o == "q") {
      // Too deep a stack stops interpretation in the same way as an empty budget, which bounds the
      // memory nested q operators can take.
      if (is_.saved.size() >= saved_state_limit) return false;
      // The state is saved as a shared pointer, so nested q operators without changes between them
      // cost one copy. Both text matrices are saved along with it.
      is_.saved.push_back(SavedTextState{shared_state(), tm_, tlm_});
    } else if (o == "Q") {
      if (!is_.saved.empty()) {
        SavedTextState saved = std::move(is_.saved.back());
        is_.saved.pop_back();
        if (saved.state) {
          is_.state = *saved.state;
          // The live state now equals the saved copy, which becomes the shared one. The assignment
          // above bypasses gs(), so without this line runs would get the state from before the Q.
          // The pointer may be moved only after it has been read.
          shared_ = std::move(saved.state);
        }
        tm_ = saved.text_matrix;
        tlm_ = saved.line_matrix;
      }
    } else if (o == "w") {
      if (!a.empty()) {
        if (auto n = finite_number(a.back())) gs().line_width = *n;
      }
    } else if (o == "J") {
      if (!a.empty()) {
        if (auto cap = read_line_cap(document_, a.back())) gs().line_cap = *cap;
      }
    } else if (o == "d") {
      if (a.size() >= 2) {
        if (auto dash = read_dash_pattern(document_, a[0], a[1])) {
          gs().dash = std::make_shared<const DashPattern>(std::move(*dash));
        }
      }
    } else if (o == "g" || o == "rg" || o == "k" || o == "cs") {
      // These set the colour, or the colour space with its initial colour, outright, so nothing
      // recorded earlier is kept.
      gs().fill_ops = std::make_shared<const Operations>(Operations{clone_content_operation(op)});
    } else if (o == "G" || o == "RG" || o == "K" || o == "CS") {
      gs().stroke_ops = std::make_shared<const Operations>(Operations{clone_content_operation(op)});
    } else if (o == "sc" || o == "scn") {
      gs().fill_ops = colour_with(gs().fill_ops, "cs", op);
    } else if (o == "SC" || o == "SCN") {
      gs().stroke_ops = colour_with(gs().stroke_ops, "CS", op);
    } else if (o == "gs") {
      apply_extgstate(a);
    } else if (o == "re") {
      add_clip_rect(a);
    } else if (o == "W" || o == "W*") {
      if (clip_.active) clip_.marked = true;
    } else if (o == "n") {
      finish_clip();
      clip_ = PendingClip{};
    } else if (o == "Do") {
      if (invocations_ != nullptr && !a.empty() && a[0].as_name() != nullptr) {
        // Copies the state, since the live one goes on changing while the caller keeps the
        // invocation.
        invocations_->push_back(XObjectInvocation{a[0].as_name()->bytes, index, clone_text_state(current())});
      }
    } else if (o == "BDC" || o == "BMC") {
      return begin_marked(op, index);
    } else if (o == "EMC") {
      return end_marked();
    }
    return true;
  }

  // Keeps the operator that chose the colour space and drops the earlier colour. After `cs`,
  // `scn`, `scn` the list holds the `cs` and the last `scn`, so it does not grow with each colour.
  // It builds a new list because runs may still hold the old one.
  static SharedOperations colour_with(const SharedOperations& current, std::string_view space_op,
                                      const ContentOperation& op) {
    Operations next;
    if (current) {
      for (const auto& existing : *current) {
        if (existing.op == space_op) next.push_back(clone_content_operation(existing));
      }
    }
    next.push_back(clone_content_operation(op));
    return std::make_shared<const Operations>(std::move(next));
  }

  void next_line() {
    tlm_ = content::concat_matrix(translate(0, -current().leading), tlm_);
    tm_ = tlm_;
  }

  void set_font(const std::vector<pdf::CosObject>& a) {
    if (a.size() >= 2) {
      // The size is taken even when the font name cannot be read.
      if (auto n = content::operand_number(a[1])) gs().font_size = *n;
    }
    std::string name;
    if (!a.empty() && a[0].as_name() != nullptr) name = a[0].as_name()->bytes;
    auto it = fonts_.find(name);
    // Cached by resource name alone, so one cache must not serve resource dictionaries that use
    // the same name for different fonts.
    if (it == fonts_.end()) it = fonts_.emplace(name, load_font(name)).first;
    const FontEntry& entry = it->second;
    gs().font = FontRef{name, entry.font};
    gs().fallback_font_name = entry.fallback_name;
    // With an unreadable encoding the text is laid out horizontally and the error travels in the
    // state to the runs; the next Tf that succeeds clears it.
    if (entry.encoding_error) {
      gs().writing_mode = 0;
      gs().font_encoding_error = entry.encoding_error;
    } else {
      gs().writing_mode = entry.vertical ? 1 : 0;
      gs().vertical_advance = entry.vertical_advance;
      gs().font_encoding_error.reset();
    }
  }

  // Second stage of the lookup, reached when the name is not cached yet. A font given by reference
  // is also looked up by object, so that several names for one object load it once; a direct font
  // has no such key.
  FontEntry load_font(const std::string& name) {
    const pdf::CosObject* value = font_dict_ != nullptr ? font_dict_->get(name) : nullptr;
    std::optional<pdf::CosObjectId> id;
    if (value != nullptr && value->as_reference() != nullptr) {
      id = *value->as_reference();
      if (auto found = fonts_by_object().find(*id); found != fonts_by_object().end()) return found->second;
    }
    FontEntry entry;
    pdf::SharedObject holder;
    const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document_, value, holder);
    // A missing font still gets a usable one, so text shown with it yields runs. This entry is not
    // cached by object.
    if (dict == nullptr) {
      entry.font = std::make_shared<const fonts::PdfFont>(fonts::default_helvetica_font());
      return entry;
    }
    entry.font = std::make_shared<const fonts::PdfFont>(fonts::load_pdf_font(document_, *dict));
    auto vertical = read_text_encoding(document_, *dict);
    if (!vertical) {
      entry.encoding_error = std::make_shared<const std::string>(vertical.error().text());
    } else {
      entry.vertical = *vertical;
      if (entry.vertical) entry.vertical_advance = descendant_vertical_advance(*dict);
    }
    if (pdf::dict_get_name(*dict, "Subtype") == std::optional<std::string_view>("Type3")) {
      if (const auto n = pdf::dict_get_name(*dict, "Name")) {
        for (const char* f : fallback_font_names) {
          if (*n == f) entry.fallback_name = std::string(f);
        }
      }
    }
    // Past the limit fonts still load, but are found again by name only.
    if (id && fonts_by_object().size() < document_font_cache_limit) fonts_by_object().emplace(*id, entry);
    return entry;
  }

  // Reads the downward step per glyph from the first descendant font, as a fraction of the font
  // size. The second number of `DW2 [880 -1000]` gives -1.0, which is also the answer whenever
  // something on the way is missing or unreadable.
  double descendant_vertical_advance(const pdf::CosDictionary& font) {
    const pdf::SharedObject descendants = pdf::resolve_object(document_, font.get("DescendantFonts") != nullptr
                                                                             ? *font.get("DescendantFonts")
                                                                             : pdf::CosObject{});
    if (!descendants || descendants->as_array() == nullptr || descendants->as_array()->empty()) return -1.0;
    pdf::SharedObject holder;
    const pdf::CosDictionary* first =
        pdf::resolve_to_dictionary(document_, &descendants->as_array()->front(), holder);
    if (first == nullptr) return -1.0;
    const pdf::SharedObject dw2 =
        pdf::resolve_object(document_, first->get("DW2") != nullptr ? *first->get("DW2") : pdf::CosObject{});
    if (!dw2 || dw2->as_array() == nullptr || dw2->as_array()->size() < 2) return -1.0;
    const auto v = resolved_finite_number(document_, (*dw2->as_array())[1]);
    if (!v) return -1.0;
    return *v / 1000.0;
  }

  // Each entry is handled on its own: an absent one leaves its setting alone, and so does an
  // unreadable number, dash or cap.
  void apply_extgstate(const std::vector<pdf::CosObject>& a) {
    if (a.empty() || a[0].as_name() == nullptr || extgstate_dict_ == nullptr) return;
    const std::string& name = a[0].as_name()->bytes;
    pdf::SharedObject holder;
    const pdf::CosDictionary* ext = pdf::resolve_to_dictionary(document_, extgstate_dict_->get(name), holder);
    if (ext == nullptr) return;
    // One reference serves all the changes below, because nothing in between takes a shared copy
    // of the state.
    TextState& s = gs();
    if (const auto* v = ext->get("ca")) {
      if (auto n = resolved_finite_number(document_, *v)) s.fill_alpha = *n;
    }
    if (const auto* v = ext->get("CA")) {
      if (auto n = resolved_finite_number(document_, *v)) s.stroke_alpha = *n;
    }
    if (const auto* v = ext->get("BM")) {
      const pdf::SharedObject bm = pdf::resolve_object(document_, *v);
      std::optional<std::string> mode;
      if (bm && bm->as_name() != nullptr) {
        mode = bm->as_name()->bytes;
      } else if (bm && bm->as_array() != nullptr) {
        // An array lists modes in order of preference; the first item that is a name is used.
        for (const auto& item : *bm->as_array()) {
          if (item.as_name() != nullptr) {
            mode = item.as_name()->bytes;
            break;
          }
        }
      }
      if (mode) s.blend_mode = *mode == "Compatible" ? std::string("Normal") : *mode;
    }
    bool mask_is_dictionary = false;
    if (const auto* v = ext->get("SMask")) {
      const pdf::SharedObject mask = pdf::resolve_object(document_, *v);
      mask_is_dictionary = mask && (mask->as_dictionary() != nullptr || mask->as_stream() != nullptr);
      // A name, such as None, takes the mask away. A mask given by reference is kept as the
      // reference, and a direct dictionary is cloned so that it does not depend on the resources.
      if (mask && mask->as_name() != nullptr) {
        s.soft_mask.reset();
      } else if (v->as_reference() != nullptr) {
        s.soft_mask = std::make_shared<const pdf::CosObject>(*v);
      } else if (v->as_dictionary() != nullptr) {
        s.soft_mask = std::make_shared<const pdf::CosObject>(pdf::clone_object(*v));
      } else {
        s.soft_mask.reset();
      }
    }
    if (const auto* v = ext->get("LW")) {
      if (auto n = resolved_finite_number(document_, *v)) s.line_width = *n;
    }
    if (const auto* v = ext->get("D")) {
      const pdf::SharedObject d = pdf::resolve_object(document_, *v);
      if (d && d->as_array() != nullptr && d->as_array()->size() >= 2) {
        if (auto dash = read_dash_pattern(document_, (*d->as_array())[0], (*d->as_array())[1])) {
          s.dash = std::make_shared<const DashPattern>(std::move(*dash));
        }
      }
    }
    if (const auto* v = ext->get("LC")) {
      if (auto cap = read_line_cap(document_, *v)) s.line_cap = *cap;
    }
    // The list is shared with earlier runs, so a copy is edited and put in its place. Applying a
    // name again moves it to the end with the matrix of this moment, and past 32 names the oldest
    // goes first.
    std::vector<AppliedGraphicsState> applied = s.applied();
    std::erase_if(applied, [&](const AppliedGraphicsState& e) { return e.name == name; });
    if (applied.size() >= 32) applied.erase(applied.begin());
    applied.push_back(AppliedGraphicsState{mask_is_dictionary, s.ctm, name});
    s.applied_states = std::make_shared<const std::vector<AppliedGraphicsState>>(std::move(applied));
  }

  void add_clip_rect(const std::vector<pdf::CosObject>& a) {
    clip_.active = true;
    const auto r = content::last_operands_as_rect(a);
    if (!r) {
      clip_.poisoned = true;
      return;
    }
    const auto [x, y, w, h] = *r;
    // Width and height may be negative: `10 10 -4 5 re` becomes 6, 10, 10, 15.
    const Box box{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)};
    // A seventeenth rectangle folds all of them into one enclosing box, after which counting
    // starts again from one.
    if (clip_.rects.size() >= 16) {
      Box u = box;
      for (const Box& b : clip_.rects) {
        u[0] = std::min(u[0], b[0]), u[1] = std::min(u[1], b[1]);
        u[2] = std::max(u[2], b[2]), u[3] = std::max(u[3], b[3]);
      }
      clip_.rects = {u};
    } else {
      clip_.rects.push_back(box);
    }
  }

  void finish_clip() {
    if (!clip_.marked || clip_.poisoned || clip_.rects.empty()) return;
    std::vector<Polygon> polygons;
    for (const Box& r : clip_.rects) {
      auto quad = rect_to_quad(r, current().ctm);
      // One rectangle that cannot be mapped abandons the new clip and keeps the old one. An empty
      // quad is only skipped, so a path of empty quads ends as an empty list, which differs from
      // having no clip.
      if (!quad) return;
      if (!quad->empty()) polygons.push_back(std::move(*quad));
    }
    if (!current().clip) {
      gs().clip = std::make_shared<const std::vector<Polygon>>(std::move(polygons));
    } else {
      gs().clip = std::make_shared<const std::vector<Polygon>>(intersect_clip(*current().clip, polygons));
    }
  }

  // Pushes exactly one entry on each of the four nesting stacks, whatever the tag, because
  // end_marked pops one from each. The only way out before that is a failed charge, which ends
  // interpretation.
  bool begin_marked(const ContentOperation& op, std::uint64_t index) {
    const auto& a = op.operands;
    std::optional<std::string> tag;
    if (!a.empty() && a[0].as_name() != nullptr) tag = a[0].as_name()->bytes;
    // The property dictionary: inline, or named in the properties.
    pdf::SharedObject holder;
    const pdf::CosDictionary* props = nullptr;
    if (op.op == "BDC" && a.size() >= 2) {
      if (a[1].as_dictionary() != nullptr) {
        props = a[1].as_dictionary();
      } else if (a[1].as_name() != nullptr && properties_ != nullptr) {
        props = pdf::resolve_to_dictionary(document_, properties_->get(a[1].as_name()->bytes), holder);
      }
    }
    if (tag == "VNSoft") {
      // The count comes from the document, so it is charged to the budget before it is kept. It is
      // 1 unless an inline dictionary gives a non-negative integer N.
      std::uint64_t n = 1;
      if (a.size() >= 2 && a[1].as_dictionary() != nullptr) {
        if (const auto* count = a[1].as_dictionary()->get("N")) {
          if (const auto* i = count->as_integer(); i != nullptr && *i >= 0) n = static_cast<std::uint64_t>(*i);
        }
      }
      if (!budget_.charge(n)) return false;
      soft_count_ = n;
      in_soft_ = true;
      in_hard_ = false;
    } else if (tag == "VNHard") {
      in_hard_ = true;
      in_soft_ = false;
    } else if (tag == "VNLtr" || tag == "VNRtl") {
      // Stays unset without such a tag, so a run can tell a stated direction from none.
      base_rtl_ = tag == "VNRtl";
    }
    // Structure parents.
    static constexpr std::string_view structure_tags[] = {"P", "H", "TD", "TH", "LI", "H1",
                                                          "H2", "H3", "H4", "H5", "H6"};
    const bool structure =
        tag && std::find(std::begin(structure_tags), std::end(structure_tags), *tag) != std::end(structure_tags);
    if (structure) {
      is_.structure_parents.push_back(index);
    } else {
      // Inherits the enclosing parent, so the top of the stack is the nearest structure element:
      // with a P at operation 4, a Span inside it pushes 4 again.
      is_.structure_parents.push_back(is_.structure_parents.empty() ? std::nullopt
                                                                    : is_.structure_parents.back());
    }
    // Optional content.
    if (op.op == "BDC" && tag == "OC") {
      if (a.size() >= 2 && a[1].as_name() != nullptr) {
        is_.optional_content.push_back(a[1].as_name()->bytes);
      } else {
        // An optional-content sequence without a name gets one from its operation, such as "@12",
        // so that it still marks its runs.
        is_.optional_content.push_back("@" + std::to_string(index));
      }
    } else {
      is_.optional_content.push_back(std::nullopt);
    }
    // Edit lines.
    if (tag == "VNEdLine") {
      edit_lines_.push_back(index);
    } else {
      edit_lines_.push_back(edit_lines_.empty() ? std::nullopt : edit_lines_.back());
    }
    // ActualText.
    ActualTextSpan span{runs_.size(), index, std::nullopt};
    // Replacement text is taken only when the caller passed a properties dictionary, even if the
    // sequence has its own inline one.
    if (props != nullptr && properties_ != nullptr) {
      if (const auto* actual = props->get("ActualText")) {
        const pdf::SharedObject value = pdf::resolve_object(document_, *actual);
        // Text over the limit is ignored, and the runs inside then keep the text of their glyphs.
        if (value && value->as_string() != nullptr && value->as_string()->bytes.size() <= actual_text_limit) {
          span.text = pdf::decode_text_string(value->as_string()->bytes);
          if (!budget_.charge(span.text->size())) return false;
        }
      }
    }
    spans_.push_back(std::move(span));
    return true;
  }

  // Surplus EMC operators are harmless, as each stack is tested first. The two stacks in `is_` can
  // hold entries from an earlier call, so they are popped even when this interpreter has no span
  // open.
  bool end_marked() {
    if (!is_.structure_parents.empty()) is_.structure_parents.pop_back();
    if (!is_.optional_content.empty()) is_.optional_content.pop_back();
    if (!edit_lines_.empty()) edit_lines_.pop_back();
    if (spans_.empty()) return true;
    ActualTextSpan span = std::move(spans_.back());
    spans_.pop_back();
    if (!span.text || span.runs_at_open >= runs_.size()) return true;
    std::vector<TextRun> taken(std::make_move_iterator(runs_.begin() + static_cast<std::ptrdiff_t>(span.runs_at_open)),
                               std::make_move_iterator(runs_.end()));
    runs_.resize(span.runs_at_open);
    // Runs without codes cannot carry the replacement text. If there are no others, the runs taken
    // out are dropped and the span gives none.
    auto first = std::find_if(taken.begin(), taken.end(), [](const TextRun& r) { return r.code_count > 0; });
    if (first == taken.end()) return true;
    // The first run with codes supplies the style, state and matrices; later ones add their
    // operations, code counts and boxes.
    TextRun merged = std::move(*first);
    for (auto it = first + 1; it != taken.end(); ++it) {
      merged.further_operations.push_back(it->operation);
      merged.further_operations.insert(merged.further_operations.end(), it->further_operations.begin(),
                                       it->further_operations.end());
      // Stops at the largest value instead of wrapping round.
      merged.code_count = merged.code_count > UINT64_MAX - it->code_count ? UINT64_MAX
                                                                          : merged.code_count + it->code_count;
      // Carries up the operations of nested spans that were merged before this one closed.
      merged.actual_text_operations.insert(merged.actual_text_operations.end(), it->actual_text_operations.begin(),
                                           it->actual_text_operations.end());
      unite(merged.page_box, it->page_box);
      unite(merged.frame_box, it->frame_box);
      merged.word_boxes.insert(merged.word_boxes.end(), it->word_boxes.begin(), it->word_boxes.end());
    }
    merged.glyphs.clear();  // the replacement text is not the glyphs'
    merged.glyph_texts.clear();
    if (!budget_.charge(span.text->size())) return false;
    merged.text = std::move(*span.text);
    merged.flags.has_actual_text = true;
    merged.actual_text_operations.push_back(span.operation);
    {
      std::size_t pos = 0;
      while (pos < merged.text.size()) {
        if (is_rtl_char(base::decode_utf8_lossy(merged.text, pos))) {
          merged.flags.rtl_actual_text = true;
          break;
        }
      }
    }
    // The baseline is stored as start y, start x, end x, end y. The merged one runs level across
    // the united page box at the height where the first run began.
    const double start_y = merged.baseline[0];
    merged.baseline = {start_y, merged.page_box[0], merged.page_box[2], start_y};
    const Matrix trm = content::concat_matrix(merged.text_matrix, merged.state->ctm);
    // Turns the page width back into text units: a box 60 wide under a horizontal scale of 2 gives
    // 30. The floor avoids a division by zero when the baseline stands upright.
    merged.advance = (merged.page_box[2] - merged.page_box[0]) / std::max(std::abs(trm.a), 1e-6);
    runs_.push_back(std::move(merged));
    return true;
  }

  static void unite(Box& into, const Box& b) {
    into[0] = std::min(into[0], b[0]), into[1] = std::min(into[1], b[1]);
    into[2] = std::max(into[2], b[2]), into[3] = std::max(into[3], b[3]);
  }

  static bool ends_with_space(const std::string& s) { return !s.empty() && s.back() == ' '; }

  // Works in up to three steps: for an array it first estimates the letter spacing, then it moves
  // a local pen over codes and numbers while collecting text and words, and last it builds the run
  // and moves the text matrix. `array` is true for TJ. False comes back only when the budget runs
  // out; without a font nothing is shown and the pen stays.
  bool show(std::span<const pdf::CosObject> elements, bool array, std::uint64_t index) {
    const TextState& s = current();
    if (!s.font || !s.font->font) return true;
    const fonts::PdfFont& font = *s.font->font;
    const double tfs = s.font_size, tc = s.char_spacing, tw = s.word_spacing, th = s.horizontal_scale,
                 ts = s.rise;
    const bool vertical = s.writing_mode == 1;
    // Holds neither font size nor rise, so positions below are already scaled by the size and the
    // rise is added when points are mapped.
    const Matrix trm = content::concat_matrix(tm_, s.ctm);

    // A single byte 32 is a space even without a mapping; a longer code is one only through blank
    // text.
    auto code_is_space = [&](const fonts::CharCode& c, const std::optional<std::string>& text) {
      if (c.length == 1 && c.code == 32) return true;
      return text && !text->empty() && base::is_blank(*text);
    };

    // This pass only measures. At size 10, `[(ab) -50 (c)]` collects 0 between a and b and 0.5
    // between b and c. Pairs with a space on either side are left out.
    double typical = 0;
    if (array) {
      std::vector<double> collected;
      double acc = 0;
      bool prev_nonspace = false;
      bool have_prev = false;
      for (const auto& e : elements) {
        if (const auto* str = e.as_string()) {
          for (const auto& c : fonts::split_char_codes(font, str->bytes)) {
            const bool nonspace = !code_is_space(c, unicode_text_for_code(font, c.code));
            if (have_prev && prev_nonspace && nonspace) collected.push_back(acc);
            acc = 0;
            prev_nonspace = nonspace;
            have_prev = true;
          }
        } else if (auto n = content::operand_number(e)) {
          acc += (-*n / 1000.0) * tfs * th;
        }
      }
      typical = typical_gap(std::move(collected), word_space_share * tfs * std::abs(th));
    }

    std::string text;
    bool all_mapped = true;
    bool any_string = false;
    std::uint64_t codes = 0;
    double x = 0, y = 0, half_width = 0;
    // The furthest the pen has gone along the line: a number that only
    // brings it back there after a step back (a mark drawn over the letter
    // before it, an accent set over its letter) opens no gap.
    double furthest = 0;
    std::vector<std::pair<double, double>> words;
    std::vector<GlyphExtent> glyphs;
    std::vector<GlyphText> glyph_texts;
    std::vector<DrawnGlyph> drawn;
    // Glyph extents are kept on request, and only for horizontal text.
    const bool keep_glyphs = is_.glyph_extents && !vertical;
    bool in_word = false;
    auto extend_word = [&](double lo, double hi) {
      if (lo > hi) std::swap(lo, hi);
      if (!in_word) {
        words.emplace_back(lo, hi);
        in_word = true;
      } else {
        words.back().first = std::min(words.back().first, lo);
        words.back().second = std::max(words.back().second, hi);
      }
    };
    for (const auto& e : elements) {
      if (const auto* str = e.as_string()) {
        if (!str->bytes.empty()) any_string = true;
        for (const auto& c : fonts::split_char_codes(font, str->bytes)) {
          if (codes < UINT64_MAX) ++codes;
          std::optional<std::string> code_text = unicode_text_for_code(font, c.code);
          const bool space = code_is_space(c, code_text);
          const std::size_t piece_begin = text.size();
          if (code_text) {
            std::string_view piece = *code_text;
            // The gap before this code already added a space, so the code's own leading space
            // would double it. The flag is cleared after each code, so only the first one after
            // the gap is affected.
            if (is_.pending_space && !piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
            if (!budget_.charge(piece.size())) return false;
            std::size_t first_end = 0;
            if (!piece.empty()) base::decode_utf8_lossy(piece, first_end);
            if (first_end < piece.size()) glyph_texts.push_back({text.size(), text.size() + piece.size()});
            text.append(piece);
          } else {
            // A code without text still moves the pen and is counted; the flag tells readers of
            // the run that its text has holes.
            all_mapped = false;
          }
          is_.pending_space = false;
          const double w0 = fonts::font_code_width(font, c.code);
          const bool single_space = c.length == 1 && c.code == 32;
          if (!vertical) {
            const double x1 = x + w0 * tfs * th;
            if (keep_glyphs) glyphs.push_back({text.size(), x, x1});
            drawn.push_back({x, x1, piece_begin, text.size(), space});
            if (!space) {
              extend_word(x, x1);
            } else {
              in_word = false;
            }
            // Word spacing goes by the code alone, a single byte 32, and not by `space`, which
            // also takes in blank text. With width 0.5, size 10 and character spacing 1 the pen
            // moves 6.
            x += (w0 * tfs + tc + (single_space ? tw : 0)) * th;
            furthest = std::max(furthest, x);
          } else {
            // The advance is usually negative, so the pen goes down: -1 at size 12 ends the glyph
            // 12 lower. The extent may thus run backwards, which extend_word puts right.
            const double y1 = y + tfs * s.vertical_advance;
            if (!space) {
              extend_word(y, y1);
            } else {
              in_word = false;
            }
            // The widest glyph decides how far the column's box reaches to each side.
            half_width = std::max(half_width, std::abs(w0 * tfs * th) * 0.5);
            y += tc + (single_space ? tw : 0) + s.vertical_advance * tfs;
          }
        }
      } else if (auto n = content::operand_number(e)) {
        // Numbers are thousandths of the font size and are subtracted: -250 at size 12 moves the
        // pen on by 3.
        double adj = (-*n / 1000.0) * tfs;
        if (!vertical) {
          adj *= th;
          const double limit = word_space_share * std::abs(tfs * th);
          // Only what passes the furthest point counts as a gap. With the pen at 15, the furthest
          // point at 20 and a move of 6, the gap is 1. When size or scale turns the direction
          // round, the move itself is used.
          const double opened = tfs * th > 0 ? std::min(adj, x + adj - furthest) : adj;
          if (opened - typical > limit && !ends_with_space(text)) {
            if (!budget_.charge(1)) return false;
            text.push_back(' ');
            is_.pending_space = true;
          }
          // A long step back ends the word too, though it adds no space to the text.
          if (adj < -limit || opened - typical > limit) in_word = false;
          x += adj;
          furthest = std::max(furthest, x);
        } else {
          // Text runs downwards here, so a gap is a negative move, and no usual letter spacing is
          // taken off.
          if (-adj > word_space_share * tfs && !ends_with_space(text)) {
            if (!budget_.charge(1)) return false;
            text.push_back(' ');
            is_.pending_space = true;
          }
          if (std::abs(adj) > word_space_share * std::abs(tfs)) in_word = false;
          y += adj;
        }
      }
    }
    // An array of numbers alone gives a run only inside a span with replacement text. Such a run
    // has no codes, and finish_runs drops it if nothing has merged it by then.
    const bool span_with_text =
        std::any_of(spans_.begin(), spans_.end(), [](const ActualTextSpan& sp) { return sp.text.has_value(); });
    if (any_string || span_with_text) {
      if (!budget_.charge(run_budget_cost)) return false;
      TextRun run;
      // Where the run starts and ends along its baseline.
      double from = 0, to = vertical ? y : x;
      if (!vertical) {
        // Only text, words and extent are put in standing order. The pen `x` is left alone, as the
        // next show operation starts where drawing stopped.
        if (std::optional<StandingOrder> order = standing_order(text, drawn, tfs * th)) {
          text = std::move(order->text);
          glyph_texts = std::move(order->glyph_texts);
          words = std::move(order->words);
          if (keep_glyphs) glyphs = std::move(order->glyphs);
          from = order->lo;
          to = order->hi;
        }
      }
      run.text = std::move(text);
      run.code_count = codes;
      run.flags.all_codes_mapped = all_mapped;
      auto corners = [&](std::pair<double, double> interval) {
        return run_box_corners(trm, ts, vertical, tfs, &font, half_width, interval);
      };
      const auto box_corners = corners({from, to});
      run.page_box = bounds(box_corners);
      double cs = 1, sn = 0;
      // The direction of the baseline on the page, of length one. A degenerate matrix keeps the
      // level direction instead of dividing by a length near zero.
      const double len = std::hypot(trm.a, trm.b);
      if (std::isfinite(len) && len > 1e-9) cs = trm.a / len, sn = trm.b / len;
      run.frame_box = frame_bounds(box_corners, cs, sn);
      for (const auto& w : words) run.word_boxes.push_back(bounds(corners(w)));
      run.glyphs = std::move(glyphs);
      run.glyph_texts = std::move(glyph_texts);
      const Point start{trm.a * from + trm.c * ts + trm.e, trm.b * from + trm.d * ts + trm.f};
      const double ex = vertical ? x : to, ey = y + ts;
      const Point end{trm.a * ex + trm.c * ey + trm.e, trm.b * ex + trm.d * ey + trm.f};
      run.baseline = {start.second, start.first, end.first, end.second};
      run.advance = vertical ? y * th : x;
      // Size as it appears on the page, from the length of the vertical axis; if that is not
      // positive, the plain operand is used.
      const double vlen = std::hypot(trm.c, trm.d) * tfs;
      run.font_size = vlen > 0 ? vlen : tfs;
      run.state = shared_state();
      run.text_object_state = text_object_state_;
      run.structure_parent = is_.structure_parents.empty() ? std::nullopt : is_.structure_parents.back();
      run.edit_line_parent = edit_lines_.empty() ? std::nullopt : edit_lines_.back();
      std::uint64_t oc_bytes = 0;
      for (const auto& name : is_.optional_content) {
        if (name) {
          oc_bytes += name->size() + 8;
          // Each run copies the names of all open sequences, so deep nesting is paid for by run.
          if (!budget_.charge(name->size() + 8)) return false;
          run.optional_content.push_back(*name);
        }
      }
      (void)oc_bytes;
      run.font_resource = s.font->name;
      run.font_base_name = font.name;
      run.blend_mode = s.blend_mode;
      run.soft_mask = s.soft_mask;
      run.fill_alpha = s.fill_alpha;
      run.stroke_alpha = s.stroke_alpha;
      run.fallback_font_name = s.fallback_font_name;
      run.operation = index;
      // A run put in the order its glyphs stand starts at its left end.
      run.text_matrix = from == 0 ? tm_ : content::concat_matrix(translate(from, 0), tm_);
      run.line_matrix = tlm_;
      run.text_object_operation = bt_operation_;
      run.text_object_ordinal = ordinal_;
      run.soft_break_count = soft_count_;
      run.flags.bold = font.is_bold;
      run.flags.italic = font.is_italic;
      run.flags.indic = font.is_legacy_indic;
      run.flags.in_soft = in_soft_;
      run.flags.in_hard = in_hard_;
      run.flags.base_rtl = base_rtl_;
      runs_.push_back(std::move(run));
      // These marks apply to the first run after them, so they are cleared as soon as one has
      // taken them.
      base_rtl_.reset();
      soft_count_ = 1;
      in_soft_ = false;
      in_hard_ = false;
    }
    // Moves the pen even when no run was made. The line matrix stays, so the next line starts
    // below this one's beginning.
    tm_ = content::concat_matrix(translate(vertical ? 0 : x, vertical ? y : 0), tm_);
    return true;
  }

  static Box bounds(const std::array<Point, 4>& pts) {
    Box b{pts[0].first, pts[0].second, pts[0].first, pts[0].second};
    for (const auto& [px, py] : pts) {
      b[0] = std::min(b[0], px), b[1] = std::min(b[1], py), b[2] = std::max(b[2], px), b[3] = std::max(b[3], py);
    }
    return b;
  }

  // Bounds the corners in axes turned with the baseline, so that slanted text gets a tight box.
  // With an upright baseline, `cs` 0 and `sn` 1, the point (2, 5) lies 5 along and -2 across.
  static Box frame_bounds(const std::array<Point, 4>& pts, double cs, double sn) {
    Box b{};
    bool first = true;
    for (const auto& [px, py] : pts) {
      const double along = px * cs + py * sn;
      const double across = py * cs - px * sn;
      if (first) {
        b = {along, across, along, across};
        first = false;
      } else {
        b[0] = std::min(b[0], along), b[1] = std::min(b[1], across);
        b[2] = std::max(b[2], along), b[3] = std::max(b[3], across);
      }
    }
    return b;
  }

  const pdf::CosDocument& document_;
  FontCache& fonts_;
  TextInterpreterState& is_;
  std::vector<XObjectInvocation>* invocations_;
  const pdf::CosDictionary* properties_;
  Budget budget_;
  pdf::SharedObject font_holder_;
  pdf::SharedObject extgstate_holder_;
  const pdf::CosDictionary* font_dict_ = nullptr;
  const pdf::CosDictionary* extgstate_dict_ = nullptr;
  // Uses the caller's cache when there is one; otherwise fonts are remembered by object only for
  // the life of this interpreter.
  DocumentFontCache& fonts_by_object() { return is_.document_fonts != nullptr ? *is_.document_fonts : by_reference_; }

  DocumentFontCache by_reference_;
  // `tm_` is the pen and `tlm_` the start of its line. Showing text moves the first only, and the
  // line operators set both.
  Matrix tm_;
  Matrix tlm_;
  std::uint64_t ordinal_ = 0;
  std::uint64_t bt_operation_ = 0;
  SharedTextState text_object_state_ = initial_text_state();
  // Empty whenever the live state has changed since the last copy; shared_state() then makes a new
  // one.
  SharedTextState shared_;
  PendingClip clip_;
  std::vector<ActualTextSpan> spans_;
  std::vector<std::optional<std::uint64_t>> edit_lines_;
  std::uint64_t soft_count_ = 1;
  bool in_soft_ = false;
  bool in_hard_ = false;
  std::optional<bool> base_rtl_;
  std::vector<TextRun> runs_;
};

// Finds stretches of neighbouring runs that show one code each, with the same font, parent, size
// and spacing along one baseline, and gives each run in a stretch the same typical gap. This is
// how letter spacing is found when each letter has its own show operation.
void set_glyph_gaps(std::vector<TextRun>& runs) {
  std::size_t i = 0;
  while (i < runs.size()) {
    std::size_t j = i + 1;
    if (runs[i].code_count == 1) {
      while (j < runs.size()) {
        // Compared with its neighbour and not with the first run of the stretch, so tiny
        // differences in size may add up along it.
        const TextRun& p = runs[j - 1];
        const TextRun& c = runs[j];
        if (c.code_count != 1 || c.font_resource != p.font_resource || c.structure_parent != p.structure_parent ||
            !(std::abs(c.font_size - p.font_size) < 0.01) || c.state->char_spacing != p.state->char_spacing ||
            c.state->horizontal_scale != p.state->horizontal_scale ||
            !continues_baseline(run_reference(p), c, 1.5).continues) {
          break;
        }
        ++j;
      }
    }
    // Two or three runs have too few gaps for an estimate and get 0; it takes four runs, with
    // three readable gaps, to get another value.
    if (j - i >= 2) {
      std::vector<double> gaps;
      for (std::size_t k = i + 1; k < j; ++k) {
        if (auto g = pair_gap(std::span(&runs[k - 1], 2))) gaps.push_back(*g);
      }
      const double cap = word_space_share * std::abs(runs[i].state->horizontal_scale) * runs[i].font_size;
      const double gap = typical_gap(std::move(gaps), cap);
      for (std::size_t k = i; k < j; ++k) runs[k].typical_glyph_gap = gap;
    }
    // The next stretch starts where this one broke off, so no run belongs to two.
    i = j;
  }
}

std::vector<TextRun> finish_runs(std::vector<TextRun> runs) {
  // Must come before the gaps are set: a run without codes lying between two single letters would
  // break their stretch in two.
  std::erase_if(runs, [](const TextRun& r) { return r.code_count == 0 && !r.flags.has_actual_text; });
  set_glyph_gaps(runs);
  return runs;
}

}  // namespace

std::expected<std::vector<TextRun>, EditError> interpret_page_text(
    const pdf::CosDocument& document, std::span<const content::ContentOperation> operations,
    const pdf::CosDictionary& resources, FontCache& fonts, TextInterpreterState& state,
    std::vector<XObjectInvocation>* invocations, const pdf::CosDictionary* properties) {
  Interpreter interpreter(document, resources, fonts, state, invocations, properties);
  // On failure no runs are returned, but `state` and `fonts` keep what the operations up to that
  // point did to them.
  if (!interpreter.run(operations)) return std::unexpected(EditError::with_message(text_too_large_message));
  return finish_runs(interpreter.take_runs());
}

std::expected<std::vector<TextRun>, EditError> interpret_content_text(
    const pdf::CosDocument& document, content::ContentLexer& lexer, const pdf::CosDictionary& resources,
    FontCache& fonts, TextInterpreterState& state, std::vector<XObjectInvocation>* invocations,
    const pdf::CosDictionary* properties, std::vector<std::uint64_t>& starts) {
  Interpreter interpreter(document, resources, fonts, state, invocations, properties);
  // After a failure `starts` also holds the offset of the operation that was not completed.
  if (!interpreter.run(lexer, starts)) return std::unexpected(EditError::with_message(text_too_large_message));
  return finish_runs(interpreter.take_runs());
}

}  // namespace varnosta::edit
