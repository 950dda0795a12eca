/*
 * Runs the option readers of the document tools on arbitrary JSON and checks the plans they
 * return. One selector value picks the tool, and the page count sizes the made-up bookmarks and
 * page records the plan is made against. Refusals go through one common check; accepted plans are
 * then tested for limits, page indices and geometry. No plan is carried out, so the checks
 * describe what a later stage may rely on.
 */
#include "tolvanesk-motor/fuzz_entry.hpp"

#include "funcoes/planos.hpp"
#include "tolvanesk-motor/worker.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tolvanesk::motor {

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A refusal of an option reader is an option error with its text, or the
// plan's "nothing to do".
template <typename T>
void check_refusal(const MotorResult<T>& r) {
  // A successful result passes here, so callers can run this first and test the value afterwards.
  if (r) return;
  check(r.error().kind == MotorErrorKind::Opcoes || r.error().kind == MotorErrorKind::Nada);
  check(!r.error().message.empty());
}

// Edits of kinds other than the four link kinds pass with only the count checked, because get_if
// gives null for them.
void check_pages(const std::vector<varnosta::engine::EditAction>& edits, std::uint32_t pages) {
  namespace engine = varnosta::engine;
  check(!edits.empty() && edits.size() <= max_tool_edits);
  for (const engine::EditAction& e : edits) {
    if (const auto* add = e.get_if<engine::AddLink>()) check(add->page < pages);
    if (const auto* change = e.get_if<engine::ChangeLinkProperties>()) check(change->page < pages);
    if (const auto* remove = e.get_if<engine::DeleteLink>()) check(remove->page < pages);
    if (const auto* web = e.get_if<engine::CreateWebLinks>()) {
      // A request for web links must leave the plan with its address still empty.
      for (const auto& request : web->requests) check(request.page < pages && request.address.empty());
    }
  }
}

// Every edit of a page's objects names a page of the document, and its
// rectangles are finite and ordered.
void check_object_edits(const std::vector<varnosta::engine::EditAction>& edits, std::uint32_t pages) {
  namespace engine = varnosta::engine;
  check(!edits.empty() && edits.size() <= max_tool_edits);
  // The strict comparisons turn down reversed boxes, boxes of no area and NaN corners: {0, 0, 10,
  // 0} fails because its height is 0.
  auto ordered = [](const std::array<double, 4>& r) {
    return std::isfinite(r[0]) && std::isfinite(r[1]) && r[0] < r[2] && r[1] < r[3];
  };
  for (const engine::EditAction& e : edits) {
    if (const auto* add = e.get_if<engine::AddText>()) {
      check(add->page < pages);
      // An added item need not be text; the box is checked when it is.
      if (const auto* box = add->item.text()) check(ordered(box->rect) && !box->text.empty() && box->size >= 1);
    }
    if (const auto* add = e.get_if<engine::AddImage>()) check(add->page < pages && add->picture && !add->picture->empty());
    if (const auto* change = e.get_if<engine::EditAddedItem>()) check(change->page < pages);
    if (const auto* remove = e.get_if<engine::DeleteAddedItem>()) check(remove->page < pages);
    if (const auto* image = e.get_if<engine::EditImage>()) {
      check(image->page < pages && image->request.mode <= 9);
      // The rectangle matters for modes 0 and 4 and the file for mode 5, so other modes are not
      // held to either.
      if (image->request.mode == 0 || image->request.mode == 4) check(ordered(image->request.rect));
      if (image->request.mode == 5) check(image->request.file && !image->request.file->empty());
    }
    if (const auto* move = e.get_if<engine::MoveObjects>()) {
      // A shift along one axis is enough; {0, 5} passes, while {0, 0} would move nothing and must
      // not be planned.
      check(move->page < pages && !move->objects.empty() && (move->offset[0] != 0 || move->offset[1] != 0));
    }
    if (const auto* remove = e.get_if<engine::DeleteContent>()) check(remove->page < pages && !remove->selection.empty());
    // The first element of the box is a page index as well, so it is held to the same limit as the
    // target page.
    if (const auto* paste = e.get_if<engine::PasteContent>()) check(paste->page < pages && paste->objects.box[0] < pages);
    // A paste of several kinds of objects: page content first, then items.
    if (const auto* batch = e.get_if<engine::RunBatch>()) {
      // A batch is for two or more actions; a single one has to come as a plain edit.
      check(batch->actions.size() >= 2);
      for (std::size_t k = 0; k < batch->actions.size(); ++k) {
        const engine::EditAction& pasted = batch->actions[k];
        // Page content may stand at index 0 alone, which also means a batch holds at most one such
        // paste.
        check(k == 0 || pasted.get_if<engine::PasteContent>() == nullptr);
        if (const auto* content = pasted.get_if<engine::PasteContent>()) check(content->page < pages && content->objects.box[0] < pages);
        if (const auto* item = pasted.get_if<engine::PasteItem>()) check(item->page < pages);
        if (const auto* add = pasted.get_if<engine::AddText>()) check(add->page < pages);
      }
    }
  }
}

}  // namespace

void read_tool_options_for_testing(std::string_view json_text, std::uint8_t which, std::uint32_t pages) {
  auto parsed = parse_options_text(json_text);
  if (!parsed) return;
  const Json& options = *parsed;
  std::vector<BookmarkStart> bookmarks;
  // One bookmark on each fifth page: 12 pages give bookmarks at 0, 5 and 10, and no pages give
  // none.
  for (std::uint32_t p = 0; p < pages; p += 5) bookmarks.push_back({p, "b"});
  // The remainder is 0 to 7 and each value has its case, so no default is needed.
  switch (which % 8) {
    case 0: {
      auto r = dividir_plan(options, pages, bookmarks);
      check_refusal(r);
      if (r) {
        check(!r->empty() && r->size() <= max_parts);
        for (const DocumentPart& part : *r) {
          // Sorted with no equal neighbours means strictly ascending, so no page appears twice in
          // a part and testing the last page bounds them all. The emptiness test has to come
          // first, because back() on an empty list is undefined.
          check(!part.pages.empty() && std::is_sorted(part.pages.begin(), part.pages.end()));
          check(std::adjacent_find(part.pages.begin(), part.pages.end()) == part.pages.end());
          check(part.pages.back() < pages);
        }
      }
      break;
    }
    case 1: {
      auto r = protection_plan(options);
      check_refusal(r);
      if (r) {
        // Protection without either password would protect nothing, so such a plan must have been
        // refused.
        check(r->open_password || r->permissions_password);
        check(r->level <= 3 && r->permissions.printing <= 2 && r->permissions.changes <= 4);
      }
      break;
    }
    case 2: {
      std::vector<varnosta::render::PageInfo> infos(pages);
      for (std::size_t k = 0; k < infos.size(); ++k) {
        // The four turns repeat along the document while x0 grows by one a page, so page 6 is
        // turned by 180 and starts at x 6.
        infos[k].rotation = static_cast<std::int16_t>(90 * (k % 4));
        infos[k].x0 = static_cast<float>(k);
      }
      auto r = link_edit_plan(options, infos);
      check_refusal(r);
      if (r) check_pages(*r, pages);
      break;
    }
    case 3: {
      auto r = flatten_plan(options);
      check_refusal(r);
      // Flattening must have at least one target, comments or form fields.
      if (r) check(r->comments || r->form_fields);
      break;
    }
    case 4: {
      auto r = hairline_plan(options, pages);
      check_refusal(r);
      if (r) {
        check(r->options.threshold >= 0 && r->options.threshold <= 10);
        // The threshold may be 0 but the width may not; both end at 10.
        check(r->options.width > 0 && r->options.width <= 10);
        for (std::uint64_t p : r->pages) check(p < pages);
      }
      break;
    }
    case 5: {
      // The tag plan is given no page count, so the size of the plan is all that can be tested
      // here.
      auto r = tag_edit_plan(options);
      check_refusal(r);
      if (r) check(!r->empty() && r->size() <= max_tool_edits);
      break;
    }
    case 6: {
      std::vector<varnosta::render::PageInfo> infos(pages);
      for (std::size_t k = 0; k < infos.size(); ++k) {
        // Pages turned every way, and one in three with a box of no area.
        infos[k].rotation = static_cast<std::int16_t>(90 * (k % 4));
        // Pages 2, 5, 8 and so on keep the box they were constructed with.
        if (k % 3 != 2) infos[k].x1 = 612, infos[k].y1 = 792;
      }
      const std::uint8_t picture[] = {1, 2, 3};
      // The second picture is empty on purpose: an image edit that picks it must be refused, since
      // check_object_edits wants bytes in the picture.
      const ByteView pictures[] = {ByteView(picture), ByteView()};
      std::vector<varnosta::edit::AddedItem> added(2);
      varnosta::edit::AddedText box;
      box.text = "a";
      box.rect = {0, 0, 10, 10};
      varnosta::edit::AddedImage image;
      image.rect = {0, 0, 10, 10};
      // One text and one image, so edits of added items can meet both kinds, and an index of 2 or
      // more names nothing.
      added[0].content = box;
      added[1].content = image;
      auto r = object_edit_plan(options, infos, pictures, added);
      check_refusal(r);
      if (r) check_object_edits(*r, pages);
      break;
    }
    case 7: {
      auto r = colour_plan(options, pages);
      check_refusal(r);
      if (r) {
        // The cast gives the number behind the target, which must be 0, 1 or 2.
        check(!r->pages.empty() && static_cast<std::uint8_t>(r->options.target) <= 2);
        for (std::uint64_t p : r->pages) check(p < pages);
      }
      break;
    }
  }
}

}  // namespace tolvanesk::motor
