/*
 * Runs pdfinfo, qpdf and pikepdf as child processes, parses their text output and sets it beside
 * what the syntax layer yields for the same file. The box helpers fill one record per page and
 * compare within a tolerance. The stream helpers pick candidates from our cross-reference entries,
 * drop those qpdf does not list as in use, then compare decoded bytes. The operator helpers
 * produce one list of names per page on either side. Apart from the two tables of exceptions,
 * nothing is kept between calls, so a test must check that a tool run gave results before relying
 * on them.
 */
#pragma once

// Comparisons of the render-side syntax layer with outside tools on files
// of the shared corpus: pdfinfo for boxes, qpdf for stream data, pikepdf
// for content operators. Shared by the sample run and the whole-corpus run.

#include "syntax_test_support.hpp"
#include "tovrin-syntax/content_source.hpp"
#include "tovrin-syntax/filters.hpp"
#include "tovrin-syntax/security_handler.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace tovrin::syntax::testing {

namespace fs = std::filesystem;

using base_testing::CorpusFile;

// The manifest's lines, read through the test library.
inline const std::vector<CorpusFile>& manifest_files() { return base_testing::corpus_manifest().files; }

// The bytes end up behind a shared pointer, so one read can serve several opens, as when a test
// tries different passwords on the same file.
inline SyntaxData read_data(const std::string& path) {
  const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(path);
  return std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

// Commands are built as one shell string, so paths and passwords must pass through here before
// they are joined in.
inline std::string quote(const std::string& s) { return base_testing::shell_quote(s); }

inline std::string tool_path() { return std::string(TOLVANESK_BIN_DIR) + "/tovrin-syntax"; }

// Files the comparisons leave out, each with its reason.
inline const std::map<std::string, std::string>& known_differences() {
  static const std::map<std::string, std::string> known = {
      {"qpdf/qpdf/qtest/qpdf/many-nulls.pdf", "declares /Count 0 while its tree holds one page"},
      {"qpdf/qpdf/qtest/qpdf/bad-encryption-length.pdf",
       "V 2 without Length is a 40-bit key by the handler's rules; qpdf guesses 128 bits"},
  };
  return known;
}

// Streams whose data the comparison with qpdf leaves out, by file.
inline const std::map<std::string, std::string>& known_stream_differences() {
  static const std::map<std::string, std::string> known = {
      {"qpdf/qpdf/qtest/qpdf/V4-clearmeta.pdf",
       "metadata stored in the clear without an Identity crypt filter is decrypted like every stream"},
      {"qpdf/qpdf/qtest/qpdf/V4-aes-clearmeta.pdf",
       "metadata stored in the clear without an Identity crypt filter is decrypted like every stream"},
      {"qpdf/qpdf/qtest/qpdf/issue-1688b.pdf",
       "Colors 536870913 is out of range and reads as 1; the data are then shorter than one row"},
      {"qpdf/qpdf/qtest/qpdf/png-filters-1-column.pdf", "a trailing partial row of PNG-predicted data is dropped"},
  };
  return known;
}

// The objects qpdf lists as in use; a newer section that frees an object
// does not take away an older entry here.
inline std::set<ObjectId> qpdf_in_use(const std::string& path, const std::string& password) {
  std::set<ObjectId> ids;
  const std::string pw = password.empty() ? "" : " --password=" + base_testing::shell_quote(password);
  const auto r = base_testing::run_command("qpdf" + pw + " --show-xref " + base_testing::shell_quote(path), 30,
                                           base_testing::ErrorOutput::discarded);
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    int n = 0, g = 0;
    char kind[32] = {};
    if (std::sscanf(line.c_str(), "%d/%d: %31s", &n, &g, kind) == 3 && std::string_view(kind) != "free") {
      ids.insert({n, g});
    }
  }
  return ids;
}

// --- Boxes against pdfinfo -------------------------------------------------------

struct PageBoxes {
  std::array<double, 4> media{};
  std::array<double, 4> crop{};
  int rotate = 0;
};

inline std::vector<PageBoxes> pdfinfo_boxes(const std::string& path, std::size_t pages) {
  const auto r = base_testing::run_command(
      "pdfinfo -box -f 1 -l " + std::to_string(pages) + " " + quote(path), 30, base_testing::ErrorOutput::discarded);
  // Sized up front so that lines can be filed by page number in whatever order they come.
  std::vector<PageBoxes> out(pages);
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t n = 0;
    char what[32] = {};
    double a = 0, b = 0, c = 0, d = 0;
    int rot = 0;
    // "Page 1 MediaBox: 0.00 0.00 612.00 792.00" gives all six values; the letter set stops at the
    // colon. A rot line has one number, so it fails here and falls to the second pattern. Page
    // numbers start at 1, and the range check guards the n - 1 index. Other box names match too
    // but are not stored.
    if (std::sscanf(line.c_str(), "Page %zu %31[A-Za-z]: %lf %lf %lf %lf", &n, what, &a, &b, &c, &d) == 6 && n >= 1 &&
        n <= pages) {
      if (std::string_view(what) == "MediaBox") out[n - 1].media = {a, b, c, d};
      if (std::string_view(what) == "CropBox") out[n - 1].crop = {a, b, c, d};
    } else if (std::sscanf(line.c_str(), "Page %zu rot: %d", &n, &rot) == 2 && n >= 1 && n <= pages) {
      out[n - 1].rotate = rot;
    }
  }
  // An empty result marks a failed run and also throws away anything printed before the failure.
  if (r.status != 0) out.clear();
  return out;
}

// Cuts the crop box to the media box. With media 0 0 612 792 and crop -10 20 700 800 the result is
// 0 20 612 792. The outer max handles boxes that do not meet: a crop from x 700 to 800 gives x0 =
// 700 and x1 = max(612, 700) = 700, so the width is zero and not negative.
inline std::array<double, 4> clipped_crop(const SyntaxPage& p) {
  const SyntaxRect& m = p.media_box;
  const double x0 = std::max(p.crop_box.x0, m.x0), y0 = std::max(p.crop_box.y0, m.y0);
  return {x0, y0, std::max(std::min(p.crop_box.x1, m.x1), x0), std::max(std::min(p.crop_box.y1, m.y1), y0)};
}

// pdfinfo prints two decimals, so exact equality would fail on rounding alone. The tolerance is
// just over one unit of the last digit: 612.004 matches 612.00, but 612.02 does not.
inline bool close_box(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  for (int i = 0; i < 4; ++i) {
    if (std::fabs(a[i] - b[i]) > 0.011) return false;
  }
  return true;
}

// --- Streams against qpdf ----------------------------------------------------------

inline bool only_data_filters(const SyntaxStream& s) {
  for (SyntaxFilter f : read_filter_chain(s.dict).filters) {
    switch (f) {
      case SyntaxFilter::ASCIIHexDecode:
      case SyntaxFilter::ASCII85Decode:
      case SyntaxFilter::LZWDecode:
      case SyntaxFilter::FlateDecode:
      case SyntaxFilter::RunLengthDecode:
        break;
      default:
        return false;
    }
  }
  return true;
}

// The numbers of the streams with data filters only (at most `limit`).
inline std::vector<ObjectId> data_streams(const SyntaxDocument& doc, std::size_t limit) {
  std::vector<ObjectId> ids;
  auto entries = doc.xref->entries();
  // Sorting by object id makes the limit pick the same streams on each run, whatever order
  // entries() gives.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [id, entry] : entries) {
    if (ids.size() >= limit) break;
    // Objects that are not streams, or do not resolve, come back empty and do not use up the
    // limit.
    auto s = syntax_resolve_typed<SyntaxStream>(*doc.xref, id, SyntaxContext(doc.xref));
    if (s && only_data_filters(*s)) ids.push_back(id);
  }
  return ids;
}

struct StreamComparison {
  // Counts streams whose bytes were actually compared, including those that differ. Skipped
  // streams appear in neither member, so a test needs a floor on this count as well as an empty
  // differences list.
  std::size_t compared = 0;
  std::vector<std::string> differences;
};

inline StreamComparison compare_streams(const std::string& path, const SyntaxDocument& doc, std::size_t limit,
                                        const std::string& password = "") {
  StreamComparison out;
  const std::string pw = password.empty() ? "" : " --password=" + quote(password);
  const std::set<ObjectId> in_use = qpdf_in_use(path, password);
  // The limit applies before the checks below, so compared can end up smaller than the limit.
  for (const ObjectId& id : data_streams(doc, limit)) {
    if (!in_use.contains(id)) continue;
    const auto r = base_testing::run_command("qpdf" + pw + " --show-object=" + std::to_string(id.number) + "," +
                                                 std::to_string(id.generation) + " --filtered-stream-data " + quote(path),
                                             30, base_testing::ErrorOutput::discarded);
    if (r.status != 0) continue;  // qpdf warned or could not filter: not a reference
    // Dereferenced without a check because data_streams has already resolved this id as a stream
    // in the same document.
    auto s = syntax_resolve_typed<SyntaxStream>(*doc.xref, id, SyntaxContext(doc.xref));
    auto ours = syntax_stream_decoded_bytes(*s);
    ++out.compared;
    // A stream we fail to decode counts as a difference, since qpdf managed it. Both sides are
    // strings with a length, so zero bytes in the data are compared too.
    if (!ours || text_of(ours->view()) != r.output) out.differences.push_back(std::to_string(id.number));
  }
  return out;
}

// --- Operators against pikepdf ----------------------------------------------------------

inline std::vector<std::string> our_operators(const SyntaxPage& page, std::size_t chunk) {
  std::vector<std::string> ops;
  PageContentSource source = page_contents_bytes(page);
  parse_content_in_chunks(source, chunk, [&](const SyntaxOperation& op, const SyntaxContentParser& parser) {
    // Known kinds give their table name. An unrecognized operator gives the parser's current
    // token, read inside the callback while the parser still stands at that operation.
    ops.emplace_back(op.kind == SyntaxOpKind::Unrecognized ? std::string(parser.operator_token().value_or(""))
                                                           : std::string(syntax_op_name(op.kind)));
  });
  return ops;
}

// pikepdf's operators, page by page; an empty list for a page it could
// not parse, with `ok` false for it.
struct PikeOperators {
  // Both vectors grow together, one element per page, so an index valid for one is valid for the
  // other.
  std::vector<std::vector<std::string>> pages;
  std::vector<bool> ok;
};

inline PikeOperators pikepdf_operators(const std::string& path, const std::string& password = "") {
  base_testing::TempDir dir;
  const fs::path script = dir / "ops.py";
  {
    // The stream's scope ends before the command below, so Python finds the complete script on
    // disk.
    std::ofstream out(script);
    // The script prints a marker line per page, then one operator a line. pikepdf folds a whole
    // inline image into a single "INLINE IMAGE" operator, which is printed as BI so that it lines
    // up with one entry on our side.
    out << "import sys, pikepdf\n"
           "pdf = pikepdf.open(sys.argv[1], password=sys.argv[2])\n"
           "for page in pdf.pages:\n"
           "    print('@page')\n"
           "    try:\n"
           "        for operands, operator in pikepdf.parse_content_stream(page):\n"
           "            name = str(operator)\n"
           "            print('BI' if name == 'INLINE IMAGE' else name)\n"
           "    except Exception:\n"
           "        print('@error')\n";
  }
  const auto r = base_testing::run_command("/usr/bin/python3 " + quote(script.string()) + " " + quote(path) + " " +
                                               quote(password),
                                           120, base_testing::ErrorOutput::discarded);
  PikeOperators out;
  // No pages are returned when the script fails as a whole, for example when the file does not
  // open. A page that fails alone is caught in the script and does not end the run.
  if (r.status != 0) return out;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    // Each marker opens a new page, and later lines belong to the last one opened. The emptiness
    // checks protect back() from output that comes before the first marker.
    if (line == "@page") {
      out.pages.emplace_back();
      out.ok.push_back(true);
    } else if (line == "@error" && !out.ok.empty()) {
      out.ok.back() = false;
    } else if (!out.pages.empty()) {
      out.pages.back().push_back(line);
    }
  }
  return out;
}

// Uses the same interpreter path as pikepdf_operators, so a yes here holds for the Python that
// will run the script.
inline bool have_pikepdf() {
  return base_testing::run_command("/usr/bin/python3 -c 'import pikepdf'", 30, base_testing::ErrorOutput::discarded)
             .status == 0;
}

}  // namespace tovrin::syntax::testing
