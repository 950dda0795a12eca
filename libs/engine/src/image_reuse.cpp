#include "engine/image_reuse.hpp"

#include "create/image_export.hpp"
#include "edit/added/store.hpp"
#include "image-codecs/decode_image.hpp"
#include "image-codecs/image_format.hpp"
#include "image-codecs/probe_image_size.hpp"
#include "pdf/decode_budget.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace varnosta::engine {

namespace {

bool is_jpx(const pdf::CosStream& stream) { return pdf::dict_get_name(stream.dict, "Filter") == "JPXDecode"; }

const pdf::CosStream* image_stream(const pdf::SharedObject& object) {
  const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
  if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Image") return nullptr;
  return stream;
}

std::optional<std::uint32_t> pixel_count(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                         const char* key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const std::optional<std::int64_t> v = resolved ? pdf::object_as_integer(*resolved) : std::nullopt;
  if (!v || *v < 0 || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// The file's pixel size: from its header, else decoded.
std::optional<image::ImageSize> file_pixel_size(std::span<const std::uint8_t> file) {
  if (auto probed = image::probe_image_size(file)) return *probed;
  const std::optional<image::ImageFormat> format = image::detect_image_format(file);
  if (!format) return std::nullopt;
  const image::DecodeLimits limits{1073741824, 8589934592, 262144, 262144, false};
  auto decoded = image::decode_image(*format, file, limits);
  if (!decoded) return std::nullopt;
  return image::ImageSize{decoded->width(), decoded->height()};
}

}  // namespace

std::expected<ExportedImageFile, std::string> export_image_xobject(const pdf::CosDocument& document,
                                                                   pdf::CosObjectId id) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  if (const pdf::CosStream* stream = image_stream(object); stream != nullptr && is_jpx(*stream)) {
    const auto raw = stream->data.bytes();
    return ExportedImageFile{"jp2", std::vector<std::uint8_t>(raw.begin(), raw.end())};
  }
  pdf::DecodeBudget budget =
      pdf::new_decode_budget(pdf::whole_document_decode_allowance(document), pdf::default_decode_budget_streams);
  auto exported = create::extract_image_by_id(document, id, budget);
  if (!exported) return std::unexpected(std::move(exported.error()));
  return ExportedImageFile{std::move(exported->format), std::move(exported->bytes)};
}

bool image_xobject_matches_file(const pdf::CosDocument& document, std::uint32_t number, std::uint16_t generation,
                                std::span<const std::uint8_t> file) {
  if (pdf::object_generation(document, number) != generation) return false;
  const pdf::SharedObject object = pdf::get_object(document, number, generation);
  const pdf::CosStream* stream = image_stream(object);
  if (stream == nullptr) return false;
  if (is_jpx(*stream)) return std::ranges::equal(stream->data.bytes(), file);
  const auto width = pixel_count(document, stream->dict, "Width");
  const auto height = pixel_count(document, stream->dict, "Height");
  if (!width || !height) return false;
  const std::optional<image::ImageSize> size = file_pixel_size(file);
  if (!size || size->width != *width || size->height != *height) return false;
  auto exported = export_image_xobject(document, {number, generation});
  return exported && std::ranges::equal(exported->bytes, file);
}

std::optional<pdf::CosObjectId> find_added_image_with_picture(const pdf::CosDocument& document,
                                                              std::span<const std::uint8_t> picture) {
  std::set<pdf::CosObjectId> checked;
  for (const edit::AddedItem& item : edit::list_added_items(document)) {
    const edit::AddedImage* image = item.image();
    if (image == nullptr || !checked.insert(image->image).second) continue;
    if (image_xobject_matches_file(document, image->image.number, image->image.generation, picture)) {
      return image->image;
    }
  }
  return std::nullopt;
}

}  // namespace varnosta::engine
