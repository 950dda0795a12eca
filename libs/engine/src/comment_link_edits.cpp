/*
 * Runs the batch actions for links, plus the one that changes a comment's author, subject and
 * icon. Each case unpacks its action and calls one annot function. Edits of a single item go
 * through done, where success is enough, while the two bulk actions go through counted, which also
 * demands that something was affected. Other kinds give nullopt.
 */
#include "comment_link_edits.hpp"

#include "annot/annotation_deletions.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/links.hpp"

namespace varnosta::engine {
namespace {

template <typename T>
std::expected<void, EngineError> done(std::expected<T, annot::AnnotationError> result) {
  if (!result) return std::unexpected(EngineError::annotation(std::move(result.error())));
  return {};
}

// A count of 0 refuses the batch: nothing was changed.
std::expected<void, EngineError> counted(std::expected<std::uint64_t, annot::AnnotationError> result,
                                         std::string_view none) {
  if (!result) return std::unexpected(EngineError::annotation(std::move(result.error())));
  // A count of 3 succeeds and the number is dropped; a count of 0 becomes an error carrying the
  // caller's text.
  if (*result == 0) {
    return std::unexpected(EngineError::annotation(annot::AnnotationError::with_message(std::string(none))));
  }
  return {};
}

}  // namespace

std::optional<std::expected<void, EngineError>> run_comment_link_edit(pdf::CosDocument& working,
                                                                      const EditAction& action,
                                                                      BatchContext& context) {
  switch (action.kind()) {
    case EditKind::SetNoteIcon: {
      const auto& edit = *action.get_if<SetNoteIcon>();
      // Takes the batch's modification date directly, since no new annotation name is needed.
      return done(annot::change_comment_properties(working, edit.page, edit.annotation, edit.author,
                                                   edit.subject, edit.icon,
                                                   context.modification_date));
    }
    case EditKind::AddLink: {
      const auto& edit = *action.get_if<AddLink>();
      return done(annot::add_link(working, edit.page, edit.area, edit.target, edit.style));
    }
    case EditKind::ChangeLinkProperties: {
      const auto& edit = *action.get_if<ChangeLinkProperties>();
      return done(annot::change_link_properties(working, edit.page, edit.annotation, edit.area,
                                                edit.target, edit.style));
    }
    case EditKind::DeleteLink: {
      const auto& edit = *action.get_if<DeleteLink>();
      // The same helper serves DeleteComment in run_comment_creation_edit, so comment and link
      // deletions of one batch work on shared state.
      if (!context.annotation_deletions)
        context.annotation_deletions = std::make_shared<annot::AnnotationDeletions>(working);
      return done(context.annotation_deletions->delete_link(working, edit.page, edit.annotation));
    }
    case EditKind::RemoveAllLinks:
      return counted(annot::remove_all_links(working, action.get_if<RemoveAllLinks>()->pages),
                     "there are no links to remove");
    case EditKind::CreateWebLinks: {
      const auto& edit = *action.get_if<CreateWebLinks>();
      // Zero links created is reported as no addresses found, so the batch does not pass as a
      // silent success.
      return counted(annot::create_web_links(working, edit.requests, edit.style),
                     "no web addresses were found");
    }
    default:
      return std::nullopt;
  }
}

}  // namespace varnosta::engine
