// Corpus files cut over one word of their first page, and marked over one
// word on each of their first three pages with the marks then applied: the
// words leave pdftotext's boxes, the other words of the page keep theirs,
// and qpdf --check is no worse than the manifest records. A sample runs by
// default, every clean file in the heavy run.
#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::CorpusFile;
using base_testing::run_command;
using base_testing::shell_quote;

const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-redact";
const std::string xfa_tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-xfa";

// The time a user waits (20 s for a cut, 10 s for a count); the sanitizer
// build's tool, beside everything else the machine runs, gets six times as
// long, so that its runs still catch a walk that does not end.
#if defined(__SANITIZE_ADDRESS__)
constexpr int time_factor = 6;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int time_factor = 6;
#else
constexpr int time_factor = 1;
#endif
#else
constexpr int time_factor = 1;
#endif

std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

struct Box {
  std::string text;
  double x0, y0, x1, y1;
};

// pdftotext -bbox writes each word as XML text: the word itself, for
// counting its letters and for comparing, is the text unescaped.
std::string xml_text(std::string text) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::string_view(entity).size(), plain);
    }
  }
  return text;
}

std::vector<Box> first_page_words(const std::filesystem::path& file) {
  const auto r = run_command("pdftotext -f 1 -l 1 -bbox " + q(file) + " - 2>/dev/null", 60);
  std::vector<Box> words;
  const std::regex word_re(
      "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, word_re)) {
      words.push_back({xml_text(m[5]), std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
  }
  return words;
}

// The media box of page 1 (the box pdftotext measures in) and its rotation.
struct PageGeometry {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int rotation = 0;
};

std::optional<PageGeometry> geometry(const std::filesystem::path& file) {
  const auto r = run_command("pdfinfo -f 1 -l 1 -box " + q(file) + " 2>/dev/null", 60);
  PageGeometry g;
  bool box = false;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex("Page +1 MediaBox: +([-0-9.]+) +([-0-9.]+) +([-0-9.]+) +([-0-9.]+)"))) {
      g = {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), g.rotation};
      box = true;
    } else if (std::regex_search(line, m, std::regex("Page +1 rot: +([0-9]+)"))) {
      g.rotation = std::stoi(m[1]);
    }
  }
  if (!box) return std::nullopt;
  return g;
}

bool same_box(const Box& a, const Box& b, double tolerance) {
  return a.text == b.text && std::fabs(a.x0 - b.x0) <= tolerance && std::fabs(a.y0 - b.y0) <= tolerance &&
         std::fabs(a.x1 - b.x1) <= tolerance && std::fabs(a.y1 - b.y1) <= tolerance;
}

class RedactCorpus : public ::testing::TestWithParam<CorpusFile> {};

// Pages whose rendering outside the cut area changes, with the cause.
const std::map<std::string, std::string>& known_render_differences() {
  static const std::map<std::string, std::string> known = {
      // The first word lies on an image with a soft mask, which can't be
      // cleared and so leaves the page whole.
      {"pypdf/018-base64-image/base64image.pdf", "an image with an SMask under the area, removed whole"},
      // A stroked frame round the page: its bounds hold the area, so the
      // path crosses it and goes whole.
      {"qpdf/qpdf/qtest/qpdf/job-json-underlay-overlay.pdf",
       "the red frame round the page removed whole, and the larger overlay word drawn over the area"},
      {"qpdf/qpdf/qtest/qpdf/job-json-underlay-overlay-password.pdf",
       "the red frame round the page removed whole, and the larger overlay word drawn over the area"},
      {"qpdf/qpdf/qtest/qpdf/json-changed-form-fields-and-annotations.pdf",
       "the thick green frame round the page removed whole"},
      {"qpdf/qpdf/qtest/qpdf/kept-some-fields.pdf", "the thick green frame round the page removed whole"},
  };
  return known;
}

TEST_P(RedactCorpus, OneWordCutLeavesTheRest) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c \"import pikepdf\"", 30).status == 0, "python3-pikepdf");
  const CorpusFile& file = GetParam();
  if (base_testing::poppler_hangs_on(file)) GTEST_SKIP() << "pdftotext does not finish reading it";
  const auto in = base_testing::corpus_path(file);
  const auto g = geometry(in);
  if (!g || g->rotation != 0) GTEST_SKIP() << "a page without a readable media box, or rotated";
  // Words are taken from the page content alone: annotations (whose
  // appearances pdftotext also reads) are another pass's work, so the word is
  // chosen on a copy without them.
  base_testing::TempDir dir("redact-corpus");
  const auto content_only = dir / "content-only.pdf";
  const auto stripped = run_command(
      "/usr/bin/python3 -c 'import sys, pikepdf; d = pikepdf.open(sys.argv[1]); p = d.pages[0].obj; "
      "p.Annots = pikepdf.Array(); d.save(sys.argv[2])' " +
          q(in) + " " + q(content_only) + " 2>&1",
      60);
  if (stripped.status != 0) GTEST_SKIP() << "pikepdf could not copy the file: " << stripped.output;
  const auto before = first_page_words(content_only);
  // The first word of three letters or more.
  const Box* target = nullptr;
  for (const auto& w : before) {
    if (w.text.size() >= 3) {
      target = &w;
      break;
    }
  }
  if (target == nullptr) GTEST_SKIP() << "no word on the first page";
  const auto out = dir / "cut.pdf";
  const std::string area = std::to_string(g->x0 + target->x0) + " " + std::to_string(g->y1 - target->y1) + " " +
                           std::to_string(g->x0 + target->x1) + " " + std::to_string(g->y1 - target->y0);
  const auto cut = run_command(tool + " cut " + q(in) + " 1 " + area + " " + q(out) + " 2>&1", 20 * time_factor);
  ASSERT_NE(cut.status, 124) << file.path << ": more than " << 20 * time_factor << " s";
  // A refusal names its cause (content that can't be read, vertical
  // text, a form whose place can't be told) and writes nothing.
  if (cut.status == 2 && !cut.output.empty()) {
    EXPECT_FALSE(std::filesystem::exists(out));
    GTEST_SKIP() << "refused: " << cut.output;
  }
  ASSERT_EQ(cut.status, 0) << cut.output;
  const auto after = first_page_words(out);
  for (const auto& w : after) EXPECT_FALSE(same_box(w, *target, 0.5)) << target->text;
  const auto check = run_command("qpdf --check " + q(out) + " >/dev/null 2>&1", 120);
  EXPECT_LE(check.status, file.qpdf_check) << file.path;
  const auto count = run_command(tool + " count " + q(out) + " 1 " + area, 60);
  EXPECT_EQ(count.output, "0\n");
  // Outside the area (grown by 2 px) the page renders as before, but for
  // the rest of the cut line, which the rounded gap moves by less than a
  // quarter point: PSNR of at least 30 dB, except on the pages named with
  // their cause.
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("compare");
  const std::string draw = "-fill black -draw 'rectangle " + std::to_string(static_cast<int>(target->x0) - 2) + "," +
                           std::to_string(static_cast<int>(target->y0) - 2) + " " +
                           std::to_string(static_cast<int>(target->x1) + 3) + "," +
                           std::to_string(static_cast<int>(target->y1) + 3) + "'";
  const auto rendered = run_command("pdftoppm -r 72 -f 1 -l 1 -singlefile -png " + q(in) + " " + q(dir / "a") +
                                        " && pdftoppm -r 72 -f 1 -l 1 -singlefile -png " + q(out) + " " + q(dir / "b") +
                                        " && convert " + q(dir / "a.png") + " " + draw + " " + q(dir / "am.png") +
                                        " && convert " + q(dir / "b.png") + " " + draw + " " + q(dir / "bm.png") +
                                        " 2>/dev/null",
                                    120);
  if (rendered.status == 0) {
    const auto psnr = run_command("compare -metric PSNR " + q(dir / "am.png") + " " + q(dir / "bm.png") + " null: 2>&1", 60);
    const std::string value = psnr.output.substr(0, psnr.output.find_first_of(" \n"));
    const double db = value == "inf" ? 1000 : std::atof(value.c_str());
    const auto known = known_render_differences().find(file.path);
    if (known == known_render_differences().end()) {
      EXPECT_GE(db, 30) << file.path << ": " << psnr.output;
    } else {
      RecordProperty("known_difference", known->second);
    }
  }
}

// Every file's hidden content is counted within the time a user waits.
TEST_P(RedactCorpus, HiddenContentCounted) {
  TOLVANESK_REQUIRE_CORPUS();
  const CorpusFile& file = GetParam();
  const auto in = base_testing::corpus_path(file);
  const auto counted =
      run_command(tool + " hidden " + q(in) + " --text --layers --count 2>&1", 10 * time_factor);
  EXPECT_NE(counted.status, 124) << file.path << ": more than " << 10 * time_factor << " s";
  // A count, or a refusal that names its cause.
  if (counted.status == 0) {
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(counted.output[0]))) << counted.output;
  } else {
    EXPECT_EQ(counted.status, 2) << file.path << ": " << counted.output;
    EXPECT_FALSE(counted.output.empty()) << file.path;
  }
}

// Marks one word (the first of three letters or more, chosen without the
// annotations) on each of the first three unrotated pages, and prints one
// line per mark: page, the word, pdftotext's box (from the top), and the
// same box in page space.
const char* mark_three_pages = R"py(
import html, json, re, subprocess, sys, pikepdf
source, out = sys.argv[1], sys.argv[2]
pdf = pikepdf.open(source)
bare = pikepdf.open(source)
for page in bare.pages[:3]:
    page.obj.Annots = pikepdf.Array()
bare.save(out + ".bare.pdf")
text = subprocess.run(["pdftotext", "-f", "1", "-l", "3", "-bbox", out + ".bare.pdf", "-"],
                      capture_output=True, text=True, errors="replace").stdout
marks = []
for number, body in enumerate(text.split("<page ")[1:4]):
    page = pdf.pages[number]
    if int(page.obj.get("/Rotate", 0)) % 360 != 0:
        continue
    media = [float(v) for v in page.mediabox]
    box = [min(media[0], media[2]), min(media[1], media[3]), max(media[0], media[2]), max(media[1], media[3])]
    for m in re.finditer(r'<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>', body):
        word = html.unescape(m.group(5))
        if len(word) < 3:
            continue
        x0, y0, x1, y1 = (float(m.group(k)) for k in range(1, 5))
        rect = [box[0] + x0, box[3] - y1, box[0] + x1, box[3] - y0]
        mark = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Redact, Rect=rect,
            QuadPoints=[rect[0], rect[3], rect[2], rect[3], rect[0], rect[1], rect[2], rect[1]], IC=[0, 0, 0]))
        annots = page.obj.get("/Annots")
        if isinstance(annots, pikepdf.Array):
            annots.append(mark)
        else:
            page.obj.Annots = pikepdf.Array([mark])
        marks.append({"page": number + 1, "word": word, "box": [x0, y0, x1, y1], "rect": rect})
        break
pdf.save(out)
print(json.dumps(marks, ensure_ascii=False))
)py";

// The same marks applied by PyMuPDF; the marked words it leaves, for review.
const char* fitz_apply = R"(
import json, sys, fitz
doc = fitz.open(sys.argv[1])
left = []
for mark in json.loads(sys.argv[2]):
    page = doc.load_page(mark["page"] - 1)
    x0, y0, x1, y1 = mark["box"]
    page.add_redact_annot(fitz.Rect(x0, y0, x1, y1))
    page.apply_redactions()
    if any(w[4] == mark["word"] and abs(w[0] - x0) < 0.5 and abs(w[1] - y0) < 1 for w in page.get_text("words")):
        left.append(mark["word"])
print(" ".join(left))
)";

// Judges one applied page against the page before, annotations left out on
// both sides (which annotations go is judged apart): `mutool trace` of each,
// and every glyph, path and image drawn before that is no longer drawn (a
// glyph may sit 0.5 pt away) must reach a mark, its box grown by half the
// stroke as the removal rule grows it, plus 1 pt. Prints one line for each
// that does not; writes mask.mvg, the ImageMagick drawing that blacks out
// the marks and what was rightly removed (its outline, not its box), so
// that the renders are compared everywhere else.
const char* judge_page = R"py(
import collections, json, math, re, subprocess, sys, pikepdf
# Arguments: the file before, the file after, the page number, the marks of
# that page as a JSON list of page-space rectangles, and a folder to work in.
before, after, number, rects, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), json.loads(sys.argv[4]), sys.argv[5]
# What the page draws, annotations left out (their removal is judged apart).
def bare(path, name):
    pdf = pikepdf.open(path)
    pdf.pages[number - 1].obj.Annots = pikepdf.Array()
    out = work + "/" + name
    pdf.save(out)
    page = pdf.pages[number - 1]
    media = [float(v) for v in page.mediabox]
    crop = [float(v) for v in page.obj.get("/CropBox", page.mediabox)]
    box = [max(min(media[0], media[2]), min(crop[0], crop[2])), max(min(media[1], media[3]), min(crop[1], crop[3])),
           min(max(media[0], media[2]), max(crop[0], crop[2])), min(max(media[1], media[3]), max(crop[1], crop[3]))]
    # mutool draws a page with a UserUnit that many times larger; pdftoppm
    # and pdftotext, whose sizes the marks and renders use, do not.
    unit = float(page.obj.get("/UserUnit", 1)) or 1.0
    return out, box, unit
def mul(m, x, y):
    return m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]
def numbers(text):
    return [float(v) for v in text.split()]
attribute = re.compile(r'(\w+)="([^"]*)"')
def items(path):
    trace = subprocess.run(["mutool", "trace", path, str(number)], capture_output=True, text=True,
                           errors="replace").stdout.splitlines()
    found = []  # (key, kind, points in device space, stroke width in device space)
    i = 0
    while i < len(trace):
        line = trace[i].strip()
        tag = line[1:].split(" ", 1)[0].rstrip(">/")
        attrs = dict(attribute.findall(line))
        m = [v / unit for v in numbers(attrs.get("transform", "1 0 0 1 0 0"))]
        if tag in ("fill_path", "stroke_path"):
            ops, subpaths, current = [], [], (0.0, 0.0)
            i += 1
            while i < len(trace) and not trace[i].strip().startswith("</"):
                op = trace[i].strip()
                ops.append(op)
                a = {k: float(v) for k, v in attribute.findall(op)}
                if op.startswith("<moveto") and "x" in a:
                    current = (a["x"], a["y"])
                    subpaths.append([mul(m, *current)])
                elif op.startswith("<lineto") and "x" in a and subpaths:
                    current = (a["x"], a["y"])
                    subpaths[-1].append(mul(m, *current))
                elif op.startswith("<curveto") and "x3" in a and subpaths:
                    x0, y0 = current
                    pts = [(x0, y0), (a["x1"], a["y1"]), (a["x2"], a["y2"]), (a["x3"], a["y3"])]
                    for k in range(1, 9):
                        t = k / 8
                        c = [(1 - t) ** 3, 3 * (1 - t) ** 2 * t, 3 * (1 - t) * t ** 2, t ** 3]
                        subpaths[-1].append(mul(m, sum(c[j] * pts[j][0] for j in range(4)),
                                                sum(c[j] * pts[j][1] for j in range(4))))
                    current = (a["x3"], a["y3"])
                elif op.startswith("<closepath") and subpaths:
                    subpaths[-1].append(subpaths[-1][0])
                i += 1
            points = [p for sub in subpaths for p in sub]
            width = 0.0
            if tag == "stroke_path":
                # The removal rule's growth: half the width (at least 1) by
                # the matrix's size, times the miter limit for miter joins
                # and at least the square root of 2 for projecting caps.
                line_width = float(attrs.get("linewidth", "1"))
                factor = max(float(attrs.get("miterlimit", "10")), 1) if attrs.get("linejoin", "0") == "0" else 1
                if "2" in attrs.get("linecap", "0").split(","):
                    factor = max(factor, math.sqrt(2))
                half = max(0.5, 0.5 * max(line_width, 1) * math.sqrt(sum(v * v for v in m[:4]))) * factor
                width = 2 * half
            found.append((line + "".join(ops), tag, points, width, subpaths))
            # A path filled and stroked at once (B, b) is one path to the
            # rule: its fill takes the stroke's growth.
            if (tag == "stroke_path" and len(found) > 1 and found[-2][1] == "fill_path" and
                    found[-2][0].endswith("".join(ops))):
                found[-2] = found[-2][:3] + (width,) + found[-2][4:]
        elif tag in ("fill_text", "stroke_text"):
            trm = [1, 0, 0, 1]
            i += 1
            while i < len(trace) and not trace[i].strip().startswith("</" + tag):
                g = trace[i].strip()
                a = dict(attribute.findall(g))
                if g.startswith("<span"):
                    trm = numbers(a.get("trm", "1 0 0 1"))
                    span = g
                elif g.startswith("<g ") and "x" in a:
                    x, y, adv = float(a["x"]), float(a["y"]), float(a.get("adv", "1") or 1)
                    corners = [mul(m, x + trm[0] * u + trm[2] * v, y + trm[1] * u + trm[3] * v)
                               for u in (0, adv) for v in (-0.3, 1)]
                    key = (line, span, a.get("unicode"), mul(m, x, y))
                    found.append((key, "glyph " + a.get("unicode", "?"), corners, 0.0, None))
                i += 1
        elif tag in ("fill_image", "fill_image_mask"):
            corners = [mul(m, u, v) for u in (0, 1) for v in (0, 1)]
            found.append((line, tag, corners, 0.0, None))
            if not line.endswith("/>"):
                while i < len(trace) and not trace[i].strip().startswith("</" + tag):
                    i += 1
        i += 1
    return found
a_path, box, unit = bare(before, "judge-before.pdf")
b_path, _, _ = bare(after, "judge-after.pdf")
# The marks in device space (72 dpi, from the top left of the page's box), as
# pdftoppm and mutool draw the page.
marks = [[r[0] - box[0], box[3] - r[3], r[2] - box[0], box[3] - r[1]] for r in rects]
def overlaps(points, width, slack):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    grow = width / 2 + slack
    return any(min(xs) - grow <= m[2] and max(xs) + grow >= m[0] and min(ys) - grow <= m[3] and max(ys) + grow >= m[1]
               for m in marks)
# What the page after still draws; a glyph counts as kept where one of the
# same font, size and character lies within 0.5 pt of where it was.
def m_det(key):
    m = numbers(dict(attribute.findall(key)).get("transform", "1 0 0 1 0 0"))
    return (m[0] * m[3] - m[1] * m[2]) / (unit * unit)
kept = collections.Counter()
kept_glyphs = collections.defaultdict(list)
for item in items(b_path):
    if isinstance(item[0], tuple):
        kept_glyphs[item[0][:3]].append(item[0][3])
    else:
        kept[item[0]] += 1
def still_drawn(key):
    if not isinstance(key, tuple):
        if kept[key] > 0:
            kept[key] -= 1
            return True
        return False
    places = kept_glyphs[key[:3]]
    for n, (x, y) in enumerate(places):
        if abs(x - key[3][0]) <= 0.5 and abs(y - key[3][1]) <= 0.5:
            del places[n]
            return True
    return False
mask = ["fill black", "stroke none"]
for key, kind, points, width, subpaths in items(a_path):
    if still_drawn(key):
        continue
    if not points:
        continue
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    # Removed: it must reach a mark (1 pt of slack for rounding).
    if not overlaps(points, width, 1.0):
        print("%s at %.1f %.1f %.1f %.1f removed or moved outside the marks" % (kind, min(xs), min(ys), max(xs), max(ys)))
        continue
    # What it drew is not compared: its outline, grown by 2 px.
    if subpaths is None:
        mask.append("rectangle %d,%d %d,%d" % (min(xs) - 2, min(ys) - 2, max(xs) + 3, max(ys) + 3))
    else:
        if kind == "stroke_path":
            ink = float(dict(attribute.findall(key)).get("linewidth", "1")) * math.sqrt(abs(m_det(key)))
            mask += ["fill none", "stroke black", "stroke-width %.2f" % (ink + 4)]
        else:
            mask += ["fill black", "stroke black", "stroke-width 4"]
        for sub in subpaths:
            if len(sub) > 1:
                mask.append("polyline " + " ".join("%.2f,%.2f" % p for p in sub))
        mask += ["fill black", "stroke none"]
for m in marks:
    mask.append("rectangle %d,%d %d,%d" % (m[0] - 2, m[1] - 2, m[2] + 3, m[3] + 3))
with open(work + "/mask.mvg", "w") as out:
    out.write("\n".join(mask) + "\n")
)py";

// A JSON string's text, from between its quotes: the escapes json.dumps
// writes for a word (quote, backslash; other characters stand as they are).
std::string json_text(const std::string& quoted) {
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
    out += quoted[i];
  }
  return out;
}

// The refusals an application may give on a file it cannot redact safely.
bool is_apply_refusal(const std::string& text) {
  static const std::regex known(
      "^(page [0-9]+ (has content that can't be read|has vertical-writing text|cannot be redacted safely)|redaction "
      "could not be verified|the images under these marks|the document's (tags|objects|page tree)|redaction "
      "appearance|syntax error at byte|.*JBIG2 symbol data|finding and storing again|Apply redactions isn't possible in a signed document).*\n$");
  return std::regex_match(text, known);
}

std::vector<Box> page_words(const std::filesystem::path& file, int page) {
  const auto r = run_command("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " -bbox " +
                                 q(file) + " - 2>/dev/null",
                             60);
  std::vector<Box> words;
  const std::regex word_re(
      "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, word_re)) {
      words.push_back({xml_text(m[5]), std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
  }
  return words;
}

// Pages whose rendering outside the applied mark and what it rightly took
// changes, or that lose something that reaches no mark, with the cause
// ("file page N"). None at present: paths that cross a mark and go whole
// (the multicolumn table rule, the reportlab signature frame, the frames
// round qpdf's pages) are what the removal rule takes, and the judge now
// leaves their outlines out of the comparison.
const std::map<std::string, std::string>& known_apply_differences() {
  static const std::map<std::string, std::string> known = {};
  return known;
}

TEST_P(RedactCorpus, MarksOnThreePagesApplied) {
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* program : {"pdftotext", "qpdf", "pdftoppm", "compare", "convert", "mutool"}) {
    TOLVANESK_REQUIRE_PROGRAM(program);
  }
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c \"import pikepdf\"", 30).status == 0, "python3-pikepdf");
  const CorpusFile& file = GetParam();
  if (base_testing::poppler_hangs_on(file)) GTEST_SKIP() << "pdftotext does not finish reading it";
  base_testing::TempDir dir("redact-corpus-apply");
  // A dynamic XFA form that asks to be drawn and holds no layout yet is laid
  // out when the editor opens it, and its pages take the place of the
  // file's own (a "please wait" page): the marks go on the pages the person
  // sees, so the case starts from the form laid out.
  std::filesystem::path in = base_testing::corpus_path(file);
  const auto status = run_command(xfa_tool + " status " + q(in) + " 2>/dev/null", 60);
  if (status.status == 0 && status.output.find("needs_rendering\t1\n") != std::string::npos &&
      status.output.find("has_layout_record\t0\n") != std::string::npos) {
    const auto laid = dir / "laid-out.pdf";
    const auto layout = run_command(xfa_tool + " layout " + q(in) + " " + q(laid) + " 2>&1", 30 * time_factor);
    if (layout.status != 0) GTEST_SKIP() << "the XFA form could not be laid out: " << layout.output;
    in = laid;
  }
  const auto marked = dir / "marked.pdf";
  const auto made = run_command("/usr/bin/python3 -c " + shell_quote(mark_three_pages) + " " + q(in) + " " +
                                    q(marked) + " 2>/dev/null",
                                120);
  if (made.status != 0) GTEST_SKIP() << "pikepdf could not mark the file";
  struct Mark {
    int page;
    Box box;
    std::string rect;  // in page space, as JSON
  };
  std::vector<Mark> marks;
  const std::regex mark_re(
      "\\{\"page\": ([0-9]+), \"word\": \"((?:[^\"\\\\]|\\\\.)*)\", \"box\": \\[([-0-9.e]+), ([-0-9.e]+), "
      "([-0-9.e]+), ([-0-9.e]+)\\], \"rect\": (\\[[-0-9.e, ]+\\])");
  for (auto it = std::sregex_iterator(made.output.begin(), made.output.end(), mark_re); it != std::sregex_iterator();
       ++it) {
    const auto& m = *it;
    marks.push_back(
        {std::stoi(m[1]), {json_text(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), std::stod(m[6])}, m[7]});
  }
  if (marks.empty()) GTEST_SKIP() << "no word on the first three pages";
  const auto out = dir / "applied.pdf";
  const auto applied = run_command(tool + " apply " + q(marked) + " " + q(out) + " 2>&1", 30 * time_factor);
  ASSERT_NE(applied.status, 124) << file.path << ": more than " << 30 * time_factor << " s";
  if (applied.status == 2 && is_apply_refusal(applied.output)) {
    EXPECT_FALSE(std::filesystem::exists(out));
    GTEST_SKIP() << "refused: " << applied.output;
  }
  ASSERT_EQ(applied.status, 0) << applied.output;
  EXPECT_LE(run_command("qpdf --check " + q(out) + " >/dev/null 2>&1", 120).status, file.qpdf_check) << file.path;
  for (const Mark& mark : marks) {
    for (const Box& w : page_words(out, mark.page)) {
      EXPECT_FALSE(same_box(w, mark.box, 0.5)) << file.path << " page " << mark.page << ": " << mark.box.text;
    }
    // Nothing outside the mark went or moved, and outside the mark and what
    // it rightly took the page renders as before.
    const std::string page = std::to_string(mark.page);
    const auto judged = run_command("/usr/bin/python3 -c " + shell_quote(judge_page) + " " + q(in) + " " + q(out) +
                                        " " + page + " " + shell_quote("[" + mark.rect + "]") + " " + q(dir.path()) +
                                        " 2>" + q(dir / "judge.err"),
                                    120);
    ASSERT_EQ(judged.status, 0) << file.path << " page " << page << ": "
                                << base_testing::read_file_text(dir / "judge.err");
    const std::string render =
        "pdftoppm -r 72 -cropbox -hide-annotations -f " + page + " -l " + page + " -singlefile -png ";
    std::string mask = base_testing::read_file_text(dir / "mask.mvg");
    std::replace(mask.begin(), mask.end(), '\n', ' ');
    const std::string draw = "-draw " + shell_quote(mask);
    // A page pdftoppm can't draw before can't be compared; one it can't draw
    // after is a fault.
    if (run_command(render + q(in) + " " + q(dir / "a") + " 2>&1", 120).status != 0) continue;
    const auto rendered = run_command(render + q(out) + " " + q(dir / "b") + " && convert " + q(dir / "a.png") + " " +
                                          draw + " " + q(dir / "am.png") + " && convert " + q(dir / "b.png") + " " +
                                          draw + " " + q(dir / "bm.png") + " 2>&1",
                                      120);
    ASSERT_EQ(rendered.status, 0) << file.path << " page " << page << ": " << rendered.output;
    const auto psnr = run_command("compare -metric PSNR " + q(dir / "am.png") + " " + q(dir / "bm.png") + " null: 2>&1", 60);
    const std::string value = psnr.output.substr(0, psnr.output.find_first_of(" \n"));
    const double db = value == "inf" ? 1000 : std::atof(value.c_str());
    const auto known = known_apply_differences().find(file.path + " page " + page);
    if (known != known_apply_differences().end()) {
      RecordProperty("known_difference", known->second);
      continue;
    }
    EXPECT_EQ(judged.output, "") << file.path << " page " << page;
    // The rest of a cut line moves by less than a quarter point.
    EXPECT_GE(db, 30) << file.path << " page " << page << ": " << psnr.output;
  }
  // PyMuPDF on the same marks, for review.
  std::string listed = "[";
  for (const Mark& mark : marks) {
    if (listed.size() > 1) listed += ", ";
    listed += "{\"page\": " + std::to_string(mark.page) + ", \"word\": " + "\"" + std::regex_replace(mark.box.text, std::regex("[\"\\\\]"), "\\$&") + "\", \"box\": [" +
              std::to_string(mark.box.x0) + ", " + std::to_string(mark.box.y0) + ", " + std::to_string(mark.box.x1) +
              ", " + std::to_string(mark.box.y1) + "]}";
  }
  listed += "]";
  const auto fitz = run_command("/usr/bin/python3 -c " + shell_quote(fitz_apply) + " " + q(in) + " " +
                                    shell_quote(listed) + " 2>/dev/null",
                                120);
  RecordProperty("fitz_words_left", fitz.status == 0 ? fitz.output : "python3-fitz failed");
}

std::vector<CorpusFile> named_sample() {
  const std::vector<std::string> names = {
      "pypdf/001-trivial/minimal-document.pdf",
      "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
      "pypdf/008-reportlab-inline-image/inline-image.pdf",
      "pypdf/010-pdflatex-forms/pdflatex-forms.pdf",
      "pypdf/025-attachment/with-attachment.pdf",
      "qpdf/qpdf/qtest/qpdf/c-object-streams.pdf",
      "qpdf/qpdf/qtest/qpdf/c-linearized.pdf",
      "pypdf/026-latex-multicolumn/multicolumn.pdf",
  };
  std::vector<CorpusFile> out;
  for (const auto& f : base_testing::corpus_files()) {
    if (std::find(names.begin(), names.end(), f.path) != names.end()) out.push_back(f);
  }
  return out;
}

std::vector<CorpusFile> clean_files() {
  std::vector<CorpusFile> out;
  for (const auto& f : base_testing::corpus_files()) {
    if (f.is_pdf() && f.plain()) out.push_back(f);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Sample, RedactCorpus, ::testing::ValuesIn(named_sample()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);
INSTANTIATE_TEST_SUITE_P(HeavyWholeCorpus, RedactCorpus, ::testing::ValuesIn(clean_files()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);

}  // namespace
