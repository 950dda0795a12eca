// Thai rows shaped with real fonts: a LibreOffice page in Noto Sans Thai, the
// same page with the complete font embedded (beside hb-shape), and a
// THSarabunPSK-layout subset made from Laksaman by fontTools.
#include "text_agreement.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "content/pages.hpp"
#include "fonts/font_embedding.hpp"
#include "pdf/full_save.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace varnosta::edit_text {
namespace {

constexpr const char* noto_thai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";
constexpr const char* laksaman = "/usr/share/fonts/truetype/tlwg/Laksaman.ttf";
const std::string sawasdee = "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A";

std::string tool() {
  // Appended in place: g++ 12 misreads the bounds of a temporary's copy.
  std::string path = TOLVANESK_BIN_DIR;
  path += "/varnosta-edit";
  return path;
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The first Font resource of page 1 whose base font holds the text.
std::string font_resource(const pdf::CosDocument& document, std::string_view family) {
  const auto page = content::list_pages(document)[0].dictionary;
  pdf::SharedObject holder, fonts_holder;
  const auto* resources = pdf::resolve_to_dictionary(document, page.get("Resources"), holder);
  const auto* fonts = resources ? pdf::resolve_to_dictionary(document, resources->get("Font"), fonts_holder) : nullptr;
  if (fonts == nullptr) return {};
  for (const auto& entry : fonts->entries()) {
    pdf::SharedObject h;
    const auto* dict = pdf::resolve_to_dictionary(document, &entry.value, h);
    if (dict == nullptr) continue;
    const auto base = pdf::dict_get_name(*dict, "BaseFont");
    if (base && base->find(family) != std::string_view::npos) return entry.key;
  }
  return {};
}

nlohmann::json hb_shape(const char* font, const std::string& text) {
  const auto r = base_testing::run_command("hb-shape --output-format=json --no-glyph-names " +
                                           base_testing::shell_quote(font) + " " + base_testing::shell_quote(text));
  EXPECT_EQ(r.status, 0);
  return r.status == 0 ? nlohmann::json::parse(r.output) : nlohmann::json::array();
}

TEST(ThaiTool, LibreOfficeSubsetThenTheCompleteFont) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("hb-shape");
  const std::string program = read_all(noto_thai);
  TOLVANESK_REQUIRE(!program.empty(), "Noto Sans Thai");
  const base_testing::TempDir dir;
  std::ofstream(dir.path() / "thai.fodt")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
         "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.2\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.text\">"
         "<office:font-face-decls><style:font-face style:name=\"T\" svg:font-family=\"&apos;Noto Sans "
         "Thai&apos;\"/></office:font-face-decls><office:automatic-styles><style:style style:name=\"P\" "
         "style:family=\"paragraph\"><style:text-properties style:font-name=\"T\" style:font-name-complex=\"T\" "
         "fo:font-size=\"14pt\" style:font-size-complex=\"14pt\"/></style:style></office:automatic-styles>"
         "<office:body><office:text><text:p text:style-name=\"P\">"
      << sawasdee << "</text:p></office:text></office:body></office:document>";
  const std::string q = base_testing::shell_quote(dir.path().string());
  ASSERT_EQ(base_testing::run_command("cd " + q + " && soffice -env:UserInstallation=file://" + dir.path().string() +
                                          "/profile --headless --convert-to pdf thai.fodt",
                                      180)
                .status,
            0);
  const auto subset_path = dir.path() / "thai.pdf";
  auto document = open_path(subset_path);
  ASSERT_TRUE(document);
  const std::string resource = font_resource(*document, "NotoSansThai");
  ASSERT_FALSE(resource.empty());
  const auto refused = base_testing::run_command(tool() + " shape " + base_testing::shell_quote(subset_path.string()) +
                                                 " 1 " + resource + " " + base_testing::shell_quote(sawasdee));
  EXPECT_EQ(refused.status, 2);
  // The build's Thai face is offered as the replacement.
  EXPECT_NE(refused.output.find("needs its complete source TrueType/OpenType font; use Load font to keep it; or "
                                "select Noto Sans Thai in the document-font menu to replace it\n"),
            std::string::npos)
      << refused.output;

  // The complete font embedded into the page's fonts.
  const auto page = content::list_pages(*document)[0];
  pdf::SharedObject holder, fonts_holder;
  const auto* resources = pdf::resolve_to_dictionary(*document, page.dictionary.get("Resources"), holder);
  ASSERT_NE(resources, nullptr);
  const pdf::CosObject* fonts_value = resources->get("Font");
  ASSERT_NE(fonts_value, nullptr);
  pdf::CosDictionary fonts = *pdf::resolve_to_dictionary(*document, fonts_value, fonts_holder);
  const std::vector<std::uint8_t> bytes(program.begin(), program.end());
  auto embedded = fonts::check_and_embed_font(*document, fonts, bytes, "Noto Sans Thai");
  ASSERT_TRUE(embedded) << embedded.error();
  pdf::CosDictionary new_resources = pdf::clone_dict_entries(*resources);
  pdf::dict_set(new_resources, "Font", pdf::CosObject::dictionary(std::move(fonts)));
  pdf::CosObject page_object = pdf::clone_object(*pdf::get_object(*document, page.id.number, page.id.generation));
  pdf::dict_set(*page_object.as_dictionary(), "Resources", pdf::CosObject::dictionary(std::move(new_resources)));
  pdf::set_object(*document, page.id.number, page.id.generation, std::move(page_object));
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  ASSERT_TRUE(saved);
  const auto full_path = dir.path() / "full.pdf";
  write_all(full_path, *saved);
  for (const std::string& text : {sawasdee, std::string("\u0E01\u0E48\u0E33 \u0E1B\u0E34\u0E48")}) {
    const auto shaped = base_testing::run_command(tool() + " shape " + base_testing::shell_quote(full_path.string()) +
                                                  " 1 " + *embedded + " " + base_testing::shell_quote(text));
    ASSERT_EQ(shaped.status, 0) << shaped.output;
    const auto ours = nlohmann::json::parse(shaped.output);
    EXPECT_EQ(ours["road"], "program");
    const auto theirs = hb_shape(noto_thai, text);
    ASSERT_EQ(ours["glyphs"].size(), theirs.size()) << shaped.output;
    double pen = 0;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      EXPECT_EQ(ours["glyphs"][i]["glyph"], theirs[i]["g"]) << i;
      EXPECT_NEAR(ours["glyphs"][i]["x"].get<double>(), (pen + theirs[i]["dx"].get<double>()) / 1000, 1e-9) << i;
      EXPECT_NEAR(ours["glyphs"][i]["y"].get<double>(), theirs[i]["dy"].get<double>() / 1000, 1e-9) << i;
      pen += theirs[i]["ax"].get<double>();
    }
    EXPECT_NEAR(ours["advance"].get<double>(), pen / 1000, 1e-9);
  }
}

// The fonts tests' legacy layout: Thai at glyphs 214 on, the 27
// contextual forms at glyphs 342 to 368, no cmap, no GSUB or GPOS (a third
// argument leaves the SARA I form without an outline).
const char* legacy_layout_script = R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
src = TTFont(sys.argv[1]); cmap = src.getBestCmap(); gs = src.getGlyphSet()
forms = [0x0E10,0x0E34,0x0E35,0x0E36,0x0E37,0x0E48,0x0E49,0x0E4A,0x0E4B,0x0E4C,0x0E48,0x0E49,0x0E4A,0x0E4B,
         0x0E4C,0x0E0D,0x0E31,0x0E4D,0x0E47,0x0E48,0x0E49,0x0E4A,0x0E4B,0x0E4C,0x0E38,0x0E39,0x0E3A]
source = {}
for cp in list(range(0x0E01, 0x0E3B)) + list(range(0x0E3F, 0x0E5C)):
  source[cp - (3371 if cp <= 0x0E3A else 3375)] = cp
for i, cp in enumerate(forms): source[342 + i] = cp
source[3] = 0x20
names = ['g%d' % i for i in range(370)]; names[0] = '.notdef'
glyphs = {}; metrics = {}
for i, n in enumerate(names):
  pen = TTGlyphPen(None); adv = 0
  cp = source.get(i)
  if cp in cmap and not (len(sys.argv) > 3 and i == 343):
    gs[cmap[cp]].draw(pen); adv = gs[cmap[cp]].width
  if i >= 342: adv = adv if i - 342 in (0, 15) else 0
  glyphs[n] = pen.glyph(); metrics[n] = (adv, 0)
fb = FontBuilder(src['head'].unitsPerEm, isTTF=True); fb.setupGlyphOrder(names); fb.setupCharacterMap({})
fb.setupGlyf(glyphs); fb.setupHorizontalMetrics(metrics); fb.setupHorizontalHeader()
fb.setupNameTable({'familyName': 'THSarabunPSK', 'styleName': 'Regular'}); fb.setupOS2(); fb.setupPost()
del fb.font['cmap']
fb.save(sys.argv[2])
)";

std::string legacy_cmap(bool with_sara_i_form) {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
      "endcodespacerange 1 beginbfchar <0003> <0020> endbfchar 2 beginbfrange <00D6> <010F> <0E01> <0110> <012C> "
      "<0E3F> endbfrange ";
  const char32_t forms[] = {0x0E10, 0x0E34, 0x0E35, 0x0E36, 0x0E37, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B,
                            0x0E4C, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x0E0D, 0x0E31, 0x0E4D,
                            0x0E47, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x0E38, 0x0E39, 0x0E3A};
  std::string chars;
  int count = 0;
  for (int i = 0; i < 27; ++i) {
    if (!with_sara_i_form && i == 1) continue;
    chars += fmt::format("<{:04X}> <{:04X}> ", 342 + i, static_cast<unsigned>(forms[i]));
    ++count;
  }
  return cmap + fmt::format("{} beginbfchar {}endbfchar endcmap CMapName currentdict /CMap defineresource pop end end",
                            count, chars);
}

// Objects 4 to 9: the subset as /T1 and the page content; `more` are
// objects 10 on, `more_fonts` further /Font entries.
std::string legacy_pdf(const std::string& program, const std::string& map, const std::string& content = "",
                       const std::vector<std::string>& more = {}, const std::string& more_fonts = "") {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /T1 4 0 R " + more_fonts +
          " >> >> /Contents 9 0 R >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+THSarabunPSK /Encoding /Identity-H /ToUnicode 7 0 R "
      "/DescendantFonts [5 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+THSarabunPSK /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R >>",
      "<< /Type /FontDescriptor /FontName /ABCDEF+THSarabunPSK /Flags 4 /FontFile2 8 0 R >>",
      "<< /Length " + std::to_string(map.size()) + " >>\nstream\n" + map + "\nendstream",
      "<< /Length " + std::to_string(program.size()) + " >>\nstream\n" + program + "\nendstream",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  objects.insert(objects.end(), more.begin(), more.end());
  return pdf_testing::make_pdf(objects);
}

TEST(ThaiTool, LegacySubsetTakesTheSourceFontRoad) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools'").status == 0, "fontTools");
  TOLVANESK_REQUIRE(!read_all(laksaman).empty(), "Laksaman");
  const base_testing::TempDir dir;
  std::ofstream(dir.path() / "legacy.py") << legacy_layout_script;
  ASSERT_EQ(base_testing::run_command("/usr/bin/python3 " + base_testing::shell_quote((dir.path() / "legacy.py").string()) +
                                      " " + laksaman + " " +
                                      base_testing::shell_quote((dir.path() / "legacy.ttf").string()))
                .status,
            0);
  // The same without an outline for the SARA I form (glyph 343).
  ASSERT_EQ(base_testing::run_command("/usr/bin/python3 " + base_testing::shell_quote((dir.path() / "legacy.py").string()) +
                                      " " + laksaman + " " +
                                      base_testing::shell_quote((dir.path() / "blank.ttf").string()) + " blank")
                .status,
            0);
  std::ofstream(dir.path() / "with.pdf", std::ios::binary) << legacy_pdf(read_all(dir.path() / "legacy.ttf"), legacy_cmap(true));
  std::ofstream(dir.path() / "without.pdf", std::ios::binary) << legacy_pdf(read_all(dir.path() / "blank.ttf"), legacy_cmap(false));
  // PO PLA with SARA I and MAI EK: the upper forms at the private-use
  // glyphs.
  const std::string text = "\u0E1B\u0E34\u0E48";
  const auto shaped = base_testing::run_command(
      tool() + " shape " + base_testing::shell_quote((dir.path() / "with.pdf").string()) + " 1 T1 " +
      base_testing::shell_quote(text));
  ASSERT_EQ(shaped.status, 0) << shaped.output;
  const auto ours = nlohmann::json::parse(shaped.output);
  EXPECT_EQ(ours["road"], "source");
  ASSERT_EQ(ours["glyphs"].size(), 3U) << shaped.output;
  EXPECT_EQ(ours["glyphs"][0]["glyph"], 0x0E1B - 3371);
  EXPECT_GE(ours["glyphs"][1]["glyph"].get<int>(), 342);
  EXPECT_GE(ours["glyphs"][2]["glyph"].get<int>(), 342);
  EXPECT_EQ(ours["glyphs"][1]["code"], fmt::format("{:04X}", ours["glyphs"][1]["glyph"].get<int>()));
  const auto missing = base_testing::run_command(
      tool() + " shape " + base_testing::shell_quote((dir.path() / "without.pdf").string()) + " 1 T1 " +
      base_testing::shell_quote(text));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("lacks a required contextual mark for \u0E34 (U+0E34)"), std::string::npos)
      << missing.output;
}

// The character codes each text-showing operator of page 1 writes, as
// four hex digits each, with the font resource that shows them.
const char* shown_codes_script = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1]); font = None; out = []
for operands, op in pikepdf.parse_content_stream(pdf.pages[0]):
  op = str(op)
  if op == 'Tf': font = str(operands[0])
  strings = []
  if op in ('Tj', "'"): strings = [operands[0]]
  elif op == '"': strings = [operands[2]]
  elif op == 'TJ': strings = [x for x in operands[0] if isinstance(x, pikepdf.String)]
  for s in strings:
    b = bytes(s)
    out += ['%s:%02X%02X' % (font, b[i], b[i + 1]) for i in range(0, len(b) - 1, 2)]
print(' '.join(out))
)";

// A range over the whole text, without formatting: the styled road, with
// one style source for the row.
std::string whole_text_range(const std::string& text) {
  return fmt::format(R"({{"ranges":[{{"start":0,"end":{}}}]}})", text.size());
}

// A Thai row in the legacy subset, edited on the styled road: the rewrite
// keeps the subset (no font added), writes the glyphs of the legacy order
// and its contextual forms, and reads back as the new text.
TEST(ThaiTool, LegacySubsetKeepsItsOwnFaceInAStyledEdit) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools, pikepdf'").status == 0,
                    "fontTools and pikepdf");
  TOLVANESK_REQUIRE(!read_all(laksaman).empty(), "Laksaman");
  for (const char* program : {"qpdf", "pdftotext", "pdffonts"}) TOLVANESK_REQUIRE_PROGRAM(program);
  const base_testing::TempDir dir;
  const auto q = [](const std::filesystem::path& p) { return base_testing::shell_quote(p.string()); };
  std::ofstream(dir.path() / "legacy.py") << legacy_layout_script;
  ASSERT_EQ(base_testing::run_command("/usr/bin/python3 " + q(dir.path() / "legacy.py") + " " + laksaman + " " +
                                      q(dir.path() / "legacy.ttf"))
                .status,
            0);
  std::ofstream(dir.path() / "codes.py") << shown_codes_script;
  // KO KAI, PO PLA, MAI HAN-AKAT and NGO NGU at their glyphs.
  const auto in = dir.path() / "in.pdf";
  std::ofstream(in, std::ios::binary) << legacy_pdf(read_all(dir.path() / "legacy.ttf"), legacy_cmap(true),
                                                   "BT /T1 24 Tf 72 700 Td <00D600F0010600DC> Tj ET");
  const auto out = dir.path() / "out.pdf";
  // PO PLA, SARA I, MAI EK, NO NU, a space, KO KAI, SARA I, NO NU.
  const std::string text = "\u0E1B\u0E34\u0E48\u0E19 \u0E01\u0E34\u0E19";
  const auto ran = base_testing::run_command(tool() + " rewrite " + q(in) + " 1 1 " + base_testing::shell_quote(text) +
                                             " " + q(out) + " --request " +
                                             base_testing::shell_quote(whole_text_range(text)));
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_EQ(base_testing::run_command("qpdf --check " + q(out) + " >/dev/null").status, 0);
  const std::string listed = base_testing::run_command("pdffonts " + q(out)).output;
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3) << listed;  // two header lines, one font
  EXPECT_NE(listed.find("ABCDEF+THSarabunPSK"), std::string::npos) << listed;
  const std::string read = base_testing::run_command("pdftotext " + q(out) + " -").output;
  EXPECT_NE(read.find(text), std::string::npos) << read;
  const auto codes = base_testing::run_command("/usr/bin/python3 " + q(dir.path() / "codes.py") + " " + q(out));
  ASSERT_EQ(codes.status, 0) << codes.output;
  std::vector<std::string> shown;
  std::istringstream words(codes.output);
  // The space may be drawn as a gap rather than with its glyph.
  for (std::string w; words >> w;) {
    if (w != "/T1:0003") shown.push_back(w);
  }
  // Thai at code point - 3371; SARA I over the ascender of PO PLA at its
  // form U+F701 (glyph 343); MAI EK at one of its raised forms.
  ASSERT_EQ(shown.size(), 7U) << codes.output;
  const std::vector<std::string> fixed = {"/T1:00F0", "/T1:0157", "",        "/T1:00EE",
                                          "/T1:00D6", "/T1:0109", "/T1:00EE"};
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    if (!fixed[i].empty()) {
      EXPECT_EQ(shown[i], fixed[i]) << i << ": " << codes.output;
    }
  }
  EXPECT_TRUE(shown[2] == "/T1:015B" || shown[2] == "/T1:0160" || shown[2] == "/T1:0169") << codes.output;
}

// A subset without the contextual form a row needs cannot keep the edit
// in its own face; a complete font of its family on the page (Noto Sans
// Thai under the name THSarabunPSK) shapes the row instead and is
// embedded for it.
TEST(ThaiTool, LegacySubsetFallsBackToACompleteFontOfItsFamily) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools'").status == 0, "fontTools");
  TOLVANESK_REQUIRE(!read_all(laksaman).empty(), "Laksaman");
  const std::string complete = read_all(noto_thai);
  TOLVANESK_REQUIRE(!complete.empty(), "Noto Sans Thai");
  for (const char* program : {"qpdf", "pdftotext", "pdffonts"}) TOLVANESK_REQUIRE_PROGRAM(program);
  const base_testing::TempDir dir;
  const auto q = [](const std::filesystem::path& p) { return base_testing::shell_quote(p.string()); };
  std::ofstream(dir.path() / "legacy.py") << legacy_layout_script;
  ASSERT_EQ(base_testing::run_command("/usr/bin/python3 " + q(dir.path() / "legacy.py") + " " + laksaman + " " +
                                      q(dir.path() / "blank.ttf") + " blank")
                .status,
            0);
  const std::string content = "BT /T1 24 Tf 72 700 Td <00D600F0010600DC> Tj ET";
  const std::vector<std::string> family = {
      "<< /Type /Font /Subtype /Type0 /BaseFont /THSarabunPSK /Encoding /Identity-H /DescendantFonts [11 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /THSarabunPSK /CIDToGIDMap /Identity /CIDSystemInfo << "
      "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 12 0 R >>",
      "<< /Type /FontDescriptor /FontName /THSarabunPSK /Flags 4 /FontFile2 13 0 R >>",
      "<< /Length " + std::to_string(complete.size()) + " >>\nstream\n" + complete + "\nendstream",
  };
  // PO PLA with SARA I: its form (glyph 343) has no outline in this subset.
  const std::string text = "\u0E1B\u0E34";
  const std::string request = whole_text_range(text);
  const auto alone = dir.path() / "alone.pdf";
  std::ofstream(alone, std::ios::binary) << legacy_pdf(read_all(dir.path() / "blank.ttf"), legacy_cmap(false), content);
  const auto refused = base_testing::run_command(tool() + " rewrite " + q(alone) + " 1 1 " +
                                                 base_testing::shell_quote(text) + " " + q(dir.path() / "no.pdf") +
                                                 " --request " + base_testing::shell_quote(request));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.output.find("ABCDEF+THSarabunPSK cannot keep this edit in the original face: the Thai subset "
                                "lacks a required contextual mark for \u0E34 (U+0E34)"),
            std::string::npos)
      << refused.output;

  const auto in = dir.path() / "in.pdf", out = dir.path() / "out.pdf";
  std::ofstream(in, std::ios::binary) << legacy_pdf(read_all(dir.path() / "blank.ttf"), legacy_cmap(false), content,
                                                   family, "/T2 10 0 R");
  const auto ran = base_testing::run_command(tool() + " rewrite " + q(in) + " 1 1 " + base_testing::shell_quote(text) +
                                             " " + q(out) + " --request " + base_testing::shell_quote(request));
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_EQ(base_testing::run_command("qpdf --check " + q(out) + " >/dev/null").status, 0);
  const std::string listed = base_testing::run_command("pdffonts " + q(out)).output;
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 5) << listed;  // the two, and the one embedded for the row
  const std::string read = base_testing::run_command("pdftotext " + q(out) + " -").output;
  EXPECT_NE(read.find(text), std::string::npos) << read;
}

// The damaged map legacy THSarabunPSK subsets carry (the first of the
// fingerprints "Prepare grouped text" knows): codes 255 to 511 on one
// character, the probed codes on wrong ones.
std::string damaged_cmap() {
  const unsigned probes[][2] = {{0x00D9, 0x0E04}, {0x00E2, 0x0E0D}, {0x00FA, 0x0E25}, {0x0100, 0x0E2B},
                                {0x0102, 0x0E2D}, {0x0164, 0x0E4C}, {0x0166, 0x0E31}, {0x0168, 0x0E47},
                                {0x00D6, 0x000F}, {0x00F0, 0x0029}, {0x00F8, 0x0023}, {0x0105, 0x003E},
                                {0x0107, 0x0040}, {0x0109, 0x003E}, {0x0111, 0x004E}, {0x0160, 0x004E},
                                {0x0161, 0x004F}};
  std::string chars;
  for (const auto& p : probes) chars += fmt::format("<{:04X}> <{:04X}> ", p[0], p[1]);
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
         "endcodespacerange 1 beginbfrange <00FF> <01FF> <0032> endbfrange " +
         fmt::format("{} beginbfchar {}endbfchar", std::size(probes), chars) +
         " endcmap CMapName currentdict /CMap defineresource pop end end";
}

TEST(ThaiTool, GroupedTextRepairsTheDamagedMap) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools'").status == 0, "fontTools");
  TOLVANESK_REQUIRE(!read_all(laksaman).empty(), "Laksaman");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const base_testing::TempDir dir;
  std::ofstream(dir.path() / "legacy.py") << legacy_layout_script;
  ASSERT_EQ(base_testing::run_command("/usr/bin/python3 " + base_testing::shell_quote((dir.path() / "legacy.py").string()) +
                                      " " + laksaman + " " +
                                      base_testing::shell_quote((dir.path() / "legacy.ttf").string()))
                .status,
            0);
  // KO KAI, PO PLA, MAI HAN-AKAT and NGO NGU at their glyphs (PO PLA and the
  // mark among the probed codes the damaged map gets wrong).
  const auto in = dir.path() / "damaged.pdf";
  std::ofstream(in, std::ios::binary) << legacy_pdf(read_all(dir.path() / "legacy.ttf"), damaged_cmap(),
                                                   "BT /T1 24 Tf 72 700 Td <00D600F0010600DC> Tj ET");
  const auto out = dir.path() / "repaired.pdf";
  const auto q = [](const std::filesystem::path& p) { return base_testing::shell_quote(p.string()); };
  EXPECT_EQ(base_testing::run_command("pdftotext " + q(in) + " -").output.find("\u0E01\u0E1B"), std::string::npos);
  const auto ran = base_testing::run_command(tool() + " grouped " + q(in) + " 1 " + q(out));
  ASSERT_EQ(ran.status, 0) << ran.output;
  const auto report = nlohmann::json::parse(ran.output);
  EXPECT_EQ(report["repaired_fonts"], 1) << ran.output;
  EXPECT_EQ(report["prepared"], 0) << ran.output;
  const auto text = base_testing::run_command("pdftotext " + q(out) + " -");
  EXPECT_NE(text.output.find("\u0E01\u0E1B\u0E31\u0E07"), std::string::npos) << text.output;
  // Repaired once: the map is right now, so nothing is left to prepare.
  const auto again = base_testing::run_command(tool() + " grouped " + q(out) + " 1 " + q(dir.path() / "again.pdf"));
  EXPECT_EQ(again.status, 2) << again.output;
  EXPECT_EQ(again.output, "this page has no supported grouped text to prepare\n");
}

}  // namespace
}  // namespace varnosta::edit_text
