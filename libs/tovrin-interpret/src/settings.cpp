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
  if (settings.face_font_resolver && *settings.face_font_resolver) {
    answer = (*settings.face_font_resolver)(query);
  } else if (settings.font_resolver && *settings.font_resolver) {
    if (auto bytes = (*settings.font_resolver)(query)) answer = ResolvedFontProgram{std::move(*bytes), 0};
  }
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
  return static_cast<std::uint8_t>(first + (query.bold ? 1 : 0) + (query.italic ? 2 : 0));
}

namespace {
// This thread's limits outside every run, and the run bound, if any.
struct ThreadLimits {
  std::shared_ptr<RunLimits> own = std::make_shared<RunLimits>();
  const std::shared_ptr<RunLimits>* bound = nullptr;
};

ThreadLimits& thread_limits() {
  thread_local ThreadLimits limits;
  return limits;
}
}  // namespace

RunLimits& run_limits() {
  ThreadLimits& t = thread_limits();
  return t.bound != nullptr ? **t.bound : *t.own;
}

const std::shared_ptr<RunLimits>& shared_run_limits() {
  ThreadLimits& t = thread_limits();
  return t.bound != nullptr ? *t.bound : t.own;
}

RunLimitsBinding::RunLimitsBinding(const std::shared_ptr<RunLimits>& limits)
    : previous_(thread_limits().bound) {
  thread_limits().bound = &limits;
}

RunLimitsBinding::~RunLimitsBinding() { thread_limits().bound = previous_; }

const std::shared_ptr<RunLimits>* bound_run_limits() { return thread_limits().bound; }

void reset_run_limits(std::uint64_t image_budget) { reset_run_limits(run_limits(), image_budget); }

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
  l.decode_budget -= std::min(l.decode_budget, size);
  l.decode_charged += size;
  return true;
}

void give_back_decoded(RunLimits& l, std::uint64_t size) {
  l.decode_budget = std::min(RunLimits::initial_decode_budget,
                             l.decode_budget + std::min(size, RunLimits::initial_decode_budget));
}

bool count_nested_form(RunLimits& l) {
  if (l.nested_forms >= RunLimits::max_nested_forms) return false;
  ++l.nested_forms;
  return true;
}

bool enter_object(std::optional<syntax::ObjectId> id) { return enter_object(run_limits(), id); }
void leave_object(std::optional<syntax::ObjectId> id) { leave_object(run_limits(), id); }
bool charge_decoded(std::uint64_t size) { return charge_decoded(run_limits(), size); }
void give_back_decoded(std::uint64_t size) { give_back_decoded(run_limits(), size); }
bool count_nested_form() { return count_nested_form(run_limits()); }

namespace {
std::uint32_t& live_contexts() {
  thread_local std::uint32_t count = 0;
  return count;
}
}  // namespace

bool interpretation_running() { return live_contexts() != 0; }

namespace detail {
void context_born() { ++live_contexts(); }
void context_gone() { --live_contexts(); }
}  // namespace detail

}  // namespace tovrin::interpret
