// Renders the input as the content of a page whose resources reach the
// transparency machinery: form groups of every isolated, knockout and
// blending colour space (DeviceRGB, DeviceCMYK, DeviceGray), each holding a
// knockout child; luminosity and alpha soft masks with backdrops and
// transfer functions; coloured and uncoloured tiling patterns and a shading
// pattern; a Type 3 font with d0, d1 and bare glyphs; RGB, CMYK and stencil
// images. The input is also the content of a non-isolated knockout group
// (/KF) and of an isolated DeviceCMYK group (/CF), which the page content
// may draw.
#include "fixed_page.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace {

using fuzz_page::stream;

constexpr int first_group = 10;
constexpr int group_count = 12;

// Resources of every form and pattern; `extra` adds XObject entries.
std::string resources(const std::string& extra) {
  std::string groups;
  for (int k = 0; k < group_count; ++k) {
    groups += "/G" + std::to_string(k) + " " + std::to_string(first_group + k) + " 0 R ";
  }
  return "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /T3 30 0 R >> "
         "/ExtGState << /M << /BM /Multiply >> /S << /BM /Screen /ca 0.7 >> /H << /BM /Hue >> "
         "/X << /BM /Difference /ca 0.5 /CA 0.5 >> /N << /BM /Normal /ca 1 /CA 1 /SMask /None >> "
         "/A << /ca 0.4 >> "
         "/SL << /SMask << /S /Luminosity /G 24 0 R /BC [0.5 0.2 0.9] "
         "/TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >> >> "
         "/SA << /SMask << /S /Alpha /G 25 0 R /BC [1 1 1] /TR 27 0 R >> >> "
         "/SC << /SMask << /S /Luminosity /G 26 0 R /BC [0 0 0 1] >> /BM /Multiply >> >> "
         "/Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
         "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true "
         "true] >> "
         "/Sh1 << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 0 100] "
         "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0.5 0 0.2] /N 1 >> >> >> "
         "/Pattern << /P0 << /PatternType 2 /Shading << /ShadingType 3 /ColorSpace /DeviceGray "
         "/Coords [50 50 0 50 50 50] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N "
         "1 >> >> >> "
         "/P1 28 0 R /P2 29 0 R >> "
         "/ColorSpace << /U [/Pattern /DeviceRGB] /UK [/Pattern /DeviceCMYK] >> "
         "/XObject << /Im0 6 0 R /Im1 8 0 R /Im2 9 0 R /Ch 22 0 R " +
         groups + extra + ">> >>";
}

// Transparency group forms 10..21: isolated, knockout, colour space.
void add_groups(std::map<int, std::string>& objects) {
  const std::array<const char*, 3> spaces = {"/DeviceRGB", "/DeviceCMYK", "/DeviceGray"};
  // Overlapping fills in several blend modes and colour spaces, an image,
  // text, a pattern fill and a knockout child: enough for knockout passes,
  // the CMYK separation and its fallbacks.
  const std::string content =
      "/M gs 1 0 0 rg 0 0 60 60 re f /N gs 0 1 0 0 k 30 30 60 60 re f /X gs 0.5 g 20 20 40 40 re f "
      "/N gs q 40 0 0 40 50 10 cm /Im1 Do Q /SL gs 0 0 1 rg 10 60 30 30 re f /N gs "
      "BT /F1 24 Tf 10 10 Td 0 0 0 1 k (Ag) Tj ET /Ch Do";
  int number = first_group;
  for (int isolated = 0; isolated < 2; ++isolated) {
    for (int knockout = 0; knockout < 2; ++knockout) {
      for (const char* space : spaces) {
        const std::string group = std::string("/Group << /S /Transparency /I ") +
                                  (isolated ? "true" : "false") + " /K " +
                                  (knockout ? "true" : "false") + " /CS " + space + " >>";
        const std::string matrix = number % 3 == 0 ? " /Matrix [0.5 0 0 0.5 25 25]" : "";
        objects[number] = stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]" + matrix +
                                     " " + group + " /Resources 23 0 R",
                                 content);
        ++number;
      }
    }
  }
}

std::string document(const std::string& content) {
  std::map<int, std::string> objects = fuzz_page::page_objects(content);
  objects[5] = resources("/KF 34 0 R /CF 35 0 R ");
  objects[6] = stream(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent "
      "8 "
      "/SMask 7 0 R",
      std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12));
  objects[7] = stream(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent "
      "8",
      std::string("\x00\x80\xc0\xff", 4));
  objects[8] = stream(
      "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent "
      "8",
      std::string("\xff\x00\x00\x00\x00\x80\xff\x40", 8));
  objects[9] = stream(
      "/Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true /BitsPerComponent 1",
      std::string("\xa5\x5a", 2));
  add_groups(objects);
  // A knockout child of every group.
  objects[22] = stream(
      "/Type /XObject /Subtype /Form /BBox [10 10 90 90] /Group << /S /Transparency /K true >> "
      "/Resources << /ExtGState << /M << /BM /Multiply >> >> /XObject << /Im0 6 0 R >> >>",
      "/M gs 0 1 1 rg 15 15 40 40 re f 1 1 0 rg 35 35 40 40 re f q 30 0 0 30 40 20 cm /Im0 Do Q");
  objects[23] = resources("");
  // The groups of the soft masks: luminosity, alpha, luminosity in CMYK.
  objects[24] = stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceRGB "
      ">> "
      "/Resources << /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >> >>",
      "q 0 0 50 100 re W n /Sh sh Q 1 g 50 50 40 40 re f");
  objects[25] = stream(
      "/Type /XObject /Subtype /Form /BBox [20 20 80 80] /Group << /S /Transparency >> "
      "/Resources << /ExtGState << /A << /ca 0.5 >> >> >>",
      "/A gs 0 g 0 0 100 100 re f 1 g 30 30 20 20 re f");
  objects[26] = stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS "
      "/DeviceCMYK >>",
      "0 0 0 0.5 k 0 0 100 60 re f 1 0 0 0 k 0 60 100 40 re f");
  objects[27] = stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ 1 exch sub dup mul }");
  // Tiling patterns: coloured, drawing an image and a knockout group;
  // uncoloured, with a stencil image and a box larger than its step.
  objects[28] = stream(
      "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
      "/Matrix [2 0 0 2 0 0] /Resources << /XObject << /Im0 6 0 R /Ch 22 0 R >> >>",
      "1 0 0 rg 0 0 5 5 re f q 5 0 0 5 5 5 cm /Im0 Do Q 0.1 0 0 0.1 0 0 cm /Ch Do");
  objects[29] = stream(
      "/PatternType 1 /PaintType 2 /TilingType 2 /BBox [0 0 12 12] /XStep 8 /YStep -8 "
      "/Resources << /XObject << /Im2 9 0 R >> >>",
      "0 0 1 rg 0 0 12 3 re f q 12 0 0 6 0 6 cm /Im2 Do Q");
  // A Type 3 font: a coloured d0 glyph, an uncoloured d1 glyph drawing an
  // image, a stencil and a shading, and a glyph naming neither.
  objects[30] =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a 31 0 R /b 32 0 R /c 33 0 R >> /Encoding << /Differences [65 /a /b /c] >> "
      "/FirstChar 65 /LastChar 67 /Widths [1000 1000 1000] /Resources 23 0 R >>";
  objects[31] =
      stream("", "1000 0 d0 1 0 0 rg 0 0 500 500 re f /M gs 0 0 1 rg 250 250 500 500 re f");
  objects[32] = stream("",
                       "1000 0 0 0 1000 1000 d1 1 0 0 rg 0 0 1000 300 re f "
                       "q 1000 0 0 1000 0 0 cm /Im0 Do /Im2 Do Q /SL gs /Sh0 sh");
  objects[33] = stream("", "0 0 1000 1000 re f 0 500 m 1000 500 l S");
  // The input inside a non-isolated knockout group and an isolated
  // DeviceCMYK group.
  objects[34] = stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /K true >> "
      "/Resources 23 0 R",
      content);
  objects[35] = stream(
      "/Type /XObject /Subtype /Form /BBox [5 5 95 95] "
      "/Group << /S /Transparency /I true /CS /DeviceCMYK >> /Resources 23 0 R",
      content);
  return fuzz_page::pdf_file(objects);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  fuzz_page::render(document(std::string(reinterpret_cast<const char*>(data), size)));
  return 0;
}
