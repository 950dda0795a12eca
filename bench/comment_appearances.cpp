// The appearance streams of 2,000 comments of each kind, beside a `mutool
// run` script that creates as many comments of the kind and updates each
// (which draws its appearance). Prints both times and the ratio.
#include "annot/appearance.hpp"
#include "peer_timing.hpp"
#include "pdf/open_document.hpp"
#include "pdf/parser.hpp"

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// Goes into both our loop and the generated script, which keeps the two sides at the same number
// of comments.
constexpr int count = 2000;

// One kind of comment described twice, as script calls for mutool and as a PDF dictionary for our
// builder. A change to the geometry or colour on one side has to be made on the other, or the two
// times no longer measure the same drawing.
struct Kind {
  const char* name;
  const char* mutool_type;  // the annotation type mutool creates
  const char* mutool_setup;  // what the script sets before update()
  // PDF source read by parse_dictionary. The shapes given by points or quads also need a /Rect
  // here, while their scripts set the geometry alone.
  const char* dictionary;
};

// Sizes match across each pair: the Line runs from (10, 10) to (200, 100) in both, and its /Rect
// leaves 10 units around it.
const Kind kinds[] = {
    {"Square", "Square", "a.setRect([10, 10, 110, 60]); a.setColor([1, 0, 0]);",
     "<< /Subtype /Square /Rect [10 10 110 60] /C [1 0 0] >>"},
    {"Circle", "Circle", "a.setRect([10, 10, 110, 60]); a.setColor([0, 0, 1]); a.setInteriorColor([0.8, 0.9, 1]);",
     "<< /Subtype /Circle /Rect [10 10 110 60] /C [0 0 1] /IC [0.8 0.9 1] >>"},
    {"Line", "Line", "a.setLine([10, 10], [200, 100]); a.setColor([1, 0, 0]); a.setLineEndingStyles('None', 'OpenArrow');",
     "<< /Subtype /Line /Rect [0 0 210 110] /L [10 10 200 100] /C [1 0 0] /LE [/None /OpenArrow] >>"},
    {"Ink", "Ink", "a.setInkList([[[10, 10], [50, 80], [90, 20], [130, 90]]]); a.setColor([0, 0, 0]);",
     "<< /Subtype /Ink /Rect [0 0 140 100] /C [0 0 0] /InkList [[10 10 50 80 90 20 130 90]] >>"},
    {"Highlight", "Highlight", "a.setQuadPoints([[10, 30, 200, 30, 10, 10, 200, 10]]); a.setColor([1, 1, 0]);",
     "<< /Subtype /Highlight /Rect [10 10 200 30] /QuadPoints [10 30 200 30 10 10 200 10] /C [1 1 0] >>"},
    {"Squiggly", "Squiggly", "a.setQuadPoints([[10, 30, 200, 30, 10, 10, 200, 10]]); a.setColor([1, 0, 0]);",
     "<< /Subtype /Squiggly /Rect [10 10 200 30] /QuadPoints [10 30 200 30 10 10 200 10] /C [1 0 0] >>"},
    {"Polygon", "Polygon", "a.setVertices([[10, 10], [200, 10], [100, 150]]); a.setColor([1, 0, 0]);",
     "<< /Subtype /Polygon /Rect [0 0 210 160] /Vertices [10 10 200 10 100 150] /C [1 0 0] >>"},
    {"Text", "Text", "a.setRect([10, 10, 30, 30]); a.setColor([1, 0.82, 0]);",
     "<< /Subtype /Text /Rect [10 10 30 30] /C [1 0.82 0] >>"},
    {"FreeText", "FreeText", "a.setRect([10, 10, 210, 110]); a.setContents('Comment text wrapped in the box of the comment');",
     "<< /Subtype /FreeText /Rect [10 10 210 110] /DA (0 g /Helv 12 Tf) /Contents (Comment text wrapped in the box of the comment) >>"},
    {"Stamp", "Stamp", "a.setRect([10, 10, 210, 60]); a.setIcon('Approved');",
     "<< /Subtype /Stamp /Rect [10 10 210 60] /Name /Approved /VNStamp true >>"},
    {"Caret", "Caret", "a.setRect([10, 10, 30, 30]);", "<< /Subtype /Caret /Rect [10 10 30 30] >>"},
};

// Lexes the characters in place, so the text must outlive the call's parsing; the table's literals
// do. The dictionary is returned as a copy. Text that doesn't parse, or isn't a dictionary, gives
// an empty one.
pdf::CosDictionary parse_dictionary(std::string_view text) {
  pdf::CosLexer lexer(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  auto parsed = pdf::parse_object(lexer);
  if (parsed && parsed->as_dictionary()) return *parsed->as_dictionary();
  return {};
}

}  // namespace

int main() {
  // Without mutool there is nothing to compare with, and the bench ends with status 0 and not as a
  // failure.
  if (!peer_timing::have_programs("bench-comment-appearances", {"mutool"})) return 0;
  const auto folder = peer_timing::make_temporary_folder("bench-comment-appearances");
  if (!folder) return 1;
  const pdf::CosDocument document = pdf::new_document();
  // The same 612 by 792 page that the script adds on its side.
  const std::optional<annot::Rect> page_box = annot::Rect{0, 0, 612, 792};
  fmt::print("{:<10} {:>10} {:>10} {:>7}\n", "kind", "ours s", "mutool s", "ratio");
  for (const Kind& kind : kinds) {
    // Parsed before the clock starts, so that only building the appearances is timed.
    const pdf::CosDictionary dict = parse_dictionary(kind.dictionary);
    // Adds up the stream sizes over all timed runs. A failed build adds nothing, so a total of 0
    // means that no build gave any data.
    std::size_t bytes = 0;
    const double ours = peer_timing::best_of([&] {
      for (int i = 0; i < count; ++i) {
        if (auto stream = annot::build_annotation_appearance(document, dict, page_box)) bytes += stream->data.size();
      }
    });
    const std::filesystem::path script = *folder / fmt::format("{}.js", kind.name);
    // The doubled braces come out as single ones. For Square the loop body becomes
    // createAnnotation('Square'), the setup calls, then a.update(). The temporary stream closes at
    // the end of the statement, so the script is complete on disk before mutool reads it.
    std::ofstream(script) << fmt::format(
        "var doc = new PDFDocument();\n"
        "doc.insertPage(-1, doc.addPage([0, 0, 612, 792], 0, null, ''));\n"
        "var page = doc.loadPage(0);\n"
        "for (var i = 0; i < {}; ++i) {{ var a = page.createAnnotation('{}'); {} a.update(); }}\n",
        count, kind.mutool_type, kind.mutool_setup);
    const std::filesystem::path tiny = *folder / "tiny.js";
    // The baseline makes an empty document and stops, so it stands for mutool's start without the
    // page or its annotations.
    std::ofstream(tiny) << "var doc = new PDFDocument();\n";
    const double mutool = peer_timing::peer_time({"mutool", "run", script.string()}, {"mutool", "run", tiny.string()});
    // Taking the start out can leave zero or less for a very quick kind; the ratio is then printed
    // as 0.00 and no division takes place.
    fmt::print("{:<10} {:>10.3f} {:>10.3f} {:>7.2f}\n", kind.name, ours, mutool, mutool > 0 ? ours / mutool : 0.0);
    if (bytes == 0) fmt::print("{}: no appearance was built\n", kind.name);
  }
  std::filesystem::remove_all(*folder);
  return 0;
}
