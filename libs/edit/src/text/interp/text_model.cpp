/*
 * Lets callers read a text state without testing for absent parts: the accessors fall back to
 * shared empty lists or to zero. The summary is built partly through those accessors, and two
 * comparison functions tell whether soft masks or operation lists amount to the same thing. One
 * immutable initial state is shared by its callers.
 */
#include "edit/text_model.hpp"

namespace varnosta::edit {

namespace {
// Static storage, because the accessors return references that must outlive the call.
const Operations no_operations;
const std::vector<AppliedGraphicsState> no_applied;
const std::vector<double> no_dash;
}  // namespace

const Operations& TextState::fill_operations() const { return fill_ops ? *fill_ops : no_operations; }
const Operations& TextState::stroke_operations() const {
  return stroke_ops ? *stroke_ops : no_operations;
}
const std::vector<AppliedGraphicsState>& TextState::applied() const {
  return applied_states ? *applied_states : no_applied;
}
const std::vector<double>& TextState::dash_array() const { return dash ? dash->array : no_dash; }
double TextState::dash_phase() const { return dash ? dash->phase : 0.0; }

const SharedTextState& initial_text_state() {
  static const SharedTextState initial = std::make_shared<const TextState>();
  return initial;
}

TextInterpreterState default_graphics_state() { return TextInterpreterState{}; }

// Without a font, font_resource keeps its default, while font_size is copied all the same.
TextStateSummary summarize_text_state(const TextState& state) {
  TextStateSummary s;
  s.line_width = state.line_width;
  s.fill_ops = state.fill_ops;
  s.stroke_ops = state.stroke_ops;
  s.applied_states = state.applied();
  s.dash_array = state.dash_array();
  s.dash_phase = state.dash_phase();
  if (state.font) s.font_resource = state.font->name;
  s.font_size = state.font_size;
  s.char_spacing = state.char_spacing;
  s.word_spacing = state.word_spacing;
  s.horizontal_scale = state.horizontal_scale;
  s.leading = state.leading;
  s.rise = state.rise;
  s.render_mode = state.render_mode;
  s.line_cap = state.line_cap;
  return s;
}

TextState clone_text_state(const TextState& state) { return state; }

// Two absent masks match, and an absent one never matches a present one. The pointer test spares
// the deep comparison.
bool same_soft_mask(const SharedObjectValue& a, const SharedObjectValue& b) {
  if (!a || !b) return !a && !b;
  return a == b || pdf::object_eq(*a, *b);
}

// An absent list equals an empty one. Order counts, for operations and operands alike.
bool same_operations(const SharedOperations& a, const SharedOperations& b) {
  if (a == b) return true;
  const Operations& x = a ? *a : no_operations;
  const Operations& y = b ? *b : no_operations;
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i].op != y[i].op || x[i].operands.size() != y[i].operands.size()) return false;
    for (std::size_t k = 0; k < x[i].operands.size(); ++k) {
      if (!pdf::object_eq(x[i].operands[k], y[i].operands[k])) return false;
    }
  }
  return true;
}

}  // namespace varnosta::edit
