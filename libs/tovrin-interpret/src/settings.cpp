/*
 * Supplies default settings, picks font programs, and keeps the resource accounting of an
 * interpretation run. RunLimits carries that accounting: reset_run_limits comes first, then a
 * successful enter_object is paired with leave_object, and decoded sizes are charged against a
 * budget that can be given back. A repeated object or an exhausted decode budget also raises
 * limit_flag.
 */
#include "tovrin-interpret/settings.hpp"

#include "tovrin-interpret/font_dict.hpp"
#include "tovrin-interpret/fonts.hpp"

#include <algorithm>

namespace tovrin::interpret {

InterpSettings default_settings() {
  InterpSettings s;
  // The built-in standard-14 programs and the built-in CMaps.
  s.font_resolver = std::make_shared<const FontResolver>(&default_font_resolver);
  s.cmap_resolver = default_cmap_resolver();
  s.warning_sink = std::make_shared<const WarningSink>([](InterpWarning) {});
  s.ocg_overrides = std::make_shared<const std::vector<OcgOverride>>();
  s.caller_list_a = std::make_shared<const std::vector<std::uint64_t>>();
  s.caller_list_b = std::make_shared<const std::vector<std::uint64_t>>();
  return s;
}

std::optional<ResolvedFontProgram> resolve_font_program(const InterpSettings& settings, const FontQuery& query) {
  std::optional<ResolvedFontProgram> answer;
  // A usable face resolver is final: when it gives no answer, font_resolver is not tried.
  if (settings.face_font_resolver && *settings.face_font_resolver) {
    answer = (*settings.face_font_resolver)(query);
  } else if (settings.font_resolver && *settings.font_resolver) {
    if (auto bytes = (*settings.font_resolver)(query)) answer = ResolvedFontProgram{std::move(*bytes), 0};
  }
  // An empty program counts as no answer, so callers need to test just the optional.
  if (answer && (!answer->bytes || answer->bytes->empty())) answer.reset();
  return answer;
}

std::uint8_t standard_font_for_fallback(const FontQuery& query) {
  std::uint8_t first = 0;
  if (query.fixed_pitch) {
    first = 4;
  } else if (query.serif) {
    first = 8;
  }
  // Results run from 0 to 11. Fixed pitch wins over serif, and serif italic gives 8 + 2 = 10.
  return static_cast<std::uint8_t>(first + (query.bold ? 1 : 0) + (query.italic ? 2 : 0));
}

void reset_run_limits(RunLimits& l, std::uint64_t image_budget) {
  l.nested_forms = 0;
  l.decode_budget = RunLimits::initial_decode_budget;
  l.reference_stack.clear();
  l.limit_flag = false;
  l.color_flag = false;
  l.image_flag = false;
  l.image_budget = image_budget;
  l.triangle_budget = RunLimits::initial_triangle_budget;
  l.decode_charged = 0;
}

bool enter_object(RunLimits& l, std::optional<syntax::ObjectId> id) {
  if (!id) return true;
  // An id already on the stack means the object is being entered from within itself, as in A, B,
  // A. Call leave_object just after a true result, since after a refusal the id on top may belong
  // to the outer entry.
  if (std::find(l.reference_stack.begin(), l.reference_stack.end(), *id) != l.reference_stack.end()) {
    l.limit_flag = true;
    return false;
  }
  l.reference_stack.push_back(*id);
  return true;
}

void leave_object(RunLimits& l, std::optional<syntax::ObjectId> id) {
  if (!id) return;
  if (!l.reference_stack.empty() && l.reference_stack.back() == *id) l.reference_stack.pop_back();
}

bool charge_decoded(RunLimits& l, std::uint64_t size) {
  if (l.decode_budget == 0) {
    l.limit_flag = true;
    return false;
  }
  // The charge that exhausts the budget still succeeds: with 100 left, a size of 150 leaves 0 and
  // returns true, and the next call fails.
  l.decode_budget -= std::min(l.decode_budget, size);
  l.decode_charged += size;
  return true;
}

void give_back_decoded(RunLimits& l, std::uint64_t size) {
  // The inner cap keeps a huge size from wrapping the unsigned sum; the outer one holds the budget
  // at its initial value.
  l.decode_budget = std::min(RunLimits::initial_decode_budget,
                             l.decode_budget + std::min(size, RunLimits::initial_decode_budget));
}

bool count_nested_form(RunLimits& l) {
  if (l.nested_forms >= RunLimits::max_nested_forms) return false;
  ++l.nested_forms;
  return true;
}

}  // namespace tovrin::interpret
