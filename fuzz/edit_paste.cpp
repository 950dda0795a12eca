// Fuzzes pasting a whole page: the input is the source page's content, then
// after a NUL byte one byte choosing the target (another document whose
// content leaves a state open, or the source's own page) and the offset. A
// success must save and open again with the page's text readable; a refusal
// must leave the target as it was.
#include "edit/paste.hpp"
#include "edit_page.hpp"
#include "edit_saved.hpp"
#include "fuzz_check.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string content = input.substr(0, split);
  const std::uint8_t choice =
      split == std::string::npos || split + 1 >= input.size() ? 0 : static_cast<std::uint8_t>(input[split + 1]);
  // A font, an image, a tiling pattern and a state for the content to name.
  auto source = fuzz_edit::one_page(
      "/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /Im 6 0 R >> /Pattern << /P1 7 0 R >> "
      "/ExtGState << /G 8 0 R >> >>",
      {fuzz_pdf::stream("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       fuzz_pdf::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                        "\x80"),
       fuzz_pdf::stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                        "/Resources << >>",
                        "0 0 5 5 re f"),
       "<< /Type /ExtGState /CA 0.5 /ca 0.5 >>"});
  if (!source) return 0;
  const auto shared = std::make_shared<const pdf::CosDocument>(*source);
  auto copied = edit::copy_whole_page(shared, 0);
  if (!copied) return 0;
  constexpr std::array<std::array<double, 2>, 4> offsets = {{{0, 0}, {72, -36}, {-1e9, 0}, {0.5, 1e8}}};
  const auto& offset = offsets[(choice >> 1) % offsets.size()];
  std::optional<pdf::CosDocument> target;
  if ((choice & 1) != 0) {
    target = *source;
  } else {
    target = fuzz_edit::one_page("/Contents 4 0 R /Resources << /XObject << /VNPaste1 5 0 R >> /Font << /F1 6 0 R >> >>",
                                 {fuzz_pdf::stream("", "q 2 0 0 2 0 0 cm BT /F1 9 Tf (Kept) Tj ET"),
                                  fuzz_pdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", ""),
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"});
  }
  if (!target) return 0;
  const pdf::DocumentSnapshot before = pdf::take_snapshot(*target);
  auto pasted = edit::paste_copied_objects(*target, 0, *copied, offset[0], offset[1]);
  if (!pasted) {
    check(pdf::snapshot_matches(before, *target));
    return 0;
  }
  fuzz_edit::expect_saves_and_reads(*target);
  return 0;
}
