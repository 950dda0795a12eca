// What the pictures a document keeps as camera or scanner files say about
// their author and their place: found with the document's metadata and
// taken out with it, the pictures' pixels kept.
#include "redact/hidden_info.hpp"

#include "image-codecs/metadata_removal.hpp"
#include "pdf/full_save.hpp"

#include <algorithm>

namespace varnosta::redact {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// JPEG and JPEG 2000 data stored as the file itself: the picture's only
// filter is DCTDecode or JPXDecode.
std::optional<PictureFileKind> picture_file_kind(const CosDictionary& d) {
  const CosObject* filter = d.get("Filter");
  if (filter == nullptr) return std::nullopt;
  if (const pdf::CosArray* filters = filter->as_array()) {
    if (filters->size() != 1) return std::nullopt;
    filter = &(*filters)[0];
  }
  if (filter->is_name("DCTDecode") || filter->is_name("DCT")) return PictureFileKind::Jpeg;
  if (filter->is_name("JPXDecode")) return PictureFileKind::Jpeg2000;
  return std::nullopt;
}

std::optional<image::PictureWithoutMetadata> without_metadata(PictureFileKind kind,
                                                              std::span<const std::uint8_t> data) {
  return kind == PictureFileKind::Jpeg ? image::jpeg_without_metadata(data)
                                       : image::jpx_without_metadata(data);
}

}  // namespace

std::vector<PictureMetadata> pictures_with_metadata(const pdf::CosDocument& document) {
  std::vector<PictureMetadata> found;
  auto reachable = pdf::reachable_object_set(document);
  if (!reachable) return found;
  std::vector<std::uint32_t> numbers(reachable->begin(), reachable->end());
  std::sort(numbers.begin(), numbers.end());
  pdf::ObjectIterator walk = pdf::iter_objects_of_list(document, std::move(numbers));
  while (const std::optional<std::uint32_t> next = walk.next()) {
    const std::uint32_t number = *next;
    if (number == 0) continue;
    const std::uint16_t generation = pdf::object_generation(document, number);
    const pdf::SharedObject object = pdf::get_object(walk.fork(), number, generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) continue;
    const std::optional<PictureFileKind> kind = picture_file_kind(stream->dict);
    if (!kind) continue;
    if (const auto stripped = without_metadata(*kind, stream->data.bytes())) {
      found.push_back({CosObjectId{number, generation}, *kind, stripped->pieces});
    }
  }
  return found;
}

std::expected<std::uint64_t, RedactionError> remove_picture_metadata(pdf::CosDocument& document) {
  std::uint64_t changed = 0;
  for (const PictureMetadata& picture : pictures_with_metadata(document)) {
    const pdf::SharedObject loaded =
        pdf::get_object(document, picture.id.number, picture.id.generation);
    const pdf::CosStream* stream = loaded ? loaded->as_stream() : nullptr;
    if (stream == nullptr) continue;
    auto stripped = without_metadata(picture.kind, stream->data.bytes());
    if (!stripped) continue;
    CosDictionary dict = stream->dict;
    pdf::dict_remove(dict, "Length");
    pdf::dict_remove(dict, "DL");
    CosObject object = CosObject::stream(
        pdf::CosStream{std::move(dict), pdf::SharedBytes::from_bytes(std::move(stripped->file))});
    if (auto stored = pdf::replace_object(document, picture.id.number, picture.id.generation,
                                          std::move(object));
        !stored) {
      return std::unexpected(RedactionError::from_pdf(stored.error()));
    }
    ++changed;
  }
  return changed;
}

}  // namespace varnosta::redact
