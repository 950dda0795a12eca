#pragma once

// The one-page document of the export targets: a page turned a quarter
// whose first content stream is fuzzed, whose second draws a 1×1 image
// directly and through a form of fuzzed content that draws it again, with
// a graphics state of half fill opacity and a Type 1 font of the given
// name.
#include "edit_fixture.hpp"
#include "edit_page.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace fuzz_edit {

inline std::optional<varnosta::pdf::CosDocument> export_page(const SplitInput& input, std::string_view base_font) {
  const std::string resources =
      "<< /Font << /F1 8 0 R >> /XObject << /Im0 6 0 R /Fm0 7 0 R >> /ExtGState << /G0 << /ca 0.5 >> >> >>";
  return one_page("/Contents [4 0 R 5 0 R] /Rotate 90 /Resources " + resources,
                  {fuzz_pdf::stream("", input.first), fuzz_pdf::stream("", "q 20 0 0 20 5 5 cm /Im0 Do Q /Fm0 Do"),
                   fuzz_pdf::stream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x"),
                   fuzz_pdf::stream("/Subtype /Form /BBox [0 0 100 100] /Resources " + resources, input.second + " /Im0 Do"),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /" + std::string(base_font) + " >>"});
}

}  // namespace fuzz_edit
