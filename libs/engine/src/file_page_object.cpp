/*
 * Turns a picture or one page of a PDF into a single object in the target document that can be
 * drawn as a stamp. The leading bytes decide the path: without a PDF header they go to the image
 * importer, otherwise the file is opened and the chosen page becomes a form XObject. For a page,
 * the box, rotation and content are read from the source first, and only then are its resources
 * copied into the target and the form inserted. The form's matrix and the returned size are worked
 * out from the same box and rotation, so they must change together.
 */
#include "engine/file_page_object.hpp"

#include "create/images_to_pdf.hpp"
#include "edit/edit_error.hpp"
#include "organize/form_merge.hpp"
#include "organize/object_remap.hpp"
#include "organize/page_boxes.hpp"
#include "organize/page_tree.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace varnosta::engine {
namespace {

// The header may start anywhere in the window, not just at byte 0, so a file with some bytes ahead
// of it still counts as a PDF. All five characters must lie inside the window, and input shorter
// than that is not a PDF.
bool looks_like_pdf(std::span<const std::uint8_t> bytes) {
  const std::size_t window = std::min(bytes.size(), stamp_pdf_header_window);
  static constexpr std::string_view header = "%PDF-";
  if (window < header.size()) return false;
  for (std::size_t i = 0; i + header.size() <= window; ++i) {
    if (std::equal(header.begin(), header.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
      return true;
    }
  }
  return false;
}

// Keeps the order of the values, which matters to both callers: a box is x0, y0, x1, y1 and a
// matrix is its six entries in PDF order.
pdf::CosObject real_array(std::span<const double> values) {
  pdf::CosArray items;
  items.reserve(values.size());
  for (double v : values) items.push_back(pdf::CosObject::real(v));
  return pdf::CosObject::array(std::move(items));
}

// The page's own Rotate brought into 0..359; anything but an integer is 0.
std::int64_t page_rotation(const pdf::CosDictionary& page) {
  const pdf::CosObject* value = page.get("Rotate");
  if (value == nullptr || value->as_integer() == nullptr) return 0;
  // The remainder takes the sign of the dividend in C++, so negative angles need the shift: -90
  // gives -90 and then 270, while 450 gives 90.
  const std::int64_t r = *value->as_integer() % 360;
  return r < 0 ? r + 360 : r;
}

// Turns the page upright and moves the turned box's lower left corner to the origin. At 90 a point
// goes to (y - y0, x1 - x): in a box from (0, 0) to (200, 100), corner (200, 0) lands on (0, 0)
// and (0, 100) on (100, 200), so the result is 100 wide and 200 high. An angle that is not a
// multiple of 90 falls to the default and is only moved.
std::array<double, 6> upright_matrix(std::int64_t rotation, const organize::BoxRect& b) {
  switch (rotation) {
    case 90: return {0, -1, 1, 0, -b.y0, b.x1};
    case 180: return {-1, 0, 0, -1, b.x1, b.y1};
    case 270: return {0, 1, -1, 0, b.y1, -b.x0};
    default: return {1, 0, 0, 1, -b.x0, -b.y0};
  }
}

EngineError organize_error(organize::OrganizeError error) { return EngineError::organize(std::move(error)); }

}  // namespace

// Objects are added to document, and the returned id refers to it. The source file is opened only
// for the length of the call, so whatever the form needs has to be copied over before returning.
std::expected<StampObject, EngineError> file_page_as_form_object(pdf::CosDocument& document,
                                                                 const StampSource& source) {
  // Stands in for a source without bytes. An empty buffer has no header, so such a source takes
  // the image path and the importer decides what to answer.
  static const pdf::ByteBuffer no_bytes;
  const pdf::ByteBuffer& bytes = source.bytes ? *source.bytes : no_bytes;
  if (!looks_like_pdf(bytes)) {
    auto inserted = create::insert_image_file(document, source.name, bytes);
    if (!inserted) {
      return std::unexpected(EngineError::detail(inserted.error().file_name, inserted.error().message));
    }
    // The fourth value is true for a picture and false for a PDF page; notes from the import
    // travel with the picture.
    return StampObject{inserted->id, inserted->width, inserted->height, true, std::move(inserted->notes)};
  }
  const pdf::SharedBuffer shared = source.bytes ? source.bytes : std::make_shared<const pdf::ByteBuffer>();
  // Opened without credentials, and a failure is reported under the source's name.
  auto opened = pdf::open_document(shared, pdf::SecurityCredentials::none(), pdf::max_decode_limit);
  if (!opened) return std::unexpected(EngineError::could_not_use(fmt::format("{}: {}", source.name, opened.error().text())));
  const pdf::CosDocument& file = *opened;

  auto pages = organize::list_page_refs(file);
  if (!pages) return std::unexpected(organize_error(std::move(pages.error())));
  // page_index counts from zero, so an index equal to the page count is already past the end.
  if (source.page_index >= pages->size()) {
    return std::unexpected(EngineError::edit(edit::EditError::missing_page(source.page_index)));
  }
  const pdf::CosObjectId page_id = (*pages)[source.page_index].id;
  const pdf::SharedObject page_object = pdf::get_object(file, page_id.number, page_id.generation);
  // A page object that is missing or has no dictionary is treated as an empty page: default box,
  // no rotation, no content and empty resources.
  static const pdf::CosDictionary empty;
  const pdf::CosDictionary* own = page_object ? page_object->dictionary_or_stream_dict() : nullptr;
  const pdf::CosDictionary& page = own != nullptr ? *own : empty;

  // The CropBox wins over the MediaBox, and the default box is used when neither can be read.
  organize::BoxRect box = organize::default_media_box;
  if (auto crop = organize::read_box_value(file, page.get("CropBox"))) {
    box = *crop;
  } else if (auto media = organize::read_box_value(file, page.get("MediaBox"))) {
    box = *media;
  }
  const std::int64_t rotation = page_rotation(page);

  pdf::ByteBuffer content;
  if (const pdf::CosObject* contents = page.get("Contents")) {
    // One budget is shared by the page's content parts, so the limit applies to them together and
    // not to each alone.
    pdf::DecodeBudget budget = pdf::new_decode_budget(pdf::max_decode_limit, 0);
    for (auto& part : pdf::decode_contents(budget, file, *contents)) {
      if (!part) {
        // One part that can't be decoded fails the whole page instead of giving a stamp with
        // pieces missing. The message counts pages from one, so index 0 reads "page 1".
        return std::unexpected(EngineError::could_not_use(
            fmt::format("page {} content: {}", source.page_index + 1, part.error().text())));
      }
      content.insert(content.end(), part->data.begin(), part->data.end());
      // Parts are joined into one stream, and the space keeps tokens apart: a part ending in 10
      // before one starting with 20 would otherwise read as 1020.
      content.push_back(' ');
    }
  }

  organize::ObjectRemap remap(file);
  const pdf::CosObject* resources_entry = page.get("Resources");
  const pdf::CosObject resources_value =
      resources_entry != nullptr ? *resources_entry : pdf::CosObject::dictionary({});
  // Resources name objects by their numbers in the source file, which mean something else in the
  // target, so the objects are copied through the remap and the returned value refers to the
  // copies.
  auto resources = organize::copy_page_objects(remap, document, resources_value);
  if (!resources) return std::unexpected(organize_error(std::move(resources.error())));
  // Takes the optional content groups from the remap that the copy above was given, so it has to
  // come after it.
  if (auto merged = organize::merge_optional_content(document, file, remap.copied_ocgs); !merged) {
    return std::unexpected(organize_error(std::move(merged.error())));
  }

  // BBox stays in the source page's coordinates, because a PDF viewer clips to it in form space
  // and applies Matrix afterwards. The content can therefore be used without rewriting it.
  const std::array<double, 4> bbox{box.x0, box.y0, box.x1, box.y1};
  const std::array<double, 6> matrix = upright_matrix(rotation, box);
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "Type", pdf::CosObject::name("XObject"));
  pdf::dict_set(dict, "Subtype", pdf::CosObject::name("Form"));
  pdf::dict_set(dict, "BBox", real_array(bbox));
  pdf::dict_set(dict, "Matrix", real_array(matrix));
  pdf::dict_set(dict, "Resources", std::move(*resources));
  const std::uint32_t number =
      organize::insert_new_object(document, pdf::CosObject::stream(pdf::new_flate_stream(std::move(dict), content)));
  double width = box.x1 - box.x0;
  double height = box.y1 - box.y0;
  // A quarter turn exchanges the sides, matching the matrix: a 200 by 100 box turned by 90 or 270
  // is reported as 100 wide and 200 high.
  if (rotation == 90 || rotation == 270) std::swap(width, height);
  return StampObject{{number, 0}, width, height, false};
}

}  // namespace varnosta::engine
