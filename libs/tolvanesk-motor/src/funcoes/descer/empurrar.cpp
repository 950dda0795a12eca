#include "funcoes/descer/empurrar.hpp"

#include "funcoes/sessao.hpp"

#include "edit/clip_stretch.hpp"
#include "edit/drawings.hpp"
#include "edit/group_move.hpp"
#include "edit/group_selection.hpp"
#include "edit/page_text.hpp"
#include "engine/edit_action.hpp"
#include "engine/session_document.hpp"
#include "pdf/incremental_save.hpp"
#include "pdf/open_document.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

namespace tolvanesk::motor {

namespace pdf = varnosta::pdf;
namespace engine = varnosta::engine;
namespace edit = varnosta::edit;

std::vector<Box> page_object_boxes_of_kind(std::span<const engine::PageObject> objects, std::uint8_t kind) {
  std::vector<Box> out;
  for (const engine::PageObject& o : objects) {
    if (o.kind == kind) out.push_back(o.box);
  }
  return out;
}

namespace {

constexpr std::size_t object_move_limit = 1000;
constexpr std::size_t drawing_move_limit = 10000;

bool matches_any(const Box& box, std::span<const Box> boxes) {
  for (const Box& b : boxes) {
    if (same_push_box(box, b)) return true;
  }
  return false;
}

struct RecordedObject {
  std::uint8_t kind = 0;
  Box box{};
};

// The first listed object of the kind whose box is within 1 point of the
// recorded one on every side.
template <typename Listed, typename KindOf, typename BoxOf>
std::optional<std::uint64_t> find_recorded(const std::vector<Listed>& listed, const RecordedObject& r, KindOf kind_of,
                                           BoxOf box_of, std::vector<bool>& taken) {
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (taken[i] || kind_of(listed[i]) != r.kind) continue;
    const Box b = box_of(listed[i]);
    bool near = true;
    for (std::size_t k = 0; k < 4; ++k) near = near && std::fabs(b[k] - r.box[k]) <= 1.0;
    if (near) {
      taken[i] = true;
      return i;
    }
  }
  return std::nullopt;
}

// The lines, among the page's lines now, of the paragraph that stood in
// `box` before the rewrite: each of its lines found unchanged, or none.
std::optional<std::vector<std::uint64_t>> unchanged_lines_of(std::span<const ParagraphLines> before,
                                                             const Box& box,
                                                             std::span<const edit::TextLine> now) {
  const auto kept = std::find_if(before.begin(), before.end(), [&](const ParagraphLines& p) {
    return same_push_box(p.box, box);
  });
  if (kept == before.end() || kept->lines.empty()) return std::nullopt;
  std::map<PageLineKey, std::vector<std::uint64_t>> by_key;
  for (std::uint64_t i = 0; i < now.size(); ++i) by_key[page_line_key(now[i])].push_back(i);
  std::vector<std::uint64_t> out;
  for (const PageLineKey& key : kept->lines) {
    auto it = by_key.find(key);
    if (it == by_key.end() || it->second.empty()) return std::nullopt;
    out.push_back(it->second.back());
    it->second.pop_back();
  }
  return out;
}

}  // namespace

MotorResult<PushResult> push_below(const TextEditRequest& request, EditOutcome& outcome, const Box& area) {
  if (!outcome.drawn_box || !request.push) return PushResult{};
  const Box& text = *outcome.drawn_box;
  const double growth = area[1] - text[1];
  if (!(growth > 1.0)) return PushResult{};

  auto doc = find_session_document(outcome.opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const varnosta::render::PageInfo& info = (*doc)->report.pages[request.page];
  PushGeometry geometry{area, text, request.payload.font_size.value_or(request.block_size),
                        static_cast<double>(info.y0), static_cast<double>(info.y1)};
  const auto listed = engine::document_select_objects(**doc, request.page);
  if (!listed) return PushResult{};

  // The working copy: the session's bytes parsed on their own.
  std::optional<pdf::CosDocument> working;
  std::vector<edit::DrawingSummary> drawings;
  if (auto bytes = session_document_bytes(outcome.opened, false)) {
    auto shared = std::make_shared<const pdf::ByteBuffer>(std::move(*bytes));
    if (auto parsed = pdf::open_document(shared, pdf::SecurityCredentials::none(), pdf::max_decode_limit)) {
      working = std::move(*parsed);
      if (auto list = edit::list_page_drawings(*working, request.page)) drawings = std::move(*list);
    }
  }

  std::vector<PushCandidate> candidates;
  for (const engine::PageObject& o : *listed) {
    if (o.kind == 1 && matches_any(o.box, request.paragraph_boxes)) {
      candidates.push_back({o.box, PushCategory::Paragraph, o.key, o.kind});
    } else if (o.kind >= 2 && matches_any(o.box, request.artwork_boxes)) {
      candidates.push_back({o.box, PushCategory::Artwork, o.key, o.kind});
    }
  }
  for (std::size_t i = 0; i < drawings.size(); ++i) {
    const auto& r = drawings[i].bounding_box;
    const Box box{r.x0, r.y0, r.x1, r.y1};
    if (!matches_any(box, request.drawing_boxes)) continue;
    candidates.push_back({box, drawings[i].clipping ? PushCategory::Clip : PushCategory::Drawing, i, 3});
  }
  // A paragraph that stood within reach below the block and is no longer
  // listed on its own: the page's text now reads it together with the
  // grown paragraph. Its lines, unchanged by the rewrite, are found on the
  // working copy and it moves as any paragraph below; when they are not
  // all found, nothing in its way moves either, and the answer tells when
  // the new text reaches it.
  const std::size_t read_together_from = candidates.size();
  {
    const double product = 0.4 * geometry.size;
    const double tol = std::isnan(product) ? 1.0 : std::max(product, 1.0);
    const double left = std::fmin(area[0], text[0]), right = std::fmax(area[2], text[2]);
    std::optional<std::vector<edit::TextLine>> working_lines;
    bool lost = false, reached = false, found_all = true;
    for (const Box& p : request.paragraph_boxes) {
      const bool alone = std::any_of(
          listed->begin(), listed->end(),
          [&](const engine::PageObject& o) { return o.kind == 1 && same_push_box(o.box, p); });
      if (alone || !(p[3] <= area[1] + tol) || !(p[1] < area[1] - 1.0) ||
          !(area[1] - p[3] < growth + 6.0) || !(p[0] <= right && left <= p[2])) {
        continue;
      }
      lost = true;
      reached = reached || p[3] > text[1] - 1.0;
      if (!working_lines && working) {
        if (auto read = edit::page_text_blocks(*working, request.page))
          working_lines = std::move(*read);
      }
      if (!working_lines || !unchanged_lines_of(request.paragraph_lines, p, *working_lines)) {
        found_all = false;
        continue;
      }
      candidates.push_back({p, PushCategory::Paragraph, 0, 1});
    }
    if (lost && !found_all) return PushResult{0, 0, reached, PushReason::None};
  }
  if (candidates.empty()) return PushResult{};

  const PushPlan plan = plan_push(candidates, geometry);
  std::vector<std::uint64_t> drawing_indices;
  std::vector<RecordedObject> objects;
  std::size_t together = 0;  // paragraphs read together with the new text
  for (const std::size_t i : plan.moved) {
    if (i >= read_together_from) {
      ++together;
    } else if (candidates[i].object_kind == 3) {
      drawing_indices.push_back(candidates[i].object_key);
    } else {
      objects.push_back({candidates[i].object_kind, candidates[i].box});
    }
  }
  const PushResult unmoved{0, 0, plan.not_moved, plan.reason};
  if ((plan.moved.empty() && plan.clip_stretches.empty()) || objects.size() > object_move_limit ||
      drawing_indices.size() > drawing_move_limit) {
    return unmoved;
  }
  const double dy = -growth;

  // The whole push on the working copy, saved and reopened as the session.
  const auto primary = [&]() -> bool {
    if (!working) return false;
    for (const auto& [i, amount] : plan.clip_stretches) {
      const std::uint64_t index = candidates[i].object_key;
      // A refused stretch leaves that clip as it was.
      (void)edit::stretch_clip(*working, request.page, std::span(&index, 1), amount);
    }
    if (!plan.moved.empty()) {
      // The objects first, as they were listed: the page's rules part its
      // paragraphs, so with the drawings moved first the page would group
      // its text otherwise.
      if (!objects.empty()) {
        auto relisted = edit::select_objects_together(*working, request.page);
        if (!relisted) return false;
        std::vector<bool> taken(relisted->size(), false);
        std::vector<edit::ObjectKey> keys;
        for (const RecordedObject& r : objects) {
          auto found = find_recorded(
              *relisted, r, [](const edit::SelectableObject& o) { return static_cast<std::uint8_t>(o.kind); },
              [](const edit::SelectableObject& o) { return o.box; }, taken);
          if (!found) return false;
          const edit::SelectableObject& o = (*relisted)[*found];
          keys.push_back(edit::ObjectKey{o.kind, o.index});
        }
        if (!edit::move_objects(*working, request.page, keys, 0, dy)) return false;
      }
      if (!edit::move_drawings(*working, request.page, drawing_indices, 0, dy)) return false;
      if (together > 0) {
        // Read again: the moves above changed the content the lines point in.
        auto lines = edit::page_text_blocks(*working, request.page);
        if (!lines) return false;
        std::vector<std::uint64_t> chosen;
        for (const std::size_t i : plan.moved) {
          if (i < read_together_from) continue;
          auto found = unchanged_lines_of(request.paragraph_lines, candidates[i].box, *lines);
          if (!found) return false;
          chosen.insert(chosen.end(), found->begin(), found->end());
        }
        if (!edit::move_text_lines(*working, request.page, *lines, chosen, 0, dy)) return false;
      }
    }
    auto saved = pdf::save_incremental(*working, pdf::SaveOptions{});
    if (!saved) return false;
    auto reopened = open_shared_input_document(std::make_shared<const pdf::ByteBuffer>(std::move(*saved)), "documento.pdf");
    if (!reopened) return false;
    outcome.opened = std::move(*reopened);
    return true;
  };
  if (primary()) {
    if (plan.moved.empty()) return unmoved;
    return PushResult{objects.size() + together, drawing_indices.size(), false, PushReason::None};
  }

  // One object at a time through the rewrite's session; drawings, and the
  // paragraphs read together with the new text, stay.
  if (plan.moved.empty()) return unmoved;
  PushResult result{0, 0, !drawing_indices.empty() || together > 0, PushReason::None};
  for (const RecordedObject& r : objects) {
    auto current = find_session_document(outcome.opened);
    if (!current) return std::unexpected(std::move(current.error()));
    auto now = engine::document_select_objects(**current, request.page);
    if (!now) {
      result.not_moved = true;
      continue;
    }
    std::vector<bool> taken(now->size(), false);
    auto found = find_recorded(
        *now, r, [](const engine::PageObject& o) { return o.kind; }, [](const engine::PageObject& o) { return o.box; },
        taken);
    if (!found) {
      result.not_moved = true;
      continue;
    }
    const engine::PageObject& o = (*now)[*found];
    engine::MoveObjects move{request.page, {edit::SelectedObject{o.kind, o.key}}, {0, dy}};
    if (run_batch_for_operation(outcome.opened, std::move(move))) {
      ++result.objects_moved;
    } else {
      result.not_moved = true;
    }
  }
  return result;
}

}  // namespace tolvanesk::motor
