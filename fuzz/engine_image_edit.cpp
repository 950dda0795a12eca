// Fuzzes the engine's image edits over fuzzed requests. The input is the
// request: byte 0 the mode, byte 1 the order step (bits 0-1), the flip
// direction (bit 2), small numbers (bit 3: each number a 16-bit integer in
// sixteenths, else raw doubles) and the page (bits 4-5: an upright image,
// a skewed one, one under a clip, an added image); then the quarter turns
// (8 bytes) and the numbers: the angle, the rectangle and the matrix.
// A refusal leaves the committed file as it was. A success leaves a file
// that opens with as many images (one fewer after a delete; perhaps fewer
// after a move onto a box without area or a flattening transform, which
// leave an image of no size that the page does not list); a transform
// multiplies the image's matrix by the requested one, a move puts it onto
// the target box, and whole turns leave it as it was.
#include "content/matrix.hpp"
#include "edit/added/store.hpp"
#include "edit/images.hpp"
#include "engine/apply_batch.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"
#include "fuzz_check.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace varnosta;

std::optional<pdf::SharedBuffer> page_file(unsigned which) {
  static constexpr std::array<const char*, 3> draws = {
      "q 100 0 0 50 200 300 cm /Im0 Do Q",
      "q 30 40 -20 60 100 100 cm /Im0 Do Q",
      "q 150 250 100 80 re W n 100 0 0 50 200 300 cm /Im0 Do Q",
  };
  const std::string content = which < draws.size() ? draws[which] : "";
  const std::string text = fuzz_pdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>",
      fuzz_pdf::stream("", content + " 0 0 1 1 re f"),
      fuzz_pdf::stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                       "\x20\xe0"),
  });
  auto file = std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
  if (which < draws.size()) return file;
  // The engine's own added image, drawn last.
  auto opened = pdf::open_document(file, pdf::SecurityCredentials::none());
  if (!opened) return std::nullopt;
  edit::AddedImage image;
  image.rect = {100, 100, 200, 150};
  image.image = {5, 0};
  if (!edit::add_added_item(*opened, 0, edit::AddedItem{image, 0, {}})) return std::nullopt;
  auto saved = pdf::save_document(*opened, pdf::SaveOptions{});
  if (!saved) return std::nullopt;
  return std::make_shared<const pdf::ByteBuffer>(std::move(*saved));
}

std::optional<std::vector<edit::ImagePlacement>> placements_of(const pdf::SharedBuffer& file) {
  auto opened = pdf::open_document(file, pdf::SecurityCredentials::none());
  if (!opened) return std::nullopt;
  auto placements = edit::list_image_placements(*opened, 0);
  if (!placements) return std::nullopt;
  return std::move(*placements);
}

bool near(double got, double want, double scale) {
  return std::fabs(got - want) <= 0.01 + 1e-6 * scale;
}

bool matrix_near(const content::Matrix& got, const content::Matrix& want) {
  const double scale = std::max({std::fabs(want.a), std::fabs(want.b), std::fabs(want.c), std::fabs(want.d),
                                 std::fabs(want.e), std::fabs(want.f)});
  return near(got.a, want.a, scale) && near(got.b, want.b, scale) && near(got.c, want.c, scale) &&
         near(got.d, want.d, scale) && near(got.e, want.e, scale) && near(got.f, want.f, scale);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 256) return 0;
  std::array<std::uint8_t, 2 + 8 + 11 * 8> raw{};
  std::memcpy(raw.data(), data, std::min(size, raw.size()));
  engine::ImageEditRequest request;
  request.mode = static_cast<std::uint8_t>(raw[0] % 11);
  request.order_step = raw[1] & 3;
  request.horizontal = (raw[1] & 4) != 0;
  const bool small = (raw[1] & 8) != 0;
  const unsigned which = (raw[1] >> 4) & 3;
  std::memcpy(&request.quarter_turns, raw.data() + 2, 8);
  std::array<double, 11> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::uint8_t* at = raw.data() + 10 + i * 8;
    if (small) {
      std::int16_t v = 0;
      std::memcpy(&v, at, 2);
      numbers[i] = v / 16.0;
    } else {
      std::memcpy(&numbers[i], at, 8);
    }
  }
  request.angle = numbers[0];
  std::copy(numbers.begin() + 1, numbers.begin() + 5, request.rect.begin());
  std::copy(numbers.begin() + 5, numbers.end(), request.matrix.begin());
  if (request.mode == 5) {
    // A replacement: a 1 by 1 grey PNM.
    const std::string pnm = "P5 1 1 255\n\x80";
    request.file_name = "fuzzed.pgm";
    request.file = std::make_shared<const pdf::ByteBuffer>(pnm.begin(), pnm.end());
  }

  const auto file = page_file(which);
  check(file.has_value());
  const auto before = placements_of(*file);
  check(before && !before->empty());
  // The image edited: the added one on its page, else the first.
  const std::uint64_t index = which == 3 ? before->size() - 1 : 0;

  engine::EngineSession session = engine::session_new();
  engine::set_scripts_off(session, true);
  auto id = engine::open_for_editing(session, "fuzz.pdf", *file);
  check(id.has_value());
  auto applied = engine::apply_batch_with_history(session, *id, engine::EditImage{0, index, request});
  auto document = engine::find_document(session, *id);
  check(document.has_value());
  const pdf::SharedBuffer committed = (*document)->committed_bytes;
  if (!applied) {
    check(committed && *committed == **file);
    return 0;
  }
  const auto after = placements_of(committed);
  check(after.has_value());
  // A move onto a box without area, or a transform that flattens or
  // overflows, leaves an image the page no longer lists.
  const bool moderate = std::all_of(numbers.begin(), numbers.end(), [](double v) { return std::fabs(v) < 1e4; });
  const auto& t = request.rect;
  const auto& r = request.matrix;
  const bool target_has_area = std::fabs(t[2] - t[0]) >= 1 && std::fabs(t[3] - t[1]) >= 1;
  const bool flattening = (request.mode == 0 && !(moderate && target_has_area)) ||
                          (request.mode == 7 && !(moderate && std::fabs(r[0] * r[3] - r[1] * r[2]) >= 1e-3));
  if (request.mode == 6) {
    check(after->size() + 1 == before->size());
    return 0;
  }
  check(flattening ? after->size() <= before->size() : after->size() == before->size());
  if (which == 3 || flattening) return 0;
  const edit::ImagePlacement& old_one = (*before)[index];
  const edit::ImagePlacement& new_one = (*after)[index];
  const content::Matrix& m = old_one.matrix;
  if (request.mode == 7) {
    const content::Matrix want{m.a * r[0] + m.b * r[2],        m.a * r[1] + m.b * r[3],
                               m.c * r[0] + m.d * r[2],        m.c * r[1] + m.d * r[3],
                               m.e * r[0] + m.f * r[2] + r[4], m.e * r[1] + m.f * r[3] + r[5]};
    check(matrix_near(new_one.matrix, want));
  }
  if (request.mode == 1 && request.quarter_turns % 4 == 0) check(matrix_near(new_one.matrix, m));
  if (request.mode == 0) {
    const content::Rect& b = new_one.page_box;
    const double scale = std::max({std::fabs(t[0]), std::fabs(t[1]), std::fabs(t[2]), std::fabs(t[3])});
    check(near(b.x0, std::min(t[0], t[2]), scale) && near(b.x1, std::max(t[0], t[2]), scale) &&
          near(b.y0, std::min(t[1], t[3]), scale) && near(b.y1, std::max(t[1], t[3]), scale));
  }
  return 0;
}
