// What the pictures a document keeps as camera or scanner files say about
// their author and their place: found with the document's metadata and
// taken out with it, the pictures' pixels kept.
#include "redact/hidden_info.hpp"

#include "image-codecs/metadata_removal.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/reading_on_threads.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace varnosta::redact {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// What one picture decodes through reaches a JPEG or JPEG 2000 file: that
// file is the picture's last filter's input, and every filter before it
// (Flate, ASCII85 ...) is one undone here. A chain that decrypts on its
// own (Crypt) is not looked into.
struct PictureFile {
  PictureFileKind kind = PictureFileKind::Jpeg;
  // The file decoded from behind the filters in front of its own; none when
  // the stream holds the file itself, which is read where it is.
  std::optional<std::vector<std::uint8_t>> decoded;
  std::span<const std::uint8_t> stored;
  // Whether filters stood in front of the file's own: the file is then
  // written back under its own filter alone.
  bool behind_filters() const { return decoded.has_value(); }
  std::span<const std::uint8_t> data() const {
    return decoded ? std::span<const std::uint8_t>(*decoded) : stored;
  }
};

// What the filters in front of the file may give.
constexpr std::uint64_t picture_bytes_limit = 268435456;

std::optional<PictureFileKind> file_kind(const pdf::FilterKind& filter) {
  if (filter.tag == pdf::FilterKind::DCTDecode) return PictureFileKind::Jpeg;
  if (filter.tag == pdf::FilterKind::JPXDecode) return PictureFileKind::Jpeg2000;
  return std::nullopt;
}

std::optional<PictureFile> picture_file(const pdf::CosDocument& document,
                                        const pdf::CosStream& stream) {
  if (stream.dict.get("Filter") == nullptr) return std::nullopt;
  auto names = pdf::stream_filter_names(stream);
  if (!names || names->empty()) return std::nullopt;
  const std::optional<PictureFileKind> kind = file_kind(names->back().kind);
  if (!kind) return std::nullopt;
  // The stream's bytes, viewed: they live as long as the stream.
  if (names->size() == 1) return PictureFile{*kind, std::nullopt, stream.data.bytes()};
  for (std::size_t i = 0; i + 1 < names->size(); ++i) {
    if (!(*names)[i].kind.decoded_here()) return std::nullopt;
  }
  pdf::FilterChain chain =
      pdf::stream_filters_and_params(pdf::resolved_filter_stream(document, stream).dict);
  if (chain.size() != names->size()) return std::nullopt;
  chain.pop_back();
  pdf::ChainOutput file = pdf::decode_filters_into(chain, stream.data.bytes(), picture_bytes_limit);
  if (!file.ok() || file.corrupt_seen) return std::nullopt;
  return PictureFile{*kind, std::move(file.data), {}};
}

// The pieces a picture file would lose, and whether it cannot lose them: a
// JPEG counted without writing it anew.
std::optional<std::pair<std::uint64_t, bool>> metadata_pieces(PictureFileKind kind,
                                                              std::span<const std::uint8_t> data) {
  if (kind == PictureFileKind::Jpeg) {
    const std::uint64_t pieces = image::jpeg_metadata_pieces(data);
    if (pieces == 0) return std::nullopt;
    return std::pair{pieces, false};
  }
  const auto stripped = image::jpx_without_metadata(data);
  if (!stripped) return std::nullopt;
  return std::pair{stripped->pieces, stripped->left_as_is};
}

std::optional<image::PictureWithoutMetadata> without_metadata(PictureFileKind kind,
                                                              std::span<const std::uint8_t> data) {
  return kind == PictureFileKind::Jpeg ? image::jpeg_without_metadata(data)
                                       : image::jpx_without_metadata(data);
}

// The picture's dictionary naming only the file's own filter, with its
// parameters: the last of each list.
CosDictionary under_its_own_filter(const pdf::CosDocument& document, CosDictionary dict) {
  const auto last = [&](std::string_view key) -> std::optional<CosObject> {
    const CosObject* value = dict.get(key);
    if (value == nullptr) return std::nullopt;
    const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
    if (const pdf::CosArray* list = resolved->as_array()) {
      if (list->empty() || list->back().is_null()) return std::nullopt;
      return pdf::clone_object(list->back());
    }
    return pdf::clone_object(*resolved);
  };
  const std::optional<CosObject> filter = last("Filter");
  const std::optional<CosObject> parameters = last("DecodeParms");
  pdf::dict_remove(dict, "DecodeParms");
  pdf::dict_remove(dict, "DP");
  if (filter) pdf::dict_set(dict, "Filter", *filter);
  if (parameters) pdf::dict_set(dict, "DecodeParms", *parameters);
  return dict;
}

}  // namespace

std::vector<PictureMetadata> pictures_with_metadata(const pdf::CosDocument& document) {
  std::vector<PictureMetadata> found;
  auto reachable = pdf::reachable_object_set(document);
  if (!reachable) return found;
  std::vector<std::uint32_t> numbers(reachable->begin(), reachable->end());
  std::sort(numbers.begin(), numbers.end());
  // The streams whose last filter is a picture file's, in the order of
  // their numbers; each then read for its file, several at a time.
  std::vector<CosObjectId> candidates;
  pdf::ObjectIterator walk = pdf::iter_objects_of_list(document, std::move(numbers));
  while (const std::optional<std::uint32_t> next = walk.next()) {
    const std::uint32_t number = *next;
    if (number == 0) continue;
    const std::uint16_t generation = pdf::object_generation(document, number);
    const pdf::SharedObject object = pdf::get_object(walk.fork(), number, generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr || stream->dict.get("Filter") == nullptr) continue;
    auto names = pdf::stream_filter_names(*stream);
    if (!names || names->empty() || !file_kind(names->back().kind)) continue;
    candidates.push_back(CosObjectId{number, generation});
  }
  const auto read = [&](const pdf::CosDocument& from,
                        const CosObjectId& id) -> std::optional<PictureMetadata> {
    const pdf::SharedObject object = pdf::get_object(from, id.number, id.generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) return std::nullopt;
    const std::optional<PictureFile> file = picture_file(from, *stream);
    if (!file) return std::nullopt;
    const auto pieces = metadata_pieces(file->kind, file->data());
    if (!pieces) return std::nullopt;
    return PictureMetadata{id, file->kind, pieces->first, pieces->second};
  };
  // None stands for a picture no thread read: it is read here.
  const auto answers = pdf::read_on_threads<std::optional<PictureMetadata>>(
      document, candidates.size(), pdf::reading_threads(candidates.size()),
      [&](pdf::CosDocument& copy, std::size_t i, std::size_t) {
        return read(copy, candidates[i]);
      });
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::optional<PictureMetadata> picture =
        answers[i] ? *answers[i] : read(document, candidates[i]);
    if (picture) found.push_back(*picture);
  }
  return found;
}

std::expected<std::uint64_t, RedactionError> remove_picture_metadata(pdf::CosDocument& document) {
  std::uint64_t changed = 0;
  for (const PictureMetadata& picture : pictures_with_metadata(document)) {
    if (picture.left_as_is) continue;
    const pdf::SharedObject loaded =
        pdf::get_object(document, picture.id.number, picture.id.generation);
    const pdf::CosStream* stream = loaded ? loaded->as_stream() : nullptr;
    if (stream == nullptr) continue;
    const std::optional<PictureFile> file = picture_file(document, *stream);
    if (!file) continue;
    auto stripped = without_metadata(picture.kind, file->data());
    if (!stripped || stripped->left_as_is) continue;
    CosDictionary dict =
        file->behind_filters() ? under_its_own_filter(document, stream->dict) : stream->dict;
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
  auto inline_pictures = remove_inline_picture_metadata(document);
  if (!inline_pictures) return std::unexpected(inline_pictures.error());
  return changed + *inline_pictures;
}

}  // namespace varnosta::redact
