// The images, stencils and shading paints of pages, in order, beside the
// fill_image, fill_image_mask and fill_shade elements of `mutool trace`.
#include "tovrin-interpret/interpret.hpp"

#include "mutool_support.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include "tovrin-syntax/document.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace tovrin::interpret {
namespace {

// mupdf writes numbers with at most a few decimals: so do these lines.
std::string number(double v) {
  // Three decimals are printed first and then trimmed, so both sides of the comparison round
  // alike: 0.5 goes from 0.500 to 0.5, and 12.3456 becomes 12.346.
  std::string s = fmt::format("{:.3f}", v);
  while (s.ends_with('0')) s.pop_back();
  // The decimal point stops the loop above, so the zeros of a whole number survive: 100.000 is cut
  // to "100." and then to 100, not to 1.
  if (s.ends_with('.')) s.pop_back();
  // A tiny negative value such as -0.0001 prints as -0.000 and trims to -0. Folding it to 0 keeps
  // a sign that carries no meaning from failing the comparison.
  return s == "-0" ? "0" : s;
}

// The text built here must match, word for word and in the same field order, what mutool_sequence
// assembles from the attributes of a fill_shade element. A change to one needs the same change to
// the other.
std::string shading_line(const InterpShading& shading) {
  if (const auto* r = std::get_if<ShadingRadialAxial>(&shading.kind)) {
    const auto& c = r->coords;
    // The flags are spelled 1 and 0 rather than true and false because the other side prints its
    // extend attribute through number().
    const std::string extend = fmt::format("extend {} {}", r->extend[0] ? 1 : 0, r->extend[1] ? 1 : 0);
    // An axial shading uses four coordinates, two points. The radial case below uses six, a centre
    // and a radius for each circle, which is how the inner and outer attributes follow each other
    // in mutool_sequence.
    if (r->axial) return fmt::format("linear {} {} {} {} {}", extend, number(c[0]), number(c[1]), number(c[2]), number(c[3]));
    return fmt::format("radial {} {} {} {} {} {} {}", extend, number(c[0]), number(c[1]), number(c[2]), number(c[3]),
                       number(c[4]), number(c[5]));
  }
  if (const auto* f = std::get_if<ShadingFunctionBased>(&shading.kind)) {
    const Matrix m = f->matrix;
    return fmt::format("function {} {} {} {} {} {}", number(m.a), number(m.b), number(m.c), number(m.d), number(m.e),
                       number(m.f));
  }
  // mutool_sequence never produces this word, so a shading that ends up as a dummy shows as a
  // mismatch at its place in the list.
  if (std::holds_alternative<ShadingDummy>(shading.kind)) return "dummy";
  // Every remaining alternative lands here. The type 4 and type 6 shadings of the test therefore
  // give the same line, and only their number and position are compared.
  return "mesh";
}

// Records one line for each image, stencil and shading fill in the order the interpreter issues
// them. Calls not declared here are left to NullDevice and leave no trace in the list.
struct Sequence : NullDevice {
  std::vector<std::string> lines;
  void draw_image(const InterpImage& image, const Matrix&) {
    lines.push_back(fmt::format("image {} {}", image.width, image.height));
  }
  void draw_stencil_mask(const InterpImage& image, const Matrix&, const InterpPaint&) {
    lines.push_back(fmt::format("stencil {} {}", image.width, image.height));
  }
  // A shading can arrive as the paint of a rectangle or of a path, so both calls lead to shade.
  // The geometry is dropped, as the comparison is about the shading's own numbers.
  void draw_rect(const Rect&, const Matrix&, const InterpPaint& paint, const DrawMode& mode) { shade(paint, mode); }
  void draw_path(const InterpPath&, const Matrix&, const InterpPaint& paint, const DrawMode& mode) { shade(paint, mode); }
  void shade(const InterpPaint& paint, const DrawMode& mode) {
    // Plain colours have no pattern, and strokes are not fills; neither has a line on the mutool
    // side, which looks at fill_shade only.
    if (!paint.pattern || !std::holds_alternative<FillMode>(mode)) return;
    // A pattern that holds anything but a shading is passed over without a line.
    if (const auto* s = std::get_if<InterpShadingPattern>(&paint.pattern->value)) {
      lines.push_back(shading_line(*s->shading));
    }
  }
};

// The page index counts from 0 and must be within doc.pages. Each call gets its own context and
// caches, so no page depends on one run before it.
std::vector<std::string> our_sequence(const syntax::SyntaxDocument& doc, std::size_t page) {
  Sequence device;
  // No page transform is passed, unlike in the glyph test further down: the lines hold pixel sizes
  // and shading coordinates, never a position in device space.
  auto context = page_context(doc.pages[page], doc.xref, default_settings(), create_shared_caches());
  run_page_content(*context, doc.pages[page], device);
  return device.lines;
}

// mutool's elements up to its second set_default_colorspaces (the page's
// annotations follow it), leaving out what tiles and soft masks draw.
std::vector<std::string> mutool_sequence(const std::string& trace) {
  std::vector<std::string> out;
  std::istringstream lines(trace);
  std::string line;
  int defaults = 0;
  // A depth rather than a flag: a soft mask inside a tile raises it to 2, and recording resumes
  // only after both have ended.
  int inside = 0;
  while (std::getline(lines, line)) {
    // The counter moves only on lines that hold the element, since && stops at a failed find. The
    // first occurrence is passed, the second ends the loop.
    if (line.find("<set_default_colorspaces") != std::string::npos && ++defaults == 2) break;
    if (line.find("<begin_tile") != std::string::npos || line.find("<begin_softmask") != std::string::npos) ++inside;
    if (line.find("<end_tile") != std::string::npos || line.find("<end_softmask") != std::string::npos) --inside;
    // The begin and end lines are counted before this check, so skipped content can still open and
    // close nested levels.
    if (inside > 0) continue;
    // A missing attribute becomes an empty string, which leaves a visibly incomplete line for the
    // comparison instead of stopping the parse.
    auto attr = [&](const char* name) { return testing::xml_attribute(line, name).value_or(""); };
    // Each number brings its own leading space, so the groups can be joined without separators.
    // Attributes extend="1 0", start="20 0" and end="180 0" give "linear extend 1 0 20 0 180 0".
    auto numbers = [&](const char* name) {
      std::string text;
      for (double v : testing::numbers_of(attr(name))) text += " " + number(v);
      return text;
    };
    // The space after the name matters: without it this search would also match fill_image_mask
    // and list each stencil a second time as an image.
    if (line.find("<fill_image ") != std::string::npos) out.push_back("image " + attr("width") + " " + attr("height"));
    if (line.find("<fill_image_mask ") != std::string::npos) {
      out.push_back("stencil " + attr("width") + " " + attr("height"));
    }
    if (line.find("<fill_shade ") == std::string::npos) continue;
    const std::string type = attr("type");
    if (type == "linear") out.push_back("linear extend" + numbers("extend") + numbers("start") + numbers("end"));
    if (type == "radial") out.push_back("radial extend" + numbers("extend") + numbers("inner") + numbers("outer"));
    if (type == "function") out.push_back("function" + numbers("function_matrix"));
    // The four types are tested one by one. A fill_shade of any other type adds nothing, so the
    // two lists would then differ in length.
    if (type == "mesh") out.push_back("mesh");
  }
  return out;
}

// Pages count from 0 here and from 1 in mutool, hence the added one. Error output is dropped so
// that messages do not mix with the elements, and the exit status is not read: a failed run shows
// as elements missing from the lists.
std::string mutool_trace(const std::string& path, std::size_t page) {
  return base_testing::run_command("mutool trace " + base_testing::shell_quote(path) + " " + std::to_string(page + 1),
                                   120, base_testing::ErrorOutput::discarded)
      .output;
}

TEST(InterpMutoolTrace, ImagesAndShadingsInOrder) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_PROGRAM("gs");
  TOLVANESK_REQUIRE_CORPUS();
  // One Ghostscript-made page with a shading of each type.
  base_testing::TempDir dir("tovrin-trace");
  const std::string ps = (dir / "shadings.ps").string();
  const std::string pdf = (dir / "shadings.pdf").string();
  const std::string rgb = "/ColorSpace /DeviceRGB ";
  // With exponent 1 this is a straight ramp from red at 0 to blue at 1. The axial and the radial
  // shading share it.
  const std::string ramp = "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
  // Each group is a flag, a point and an RGB colour. All three flags are 0, so the vertices form
  // one free-standing triangle.
  const std::string mesh = "[0 20 10 1 0 0  0 180 20 0 1 0  0 100 90 0 0 1]";
  // A leading flag 0 starts a new patch. Twelve control points follow, which are 24 numbers, and
  // then one RGB colour for each of the four corners.
  const std::string patch = "[0  20 10  20 40  20 60  20 90  70 95  130 85  180 90  170 60  190 40  180 10  130 20  "
                            "70 0  1 0 0  0 1 0  0 0 1  1 1 0]";
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before gs opens it. Giving it a name would leave it open during the
  // conversion.
  std::ofstream(ps) << "%!PS\n<< /PageSize [200 100] >> setpagedevice\n"
                    << "<< /ShadingType 1 " << rgb << "/Matrix [160 0 0 80 20 10] /Function << /FunctionType 0 "
                    << "/Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [2 2] /BitsPerSample 8 "
                    << "/DataSource <FF000000FF000000FFFFFF00> >> >> shfill\n"
                    << "<< /ShadingType 2 " << rgb << "/Coords [20 0 180 0] /Extend [true false] " << ramp
                    << " >> shfill\n"
                    << "<< /ShadingType 3 " << rgb << "/Coords [100 50 0 100 50 40] " << ramp << " >> shfill\n"
                    << "<< /ShadingType 4 " << rgb << "/DataSource " << mesh << " >> shfill\n"
                    << "<< /ShadingType 6 " << rgb << "/DataSource " << patch << " >> shfill\nshowpage\n";
  // An assertion rather than an expectation: without the converted file the first entry of the
  // list below could not be opened.
  ASSERT_EQ(base_testing::run_command("gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o " + base_testing::shell_quote(pdf) +
                                      " " + base_testing::shell_quote(ps))
                .status,
            0);
  const std::vector<std::string> files = {
      pdf,
      (base_testing::corpus_dir() / "pypdf/007-imagemagick-images/imagemagick-images.pdf").string(),
      (base_testing::corpus_dir() / "pypdf/007-imagemagick-images/imagemagick-CCITTFaxDecode.pdf").string(),
      (base_testing::corpus_dir() / "pypdf/008-reportlab-inline-image/inline-image.pdf").string(),
      (base_testing::corpus_dir() / "pypdf/019-grayscale-image/grayscale-image.pdf").string(),
      (base_testing::corpus_dir() / "pypdf/023-cmyk-image/cmyk-image.pdf").string(),
      (base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/inline-images.pdf").string(),
  };
  std::size_t compared = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    auto doc = syntax::syntax_pdf_open(
        std::make_shared<const std::vector<std::uint8_t>>(base_testing::read_file_bytes(path)), {});
    ASSERT_TRUE(doc);
    const auto theirs = mutool_sequence(mutool_trace(path, 0));
    // Order counts as well as content, because whole vectors are compared. A mismatch does not end
    // the loop, so the other files are still checked.
    EXPECT_EQ(our_sequence(*doc, 0), theirs);
    // Two empty lists would compare equal. Adding up mutool's elements lets the total after the
    // loop show that something was really compared.
    compared += theirs.size();
  }
  // Five shadings, and the images and stencils of the corpus pages.
  EXPECT_GE(compared, 12u);
}

// Glyph origins in device space and their text, in the order shown.
struct GlyphOrigins : NullDevice {
  // Runs parallel to scales: add appends to both, so index k means the same glyph in each.
  std::vector<Point> origins;
  // Device units per glyph unit along the baseline.
  std::vector<double> scales;
  // The origin is where the matrix takes (0, 0). The scale is the length of the transformed x unit
  // vector, which holds for rotated text too: a = 0.012 and b = 0 give 0.012, and a quarter turn
  // with a = 0 and b = 0.012 gives the same.
  void add(const Matrix& m) {
    origins.push_back(m.apply({0, 0}));
    scales.push_back(std::hypot(m.a, m.b));
  }
  void draw_glyph(const InterpGlyph&, const Matrix& m, const InterpPaint&, GlyphDrawMode) { add(m); }
  void draw_glyph_stroke(const InterpGlyph&, const Matrix& m, const InterpPaint&, const StrokeProperties&) { add(m); }
  // A glyph that is filled and stroked in one call adds a single origin, not two.
  void draw_glyph_fill_stroke(const InterpGlyph&, const Matrix& m, const InterpPaint&, const InterpPaint&,
                              const StrokeProperties&) {
    add(m);
  }
};

// mupdf's <g x= y=> mapped by the transform of the text element they are in.
std::vector<Point> mutool_glyph_origins(const std::string& trace) {
  std::vector<Point> out;
  std::istringstream lines(trace);
  std::string line;
  // Stays in force from one text element to the next, since the glyph elements carry only x and y.
  Matrix transform;
  int defaults = 0;
  while (std::getline(lines, line)) {
    // The same cut as in mutool_sequence, but glyphs inside tiles and soft masks are kept here.
    if (line.find("<set_default_colorspaces") != std::string::npos && ++defaults == 2) break;
    // The search covers every element whose name ends in _text, so filled and stroked text are
    // read alike.
    if (line.find("_text ") != std::string::npos && line.find("transform=") != std::string::npos) {
      const auto t = testing::numbers_of(testing::xml_attribute(line, "transform").value_or(""));
      // Anything but six numbers leaves the former transform in place.
      if (t.size() == 6) transform = Matrix{t[0], t[1], t[2], t[3], t[4], t[5]};
    }
    if (line.find("<g ") == std::string::npos) continue;
    const auto x = testing::numbers_of(testing::xml_attribute(line, "x").value_or(""));
    const auto y = testing::numbers_of(testing::xml_attribute(line, "y").value_or(""));
    // An element without exactly one x and one y has no usable position and is passed over before
    // it can shift the pairing by index.
    if (x.size() != 1 || y.size() != 1) continue;
    // A code whose Unicode text is several characters gives one element
    // per character; the later ones have no glyph.
    if (!testing::xml_attribute(line, "glyph") && !out.empty()) continue;
    out.push_back(transform.apply({x[0], y[0]}));
  }
  return out;
}

// Every glyph origin of a page against mupdf's, within 0.01.
//
// Known difference: mupdf keeps a simple font's /Widths entries as whole
// glyph units (326.6602 advances as 327), so on the pages marked below,
// whose fonts have fractional widths, its later origins drift from ours
// (by 0.011 after 49 glyphs of minimal-document.pdf). There each line's
// first glyph (placed by the text matrix alone) is compared as it stands
// and every later one by its step from the glyph before, allowing half a
// glyph unit of that glyph's scale beside the 0.01.
TEST(InterpMutoolTrace, GlyphOriginsOfEveryFontKind) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_CORPUS();
  struct Page {
    std::string name;
    std::size_t page;
    // A floor for mupdf's own count, so that an empty or cut trace cannot pass as agreement.
    std::size_t min_glyphs;
    // Chooses between comparing each x as it stands and comparing the step from the glyph before.
    bool fractional_widths;
  };
  const std::vector<Page> pages = {
      {"pypdf/001-trivial/minimal-document.pdf", 0, 290, true},                                      // Type 1
      {"pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf", 0, 500, false},  // TrueType
      {"pypdf/008-reportlab-inline-image/inline-image.pdf", 0, 4, false},                            // standard 14
      {"pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", 0, 60, true},                           // Type 1C
      {"pypdf/011-google-doc-document/google-doc-document.pdf", 0, 1000, false},  // CID TrueType, Type 3
      {"pypdf/013-reportlab-overlay/reportlab-overlay.pdf", 0, 60, true},         // TrueType and Type 1
      {"pypdf/015-arabic/habibi.pdf", 0, 13, false},                              // CID, marks placed back
      {"pypdf/022-pdfkit/pdfkit.pdf", 0, 20, false},                              // CID TrueType subset
  };
  std::size_t compared = 0;
  std::size_t steps = 0;
  for (const Page& p : pages) {
    SCOPED_TRACE(p.name);
    const std::string path = (base_testing::corpus_dir() / p.name).string();
    auto doc = syntax::syntax_pdf_open(
        std::make_shared<const std::vector<std::uint8_t>>(base_testing::read_file_bytes(path)), {});
    ASSERT_TRUE(doc);
    GlyphOrigins device;
    // mupdf's positions run from the top of the page down, so the page transform is passed to
    // bring both lists into one space.
    auto context = page_context(doc->pages[p.page], doc->xref, default_settings(), create_shared_caches(),
                                top_down_page_transform(doc->pages[p.page]));
    run_page_content(*context, doc->pages[p.page], device);
    const std::vector<Point> theirs = mutool_glyph_origins(mutool_trace(path, p.page));
    EXPECT_GE(theirs.size(), p.min_glyphs);
    // Glyphs are paired by index alone. With different counts the pairs would mean nothing and the
    // shorter list would be read past its end, so the page fails here and the next one starts.
    if (device.origins.size() != theirs.size()) {
      ADD_FAILURE() << device.origins.size() << " glyphs, mupdf's " << theirs.size();
      continue;
    }
    std::size_t misplaced = 0;
    for (std::size_t k = 0; k < theirs.size(); ++k) {
      const Point ours = device.origins[k];
      const Point mupdf = theirs[k];
      // Any move of the baseline by more than 0.01 counts as a new line, a raised glyph included.
      // Testing k == 0 first keeps theirs[k - 1] from being read before the list begins.
      const bool line_start = k == 0 || std::abs(mupdf.y - theirs[k - 1].y) > 0.01;
      bool near = std::abs(ours.y - mupdf.y) <= 0.01;
      if (!p.fractional_widths || line_start) {
        near = near && std::abs(ours.x - mupdf.x) <= 0.01;
      } else {
        const double step = ours.x - device.origins[k - 1].x;
        const double their_step = mupdf.x - theirs[k - 1].x;
        // The tolerance uses the previous glyph's scale because the step is that glyph's advance.
        // At 0.012 device units per glyph unit it is 0.01 + 0.5 * 0.012 = 0.016.
        near = near && std::abs(step - their_step) <= 0.01 + 0.5 * device.scales[k - 1];
        ++steps;
      }
      // The count rises only for misplaced glyphs, since && skips the increment when near holds.
      // The first five are printed and the rest only counted, which keeps a shifted page readable.
      if (!near && misplaced++ < 5) {
        ADD_FAILURE() << "glyph " << k << ": ours " << ours.x << " " << ours.y << ", mupdf's " << mupdf.x << " "
                      << mupdf.y;
      }
    }
    EXPECT_EQ(misplaced, 0u);
    compared += theirs.size();
  }
  // The minimums in the table add up to 1,947. A page left early by the count check adds nothing
  // here.
  EXPECT_GE(compared, 1900u);
  // Only the pages marked as having fractional widths reach the step comparison; this shows that
  // the branch was really taken.
  EXPECT_GE(steps, 300u);
}

}  // namespace
}  // namespace tovrin::interpret
