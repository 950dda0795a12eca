#include "measure_model_edits.hpp"

#include "annot/model_3d.hpp"
#include "engine/annotation_identity.hpp"
#include "engine/file_page_object.hpp"
#include "engine/runner_steps.hpp"
#include "measure/measure_annotation.hpp"
#include "measure/viewports.hpp"

#include <cmath>
#include <span>

namespace varnosta::engine {
namespace {

annot::NewAnnotationMeta new_meta(BatchContext& context) {
  AnnotationIdentity identity = new_annotation_identity(context);
  return {std::move(identity.name), std::move(identity.modification_date)};
}

std::expected<void, EngineError> add_measurement(pdf::CosDocument& working, const AddMeasurement& action,
                                                 BatchContext& context) {
  measure::MeasurementSpec spec = action.record;
  spec.kind = action.kind;
  const auto made = measure::measure_annotation(working, spec, new_meta(context));
  if (!made) return std::unexpected(EngineError::measurement(made.error()));
  return {};
}

std::expected<void, EngineError> set_measurement_scale(pdf::CosDocument& working, const SetMeasurementScale& action) {
  for (const measure::Viewport& viewport : action.viewports) {
    const auto set = measure::set_page_viewports(working, action.page, viewport.rect, viewport.name, action.scale);
    if (!set) return std::unexpected(EngineError::measurement(set.error()));
  }
  return {};
}

std::expected<void, EngineError> add_model(pdf::CosDocument& working, const Add3dModel& action,
                                           BatchContext& context) {
  const std::span<const std::uint8_t> bytes =
      action.model ? std::span<const std::uint8_t>(action.model->data(), action.model->size())
                   : std::span<const std::uint8_t>();
  if (bytes.size() > annot::model_3d_size_limit) {
    return std::unexpected(
        EngineError::annotation(annot::AnnotationError::model_too_large(bytes.size(), annot::model_3d_size_limit)));
  }
  if (const auto format = annot::detect_3d_format(bytes); !format) {
    return std::unexpected(EngineError::annotation(format.error()));
  }
  annot::Model3dSpec spec;
  spec.rect = action.rect;
  spec.model = action.model;
  spec.contents = action.contents;
  spec.page = action.page;
  spec.activation = action.activation;
  if (action.poster) {
    auto placed = place_poster(working, action.rect, *action.poster);
    if (!placed) return std::unexpected(std::move(placed.error()));
    context.notices.insert(context.notices.end(), placed->notes.begin(), placed->notes.end());
    spec.poster = annot::PosterPicture{placed->object, placed->width, placed->height, placed->place,
                                       static_cast<std::uint8_t>(placed->is_image ? 1 : 0)};
  }
  const auto added = annot::add_3d_model(working, spec, new_meta(context));
  if (!added) return std::unexpected(EngineError::annotation(added.error()));
  return {};
}

}  // namespace

std::expected<PlacedPoster, EngineError> place_poster(pdf::CosDocument& working, const std::array<double, 4>& rect,
                                                      const StampSource& poster) {
  auto made = file_page_as_form_object(working, poster);
  if (!made) return std::unexpected(std::move(made.error()));
  const auto area = [](double v) { return std::isfinite(v) && v > 0; };
  if (!area(made->width) || !area(made->height)) {
    return std::unexpected(EngineError::could_not_use(poster.name + ": the poster has no area"));
  }
  return PlacedPoster{made->object, made->width, made->height, fit_rect_to_aspect(rect, made->width, made->height),
                      made->is_image, std::move(made->notes)};
}

bool measure_model_edit_runs(EditKind kind) {
  return kind == EditKind::AddMeasurement || kind == EditKind::SetMeasurementScale || kind == EditKind::Add3dModel;
}

std::optional<std::expected<void, EngineError>> run_measure_model_edit(pdf::CosDocument& working,
                                                                       const EditAction& action,
                                                                       BatchContext& context) {
  switch (action.kind()) {
    case EditKind::AddMeasurement:
      return add_measurement(working, *action.get_if<AddMeasurement>(), context);
    case EditKind::SetMeasurementScale:
      return set_measurement_scale(working, *action.get_if<SetMeasurementScale>());
    case EditKind::Add3dModel:
      return add_model(working, *action.get_if<Add3dModel>(), context);
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace varnosta::engine
