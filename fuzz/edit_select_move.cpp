// Fuzzes the listing of a page's objects for group selection over a page of
// fuzzed content, an added text box whose stream and VNAdded record are
// fuzzed, an image and a form of fuzzed content: a listing that succeeds
// has finite boxes with positive sizes, at most 10000 objects, added items
// first, then paragraphs, then artwork, each kind in increasing index. The
// listed objects are then moved together: a refused move leaves the page
// listing as it was, a move that succeeds leaves a page that lists.
#include "edit/group_move.hpp"
#include "edit/group_selection.hpp"
#include "edit_fixture.hpp"
#include "edit_page.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  const fuzz_edit::SplitInput input = fuzz_edit::split_input(data, size);
  const std::string resources = "<< /Font << /F1 8 0 R >> /XObject << /Im0 6 0 R /Fm0 7 0 R >> >>";
  const std::size_t cut = input.second.find('\x02');
  const std::string item_content = cut == std::string::npos ? "q 1 0 0 1 10 10 cm Q" : input.second.substr(cut + 1);
  const std::string added = input.second.substr(0, cut);
  auto document = fuzz_edit::one_page(
      "/Contents [4 0 R 5 0 R] /Resources " + resources,
      {fuzz_pdf::stream("", input.first),
       fuzz_pdf::stream("/VNMark /Added /VNAdded << /Kind /Text /Text (a) /Rect [0 0 50 20] " + added + " >>",
                        item_content),
       fuzz_pdf::stream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x"),
       fuzz_pdf::stream("/Subtype /Form /BBox [0 0 100 100] /Resources " + resources,
                        "BT /F1 9 Tf (in) Tj ET /Im0 Do"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  if (!document) return 0;
  auto objects = edit::select_objects_together(*document, 0);
  if (!objects) return 0;
  if (objects->size() > edit::selection_object_limit) std::abort();
  const edit::SelectableObject* previous = nullptr;
  for (const edit::SelectableObject& object : *objects) {
    const auto& b = object.box;
    for (double v : b) {
      if (!std::isfinite(v) || std::abs(v) > 1e9) std::abort();
    }
    if (!(b[2] > b[0]) || !(b[3] > b[1])) std::abort();
    if (previous != nullptr && !(edit::ObjectKey{previous->kind, previous->index} <
                                 edit::ObjectKey{object.kind, object.index})) {
      std::abort();
    }
    previous = &object;
  }
  std::vector<edit::ObjectKey> keys;
  for (const edit::SelectableObject& object : *objects) {
    if (keys.size() < edit::move_selection_limit) keys.push_back({object.kind, object.index});
  }
  if (keys.empty()) return 0;
  const double dx = static_cast<double>(size % 17) - 8.5, dy = static_cast<double>(size % 5) + 0.25;
  if (auto moved = edit::move_objects(*document, 0, keys, dx, dy); !moved) {
    auto again = edit::select_objects_together(*document, 0);
    if (!again || again->size() != objects->size()) std::abort();
    for (std::size_t i = 0; i < objects->size(); ++i) {
      if ((*again)[i].box != (*objects)[i].box) std::abort();
    }
  } else if (!edit::select_objects_together(*document, 0)) {
    std::abort();
  }
  return 0;
}
