/*
 * Carries out the batch actions that create, change or delete comments, by unpacking each action
 * and handing its fields to the annot functions. The switch on the action's kind picks the call,
 * and done turns the differing annot results into one engine result. Actions of one batch share
 * state through the context: the page list and run for new comments, the deletion helper, the
 * notices, and the redaction marks queued to be applied. Picture stamps take a longer path, from
 * file page to form object to placed and rotated annotation.
 */
#include "comment_creation_edits.hpp"

#include "annot/annotation_deletions.hpp"
#include "annot/comment_access.hpp"
#include "annot/comment_edits.hpp"
#include "annot/page_comments.hpp"
#include "annot/comment_styles.hpp"
#include "annot/create.hpp"
#include "annot/draw.hpp"
#include "annot/picture_stamp.hpp"
#include "annot/review_marks.hpp"
#include "base/utf8.hpp"
#include "engine/annotation_identity.hpp"
#include "engine/file_page_object.hpp"
#include "engine/runner_steps.hpp"
#include "organize/page_order.hpp"

#include <algorithm>

namespace varnosta::engine {
namespace {

constexpr std::size_t stamp_text_limit = 200;
constexpr double point_stamp_side = 200;

// Drops the success value, such as an index or a count, and wraps a failure as an engine error, so
// the cases below can return whatever type their annot call yields.
template <typename T>
std::expected<void, EngineError> done(std::expected<T, annot::AnnotationError> result) {
  if (!result) return std::unexpected(EngineError::annotation(std::move(result.error())));
  return {};
}

// Each call asks the context for an identity of its own, so a case that needs the same name and
// date in two steps must keep the result.
annot::NewAnnotationMeta new_meta(BatchContext& context) {
  AnnotationIdentity identity = new_annotation_identity(context);
  return {std::move(identity.name), std::move(identity.modification_date)};
}

// The text trimmed and cut to its first 200 characters; none when nothing
// is left.
std::optional<std::string> kept_stamp_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view rest = base::trim_white_space(*text);
  if (rest.empty()) return std::nullopt;
  // A byte offset that each decode moves past one character, so the cut never splits a multi-byte
  // sequence. With 250 two-byte characters the loop stops after 200, at pos 400, and 400 bytes are
  // kept.
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < rest.size() && count < stamp_text_limit; ++count) {
    (void)base::decode_utf8_lossy(rest, pos);
  }
  return std::string(rest.substr(0, pos));
}

// The source page becomes a form object in the working document first, because its size decides
// the placement and its id goes into the annotation. The annotation must exist before
// rotate_stamp, which finds it by the index that create_annotation returns.
std::expected<void, EngineError> add_stamp(pdf::CosDocument& working, const AddStamp& action,
                                           BatchContext& context) {
  auto made = file_page_as_form_object(working, action.file);
  if (!made) return std::unexpected(std::move(made.error()));
  context.notices.insert(context.notices.end(), made->notes.begin(), made->notes.end());
  const std::optional<std::string> text = kept_stamp_text(action.text);
  // A side below 1 counts as 1, so a page reported as 0 by 50 is handled as 1 by 50 and no zero
  // side enters the size calculation.
  const double natural_w = std::max(made->width, 1.0);
  const double natural_h = std::max(made->height, 1.0);
  // The size to place may differ from the natural size because of the by-line text; picture_size
  // below still gets the natural one.
  auto [w, h] = annot::stamp_size_with_by_line(
      text ? std::optional<std::string_view>(*text) : std::nullopt, natural_w, natural_h);
  const auto rotation = organize::effective_page_rotation(working, action.page);
  if (!rotation) return std::unexpected(EngineError::organize(std::move(rotation.error())));
  // On a page turned by a quarter, width and height trade places, so this has to come before the
  // rectangle is worked out: a 300 by 100 stamp takes up 100 by 300 in page coordinates.
  if (*rotation == 90 || *rotation == 270) std::swap(w, h);

  const RectCorners& r = action.rect;
  RectCorners placed{};
  // A rectangle whose corners coincide is a point: the stamp is centred on it and shrunk until its
  // longer side is at most 200, but never enlarged. A size of 400 by 100 gives s = 0.5 and a 200
  // by 50 box; 80 by 40 gives 2.5, capped to 1, and stays as it is.
  if (r[0] == r[2] && r[1] == r[3]) {
    const double s = std::min(point_stamp_side / std::max(w, h), 1.0);
    placed = {r[0] - w * s / 2, r[1] - h * s / 2, r[0] + w * s / 2, r[1] + h * s / 2};
  } else {
    placed = fit_rect_to_aspect(r, w, h);
  }

  annot::NewAnnotation stamp;
  stamp.kind = annot::CommentKind::PictureStamp;
  // Receives nothing but the stamp, so the kind has to be set before this call; the fields
  // assigned afterwards win over any default.
  annot::default_annotation_style(stamp);
  stamp.page = action.page;
  stamp.rect = placed;
  stamp.label = action.name;
  stamp.contents = action.name;
  stamp.by_line = text;
  stamp.picture = made->object;
  stamp.picture_size = {natural_w, natural_h};
  stamp.is_image = made->is_image;
  stamp.author = action.second_text.value_or(std::string());
  const auto index = annot::create_annotation(working, stamp, new_meta(context));
  if (!index) return std::unexpected(EngineError::annotation(std::move(index.error())));
  return done(annot::rotate_stamp(working, action.page, *index, *rotation));
}

}  // namespace

// Nullopt means the kind is not run here, which differs from an expected holding an error: that
// one ran and failed.
std::optional<std::expected<void, EngineError>> run_comment_creation_edit(pdf::CosDocument& working,
                                                                          const EditAction& action,
                                                                          BatchContext& context) {
  switch (action.kind()) {
    case EditKind::AddComment: {
      // Colour, opacity and width the request leaves unset take the kind's
      // defaults inside create_annotation.
      const AddComment& add = *action.get_if<AddComment>();
      const annot::CommentRecord& comment = add.comment;
      // The page list is built by the first AddComment of the batch and reused by later ones,
      // which saves walking the page tree for every comment. It stays valid only while the pages
      // keep their order and number.
      if (!context.comment_page_ids) {
        // Numbered as readers number them: a page object the tree lists
        // twice is two pages.
        auto listed = annot::list_pages_as_numbered(working);
        // Without a page tree the lookup of create_annotation answers why.
        if (!listed) return done(annot::create_annotation(working, comment, new_meta(context)));
        context.comment_page_ids = std::move(*listed);
        context.comment_run = std::make_shared<annot::NewCommentRun>();
      }
      const std::span<const pdf::CosObjectId> pages = *context.comment_page_ids;
      const auto index = annot::create_annotation(
          working, comment, new_meta(context), pages,
          add.applied_in_batch ? annot::NewAppearance::NoneForMarkApplied : annot::NewAppearance::Drawn,
          context.comment_run.get());
      if (!index) return std::unexpected(EngineError::annotation(std::move(index.error())));
      if (add.applied_in_batch) {
        // The mark is the entry just put in its page's Annots.
        const std::vector<pdf::CosObject> entries = annot::page_annotation_refs(working, pages[comment.page]);
        // An index past the end, or an entry that is not an indirect reference, leaves id null; a
        // mark can be queued only by its object id.
        const pdf::CosObjectId* id = *index < entries.size() ? entries[*index].as_reference() : nullptr;
        if (id == nullptr) return std::unexpected(EngineError::refused("the new redaction mark could not be found"));
        context.marks_to_apply.push_back(*id);
      }
      return std::expected<void, EngineError>();
    }
    case EditKind::AddStamp:
      return add_stamp(working, *action.get_if<AddStamp>(), context);
    case EditKind::MarkWithCheckmark: {
      const auto& edit = *action.get_if<MarkWithCheckmark>();
      return done(annot::mark_with_checkmark(working, edit.page, edit.annotation, edit.marked, edit.text,
                                             new_meta(context)));
    }
    case EditKind::LockComment: {
      const auto& edit = *action.get_if<LockComment>();
      return done(annot::set_annotation_lock(working, edit.page, edit.annotation, edit.locked));
    }
    case EditKind::DeleteComment: {
      const auto& edit = *action.get_if<DeleteComment>();
      // Created by the first deletion and kept for the batch; the DeleteLink case of
      // run_comment_link_edit uses the same object, so whichever kind comes first builds it.
      if (!context.annotation_deletions)
        context.annotation_deletions = std::make_shared<annot::AnnotationDeletions>(working);
      return done(
          context.annotation_deletions->delete_annotation(working, edit.page, edit.annotation));
    }
    case EditKind::ReplyToComment: {
      const auto& edit = *action.get_if<ReplyToComment>();
      return done(annot::reply_to_annotation(working, edit.page, edit.annotation, edit.text,
                                             edit.options.author.value_or(std::string()), new_meta(context)));
    }
    case EditKind::SetReviewStatus: {
      const auto& edit = *action.get_if<SetReviewStatus>();
      return done(annot::set_review_status(working, edit.page, edit.annotation,
                                           static_cast<std::uint8_t>(edit.state), edit.text, new_meta(context)));
    }
    case EditKind::MoveComment: {
      const auto& edit = *action.get_if<MoveComment>();
      return done(annot::move_annotation(working, edit.page, edit.annotation, edit.dx, edit.dy, new_meta(context)));
    }
    case EditKind::EraseInk: {
      const auto& edit = *action.get_if<EraseInk>();
      return done(annot::erase_ink(working, edit.page, edit.annotation, edit.path, edit.width, new_meta(context)));
    }
    case EditKind::ReshapeComment: {
      const auto& edit = *action.get_if<ReshapeComment>();
      // Only the date is passed on here, as in EditComment and SetFontSize: the annotation exists
      // already and the new name goes unused.
      return done(annot::reshape_annotation(working, edit.page, edit.annotation, edit.points,
                                            new_meta(context).date));
    }
    case EditKind::ResizeComment: {
      const auto& edit = *action.get_if<ResizeComment>();
      return done(annot::resize_annotation(working, edit.page, edit.annotation, edit.rect, new_meta(context)));
    }
    case EditKind::SetCommentPopUp: {
      const auto& edit = *action.get_if<SetCommentPopUp>();
      return done(annot::set_popup_rect(working, edit.page, edit.annotation, edit.rect, edit.open));
    }
    case EditKind::ReplaceText: {
      const auto& edit = *action.get_if<ReplaceText>();
      annot::ReplaceTextRequest request;
      request.page = edit.page;
      request.quads = edit.quads;
      request.text = edit.text;
      request.author = edit.author;
      request.strike_out_style = edit.strike_out_style;
      request.caret_style = edit.caret_style;
      // The strike-out and the caret are two annotations, so each gets an identity from its own
      // call.
      request.strike_out_meta = new_meta(context);
      request.caret_meta = new_meta(context);
      return done(annot::replace_text_annotation(working, request));
    }
    case EditKind::EditComment: {
      const auto& edit = *action.get_if<EditComment>();
      return done(annot::edit_annotation_text(working, edit.page, edit.annotation, edit.contents,
                                              new_meta(context).date));
    }
    case EditKind::SetFontSize: {
      const auto& edit = *action.get_if<SetFontSize>();
      return done(annot::set_annotation_font_size(working, edit.page, edit.annotation, new_meta(context).date,
                                                  edit.size));
    }
    case EditKind::SetLineEndings: {
      const auto& edit = *action.get_if<SetLineEndings>();
      return done(annot::set_comment_style(working, edit.page, edit.annotation, edit.style, new_meta(context)));
    }
    case EditKind::SetFillColour: {
      const auto& edit = *action.get_if<SetFillColour>();
      return done(annot::set_annotation_fill(working, edit.page, edit.annotation, edit.fill, new_meta(context)));
    }
    case EditKind::SetCommentColours: {
      const auto& edit = *action.get_if<SetCommentColours>();
      // One identity serves both steps, so the colour change and the fill change carry the same
      // date.
      const annot::NewAnnotationMeta meta = new_meta(context);
      annot::CommentStyle style;
      style.colour = edit.text_colour;
      // The style holds just the text colour. A failure here returns before the fill is touched.
      if (auto restyled = annot::set_comment_style(working, edit.page, edit.annotation, style, meta); !restyled) {
        return done(std::move(restyled));
      }
      return done(annot::set_annotation_fill(working, edit.page, edit.annotation, edit.fill, meta));
    }
    case EditKind::SetBorderColour: {
      const auto& edit = *action.get_if<SetBorderColour>();
      return done(annot::set_annotation_border_colour(working, edit.page, edit.annotation, edit.colour,
                                                      new_meta(context)));
    }
    case EditKind::SetBorderShape: {
      const auto& edit = *action.get_if<SetBorderShape>();
      return done(annot::set_annotation_border_shape(working, edit.page, edit.annotation, edit.shape,
                                                     new_meta(context)));
    }
    case EditKind::RedrawComment: {
      const auto& edit = *action.get_if<RedrawComment>();
      return done(annot::redraw_comment(working, edit.page, edit.annotation));
    }
    default:
      return std::nullopt;
  }
}

// Has to list the same kinds as the switch in run_comment_creation_edit. A case added there but
// not here would run, yet be reported as one that does not.
bool comment_edit_runs(EditKind kind) {
  switch (kind) {
    case EditKind::AddComment:
    case EditKind::AddStamp:
    case EditKind::MarkWithCheckmark:
    case EditKind::LockComment:
    case EditKind::DeleteComment:
    case EditKind::ReplyToComment:
    case EditKind::SetReviewStatus:
    case EditKind::MoveComment:
    case EditKind::EraseInk:
    case EditKind::ReshapeComment:
    case EditKind::ResizeComment:
    case EditKind::SetCommentPopUp:
    case EditKind::ReplaceText:
    case EditKind::EditComment:
    case EditKind::SetFontSize:
    case EditKind::SetLineEndings:
    case EditKind::SetFillColour:
    case EditKind::SetCommentColours:
    case EditKind::SetBorderColour:
    case EditKind::SetBorderShape:
    case EditKind::RedrawComment:
      return true;
    default:
      return false;
  }
}

}  // namespace varnosta::engine
