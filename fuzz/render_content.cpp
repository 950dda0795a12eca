// Renders the input as the content of a page whose resources are fixed: a
// standard font, graphics states with alpha, blend modes and a soft mask,
// axial, radial and mesh shadings, a shading pattern, an image with a soft
// mask, a form with a transparency group, a form that draws itself and a
// Type 3 font.
#include "fixed_page.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace {

using fuzz_page::stream;

std::string document(const std::string& content) {
  const std::string axial = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
  std::map<int, std::string> objects = fuzz_page::page_objects(content);
  objects.insert({
      {5, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /T3 13 0 R >> "
          "/ExtGState << /G0 << /ca 0.5 /CA 0.5 /BM /Multiply >> /G1 << /SMask << /S /Luminosity /G 8 0 R >> >> >> "
          "/Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function " + axial +
          " /Extend [true false] >> /Sh1 << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 60 60 40] "
          "/Function " + axial + " >> /Sh2 9 0 R >> "
          "/Pattern << /P0 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 0 100] "
          "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >> /P1 11 0 R /P2 12 0 R >> "
          "/ColorSpace << /U [/Pattern /DeviceRGB] >> "
          "/XObject << /Im0 6 0 R /Fm0 8 0 R /Fm1 10 0 R /Fk 17 0 R >> >>"},
      {6, stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                 "/SMask 7 0 R",
                 std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12))},
      {7, stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                 std::string("\x00\x80\xc0\xff", 4))},
      {8, stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /I true >>",
                 "0.5 g 0 0 50 50 re f")},
      {9, stream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
                 "/Decode [0 100 0 100 0 1 0 1 0 1]",
                 std::string("\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\xff\x00\x00\x80\xff\x00\x00\xff", 18))},
      {10, stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Fm1 10 0 R >> >>",
                  "0.9 0 0 0.9 5 5 cm 0 0 1 rg 0 0 10 10 re f /Fm1 Do")},
      // Tiling patterns: a coloured one whose cell draws a form, an image and
      // itself; an uncoloured one with a larger box than its step.
      {11, stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                  "/Matrix [2 0 0 2 0 0] /Resources << /Pattern << /P1 11 0 R >> /XObject << /Fm0 8 0 R /Im0 6 0 R >> >>",
                  "1 0 0 rg 0 0 5 5 re f /Pattern cs /P1 scn 5 5 5 5 re f q 5 0 0 5 0 5 cm /Im0 Do Q /Fm0 Do")},
      {12, stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 15 15] /XStep -10 /YStep 10 "
                  "/Resources << /XObject << /Fm0 8 0 R >> >>",
                  "0 0 1 rg 0 0 15 4 re f /Fm0 Do")},
      // A Type 3 font: a coloured glyph showing itself smaller, an
      // uncoloured one, and one drawing an image of the font's resources.
      {13, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
           "/CharProcs << /a 14 0 R /b 15 0 R /c 16 0 R >> /Encoding << /Differences [65 /a /b /c] >> "
           "/FirstChar 65 /LastChar 67 /Widths [1000 1000 1000] /Resources << /XObject << /Im0 6 0 R >> >> >>"},
      {14, stream("", "1000 0 d0 1 0 0 rg 0 0 500 500 re f BT /T3 500 Tf 500 500 Td (AB) Tj ET")},
      {15, stream("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f")},
      {16, stream("", "1000 0 d0 1000 0 0 1000 0 0 cm /Im0 Do")},
      // A knockout group: objects of two blend modes, a group, an image, a
      // shading and a nested knockout group (itself, refused) inside it.
      {17, stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /K true >> "
                  "/Resources 5 0 R",
                  "1 0 0 rg 0 0 60 60 re f q /G0 gs 0 1 0 rg 30 30 60 60 re f /Fm0 Do Q "
                  "q 40 0 0 40 20 20 cm /Im0 Do Q /Sh0 sh /Fk Do")},
  });
  return fuzz_page::pdf_file(objects);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  fuzz_page::render(document(std::string(reinterpret_cast<const char*>(data), size)));
  return 0;
}
