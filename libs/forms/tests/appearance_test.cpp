#include "forms/appearance.hpp"
#include "forms/button_appearance.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/regenerate_appearances.hpp"
#include "forms/value_appearances.hpp"

#include "pdf/full_save.hpp"
#include "pdf/parser.hpp"
#include "pdf/stream_decode.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "fonts/glyph_outline.hpp"
#include "fonts/script_runs.hpp"
#include "thai_face.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace forms = varnosta::forms;
using varnosta::pdf_testing::make_pdf;

pdf::CosDictionary dict(const std::string& text) {
  pdf::CosLexer lexer(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  auto parsed = pdf::parse_object(lexer);
  return parsed && parsed->as_dictionary() ? *parsed->as_dictionary() : pdf::CosDictionary{};
}

std::string content_of(const pdf::CosDocument& document, const pdf::CosStream& stream) {
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  auto bytes = pdf::decode_stream_budgeted(budget, document, stream);
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::vector<double> numbers(const pdf::CosDictionary& d, const char* key) {
  std::vector<double> out;
  const pdf::CosObject* value = d.get(key);
  if (value == nullptr || value->as_array() == nullptr) return out;
  for (const pdf::CosObject& item : *value->as_array()) {
    if (item.as_real()) out.push_back(*item.as_real());
    if (item.as_integer()) out.push_back(static_cast<double>(*item.as_integer()));
  }
  return out;
}

TEST(WidgetBorder, OperatorTexts) {
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({"<< /Type /Catalog >>"}));
  struct Case {
    const char* widget;
    double w, h;
    const char* text;
    double inset;
  };
  const Case cases[] = {
      {"<< /MK << /BC [0] >> /BS << /W 1 >> >>", 100, 20, "0 G\n1 w\n0.5 0.5 99 19 re S\n[] 0 d\n", 1},
      {"<< /MK << /BC [0] >> /BS << /W 1 /S /D >> >>", 100, 20, "0 G\n1 w\n[3] 0 d\n0.5 0.5 99 19 re S\n[] 0 d\n", 1},
      {"<< /MK << /BC [0] >> /BS << /W 2 /S /B >> >>", 100, 20,
       "0 G\n2 w\n1 1 98 18 re S\n[] 0 d\n1 g\n2 2 m 2 18 l 98 18 l 96 16 l 4 16 l 4 4 l f\n0.5 g\n"
       "98 18 m 98 2 l 2 2 l 4 4 l 96 4 l 96 16 l f\n",
       4},
      {"<< /MK << /BC [0] >> /BS << /W 3 /S /U >> >>", 100, 20, "0 G\n3 w\n0 1.5 m 100 1.5 l S\n", 3},
      {"<< /MK << /BC [0] /BG [1] >> /BS << /W 0 >> >>", 30, 10, "1 g\n0 0 30 10 re f\n", 0},
      {"<< /MK << /BC [] /BG [1] >> >>", 30, 10, "1 g\n0 0 30 10 re f\n", 0},
      {"<< /MK << /BC [0 0 1] >> /BS << /W /X >> >>", 10, 10, "0 0 1 RG\n1 w\n0.5 0.5 9 9 re S\n[] 0 d\n", 1},
      {"<< /VNXfaRound true /MK << /BC [0] >> /BS << /W 25 >> >>", 20, 20,
       "0 g\n20 10 m 20 15.523 15.523 20 10 20 c 4.477 20 0 15.523 0 10 c 0 4.477 4.477 0 10 0 c 15.523 0 20 4.477 "
       "20 10 c f\n",
       20},
  };
  for (const Case& c : cases) {
    const forms::BorderAppearance border = forms::build_widget_border(document, dict(c.widget), c.w, c.h);
    EXPECT_EQ(border.text, c.text) << c.widget;
    EXPECT_EQ(border.inset, c.inset) << c.widget;
  }
  const forms::BorderAppearance ring =
      forms::build_widget_border(document, dict("<< /VNXfaRound true /MK << /BC [0] >> >>"), 20, 20);
  EXPECT_EQ(ring.inset, 1);
  EXPECT_NE(ring.text.find("0 G\n1 w\n19.5 10 m"), std::string::npos) << ring.text;
  EXPECT_EQ(forms::stroke_colour_operator("0 0 0 1 k"), "0 0 0 1 K");
  EXPECT_EQ(forms::stroke_colour_operator("0.5 g"), "0.5 G");
  EXPECT_EQ(forms::stroke_colour_operator("1 0 0 rg"), "1 0 0 RG");
  EXPECT_EQ(forms::stroke_colour_operator("g"), "0 G");
}

// A form with one field of each sort the builders draw.
std::string form_pdf(const std::string& need_appearances = "true") {
  return make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 13 0 R 14 0 R] >>",
      "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 13 0 R 14 0 R] /DR << /Font << /Helv 10 0 R /ZaDb 11 0 R >> >> "
      "/DA (/Helv 0 Tf 0 g) /NeedAppearances " + need_appearances + " >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Hello) /Rect [0 0 100 20] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (ok) /V /Yes /AS /Yes /Rect [0 0 20 20] /P 3 0 R "
      "/AP << /N << /Yes 12 0 R /Off 12 0 R >> /D << /Yes 12 0 R /Off 12 0 R >> >> /MK << >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (zip) /Ff 16777216 /MaxLen 5 /V (ABCDEFG) /DA (/Helv 10 Tf 0 g) "
      "/Rect [0 0 100 20] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 0 /T (pick) /Opt [(a) (b) (c) (d)] /V (c) /TI 2 "
      "/Rect [0 0 100 60] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /Rect [0 0 0 0] /P 3 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (turned) /V (x) /DA (/Nope 9 Tf 1 0 0 rg) /MK << /R 90 >> "
      "/Rect [0 0 100 20] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /MK << /CA (OK) /BG [0.5] >> "
      "/Rect [0 0 60 20] /P 3 0 R /AP << /N 12 0 R >> >>",
  });
}

const forms::FormField& field_named(const forms::FormFields& fields, const std::string& name) {
  for (const forms::FormField& f : fields.fields) {
    if (f.full_name == name) return f;
  }
  ADD_FAILURE() << name;
  return fields.fields.front();
}

TEST(TextAppearance, SingleLineCombListAndRotation) {
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(form_pdf());
  const forms::FormFields fields = forms::read_form_fields(document);

  const forms::FormField& name = field_named(fields, "name");
  forms::TextAppearance text = forms::build_text_appearance(document, name, name.widgets[0], name.values, true);
  EXPECT_NEAR(text.font_size, 16 / 1.15, 1e-9);
  EXPECT_TRUE(std::holds_alternative<forms::Fits>(text.fit));
  const double fs = 16 / 1.15;
  const std::string baseline = forms::format_appearance_number((20 - 0.925 * fs) * 0.5 + 0.207 * fs);
  EXPECT_EQ(content_of(document, text.stream),
            "/Tx BMC\nq\n0 0 100 20 re W n\nBT\n/Helv 13.913 Tf\n0 g\n1 0 0 1 2 " + baseline +
                " Tm (Hello) Tj\nET\nQ\nEMC\n");
  EXPECT_EQ(numbers(text.stream.dict, "BBox"), (std::vector<double>{0, 0, 100, 20}));
  EXPECT_EQ(text.stream.dict.get("Matrix"), nullptr);

  const std::vector<std::string> empty;
  const forms::TextAppearance blank = forms::build_text_appearance(document, name, name.widgets[0], empty, true);
  EXPECT_EQ(content_of(document, blank.stream), "/Tx BMC\nq\n0 0 100 20 re W n\nBT\n/Helv 13.913 Tf\n0 g\nET\nQ\nEMC\n");

  const forms::FormField& zip = field_named(fields, "zip");
  const std::string comb = content_of(document, forms::build_text_appearance(document, zip, zip.widgets[0], zip.values, true).stream);
  EXPECT_NE(comb.find("(A) Tj"), std::string::npos);
  EXPECT_NE(comb.find("(E) Tj"), std::string::npos);
  EXPECT_EQ(comb.find("(F) Tj"), std::string::npos) << comb;
  // A centred in the first fifth: (20 - width of A at 10) / 2.
  EXPECT_NE(comb.find("1 0 0 1 6.665 "), std::string::npos) << comb;

  const forms::FormField& pick = field_named(fields, "pick");
  const forms::TextAppearance list = forms::build_text_appearance(document, pick, pick.widgets[0], pick.values, true);
  const std::string rows = content_of(document, list.stream);
  EXPECT_EQ(list.font_size, 12);
  EXPECT_EQ(rows.find("(a) Tj"), std::string::npos);
  EXPECT_EQ(rows.find("(b) Tj"), std::string::npos);
  EXPECT_NE(rows.find("0.6 0.75 0.86 rg\n0 44.2 100 13.8 re f\n"), std::string::npos) << rows;
  EXPECT_NE(rows.find("1 0 0 1 2 47.2 Tm (c) Tj\n1 0 0 1 2 33.4 Tm (d) Tj"), std::string::npos) << rows;

  const forms::FormField& turned = field_named(fields, "turned");
  const forms::TextAppearance rotated = forms::build_text_appearance(document, turned, turned.widgets[0], turned.values, true);
  EXPECT_EQ(numbers(rotated.stream.dict, "BBox"), (std::vector<double>{0, 0, 20, 100}));
  EXPECT_EQ(numbers(rotated.stream.dict, "Matrix"), (std::vector<double>{0, 1, -1, 0, 100, 0}));
  const std::string helv = content_of(document, rotated.stream);
  EXPECT_NE(helv.find("/Helv 9 Tf\n1 0 0 rg\n"), std::string::npos) << helv;
  const pdf::CosDictionary* font = rotated.stream.dict.get("Resources")->as_dictionary()->get("Font")->as_dictionary();
  ASSERT_NE(font->get("Helv"), nullptr);
  EXPECT_TRUE(font->get("Helv")->as_dictionary() != nullptr);  // the built-in dictionary
}

// A list box whose last row shows in part draws that row clipped at its
// frame, as readers show a list that scrolls; the rows past it are not
// drawn. Judged by where pdftotext finds the words of the saved widget.
TEST(TextAppearance, ListRowTheBoxCutsShowsInPart) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R] >>",
      "<< /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /T (pick) /Opt [(alpha) (bravo) (charlie) (delta) (echo)] "
      "/V (bravo) /Rect [50 100 150 150] /P 3 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  }));
  const forms::FormFields fields = forms::read_form_fields(document);
  ASSERT_TRUE(forms::regenerate_field_appearance(document, field_named(fields, "pick"), false, 0));
  const auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  ASSERT_TRUE(bytes);
  const base_testing::TempDir dir("forms-list");
  const std::string file = (dir.path() / "list.pdf").string();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                              static_cast<std::streamsize>(bytes->size()));
  const std::string words =
      base_testing::run_command("pdftotext -q -bbox " + base_testing::shell_quote(file) + " -").output;
  // Top of each word, from the page's top; the box spans 150 to 200.
  std::map<std::string, double> tops;
  const std::regex word(R"re(yMin="([0-9.]+)"[^>]*>([a-z]+)</word>)re");
  for (auto it = std::sregex_iterator(words.begin(), words.end(), word); it != std::sregex_iterator(); ++it) {
    tops[(*it)[2]] = std::stod((*it)[1]);
  }
  for (const char* row : {"alpha", "bravo", "charlie"}) {
    ASSERT_TRUE(tops.contains(row)) << row << words;
    EXPECT_GT(tops[row], 150) << row;
    EXPECT_LT(tops[row], 200 - 12) << row;
  }
  ASSERT_TRUE(tops.contains("delta")) << words;
  EXPECT_LT(tops["delta"], 200);
  EXPECT_GT(tops["delta"], 200 - 12);
  EXPECT_FALSE(tops.contains("echo")) << words;
}

// Thai values: the Thai runs go into the shaped Type 3 font VNTh…, the
// Latin text stays in Helv and is selected again after a shaped run; the
// single line is placed by the shaped glyphs' extent.
TEST(TextAppearance, ThaiValuesAreShaped) {
  const ThaiFace face;
  if (!face.present()) GTEST_SKIP() << "Noto Sans Thai (fonts-noto-core) is not installed";
  const std::string thai = "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35";
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R 7 0 R] >>",
      "<< /Fields [5 0 R 6 0 R 7 0 R] /DR << /Font << /Helv 8 0 R >> >> /DA (/Helv 0 Tf 0 g) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (line) /V <FEFF004100200E2A0E270E310E2A0E140E3500200042> "
      "/Rect [0 0 200 30] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (comb) /Ff 16777216 /MaxLen 4 /V <FEFF0E2A0E27> "
      "/Rect [0 0 100 20] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (notes) /Ff 4096 /V <FEFF0E2A0E270E310E2A0E140E35000A0041> "
      "/Rect [0 0 200 100] /P 3 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  }));
  const forms::FormFields fields = forms::read_form_fields(document);
  const forms::FormField& line = field_named(fields, "line");
  ASSERT_EQ(line.values, (std::vector<std::string>{"A " + thai + " B"}));
  const forms::TextAppearance shaped = forms::build_text_appearance(document, line, line.widgets[0], line.values, true);
  const std::string text = content_of(document, shaped.stream);
  EXPECT_NE(text.find("/Helv "), std::string::npos) << text;
  EXPECT_NE(text.find("(A ) Tj\n/VNTh"), std::string::npos) << text;
  // After the shaped run, Helv again for " B".
  EXPECT_NE(text.find(" Tf 1 0 0 1 "), std::string::npos) << text;
  EXPECT_NE(text.find("( B) Tj"), std::string::npos) << text;
  EXPECT_EQ(shaped.unencodable, std::nullopt);
  const pdf::CosDictionary* resources = shaped.stream.dict.get("Resources")->as_dictionary();
  ASSERT_NE(resources, nullptr);
  const pdf::CosDictionary* font_dict = resources->get("Font")->as_dictionary();
  ASSERT_NE(font_dict, nullptr);
  const pdf::CosObject* type3 = nullptr;
  for (const pdf::DictEntry& entry : font_dict->entries()) {
    if (entry.key.rfind("VNTh", 0) == 0) type3 = &entry.value;
  }
  ASSERT_NE(type3, nullptr);
  ASSERT_NE(type3->as_dictionary(), nullptr);
  EXPECT_TRUE(type3->as_dictionary()->get("Subtype")->is_name("Type3"));
  // The automatic size keeps the shaped glyphs (above 0.718 and below
  // -0.207 of the size) inside the 26 points within the padding.
  const auto extent = varnosta::fonts::thai_glyph_extent(std::string("A ") + thai + " B");
  ASSERT_TRUE(extent);
  const double h = std::max(extent->second, 0.718) - std::min(extent->first, -0.207);
  EXPECT_NEAR(shaped.font_size, std::min(26 / 1.15, 26 / h), 1e-9);

  // A comb field draws its cells unshaped.
  const forms::FormField& comb = field_named(fields, "comb");
  const std::string cells = content_of(document, forms::build_text_appearance(document, comb, comb.widgets[0], comb.values, true).stream);
  EXPECT_EQ(cells.find("VNTh"), std::string::npos) << cells;

  // Multi-line: one shaped line, then the Latin line in Helv.
  const forms::FormField& notes = field_named(fields, "notes");
  const forms::TextAppearance lines = forms::build_text_appearance(document, notes, notes.widgets[0], notes.values, true);
  const std::string drawn = content_of(document, lines.stream);
  EXPECT_NE(drawn.find(" 12 Tf 1 0 0 1 2 "), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("/VNTh"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("/Helv 12 Tf 1 0 0 1 2 "), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("(A) Tj"), std::string::npos) << drawn;
  EXPECT_TRUE(std::holds_alternative<forms::Fits>(lines.fit));

  // Without a Thai face the same value is drawn unshaped in Helv, the Thai
  // characters reported as what Helv cannot encode.
  varnosta::fonts::set_script_face_provider_for_testing({});
  varnosta::fonts::set_font_checkout_for_testing(false);
  const forms::TextAppearance plain = forms::build_text_appearance(document, line, line.widgets[0], line.values, true);
  varnosta::fonts::set_font_checkout_for_testing(true);
  EXPECT_EQ(content_of(document, plain.stream).find("VNTh"), std::string::npos);
  EXPECT_EQ(plain.unencodable, std::optional<char32_t>(U'\u0E2A'));
}

// Characters Helv lacks come from the fallback faces, glyph by glyph from
// left to right. A right-to-left text drawn that way reads reversed and
// unjoined: its letters are told as undrawn instead, also beside text the
// fallback draws well.
TEST(TextAppearance, FallbackFacesLeaveRightToLeftTextUndrawn) {
  if (varnosta::fonts::bundled_face_list(false).empty()) GTEST_SKIP() << "this build has no fallback faces";
  struct Case {
    const char* value;
    std::optional<char32_t> undrawn;
  };
  const Case cases[] = {
      {"Tokyo \u6771\u4EAC", std::nullopt},
      {"\u05E9\u05DC\u05D5\u05DD", U'\u05E9'},
      {"\u0645\u0631\u062D\u0628\u0627", U'\u0645'},
      {"A\u00E7\u00E3o \u6771 \uFEFB", U'\uFEFB'},
  };
  for (const Case& c : cases) {
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R] >>",
        "<< /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 200 20] /P 3 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    }));
    const forms::FormFields fields = forms::read_form_fields(document);
    const forms::FormField& field = field_named(fields, "name");
    const std::vector<std::string> values = {c.value};
    const forms::TextAppearance built = forms::build_text_appearance(document, field, field.widgets[0], values, true);
    EXPECT_EQ(built.unencodable, c.undrawn) << c.value << "\n" << content_of(document, built.stream);
  }
}

// A field font that holds Hebrew or Arabic glyphs still draws them one by
// one from left to right and unjoined, the text reversed for a reader: the
// letters are told as undrawn as when no font has them, in a value and in
// a button's caption. Latin text in the same font stays drawn.
TEST(TextAppearance, FieldFontLeavesRightToLeftTextUndrawn) {
  struct Case {
    const char* value;
    std::optional<char32_t> undrawn;
  };
  const Case cases[] = {
      {"Shalom", std::nullopt},
      {"\u05E9\u05DC\u05D5\u05DD", U'\u05E9'},
      {"Name: \u0645\u0631", U'\u0645'},
  };
  for (const Case& c : cases) {
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R] >>",
        "<< /Fields [5 0 R] /DR << /Font << /Heb 6 0 R >> >> /DA (/Heb 12 Tf 0 g) >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 200 20] /P 3 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding "
        "/WinAnsiEncoding /Differences [128 /uni05E9 /uni05DC /uni05D5 /uni05DD /uni0645 /uni0631] >> >>",
    }));
    const forms::FormFields fields = forms::read_form_fields(document);
    const forms::FormField& field = field_named(fields, "name");
    const std::vector<std::string> values = {c.value};
    const forms::TextAppearance built = forms::build_text_appearance(document, field, field.widgets[0], values, true);
    const std::string content = content_of(document, built.stream);
    EXPECT_NE(content.find("/Heb "), std::string::npos) << c.value << "\n" << content;
    EXPECT_EQ(built.unencodable, c.undrawn) << c.value << "\n" << content;
    // A button's caption in that font alike.
    const forms::CaptionText caption =
        forms::build_caption_text(document, "/Heb 12 Tf 0 g", c.value, 200, 20, 12);
    EXPECT_NE(caption.content.find("/Heb "), std::string::npos) << c.value << "\n"
                                                                << caption.content;
    EXPECT_EQ(caption.undrawn, c.undrawn) << c.value << "\n" << caption.content;
  }
}

TEST(TextLayout, WrapsAndSizes) {
  const forms::AppearanceFont helv = forms::StandardAppearanceFont{};
  EXPECT_EQ(forms::wrap_text("one\r\ntwo", helv, 10, 500), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(forms::wrap_text("one\n\ntwo", helv, 10, 500), (std::vector<std::string>{"one", "", "two"}));
  EXPECT_EQ(forms::wrap_text("aaaa bb", helv, 10, 25), (std::vector<std::string>{"aaaa", "bb"}));
  // A word wider than the line breaks between characters; a Thai mark stays
  // with the character before it.
  EXPECT_EQ(forms::wrap_text("abcdefgh", helv, 10, 12), (std::vector<std::string>{"ab", "cd", "ef", "gh"}));
  const std::vector<std::string> thai = forms::wrap_text("\u0E01\u0E31\u0E01\u0E31", helv, 10, 1);
  EXPECT_EQ(thai, (std::vector<std::string>{"\u0E01\u0E31", "\u0E01\u0E31"}));
  EXPECT_NEAR(forms::auto_font_size("x", false, helv, 96, 16), 16 / 1.15, 1e-9);
  EXPECT_EQ(forms::auto_font_size(std::string(400, 'x'), true, helv, 50, 10), 4);
  // Six lines (the empty paragraph is one) fit 40 high at 5.5, not at 6.
  EXPECT_EQ(forms::auto_font_size("x\r\nx\rx\nx\n\nx", true, helv, 50, 40), 5.5);
  EXPECT_EQ(forms::flatten_line_breaks("a\nb\rc"), "a b c");
}

TEST(AppearanceFonts, ResolveMeasureAndEncode) {
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
      "<< /Type /Catalog /AcroForm << /DR << /Font << /ZaDb 2 0 R /U 3 0 R /I 4 0 R /G 5 0 R >> >> >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /UniGB-UCS2-H >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /UniGB-UTF16-H >>",
  }));
  EXPECT_FALSE(forms::resolve_appearance_font(document, "ZaDb"));
  EXPECT_FALSE(forms::resolve_appearance_font(document, "I"));
  EXPECT_FALSE(forms::resolve_appearance_font(document, "Helv"));
  const auto ucs2 = forms::resolve_appearance_font(document, "U");
  ASSERT_TRUE(ucs2);
  ASSERT_TRUE(std::holds_alternative<forms::UnicodeCMapFont>(ucs2->font));
  EXPECT_EQ(forms::first_unencodable_char(ucs2->font, "a\U0001F600"), U'\U0001F600');
  EXPECT_EQ(forms::encode_for_appearance(ucs2->font, "\U0001F600"), std::string("\x00\x3F", 2));
  EXPECT_NEAR(forms::appearance_text_width(ucs2->font, "\u4E00a", 10), 15.56, 1e-9);
  // UTF-16 writes U+10FFFD, but the collection has no glyph for it.
  const auto utf16 = forms::resolve_appearance_font(document, "G");
  ASSERT_TRUE(utf16);
  EXPECT_EQ(forms::first_unencodable_char(utf16->font, "a\t\u4E2D\U0010FFFD"), U'\U0010FFFD');
  EXPECT_FALSE(forms::first_unencodable_char(utf16->font, "a\t\u4E2D"));
  const forms::AppearanceFont helv = forms::StandardAppearanceFont{};
  EXPECT_FALSE(forms::first_unencodable_char(helv, "a\tb"));
  EXPECT_FALSE(forms::first_unencodable_char(helv, "\u20AC"));
  EXPECT_EQ(forms::first_unencodable_char(helv, "x\u03B1"), U'\u03B1');
}

TEST(ButtonAppearance, EditMarks) {
  pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
      "<< /Type /Catalog >>",
      "<< /Rect [0 0 20 20] >>",
      "<< /Rect [0 0 10 30] /MK << /CA (8) >> >>",
      "<< /Rect [0 0 100 20] /MK << /R 90 >> >>",
  }));
  auto state_content = [&](const pdf::CosDictionary& ap, const std::string& state) {
    const pdf::CosObjectId id = *ap.get("N")->as_dictionary()->get(state)->as_reference();
    return content_of(document, *pdf::get_object(document, id.number, id.generation)->as_stream());
  };
  forms::FieldWidget widget;
  widget.id = {2, 0};
  widget.rect = {0, 0, 20, 20};
  const pdf::CosDictionary check = forms::build_button_appearance(document, widget, forms::FieldKind::CheckBox, "Yes", "/ZaDb 0 Tf 0 g");
  EXPECT_EQ(state_content(check, "Yes"), "0 G\n2 w 1 J 1 j\n4.4 10 m 8.4 5.6 l 16 15 l S\n");
  EXPECT_EQ(state_content(check, "Off"), "");
  EXPECT_EQ(check.get("N")->as_dictionary()->entries()[0].key, "Yes");
  EXPECT_EQ(check.get("N")->as_dictionary()->entries()[1].key, "Off");

  widget.id = {3, 0};
  widget.rect = {0, 0, 10, 30};
  const pdf::CosDictionary cross = forms::build_button_appearance(document, widget, forms::FieldKind::CheckBox, "A#20B", "");
  EXPECT_EQ(state_content(cross, "A B"), "0 G\n1 w 1 J\n2.5 12.5 m 7.5 17.5 l S\n2.5 17.5 m 7.5 12.5 l S\n");

  const pdf::CosDictionary radio = forms::build_button_appearance(document, widget, forms::FieldKind::RadioButton, "r", "");
  EXPECT_NE(state_content(radio, "r").find("0 G"), std::string::npos);  // CA 8 wins over the radio default

  widget.id = {4, 0};
  widget.rect = {0, 0, 100, 20};
  widget.rotation = 90;
  const pdf::CosDictionary turned = forms::build_button_appearance(document, widget, forms::FieldKind::RadioButton, "on", "");
  const pdf::CosObjectId id = *turned.get("N")->as_dictionary()->get("on")->as_reference();
  const pdf::CosDictionary& d = pdf::get_object(document, id.number, id.generation)->as_stream()->dict;
  EXPECT_EQ(numbers(d, "BBox"), (std::vector<double>{0, 0, 20, 100}));
  EXPECT_EQ(numbers(d, "Matrix"), (std::vector<double>{0, 1, -1, 0, 100, 0}));
  EXPECT_EQ(state_content(turned, "on").substr(0, 4), "0 g\n");  // a filled circle
}

TEST(ButtonAppearance, DisplayMarksAndCaptions) {
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
      "<< /Type /Catalog >>",
      "<< /Rect [0 0 12 12] >>",
      "<< /Rect [0 0 12 12] /MK << /CA (u) >> >>",
      "<< /Rect [0 0 100 100] /MK << /I 5 0 R /CA (Go) >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 50 25] /Length 0 >>\nstream\n\nendstream",
      "<< /Rect [0 0 100 100] /MK << /I 7 0 R /CA (Go) /BC [1 0 0] >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [5 0 5 25] /Length 0 >>\nstream\n\nendstream",
  }));
  forms::FormField field;
  field.kind = forms::FieldKind::CheckBox;
  field.default_appearance = "/Helv 0 Tf 0 g";
  forms::FieldWidget widget;
  widget.id = {2, 0};
  widget.rect = {0, 0, 12, 12};
  const pdf::CosDictionary w2 = forms::widget_dictionary_copy(document, widget.id);
  const pdf::CosStream on = forms::build_check_mark_appearance(document, field, widget, w2, "Yes");
  const std::string mark = content_of(document, on);
  EXPECT_NE(mark.find("/ZaDb "), std::string::npos);
  EXPECT_NE(mark.find("(4) Tj"), std::string::npos) << mark;
  EXPECT_NE(on.dict.get("Resources")->as_dictionary()->get("Font")->as_dictionary()->get("ZaDb"), nullptr);
  const pdf::CosStream off = forms::build_check_mark_appearance(document, field, widget, w2, "Off");
  EXPECT_EQ(content_of(document, off), "");
  EXPECT_TRUE(off.dict.get("Resources")->as_dictionary()->empty());

  field.kind = forms::FieldKind::RadioButton;
  widget.id = {3, 0};
  const std::string diamond =
      content_of(document, forms::build_check_mark_appearance(document, field, widget, forms::widget_dictionary_copy(document, widget.id), "on"));
  EXPECT_NE(diamond.find("(u) Tj"), std::string::npos) << diamond;

  widget.id = {4, 0};
  widget.rect = {0, 0, 100, 100};
  const auto [button, undrawn] = forms::build_push_button_appearance(document, widget, "/Helv 0 Tf 0 g");
  const std::string icon = content_of(document, button);
  EXPECT_NE(icon.find("q 1.960000 0 0 1.960000 1.000 25.500 cm /Icon Do Q\n"), std::string::npos) << icon;
  EXPECT_NE(icon.find("BT /Helv 14.00 Tf 0 g 1 0 0 1 "), std::string::npos) << icon;
  EXPECT_FALSE(undrawn);

  widget.id = {6, 0};
  const std::string degenerate = content_of(document, forms::build_push_button_appearance(document, widget, "").first);
  EXPECT_EQ(degenerate.find("/Icon Do"), std::string::npos);
  EXPECT_NE(degenerate.find("(Go) Tj"), std::string::npos);
  EXPECT_EQ(degenerate.substr(0, 40), "1 0 0 RG 1 w 0.5 0.5 99.000 99.000 re S\n");
}

TEST(ButtonStates, ValuesAndWidgets) {
  forms::FormField check;
  check.kind = forms::FieldKind::CheckBox;
  check.widgets.resize(1);
  check.widgets[0].on_state = "Yes";
  check.options = {{"1", "1"}};
  EXPECT_EQ(forms::button_value_of(check, "1"), forms::ButtonValue(forms::ButtonState{"Yes"}));
  EXPECT_EQ(forms::button_value_of(check, "Yes"), forms::ButtonValue(forms::ButtonState{"Yes"}));

  forms::FormField radio;
  radio.kind = forms::FieldKind::RadioButton;
  for (const char* s : {"a", "b", "c"}) {
    forms::FieldWidget w;
    w.on_state = s;
    radio.widgets.push_back(w);
  }
  EXPECT_EQ(forms::button_value_of(radio, "b"), forms::ButtonValue(forms::ButtonState{"b"}));
  EXPECT_EQ(forms::button_value_of(radio, "z"), forms::ButtonValue(forms::ButtonNoMatch{}));
  EXPECT_EQ(forms::button_value_of(radio, ""), forms::ButtonValue(forms::ButtonOff{}));
  EXPECT_EQ(forms::button_value_of(radio, "Off"), forms::ButtonValue(forms::ButtonOff{}));
  EXPECT_EQ(forms::button_value_of(radio, std::nullopt), forms::ButtonValue(forms::ButtonOff{}));

  forms::FormField twins;
  twins.kind = forms::FieldKind::RadioButton;
  twins.values = {"x"};
  twins.widgets.resize(2);
  twins.widgets[0].on_state = "x";
  twins.widgets[1].on_state = "x";
  EXPECT_TRUE(forms::widget_is_on(twins, 0));
  EXPECT_FALSE(forms::widget_is_on(twins, 1));
  twins.flags = forms::field_flag_radios_in_unison;
  EXPECT_TRUE(forms::widget_is_on(twins, 1));
  twins.flags = 0;
  twins.widgets[1].appearance_state = "x";
  EXPECT_FALSE(forms::widget_is_on(twins, 0));
  EXPECT_TRUE(forms::widget_is_on(twins, 1));
  twins.widgets[1].appearance_state = "Off";
  EXPECT_FALSE(forms::widget_is_on(twins, 1));
  EXPECT_FALSE(forms::widget_is_on(twins, 5));
}

pdf::CosDictionary widget_after(const pdf::CosDocument& document, std::uint32_t number) {
  return forms::widget_dictionary_copy(document, {number, 0});
}

TEST(RegenerateAppearances, DecisionTableAndCache) {
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(form_pdf());
  forms::AppearanceCache cache;
  std::optional<pdf::CosDocument> copy = forms::regenerate_appearances(document, cache);
  ASSERT_TRUE(copy);
  // Text fields, the list and the check box with an MK are redrawn; the
  // push button keeps its usable stream and the signature is never drawn.
  EXPECT_EQ(cache.build_count, 5u);
  EXPECT_EQ(cache.reuse_count, 0u);
  EXPECT_GT(cache.cached_bytes, 0u);
  EXPECT_EQ(widget_after(*copy, 14).get("AP")->as_dictionary()->get("N")->as_reference()->number, 12u);
  EXPECT_EQ(widget_after(*copy, 9).get("AP"), nullptr);
  // The source stays as it was.
  EXPECT_EQ(widget_after(document, 5).get("AP"), nullptr);
  EXPECT_TRUE(forms::read_need_appearances(*copy));

  const pdf::CosDictionary box = widget_after(*copy, 6);
  const pdf::CosDictionary& ap = *box.get("AP")->as_dictionary();
  ASSERT_EQ(ap.get("N")->as_dictionary()->size(), 1u);
  EXPECT_NE(ap.get("N")->as_dictionary()->get("Yes"), nullptr);
  // D keeps the state shown and loses Off.
  ASSERT_NE(ap.get("D"), nullptr);
  EXPECT_EQ(ap.get("D")->as_dictionary()->size(), 1u);
  EXPECT_NE(ap.get("D")->as_dictionary()->get("Yes"), nullptr);
  EXPECT_TRUE(box.get("AS")->is_name("Yes"));

  const std::uint64_t bytes = cache.cached_bytes;
  std::optional<pdf::CosDocument> again = forms::regenerate_appearances(document, cache);
  ASSERT_TRUE(again);
  EXPECT_EQ(cache.build_count, 5u);
  EXPECT_EQ(cache.reuse_count, 5u);
  EXPECT_EQ(cache.cached_bytes, bytes);

  // A changed field value is a new object: that widget is built again and
  // its old stream is not counted twice.
  pdf::CosDocument changed = document;
  pdf::CosObject name = *pdf::get_object(changed, 5, 0);
  pdf::dict_set_string(*name.as_dictionary(), "V", pdf::CosString{"Hello again"});
  ASSERT_TRUE(pdf::replace_object(changed, 5, 0, std::move(name)));
  ASSERT_TRUE(forms::regenerate_appearances(changed, cache));
  EXPECT_EQ(cache.build_count, 6u);
  EXPECT_EQ(cache.reuse_count, 9u);
  EXPECT_EQ(cache.entries.size(), 5u);
  std::uint64_t sum = 0;
  for (const auto& [id, entry] : cache.entries) sum += entry.appearance.data.size();
  EXPECT_EQ(cache.cached_bytes, sum);
}

TEST(RegenerateAppearances, WithoutNeedAppearances) {
  for (const char* value : {"/true", "1", "false"}) {
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(form_pdf(value));
    EXPECT_FALSE(forms::read_need_appearances(document));
    forms::AppearanceCache cache;
    ASSERT_TRUE(forms::regenerate_appearances(document, cache));
    // Only the widgets without an appearance: three text fields and the list.
    EXPECT_EQ(cache.build_count, 4u) << value;
  }
  const pdf::CosDocument none = varnosta::pdf_testing::open_text(make_pdf({"<< /Type /Catalog >>"}));
  forms::AppearanceCache cache;
  EXPECT_FALSE(forms::regenerate_appearances(none, cache));
}

TEST(RegenerateAppearances, CheckBoxStates) {
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [4 0 R 5 0 R 6 0 R] >>",
      // Value Yes, no AS, N holds only Off: drawn with the mark.
      "<< /Subtype /Widget /FT /Btn /T (a) /V /Yes /Rect [0 0 10 10] /AP << /N << /Off 7 0 R >> >> >>",
      // AS Off and an N without Off: kept.
      "<< /Subtype /Widget /FT /Btn /T (b) /AS /Off /Rect [0 0 10 10] /AP << /N << /On 7 0 R >> >> >>",
      // A parent chain that loops back to the widget.
      "<< /Subtype /Widget /FT /Btn /T (c) /V /Yes /Parent 6 0 R /Rect [0 0 10 10] >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream",
  }));
  forms::AppearanceCache cache;
  std::optional<pdf::CosDocument> copy = forms::regenerate_appearances(document, cache);
  ASSERT_TRUE(copy);
  const pdf::CosDictionary a = widget_after(*copy, 4);
  EXPECT_TRUE(a.get("AS")->is_name("Yes"));
  const pdf::CosDictionary& n = *a.get("AP")->as_dictionary()->get("N")->as_dictionary();
  EXPECT_EQ(n.size(), 1u);
  EXPECT_NE(n.get("Yes"), nullptr);
  EXPECT_EQ(widget_after(*copy, 5).get("AP")->as_dictionary()->get("N")->as_dictionary()->get("On")->as_reference()->number, 7u);
  EXPECT_GE(cache.build_count, 1u);
}

TEST(RegenerateAppearances, MergeKeepsOnlyNewStates) {
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
      "<< /Type /Catalog >>",
      "<< /AP << /N 3 0 R /D << /Yes 3 0 R /Off 3 0 R >> /R << /Off 3 0 R >> /X 1 >> >>",
      "<< /Length 0 >>\nstream\n\nendstream",
  }));
  const pdf::CosDictionary states = forms::merge_appearance_dictionary(document, {2, 0}, dict("<< /N << /Yes 9 0 R >> >>"));
  EXPECT_EQ(states.entries()[0].key, "N");
  EXPECT_EQ(states.get("D")->as_dictionary()->size(), 1u);
  EXPECT_EQ(states.get("R"), nullptr);
  EXPECT_NE(states.get("X"), nullptr);
  const pdf::CosDictionary single = forms::merge_appearance_dictionary(document, {2, 0}, dict("<< /N 9 0 R >>"));
  EXPECT_EQ(single.get("D"), nullptr);
  EXPECT_EQ(single.get("R"), nullptr);
  EXPECT_EQ(single.get("N")->as_reference()->number, 9u);
}

}  // namespace

namespace {

TEST(RegenerateAppearances, BadInputKeepsGoing) {
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] /DR 99 0 R /NeedAppearances true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [4 0 R 5 0 R] >>",
      "<< /Subtype /Widget /FT /Tx /T (a) /V (one) /DA (/F9 0 Tf) /Rect [0 0 /x 20] >>",
      "<< /Subtype /Widget /FT /Tx /T (b) /V (two) /Rect [0 0 1e999 -1e999] /MK << /R 45 /BC [0] >> /BS << /W -3 >> >>",
      "<< /FT /Tx /T (c) /Kids [7 0 R] >>",
      "42",
  }));
  forms::AppearanceCache cache;
  std::optional<pdf::CosDocument> copy = forms::regenerate_appearances(document, cache);
  ASSERT_TRUE(copy);
  for (std::uint32_t number : {4u, 5u}) {
    const pdf::CosDictionary widget = widget_after(*copy, number);
    ASSERT_NE(widget.get("AP"), nullptr) << number;
    const pdf::CosObjectId id = *widget.get("AP")->as_dictionary()->get("N")->as_reference();
    const pdf::CosStream* stream = pdf::get_object(*copy, id.number, id.generation)->as_stream();
    ASSERT_NE(stream, nullptr);
    const std::string content = content_of(*copy, *stream);
    EXPECT_NE(content.find("/Helv "), std::string::npos) << content;
    EXPECT_EQ(content.find("nan"), std::string::npos) << content;
    EXPECT_EQ(content.find("inf"), std::string::npos) << content;
  }
}

TEST(RegenerateAppearances, CacheEmptiesAtItsLimit) {
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(form_pdf());
  forms::AppearanceCache cache;
  ASSERT_TRUE(forms::regenerate_appearances(document, cache));
  ASSERT_EQ(cache.build_count, 5u);
  // Another widget's entry that fills the cache to just under the limit:
  // the next stream stored empties it and resets the counters first.
  forms::CachedAppearance filler;
  cache.entries.emplace(pdf::CosObjectId{999, 0}, filler);
  cache.cached_bytes = forms::appearance_cache_limit - 1;
  pdf::CosDocument changed = document;
  pdf::CosObject name = *pdf::get_object(changed, 5, 0);
  pdf::dict_set_string(*name.as_dictionary(), "V", pdf::CosString{"Changed"});
  ASSERT_TRUE(pdf::replace_object(changed, 5, 0, std::move(name)));
  ASSERT_TRUE(forms::regenerate_appearances(changed, cache));
  EXPECT_EQ(cache.entries.count(pdf::CosObjectId{999, 0}), 0u);
  EXPECT_LT(cache.cached_bytes, 100000u);
  // The changed widget's build is counted before the reset; the four that
  // the emptied cache no longer held are counted after it.
  EXPECT_EQ(cache.build_count, 4u);
  EXPECT_EQ(cache.entries.size(), 5u);
  EXPECT_EQ(cache.reuse_count, 0u);
}

TEST(RegenerateAppearances, HeavyHugeValue) {
  std::string value(64u << 20, 'w');
  for (std::size_t i = 7; i < value.size(); i += 9) value[i] = ' ';
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [4 0 R] >>",
      "<< /Subtype /Widget /FT /Tx /Ff 4096 /T (a) /V (" + value + ") /Rect [0 0 100 50] >>",
  }));
  forms::AppearanceCache cache;
  std::optional<pdf::CosDocument> copy = forms::regenerate_appearances(document, cache);
  ASSERT_TRUE(copy);
  // The smallest size, and only the lines the box shows.
  const pdf::CosDictionary widget = widget_after(*copy, 4);
  ASSERT_NE(widget.get("AP"), nullptr);
  const pdf::CosObjectId id = *widget.get("AP")->as_dictionary()->get("N")->as_reference();
  const pdf::CosStream* stream = pdf::get_object(*copy, id.number, id.generation)->as_stream();
  ASSERT_NE(stream, nullptr);
  const std::string content = content_of(*copy, *stream);
  EXPECT_NE(content.find("/Helv 4 Tf"), std::string::npos) << content;
  std::size_t shown = 0;
  for (std::size_t at = content.find(" Tj"); at != std::string::npos; at = content.find(" Tj", at + 1)) ++shown;
  EXPECT_GE(shown, 9u) << content;
  EXPECT_LE(shown, 12u) << content;
}

}  // namespace

namespace {

TEST(RegenerateAppearances, MissingObjectsStillReuse) {
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DR << /Font 77 0 R >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [4 0 R] >>",
      "<< /Subtype /Widget /FT /Tx /T (a) /V (x) /MK 88 0 R /Parent 99 0 R /Rect [0 0 50 20] >>",
  }));
  forms::AppearanceCache cache;
  ASSERT_TRUE(forms::regenerate_appearances(document, cache));
  ASSERT_TRUE(forms::regenerate_appearances(document, cache));
  EXPECT_EQ(cache.build_count, 1u);
  EXPECT_EQ(cache.reuse_count, 1u);
}

}  // namespace
