#pragma once

#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnosta::redact {

// The standard font an overlay text is written in.
enum class OverlayFont : std::uint8_t { Helvetica = 0, Times = 1, Courier = 2 };

// A pending redaction mark, read from one usable Redact annotation.
struct RedactionMark {
  // The number of its page, from 0, as readers number the pages: the first
  // page that shows its page object.
  std::uint64_t page_index = 0;
  // The further page numbers that show the same page object, which the
  // page tree lists more than once: the mark is on each of them, and
  // applying it on one applies it on all.
  std::vector<std::uint64_t> also_on_pages;
  // The Redact annotation's indirect object.
  pdf::CosObjectId annotation;
  // Left, bottom, right, top in the page's user space; never empty for a
  // mark the reader gives.
  std::vector<std::array<double, 4>> areas;
  // IC as RGB, when it gives one.
  std::optional<std::array<double, 3>> interior_color;
  std::string overlay_text;
  // From DA's Tf; 0 when DA gives none.
  double font_size = 0;
  std::array<double, 3> text_color = {1, 0, 0};
  // 0 left, 1 centred, 2 right.
  std::uint8_t quadding = 1;
  OverlayFont font = OverlayFont::Helvetica;
  bool repeat = false;
};

// The categories of hidden information, 0 to 8, in the order surveys
// report them.
enum class HiddenInfoCategory : std::uint8_t {
  DocumentMetadata = 0,
  Attachments = 1,
  Comments = 2,
  FormFields = 3,
  HiddenText = 4,
  HiddenLayers = 5,
  Bookmarks = 6,
  LinksAndScripts = 7,
  OtherAppData = 8,
};

}  // namespace varnosta::redact
