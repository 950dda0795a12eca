// Fuzzes the placement listing with its clip tracker over a fuzzed page, and
// each image edit of the first placement (the stacking moves among them): a
// success leaves content that still lists its placements (one fewer after a
// delete, as many after a move), a refusal leaves the document as it was.
#include "content/pages.hpp"
#include "edit/images.hpp"
#include "edit_page.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  const std::string content(reinterpret_cast<const char*>(data), size);
  auto opened = fuzz_edit::one_page("/Contents 4 0 R /Resources << /XObject << /Im0 5 0 R /Fm0 6 0 R >> >>",
                                    {
      fuzz_pdf::stream("", content),
      fuzz_pdf::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                       "x"),
      fuzz_pdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 2 2]", "0 0 5 5 re f"),
    });
  if (!opened) return 0;
  const auto placements = edit::list_image_placements(*opened, 0);
  if (!placements || placements->empty()) return 0;
  for (const auto& p : *placements) {
    if (p.visible_box && !(p.visible_box->x0 >= p.page_box.x0 && p.visible_box->x1 <= p.page_box.x1)) std::abort();
  }
  const edit::ImageEditOperation operations[] = {
      edit::ImageTransform{{1, 0, 0, 1, 20, 30}}, edit::ImageTransform{{0, 1, -1, 0, 100, 0}},
      edit::ImageCrop{0, 0, 300, 400},            edit::ImageRemoveCrop{},
      edit::ImageDelete{},                        edit::ImageReplace{{5, 0}},
      edit::ImageArrange{edit::ArrangeDirection::Front},    edit::ImageArrange{edit::ArrangeDirection::Back},
      edit::ImageArrange{edit::ArrangeDirection::Forward},  edit::ImageArrange{edit::ArrangeDirection::Backward},
  };
  for (const auto& operation : operations) {
    pdf::CosDocument document = *opened;
    const auto edited = edit::edit_image(document, 0, 0, operation);
    const auto after = edit::list_image_placements(document, 0);
    if (!after) std::abort();
    const bool deleted = edited && std::holds_alternative<edit::ImageDelete>(operation);
    if (!edited && after->size() != placements->size()) std::abort();
    if (deleted && after->size() + 1 != placements->size()) std::abort();
    // Arranging moves a placement; it never adds or loses one.
    if (edited && std::holds_alternative<edit::ImageArrange>(operation) && after->size() != placements->size()) {
      std::abort();
    }
  }
  return 0;
}
