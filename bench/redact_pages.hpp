#pragma once

// The file both redaction benches time: a corpus text page repeated with
// `qpdf --empty --pages`, each copy with a content stream of its own, and the box of its first word (from pdftotext's
// boxes) in page space, as the area each marked page gets.
#include "bench_support.hpp"

#include "content/pages.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

namespace bench {

// Put before a python3-fitz script. Debian's PyMuPDF 1.21.1 loses the
// classes of its wrapped types after a few annotations have been made (the
// next load_page or load_annot fails with "'SwigPyObject' object has no
// attribute 'thisown'"), so that a run over more than three marked pages
// never ends well. The bare pointers it then hands back are put in their
// classes again here; constructors and destructors are left alone.
inline constexpr const char* fitz_prelude = R"(
import re, fitz
from fitz import _fitz
_swig_type = re.compile(r"type '(?:struct )?(\w+) \*'")
def _rewrap(value):
    if type(value).__name__ == "SwigPyObject":
        m = _swig_type.search(repr(value))
        cls = getattr(fitz, m.group(1), None) if m else None
        if isinstance(cls, type):
            wrapped = cls.__new__(cls)
            wrapped.this = value
            return wrapped
    return value
def _rewrapping(f):
    return lambda *a, **k: _rewrap(f(*a, **k))
for _name in dir(_fitz):
    _f = getattr(_fitz, _name)
    if (callable(_f) and not isinstance(_f, type) and not _name.startswith(("SWIG", "new_", "delete_"))
            and not _name.endswith(("_swiginit", "_swigregister"))):
        setattr(_fitz, _name, _rewrapping(_f))
)";

// What follows "times " in a fitz script's output: PyMuPDF's wrapper
// layer prints leak warnings on standard output around it, even at exit.
inline std::string fitz_times(const std::string& text) {
  const std::size_t at = text.rfind("times ");
  return at == std::string::npos ? std::string() : text.substr(at + 6);
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct RepeatedPage {
  varnosta::pdf::SharedBuffer bytes;  // the repeated file
  std::array<double, 4> area{};       // x0 y0 x1 y1 of the first word
};

// Writes the repeated file into `dir` as many.pdf; none, with the reason on
// standard error, where a step fails.
inline std::optional<RepeatedPage> repeated_page_file(const std::filesystem::path& source, int pages,
                                                      const std::filesystem::path& dir) {
  namespace pdf = varnosta::pdf;
  namespace content = varnosta::content;
  if (!std::filesystem::exists(source)) {
    fmt::print(stderr, "{} is missing\n", source.string());
    return std::nullopt;
  }
  std::filesystem::create_directories(dir);
  const std::filesystem::path many = dir / "many.pdf";
  std::string range = "1";
  for (int i = 1; i < pages; ++i) range += ",1";
  const std::filesystem::path shared = dir / "shared.pdf";
  if (run_program({"qpdf", "--empty", "--pages", source.string(), range, "--", shared.string()}, 120).exit_status !=
      0) {
    fmt::print(stderr, "qpdf could not build the file\n");
    return std::nullopt;
  }
  // qpdf's copies of one page share its content stream; each page gets a
  // stream of its own, as the pages of a real document have (a tool that
  // rewrites the shared stream would otherwise redact every page at once).
  const char* own_streams =
      "import sys, pikepdf\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "for page in pdf.pages:\n"
      "    page.contents_coalesce()\n"
      "    page.obj.Contents = pikepdf.Stream(pdf, page.obj.Contents.read_bytes())\n"
      "pdf.save(sys.argv[2])\n";
  if (run_program({"/usr/bin/python3", "-c", own_streams, shared.string(), many.string()}, 300).exit_status != 0) {
    fmt::print(stderr, "pikepdf could not give the pages streams of their own\n");
    return std::nullopt;
  }
  const std::filesystem::path boxes = dir / "boxes.html";
  run_program({"pdftotext", "-f", "1", "-l", "1", "-bbox", source.string(), boxes.string()}, 60);
  std::smatch m;
  const std::string html = read_text(boxes);
  const std::regex word("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\"");
  if (!std::regex_search(html, m, word)) {
    fmt::print(stderr, "no word on the page\n");
    return std::nullopt;
  }
  const std::string many_text = read_text(many);
  RepeatedPage out;
  out.bytes = std::make_shared<const pdf::ByteBuffer>(many_text.begin(), many_text.end());
  auto probe = pdf::open_document(out.bytes, pdf::SecurityCredentials::none());
  if (!probe) return std::nullopt;
  const double height = content::page_box(content::list_pages(*probe)[0].dictionary, *probe).y1;
  out.area = {std::stod(m[1]), height - std::stod(m[4]), std::stod(m[3]), height - std::stod(m[2])};
  return out;
}

}  // namespace bench
