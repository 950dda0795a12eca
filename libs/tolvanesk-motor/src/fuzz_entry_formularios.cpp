/*
 * Runs the planner of form edits on arbitrary JSON options against a made-up document with two
 * fields, and aborts when the plan breaks a promise. A refusal must be an option error with a
 * message. An accepted plan is walked edit by edit, testing page indices, coordinates and names of
 * the kinds that carry them; other kinds pass.
 */
#include "tolvanesk-motor/fuzz_entry.hpp"

#include "funcoes/planos.hpp"
#include "tolvanesk-motor/worker.hpp"

#include <cmath>
#include <cstdlib>

namespace tolvanesk::motor {

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

void read_form_options_for_testing(std::string_view json_text, std::uint32_t pages) {
  namespace engine = varnosta::engine;
  auto parsed = parse_options_text(json_text);
  if (!parsed) return;
  std::vector<varnosta::render::PageInfo> infos(pages);
  for (std::size_t k = 0; k < infos.size(); ++k) {
    // Turns cycle through 0, 90, 180 and 270, so five pages are enough to meet each turn and
    // repeat the first.
    infos[k].rotation = static_cast<std::int16_t>(90 * (k % 4));
    infos[k].x0 = static_cast<float>(k);
    infos[k].x1 = infos[k].width = 612;
    infos[k].y1 = infos[k].height = 792;
  }
  // Two fields, one on the first page and one on none.
  std::vector<varnosta::forms::FormField> fields(2);
  fields[0].full_name = "a";
  fields[0].widgets.resize(1);
  fields[0].widgets[0].page = 0;
  // This id is the one the order check at the end looks for.
  fields[0].widgets[0].id = {7, 0};
  fields[1].full_name = "b";
  fields[1].widgets.resize(1);
  auto r = form_edit_plan(*parsed, infos, fields);
  if (!r) {
    check(r.error().kind == MotorErrorKind::Opcoes && !r.error().message.empty());
    return;
  }
  // One edit for each entry, two for a field made with its properties.
  check(!r->empty() && r->size() <= 2 * max_tool_edits);
  for (const engine::EditAction& e : *r) {
    if (const auto* add = e.get_if<engine::AddField>()) {
      // A new field starts with exactly one widget, so front() is valid below.
      check(add->page < pages && add->widgets.size() == 1);
      for (double c : add->widgets.front().rect) check(std::isfinite(c));
    }
    if (const auto* copy = e.get_if<engine::DuplicateField>()) {
      // A copy to no page would do nothing and must not be planned.
      check(!copy->pages.empty());
      for (std::uint64_t p : copy->pages) check(p < pages);
    }
    if (const auto* tabs = e.get_if<engine::SetPageTabOrder>()) {
      check(tabs->order <= 3 && !tabs->pages.empty());
      for (std::uint64_t p : tabs->pages) check(p < pages);
    }
    if (const auto* change = e.get_if<engine::ChangeFieldProperties>())
      check(!change->field_name.empty());
    if (const auto* move = e.get_if<engine::SetAnnotationOrder>()) {
      // The first field's widget is the only one given an id and a page, so an order edit can name
      // no other.
      check(move->order.size() == 1 && move->order.front() == varnosta::pdf::CosObjectId{7, 0});
    }
  }
}

}  // namespace tolvanesk::motor
