// CJK fonts a page does not embed, taken from the system's font files:
// the resolver's answers over the installed fonts, candidate files below a
// test directory (fonts made with fontTools), the built-in Japanese faces,
// and pages whose text and glyph boxes come through the system faces.
#include "text/session.hpp"
#include "text/system_fonts.hpp"
#include "text_support.hpp"

#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/glyph_names.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H

#include <cstdlib>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ti = tovrin::interpret;
namespace cm = tovrin::cmap;
namespace text = varnosta::render::text;
using cm::Collection;

// The answers on the installed fonts are compared byte for byte with these files, so a path must
// name the very file the resolver picks for its collection.
const std::string nanum_gothic = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
const std::string wqy_microhei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const std::string japanese_gothic = "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf";

bool system_fonts_installed() {
  return fs::exists(nanum_gothic) && fs::exists(wqy_microhei) && fs::exists(japanese_gothic);
}

// Opening at the end makes tellg give the size. A file that does not open gives -1, which max
// turns into 0, so the result is an empty vector and not a huge allocation.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Sets VARNOSTA_SYSTEM_FONTS (none: unset) for one scope.
class SwitchValue {
 public:
  // The old value is copied into a string before the change, since setenv may invalidate the
  // pointer from getenv. An empty string is set as such and differs from no value, which removes
  // the variable.
  explicit SwitchValue(const std::optional<std::string>& value) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts back what the constructor found, so one case's switch does not reach the next. A variable
  // that was not set before is removed again, not left empty.
  ~SwitchValue() {
    if (old_) {
      ::setenv(name, old_->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A copy would restore the variable a second time, perhaps after another scope had set it.
  SwitchValue(const SwitchValue&) = delete;
  SwitchValue& operator=(const SwitchValue&) = delete;

 private:
  static constexpr const char* name = "VARNOSTA_SYSTEM_FONTS";
  // No value means the variable was not set, which is kept apart from set but empty.
  std::optional<std::string> old_;
};

// Builds the query for a font that is not embedded. Bold and weight are separate inputs, so a case
// can ask for a bold face by weight 700 with the flag off. Without a collection q.collection stays
// empty.
ti::FontQuery described(std::optional<Collection> collection, bool bold = false, std::uint32_t weight = 400,
                        std::string name = "MS-Gothic", bool serif = false) {
  ti::FontQuery q;
  if (collection) {
    cm::CidSystemInfo info;
    info.collection = *collection;
    q.collection = info;
  }
  q.bold = bold;
  q.weight = weight;
  q.base_font = std::move(name);
  q.serif = serif;
  return q;
}

// The resolver that system_font_resolver falls back on when neither built-in nor system faces
// answer.
std::shared_ptr<const ti::FontResolver> default_resolver() {
  return std::make_shared<const ti::FontResolver>(&ti::default_font_resolver);
}

// All cases share one set of caches, and the counts after the loop rely on that: by then every
// file the cases expect has been read.
TEST(SystemFonts, QueriesOnTheInstalledFonts) {
  TOLVANESK_REQUIRE(system_fonts_installed(), "the CJK font packages of scripts/deps");
  ti::FontQuery standard;
  standard.standard_index = 1;
  // A collection of kind Other with a registry of its own must go to the default resolver, as must
  // the identity collection.
  ti::FontQuery other = described(Collection::Other);
  other.collection->registry = {'F', 'o', 'o'};
  struct Case {
    const char* name;
    ti::FontQuery query;
    bool allow;
    std::optional<std::string> switch_value;
    std::string file;  // empty: the default resolver's answer
  };
  // Of the switch values tried here only "0" turns the system fonts off: unset, empty, "1" and
  // "00" leave them on. Either the switch or a false allow is enough to get the default answer.
  const Case cases[] = {
      {"korean", described(Collection::AdobeKorea1), true, std::nullopt, nanum_gothic},
      {"korean_bold_by_weight", described(Collection::AdobeKorea1, false, 700), true, std::nullopt, nanum_gothic},
      {"japanese", described(Collection::AdobeJapan1), true, std::nullopt, japanese_gothic},
      {"simplified_chinese", described(Collection::AdobeGB1), true, std::nullopt, wqy_microhei},
      {"traditional_chinese_bold", described(Collection::AdobeCNS1, true), true, std::nullopt, wqy_microhei},
      {"standard", standard, true, std::nullopt, ""},
      {"identity", described(Collection::AdobeIdentity), true, std::nullopt, ""},
      {"other_collection", other, true, std::nullopt, ""},
      {"no_collection", described(std::nullopt), true, std::nullopt, ""},
      {"not_allowed", described(Collection::AdobeKorea1), false, std::nullopt, ""},
      {"switched_off", described(Collection::AdobeKorea1), true, "0", ""},
      {"switch_one", described(Collection::AdobeGB1), true, "1", wqy_microhei},
      {"switch_empty", described(Collection::AdobeJapan1), true, "", japanese_gothic},
      {"switch_zero_zero", described(Collection::AdobeJapan1), true, "00", japanese_gothic},
  };
  auto caches = std::make_shared<text::SystemFontCaches>();
  // The search of the installed files, without the program's own faces.
  const text::BuiltinFaces no_builtin;
  for (const Case& c : cases) {
    // Declared before the resolver is made and alive until after the query, so the value holds
    // whichever of the two steps reads it.
    SwitchValue value(c.switch_value);
    const auto resolver = text::system_font_resolver(default_resolver(), c.allow, caches, no_builtin);
    const auto answer = resolver(c.query);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->face_index, 0u) << c.name;
    if (c.file.empty()) {
      EXPECT_EQ(answer->bytes, ti::default_font_resolver(c.query).value()) << c.name;
    } else {
      // Fatal, because the next line dereferences the bytes.
      ASSERT_TRUE(answer->bytes) << c.name;
      EXPECT_TRUE(*answer->bytes == file_bytes(c.file)) << c.name << ": not the bytes of " << c.file;
    }
  }
  // Each file is read once and each search made once: asking again reads
  // nothing and gives the same shared bytes.
  SwitchValue unset(std::nullopt);
  // A new resolver over the old caches: what was read and found lives in the caches, not in the
  // resolver.
  const auto resolver = text::system_font_resolver(default_resolver(), true, caches, no_builtin);
  const std::uint64_t reads = caches->files_read();
  // Three different files were answered above, so at least three reads were counted.
  EXPECT_GE(reads, 3u);
  const auto first = resolver(described(Collection::AdobeKorea1));
  // Weight 900 asks for bold where the query before asked for regular. The loop already made both
  // searches for Korean, so neither reads a file now, and both point to the one buffer of the same
  // file.
  const auto again = resolver(described(Collection::AdobeKorea1, false, 900));
  ASSERT_TRUE(first && again);
  EXPECT_EQ(caches->files_read(), reads);
  EXPECT_EQ(first->bytes.get(), again->bytes.get());
}

// Writes small fonts for the candidate tests: each file a face or a
// collection of faces with a family, a style, and whether it maps 欢 (the
// simplified Chinese test character).
void write_test_fonts(const fs::path& dir) {
  // The collections are built so that the face index tells what was chosen: in lacks.ttc only face
  // 1 maps the test character, and in styles.ttc face 0 is Regular and face 1 Bold. Both plain
  // files hold a single face, with the character in plain.ttf and without it in latin.ttf.
  const std::string script = R"PY(
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection

def face(family, style, covers):
    chars = [0x41] + ([0x6B22] if covers else [])
    names = ['.notdef'] + ['g%d' % i for i in range(len(chars))]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({c: 'g%d' % i for i, c in enumerate(chars)})
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0)); pen.lineTo((100, 700)); pen.lineTo((800, 700)); pen.lineTo((800, 0)); pen.closePath()
    glyph = pen.glyph()
    fb.setupGlyf({n: glyph for n in names})
    fb.setupHorizontalMetrics({n: (1000, 100) for n in names})
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({'familyName': family, 'styleName': style})
    fb.setupOS2()
    fb.setupPost()
    return fb.font

def collection(path, faces):
    c = TTCollection()
    c.fonts = faces
    c.save(path)

out = sys.argv[1]
collection(out + '/lacks.ttc', [face('Foo SC', 'Regular', False), face('Foo SC', 'Regular', True)])
collection(out + '/styles.ttc', [face('Foo SC', 'Regular', True), face('Foo SC', 'Bold', True)])
face('Plain Sans', 'Regular', True).save(out + '/plain.ttf')
face('Latin Only', 'Regular', False).save(out + '/latin.ttf')
)PY";
  const fs::path script_path = dir / "fonts.py";
  // The temporary stream is closed at the end of the statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(script_path) << script;
  const auto r = base_testing::run_command("/usr/bin/python3 " + base_testing::shell_quote(script_path.string()) +
                                           " " + base_testing::shell_quote(dir.string()));
  ASSERT_EQ(r.status, 0) << r.output;
}

// Each case lays out its own root with the search directories 1 and 2, asks once through fresh
// caches and removes the root. Fresh caches matter, as a kept answer would hide the next layout.
TEST(SystemFonts, CandidateFilesBelowATestDirectory) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools'").status == 0,
                    "Debian's python3-fonttools");
  base_testing::TempDir dir("system-fonts");
  const fs::path made = dir.path() / "made";
  fs::create_directories(made);
  write_test_fonts(made);
  // The first two candidates for the Chinese collections.
  const std::string first = "truetype/wqy/wqy-microhei.ttc";
  const std::string second = "wenquanyi/wqy-microhei/wqy-microhei.ttc";
  struct Placed {
    std::string where;  // "1/..." or "2/...": below the first or second directory
    std::string what;   // a made font, "directory", "pipe", "garbage", or "size:N:font" (padded with zeros to N bytes)
  };
  struct Case {
    const char* name;
    std::vector<Placed> files;
    bool bold;
    std::string expected;  // the made font answered, empty for the default resolver
    std::uint32_t face;
  };
  // A file of exactly the limit is still taken, and one byte more makes the search pass on to the
  // next candidate.
  const std::string limit = std::to_string(text::system_font_file_limit);
  const std::string past = std::to_string(text::system_font_file_limit + 1);
  // File order comes before style: in first_file_wins the bold query gets the Regular plain.ttf of
  // the first candidate, not the Bold face of the second. Directory order comes before candidate
  // order: in directories_in_order the second candidate below 1 beats the first candidate below 2.
  const Case cases[] = {
      {"nothing_installed", {}, false, "", 0},
      {"face_one_covers", {{"1/" + first, "lacks.ttc"}}, false, "lacks.ttc", 1},
      {"regular_wanted", {{"1/" + first, "styles.ttc"}}, false, "styles.ttc", 0},
      {"bold_wanted", {{"1/" + first, "styles.ttc"}}, true, "styles.ttc", 1},
      {"first_file_wins", {{"1/" + first, "plain.ttf"}, {"1/" + second, "styles.ttc"}}, true, "plain.ttf", 0},
      {"not_a_regular_file", {{"1/" + first, "directory"}, {"1/" + second, "styles.ttc"}}, true, "styles.ttc", 1},
      {"a_pipe", {{"1/" + first, "pipe"}, {"1/" + second, "styles.ttc"}}, true, "styles.ttc", 1},
      {"damaged", {{"1/" + first, "garbage"}, {"1/" + second, "plain.ttf"}}, false, "plain.ttf", 0},
      {"no_face_covers", {{"1/" + first, "latin.ttf"}, {"1/" + second, "plain.ttf"}}, false, "plain.ttf", 0},
      {"second_directory", {{"2/" + first, "styles.ttc"}}, true, "styles.ttc", 1},
      {"directories_in_order", {{"1/" + second, "plain.ttf"}, {"2/" + first, "styles.ttc"}}, false, "plain.ttf", 0},
      {"at_the_limit", {{"1/" + first, "size:" + limit + ":styles.ttc"}}, true, "styles.ttc", 1},
      {"past_the_limit", {{"1/" + first, "size:" + past + ":styles.ttc"}, {"1/" + second, "plain.ttf"}}, true,
       "plain.ttf", 0},
  };
  // Keeps a value from the caller's environment from turning the search off.
  SwitchValue unset(std::nullopt);
  for (const Case& c : cases) {
    const fs::path root = dir.path() / c.name;
    // A case without files creates nothing, so both search directories are then missing
    // altogether.
    for (const Placed& p : c.files) {
      const fs::path at = root / p.where;
      fs::create_directories(at.parent_path());
      if (p.what == "directory") {
        fs::create_directories(at);
      } else if (p.what == "pipe") {
        // The pipe has no writer, so an ordinary blocking open for reading would hang the test.
        // The candidate has to be passed over without one.
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << c.name;
      } else if (p.what == "garbage") {
        std::ofstream(at, std::ios::binary) << "not a font at all";
      } else if (p.what.starts_with("size:")) {
        // The search starts at 5, just past "size:". In "size:123:styles.ttc" the colon is found
        // at 8, which gives the size "123" and the font "styles.ttc".
        const auto colon = p.what.find(':', 5);
        fs::copy_file(made / p.what.substr(colon + 1), at);
        fs::resize_file(at, std::stoull(p.what.substr(5, colon - 5)));  // sparse
      } else {
        fs::copy_file(made / p.what, at);
      }
    }
    auto caches = std::make_shared<text::SystemFontCaches>(
        std::vector<std::string>{(root / "1").string(), (root / "2").string()});
    const auto resolver = text::system_font_resolver(default_resolver(), true, caches);
    const auto query = described(Collection::AdobeGB1, c.bold);
    const auto answer = resolver(query);
    ASSERT_TRUE(answer && answer->bytes) << c.name;
    // The count below includes candidates that do not exist: with nothing installed it is still
    // the two directories times the number of relative paths.
    if (c.expected.empty()) {
      EXPECT_EQ(answer->bytes, ti::default_font_resolver(query).value()) << c.name;
      // Every candidate of both directories was looked at.
      EXPECT_EQ(caches->files_read(), 2 * text::system_font_relative_paths(Collection::AdobeGB1).size()) << c.name;
    } else {
      const auto expected = file_bytes((made / c.expected).string());
      // A padded answer is longer than the made font, so only the font's length is compared. This
      // check must come first, since std::equal with three iterators would read past a shorter
      // answer.
      ASSERT_GE(answer->bytes->size(), expected.size()) << c.name;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), answer->bytes->begin())) << c.name;
    }
    EXPECT_EQ(answer->face_index, c.face) << c.name;
    fs::remove_all(root);
  }
}

// The faces hold four equal tag bytes and are no real fonts, so the choice has to come from
// family, style and list order, and the first byte tells which face was answered.
TEST(SystemFonts, BuiltinJapaneseFaces) {
  const auto bytes = [](std::uint8_t tag) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{tag, tag, tag, tag});
  };
  text::BuiltinFaces full;
  full.faces = {{"BIZ UDPGothic", "Regular", bytes(1)},
                {"BIZ UDPGothic", "Bold", bytes(2)},
                {"BIZ UDMincho", "Regular", bytes(3)}};
  full.first_fallback = text::BuiltinFace{"Fallback", "Regular", bytes(4)};
  // Here the preferred gothic family is absent and there is no mincho at all, which separates
  // taking the first listed face (5) from taking the fallback (4).
  text::BuiltinFaces gothic_only;
  gothic_only.faces = {{"Other Gothic", "Regular", bytes(5)}};
  gothic_only.first_fallback = text::BuiltinFace{"Fallback", "Regular", bytes(4)};
  const text::BuiltinFaces none;
  struct Case {
    const char* name;
    const text::BuiltinFaces* faces;
    ti::FontQuery query;
    int expected;  // the tag of the face's bytes; 0 for the default resolver
  };
  // Words in the name come before the serif flag: MaruGothic with serif set still gets the gothic
  // face 1, while Ryumin has no such word and the flag leads it to the mincho face 3. With empty
  // lists there is no fallback either, and the default resolver answers.
  const Case cases[] = {
      {"mincho_by_name", &full, described(Collection::AdobeJapan1, false, 400, "MS-Mincho"), 3},
      {"gothic_bold_by_weight", &full, described(Collection::AdobeJapan1, false, 700, "KozGoPro-Bold"), 2},
      {"gothic_by_name", &full, described(Collection::AdobeJapan1, false, 400, "MaruGothic", true), 1},
      {"serif_without_words", &full, described(Collection::AdobeJapan1, false, 400, "Ryumin", true), 3},
      {"sans_without_words", &full, described(Collection::AdobeJapan1, true, 400, "Foo"), 2},
      {"gothic_missing_takes_the_first", &gothic_only, described(Collection::AdobeJapan1), 5},
      {"mincho_missing_takes_the_fallback", &gothic_only,
       described(Collection::AdobeJapan1, false, 400, "HeiseiMin-W3"), 4},
      {"other_collections_skip_them", &full, described(Collection::AdobeKorea1), 0},
      {"empty_lists", &none, described(Collection::AdobeJapan1, false, 400, "MS-Mincho"), 0},
  };
  for (const Case& c : cases) {
    // The built-in step does not depend on allow_system_fonts.
    const auto resolver =
        text::system_font_resolver(default_resolver(), false, std::make_shared<text::SystemFontCaches>(), *c.faces);
    const auto answer = resolver(c.query);
    ASSERT_TRUE(answer && answer->bytes && !answer->bytes->empty()) << c.name;
    EXPECT_EQ(answer->face_index, 0u) << c.name;
    if (c.expected == 0) {
      EXPECT_EQ(answer->bytes, ti::default_font_resolver(c.query).value()) << c.name;
    } else {
      EXPECT_EQ(int{(*answer->bytes)[0]}, c.expected) << c.name;
    }
  }
}

// Lets texts be compared when two tools break lines and pages differently. Removing single bytes
// is sound for UTF-8, as these ASCII values do not occur inside a longer sequence.
std::string without_spaces(std::string s) {
  std::erase_if(s, [](char c) { return c == ' ' || c == '\n' || c == '\f' || c == '\r'; });
  return s;
}

// The outline width of a character's glyph in a face, in thousandths of an
// em, as FreeType measures it.
std::optional<double> outline_width(const std::vector<std::uint8_t>& data, std::uint32_t face_index, char32_t c) {
  // Gives no value when any FreeType step fails. The library is released on every path after it is
  // made, and the face before the library.
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  std::optional<double> width;
  FT_Face face = nullptr;
  // The face reads from the caller's bytes without copying them, so data must stay alive until
  // FT_Done_Face.
  if (FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), face_index, &face) == 0) {
    FT_BBox box;
    // Without scaling the outline is in font units, hence the division by the em: a box from 100
    // to 800 in an em of 2048 gives 700 * 1000 / 2048, about 341.8.
    if (FT_Load_Char(face, c, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0 &&
        FT_Outline_Get_BBox(&face->glyph->outline, &box) == 0) {
      width = double(box.xMax - box.xMin) * 1000.0 / face->units_per_EM;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return width;
}

// Checks each page in two ways: the text of the command-line tool against pdftotext, then the
// glyph boxes of a session against the outlines of the face expected for that collection.
TEST(SystemFonts, CjkPagesTakeTheSystemFaces) {
  TOLVANESK_REQUIRE(system_fonts_installed(), "the CJK font packages of scripts/deps");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  struct Page {
    const char* cmap;
    const char* ordering;
    std::vector<const char*> codes;  // hex, one per character
    std::u32string characters;
    Collection collection;
  };
  // The codes are written in the encoding that the CMap names and stand in the same order as the
  // characters. No character repeats within a page, which the final count relies on.
  const Page pages[] = {
      {"UniJIS-UCS2-H", "Japan1", {"7269", "65E5", "672C"}, U"物日本", Collection::AdobeJapan1},
      {"GBK-EUC-H", "GB1", {"BBB6", "D6D0", "CEC4"}, U"欢中文", Collection::AdobeGB1},
      {"ETen-B5-H", "CNS1", {"BBA1", "A4A4", "A4E5"}, U"說中文", Collection::AdobeCNS1},
      {"KSCms-UHC-H", "Korea1", {"C7D1", "B1B9", "BEEE"}, U"한국어", Collection::AdobeKorea1},
  };
  base_testing::TempDir dir("system-fonts-pages");
  const std::string path = (dir.path() / "cjk.pdf").string();
  auto caches = std::make_shared<text::SystemFontCaches>();
  // The tool started below inherits this environment, so the unset switch holds for it as well as
  // for the session.
  SwitchValue unset(std::nullopt);
  std::size_t measured = 0;
  for (const Page& page : pages) {
    // No widths (DW 0): the glyph boxes take the substitute's outlines. Each
    // glyph is moved on by the TJ offset.
    std::string shown = "[";
    // An offset of -1000 moves right by 1000 thousandths of the font size, 12 points here. With
    // zero widths the glyphs would otherwise all lie on one spot.
    for (const char* code : page.codes) shown += std::string("<") + code + "> -1000 ";
    shown += "] TJ";
    // The descriptor names no font file, so a substitute is needed, and Ordering decides the
    // collection. The name contains Gothic and asks for no bold, which is why a regular gothic
    // face is expected further down.
    const std::string font =
        std::string("<< /Type /Font /Subtype /Type0 /BaseFont /SomeGothic /Encoding /") + page.cmap +
        " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /SomeGothic /DW 0 /CIDSystemInfo "
        "<< /Registry (Adobe) /Ordering (" + page.ordering + ") /Supplement 2 >> "
        "/FontDescriptor << /Type /FontDescriptor /FontName /SomeGothic /Flags 4 >> >>] >>";
    const std::string file = render_text_testing::one_page("BT /F1 12 Tf 72 700 Td " + shown + " ET", "", {}, font);
    // Each page overwrites the same path, and the stream closes with the statement, so both tools
    // read a finished file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;

    const auto theirs = base_testing::run_command("pdftotext -raw " + base_testing::shell_quote(path) + " -");
    ASSERT_EQ(theirs.status, 0) << page.cmap;
    const std::string expected = without_spaces(theirs.output);
    // Three characters of three UTF-8 bytes each. Without this floor, two empty outputs would
    // count as agreement.
    EXPECT_GE(expected.size(), 9u) << page.cmap;  // three CJK characters
    const auto ours = base_testing::run_command(render_text_testing::render_text_tool() + " --workers 1 " +
                                                base_testing::shell_quote(path));
    ASSERT_EQ(ours.status, 0) << page.cmap << ours.output;
    EXPECT_EQ(without_spaces(ours.output), expected) << page.cmap;

    varnosta::render::TextExtractor extractor;
    extractor.system_fonts = true;
    varnosta::render::ExtractionSession session(render_text_testing::shared(file), extractor);
    // Has to come before the extraction. It makes the session resolve fonts through this test's
    // caches, the same ones that are asked for the expected face below.
    session.state().settings = varnosta::render::detail::build_interpreter_settings(extractor, caches);
    auto extracted = session.extract_page_text(0);
    ASSERT_TRUE(extracted) << extracted.error();
    // Japanese takes the program's own CJK face when it has one.
    auto face = caches->search(false, page.collection);
    if (page.collection == Collection::AdobeJapan1 && !text::builtin_faces().faces.empty()) {
      face = ti::ResolvedFontProgram{text::builtin_faces().faces.front().bytes, 0};
    }
    ASSERT_TRUE(face) << page.cmap;
    for (char32_t c : page.characters) {
      const std::string utf8 = ti::utf8_of(std::u32string(1, c));
      const auto width = outline_width(*face->bytes, face->face_index, c);
      ASSERT_TRUE(width) << page.cmap;
      for (const varnosta::render::TextSpan& span : (*extracted)->spans) {
        // Spans are found by their text, so a glyph is measured when it forms a span of its own.
        if (span.text != utf8) continue;
        // A box is at least half an em wide: at 12 points an outline of 900 gives 10.8, while one
        // of 300 is raised to 500 and gives 6.
        EXPECT_NEAR(span.box[2] - span.box[0], std::max(*width, 500.0) * 12 / 1000, 0.01) << page.cmap << " " << utf8;
        ++measured;
      }
    }
  }
  // Four pages of three characters. If no span had matched, the width check would not have run at
  // all, and this count is what shows it did.
  EXPECT_EQ(measured, 12u);
}

}  // namespace
