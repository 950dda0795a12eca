/*
 * Runs one tagging edit on the working document and hands the batch a plain success or an
 * EngineError. run_tag_edit chooses the tagger by the action's kind; tag_edit_result then drops
 * the value and lets the tag_edit_error overload for the tagger's error type decide between failed
 * and unavailable. Tagging form fields is the exception and builds its error on the spot. Callers
 * must test the outer optional first, since an empty one means that no tagging edit was run, not
 * that one succeeded.
 */
#include "tag_edit_results.hpp"

#include "a11y/auto_tag.hpp"
#include "a11y/content_artifact.hpp"
#include "a11y/figure_tags.hpp"
#include "a11y/form_tags.hpp"
#include "a11y/move_tag.hpp"
#include "a11y/table_tags.hpp"
#include "a11y/tag_properties.hpp"

namespace varnosta::engine {

EngineError tag_edit_error(const a11y::AutoTagError& error) {
  return EngineError::failed(a11y::auto_tag_error_text(error));
}

EngineError tag_edit_error(const a11y::TaggingError& error) {
  return EngineError::failed(a11y::a11y_error_text(error));
}

EngineError tag_edit_error(const a11y::ArtifactError& error) {
  return EngineError::failed(a11y::artifact_error_text(error));
}

EngineError tag_edit_error(const a11y::FigureTagError& error) {
  return EngineError::unavailable(a11y::tag_refusal_message(error));
}

EngineError tag_edit_error(const a11y::TableTagError& error) {
  return EngineError::unavailable(a11y::table_tag_error_text(error));
}

std::expected<void, EngineError> convert_auto_tag_result(
    const std::expected<a11y::AutoTagOutcome, a11y::AutoTagError>& result) {
  return tag_edit_result(result);
}

std::optional<std::expected<void, EngineError>> run_tag_edit(pdf::CosDocument& working,
                                                             const EditAction& action) {
  switch (action.kind()) {
    case EditKind::AutoTagText:
      return convert_auto_tag_result(a11y::auto_tag_text(working));
    case EditKind::SetAlternateText: {
      // The switch has already matched the kind, so the pointer is used without a null test. This
      // holds as long as kind() and the stored alternative agree.
      const SetAlternateText& alt = *action.get_if<SetAlternateText>();
      // The edit carries an object number alone; the generation comes from the working document to
      // make a full id.
      const pdf::CosObjectId element{alt.element, pdf::object_generation(working, alt.element)};
      return tag_edit_result(a11y::set_alternate_text(working, element, alt.text));
    }
    case EditKind::TagFormFields: {
      // The count of widgets tagged is not shown.
      auto tagged = a11y::tag_form_fields(working);
      // This error goes straight into EngineError::failed, so no tag_edit_error overload is
      // involved.
      if (!tagged) return std::unexpected(EngineError::failed(std::move(tagged.error())));
      // A filled optional that holds success. Returning std::nullopt here would tell the caller
      // that the edit was not handled.
      return std::expected<void, EngineError>{};
    }
    case EditKind::MarkFigureDecorative: {
      const std::uint32_t number = action.get_if<MarkFigureDecorative>()->element;
      const pdf::CosObjectId element{number, pdf::object_generation(working, number)};
      return tag_edit_result(a11y::mark_figure_decorative(working, element));
    }
    case EditKind::MarkContentArtifact:
      return tag_edit_result(a11y::mark_content_artifact(working, action.get_if<MarkContentArtifact>()->tag));
    case EditKind::SetTableProperties: {
      const SetTableProperties& change = *action.get_if<SetTableProperties>();
      return tag_edit_result(a11y::set_table_summary_scope(working, change.element, change.property, change.text));
    }
    case EditKind::MoveTag: {
      const MoveTag& move = *action.get_if<MoveTag>();
      return tag_edit_result(a11y::move_tag(working, move.tag, move.target, move.after));
    }
    case EditKind::ChangeTagType:
      // The table is dissolved; no new type is passed on.
      return tag_edit_result(a11y::dissolve_table(working, action.get_if<ChangeTagType>()->table));
    default:
      return std::nullopt;
  }
}

}  // namespace varnosta::engine
