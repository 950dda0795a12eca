/*
 * Runs the planner of comment edits on arbitrary JSON options and checks the plan before any edit
 * would be applied. The options are parsed first, then planned against a made-up document of the
 * given page count, with or without an attached file. A refused plan must be an option error with
 * a message; an accepted one must be non-empty, within the edit limit and pass the check of its
 * single edits.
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

bool finite(const std::array<double, 4>& r) {
  return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]);
}

// Every edit names a page of the document and places that are numbers.
void check_edit(const varnosta::engine::EditAction& e, std::uint32_t pages) {
  namespace engine = varnosta::engine;
  // An edit is of one kind, so the first branch that fits decides; kinds not named here pass
  // unchecked.
  if (const auto* add = e.get_if<engine::AddComment>()) {
    check(add->comment.page < pages && finite(add->comment.rect));
    for (const auto& [x, y] : add->comment.points) check(std::isfinite(x) && std::isfinite(y));
    for (const auto& stroke : add->comment.strokes) check(!stroke.empty());
    // Opacity is optional; a NaN fails too, since both comparisons are false for it.
    if (add->comment.opacity) check(*add->comment.opacity >= 0 && *add->comment.opacity <= 1);
  } else if (const auto* stamp = e.get_if<engine::AddStamp>()) {
    check(stamp->page < pages && stamp->file.bytes != nullptr && finite(stamp->rect));
  } else if (const auto* model = e.get_if<engine::Add3dModel>()) {
    check(model->page < pages && model->model != nullptr);
  } else if (const auto* m = e.get_if<engine::AddMeasurement>()) {
    check(m->record.page < pages && m->record.points.size() >= 2 &&
          std::isfinite(m->record.scale.x_factor));
  } else if (const auto* s = e.get_if<engine::SetMeasurementScale>()) {
    check(s->page < pages && s->viewports.size() == 1);
  } else if (const auto* move = e.get_if<engine::MoveComment>()) {
    check(move->page < pages && std::isfinite(move->dx) && std::isfinite(move->dy));
  } else if (const auto* del = e.get_if<engine::DeleteComment>()) {
    check(del->page < pages);
  }
}

}  // namespace

void read_comment_options_for_testing(std::string_view json_text, bool with_file,
                                      std::uint32_t pages) {
  auto parsed = parse_options_text(json_text);
  if (!parsed) return;
  std::vector<varnosta::render::PageInfo> infos(pages);
  for (std::size_t k = 0; k < infos.size(); ++k) {
    // Pages differ in turn and left edge so that a mix-up of pages or axes can show: page 5 is
    // turned by 90 and starts at x 5.
    infos[k].rotation = static_cast<std::int16_t>(90 * (k % 4));
    infos[k].x0 = static_cast<float>(k);
    infos[k].x1 = infos[k].width = 612;
    infos[k].y1 = infos[k].height = 792;
  }
  // Without a file this record stays as constructed, yet check_edit still wants bytes in a stamp
  // and a model in a 3D edit.
  FileForComments file;
  if (with_file) {
    file.name = "f";
    file.bytes = std::make_shared<const varnosta::pdf::ByteBuffer>(
        varnosta::pdf::ByteBuffer{'U', '3', 'D', 0});
  }
  auto r = comment_edit_plan(*parsed, infos, file);
  if (!r) {
    check(r.error().kind == MotorErrorKind::Opcoes && !r.error().message.empty());
    return;
  }
  // With no pages there is no valid page index, so a plan whose edits name a page would abort in
  // check_edit.
  check(!r->empty() && r->size() <= max_tool_edits);
  for (const auto& e : *r) check_edit(e, pages);
}

}  // namespace tolvanesk::motor
