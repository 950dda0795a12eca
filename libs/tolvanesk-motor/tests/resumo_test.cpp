// The font summary of a page font: descriptor metrics, widths and program
// kinds on small font dictionaries, and the program analysis of real sfnt,
// CFF and Type 1 programs judged against fontTools.
#include "funcoes/assinatura/resumo.hpp"

#include "fonts/font_reader.hpp"
#include "pdf/document.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pdf_testing/small_pdf.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;
using Json = nlohmann::json;
namespace pdf = varnosta::pdf;

// `dict` holds entries without their brackets. Taking /Length from the byte count lets data carry
// NUL and control bytes, as some font programs below do.
std::string stream_object(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Object 2 is the font; the others are what it refers to.
Json summary_of(const std::vector<std::string>& objects, const std::u32string& used) {
  // The catalog becomes object 1, so the strings of a case are numbered from 2: its first string
  // is the font, and 3 0 R, 4 0 R and 5 0 R point to its second, third and fourth. Inserting a
  // string into a case moves each later number.
  std::vector<std::string> bodies = {"<< /Type /Catalog >>"};
  bodies.insert(bodies.end(), objects.begin(), objects.end());
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf(bodies));
  const pdf::SharedObject font = pdf::resolve_object(document, pdf::CosObject::reference(2, 0));
  // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded here
  // and the next line leaves before the null pointer is dereferenced.
  EXPECT_NE(font->as_dictionary(), nullptr);
  if (font->as_dictionary() == nullptr) return {};
  // The name in the summary comes from this use, not from the font dictionary: the case with
  // /BaseFont /Helvetica still expects `fonte` to be Sample.
  FontUse use{"Sample", {used.begin(), used.end()}};
  pdf::DecodeBudget budget = pdf::new_decode_budget(24u << 20, 1000);
  return summarise_font(document, *font->as_dictionary(), use, budget);
}

std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> out;
  for (const auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

TEST(FontSummary, DescriptorWidthsAndKinds) {
  const std::string simple = "/Type /Font /Subtype /Type1 /BaseFont /Sample /FirstChar 65 /LastChar 67 ";
  struct Case {
    const char* what;
    std::vector<std::string> objects;
    std::u32string used;
    Json want;                       // keys that must hold these values
    std::vector<std::string> absent;  // keys that must be missing
  };
  // The notice holds a balanced inner pair of parentheses, so a reader that stopped at the first
  // closing one would return `Sample (c` instead of the full text.
  const std::string type1_notice = "%!PS-AdobeFont-1.0: Sample\n/FontInfo 2 dict dup begin\n"
                                   "/Notice (Sample (c) 1990 text) readonly def\nend readonly def\n";
  // The descriptor cases fix rounding and limits: /Flags 32.7 becomes 32, -12.34567 is rounded to
  // three decimals as -12.346, and heights are divided by 1000, so 450 gives 0.45. A stem of 2500
  // and heights of 0 leave no key, while a height of 1999 is kept as 1.999. In the CID case /W
  // gives CID 1 the width 600 and CID 2 the width 650; /ToUnicode maps code 2 to B, the one
  // character used, hence 0.65 and no entry for A.
  const Case cases[] = {
      {"a standard font without descriptor",
       {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
       U"A",
       {{"fonte", "Sample"}, {"negrito", false}, {"italico", false}},
       {"flags", "angulo", "programa", "nomes", "formas"}},
      {"descriptor values kept and refused",
       {"<< " + simple + "/Widths [500 500 500] /FontDescriptor 3 0 R >>",
        "<< /Type /FontDescriptor /FontName /Sample /Flags 32.7 /ItalicAngle -12.34567 /StemV 2500 "
        "/XHeight 450 /CapHeight 0 >>"},
       U"A",
       {{"flags", 32}, {"angulo", -12.346}, {"alturaX", 0.45}},
       {"haste", "alturaMaiuscula", "programa"}},
      {"a stem of 0 and a stem of 80",
       {"<< " + simple + "/Widths [500 500 500] /FontDescriptor 3 0 R >>",
        "<< /Type /FontDescriptor /FontName /Sample /StemV 80 /XHeight 0 /CapHeight 1999 /Flags (x) >>"},
       U"A",
       {{"haste", 0.08}, {"alturaMaiuscula", 1.999}},
       {"alturaX", "flags"}},
      {"the highest code of a character, widths of 4 and 0 left out",
       {"<< /Type /Font /Subtype /Type1 /BaseFont /Sample /FirstChar 65 /LastChar 200 /Widths [500 4000 0 " +
            [] {
              // Fills codes 68 to 199 with 132 zeros. With the three widths before and the 700
              // after, that makes 136 entries for codes 65 to 200, so 700 falls on code 200. A
              // stands at both 65 and 200 and takes the width of the higher, 0.7, not 0.5.
              std::string zeros;
              for (int i = 68; i < 200; ++i) zeros += "0 ";
              return zeros;
            }() +
            "700] /Encoding << /Differences [65 /A /B /C 200 /A] >> >>"},
       U"ABC",
       {{"larguras", {{"A", 0.7}}}},
       {"programa"}},
      {"a Type 3 font",
       {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << >> /Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 /Widths [600] >>"},
       U"A",
       {{"programa", "type3"}},
       {"formas", "nomes"}},
      {"a FontFile3 that begins with OTTO",
       {"<< " + simple + "/Widths [500 500 500] /FontDescriptor 3 0 R >>",
        "<< /Type /FontDescriptor /FontName /Sample /FontFile3 4 0 R >>", stream_object("", "OTTO\1\2\3\4")},
       U"A",
       {{"programa", "sfnt"}},
       {"nomes", "formas"}},
      {"a bare CFF FontFile3",
       {"<< " + simple + "/Widths [500 500 500] /FontDescriptor 3 0 R >>",
        "<< /Type /FontDescriptor /FontName /Sample /FontFile3 4 0 R >>",
        stream_object("/Subtype /Type1C", "\1\2\3\4")},
       U"A",
       {{"programa", "cff"}},
       {"aviso"}},
      {"a Type 1 notice that does not read further",
       {"<< " + simple + "/Widths [500 500 500] /FontDescriptor 3 0 R >>",
        "<< /Type /FontDescriptor /FontName /Sample /FontFile 4 0 R >>", stream_object("", type1_notice)},
       U"A",
       {{"programa", "type1"}, {"aviso", "Sample (c) 1990 text"}},
       {"nomes", "formas"}},
      {"a Type 1 notice closed by def",
       {"<< " + simple + "/Widths [500 500 500] /FontDescriptor 3 0 R >>",
        "<< /Type /FontDescriptor /FontName /Sample /FontFile 4 0 R >>",
        stream_object("", "%!FontType1\n/Copyright (Sample Co) def\n")},
       U"A",
       {{"aviso", "Sample Co"}},
       {}},
      {"a FontFile that is no stream passes to FontFile2",
       {"<< " + simple + "/Widths [500 500 500] /FontDescriptor 3 0 R >>",
        "<< /Type /FontDescriptor /FontName /Sample /FontFile 4 0 R /FontFile2 5 0 R >>", "42",
        stream_object("", std::string("\0\1\0\0", 4))},
       U"A",
       {{"programa", "sfnt"}},
       {}},
      {"a CID font lists only the characters its blocks use",
       {"<< /Type /Font /Subtype /Type0 /BaseFont /Sample /Encoding /Identity-H /DescendantFonts [3 0 R] "
        "/ToUnicode 4 0 R >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sample /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /DW 1000 /W [1 [600 650]] /FontDescriptor 5 0 R >>",
        stream_object("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                          "<0000> <FFFF> endcodespacerange 2 beginbfchar <0001> <0041> <0002> <0042> endbfchar "
                          "endcmap end end"),
        "<< /Type /FontDescriptor /FontName /Sample /ItalicAngle 0 >>"},
       U"B",
       {{"larguras", {{"B", 0.65}}}, {"angulo", 0}},
       {"programa"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json got = summary_of(c.objects, c.used);
    // value() with a null default turns a missing key into a mismatch instead of an exception.
    // Values are compared whole, so `larguras` must hold the listed characters and no others.
    for (const auto& [k, v] : c.want.items()) EXPECT_EQ(got.value(k, Json()), v) << k << " in " << got.dump();
    for (const std::string& k : c.absent) EXPECT_FALSE(got.contains(k)) << k << " in " << got.dump();
    // The keys come out in byte order.
    std::vector<std::string> keys = keys_of(got);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  }
  // The standard font's widths come from its own table, all 256 codes open.
  const Json helvetica = summary_of({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}, U"A");
  EXPECT_EQ(keys_of(helvetica), (std::vector<std::string>{"fonte", "italico", "larguras", "negrito"}));
  EXPECT_EQ(helvetica["larguras"].value("A", Json()), 0.667);
  // z is not among the used characters, only A is. The widths of this simple font are listed
  // regardless of use, unlike those of the CID font above.
  EXPECT_EQ(helvetica["larguras"].value("z", Json()), 0.5);
}

// A CFF program of one font whose String INDEX holds the entries.
std::vector<std::uint8_t> cff_with_strings(const std::vector<std::string>& strings) {
  std::vector<std::uint8_t> out = {1, 0, 4, 1};
  // Appends one INDEX: a two-byte count, the offset size, one offset more than there are entries,
  // then the data. Offsets count from 1 at the first data byte. {"Sample"} becomes 0 1, 2, 0 1, 0
  // 7 and the six letters.
  const auto index = [&](const std::vector<std::string>& entries) {
    out.push_back(static_cast<std::uint8_t>(entries.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(entries.size()));
    if (entries.empty()) return;
    out.push_back(2);
    std::size_t offset = 1;
    // Runs one step past the last entry to write the closing offset, which marks where the data
    // ends; the check on `i` keeps that step from reading beyond `entries`.
    for (std::size_t i = 0; i <= entries.size(); ++i) {
      out.push_back(static_cast<std::uint8_t>(offset >> 8));
      out.push_back(static_cast<std::uint8_t>(offset));
      if (i < entries.size()) offset += entries[i].size();
    }
    for (const std::string& e : entries) out.insert(out.end(), e.begin(), e.end());
  };
  // The order is fixed by the format: Name INDEX, Top DICT INDEX, String INDEX. Nothing points to
  // them, so each is found where the one before it ends.
  index({"Sample"});
  index({""});
  index(strings);
  return out;
}

TEST(FontSummary, CffNotice) {
  struct Case {
    std::vector<std::string> strings;
    std::optional<std::string> notice;
  };
  const Case cases[] = {
      {{"Trademark Sample X", "Trademark of Sample Co"}, "Trademark of Sample Co"},
      {{"Trademark Sample X"}, std::nullopt},
      {{"Copyright\x01 2001 by a sample foundry"}, "Copyright 2001 by a sample foundry"},
      {{"\xC2\xA9 2001 Sample Foundry Inc."}, "\xC2\xA9 2001 Sample Foundry Inc."},
      {{"NoSpacesButCopyrightAndLongEnough"}, std::nullopt},
  };
  const varnosta::fonts::PdfFont font = varnosta::fonts::default_helvetica_font();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strings.back());
    const FontProgramAnalysis a = analyse_font_program(cff_with_strings(c.strings), FontProgramKind::Cff, font, U"x");
    EXPECT_EQ(a.notice, c.notice);
    EXPECT_TRUE(a.shapes.empty());
  }
  // A String INDEX that runs past the end is no program at all.
  std::vector<std::uint8_t> cut = cff_with_strings({"Trademark of Sample Co"});
  // The string is the one accepted in the first case. Its 22 bytes give a closing offset of 23,
  // but only 19 bytes remain, so the INDEX reaches past the end and the same text must no longer
  // be returned.
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(analyse_font_program(cut, FontProgramKind::Cff, font, U"x").notice);
}

// fontTools' view of a program: name records 4 and 1, the notice, and the
// top of x and H scaled to 1000 units per em (sfnt) or in the program's
// own units.
constexpr const char* font_judge = R"PY(
import json, sys
from fontTools.ttLib import TTFont
from fontTools.pens.boundsPen import ControlBoundsPen
kind, path = sys.argv[1], sys.argv[2]
f = TTFont(path)
out = {}
if kind == 'sfnt':
    n = f['name']
    out['names'] = [r.toUnicode() for r in (n.getName(4, 3, 1, 0x409), n.getName(1, 3, 1, 0x409)) if r]
    gs = f.getGlyphSet()
    cmap = f.getBestCmap()
    scale = 1000.0 / f['head'].unitsPerEm
    notice = n.getName(7, 3, 1, 0x409) or n.getName(0, 3, 1, 0x409)
    out['notice'] = notice.toUnicode() if notice else None
else:
    cff = f['CFF '].cff
    top = cff.topDictIndex[0]
    out['names'] = [top.FullName, top.FamilyName]
    open(sys.argv[3], 'wb').write(f.reader['CFF '])
    gs = f.getGlyphSet()
    cmap = f.getBestCmap()
    scale = 1.0
for ch in 'xH':
    p = ControlBoundsPen(gs)
    gs[cmap[ord(ch)]].draw(p)
    out[ch] = p.bounds[3] * scale
print(json.dumps(out))
)PY";

TEST(FontSummary, RealProgramsAgreeWithFontTools) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools'").status == 0, "fonttools");
  const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::filesystem::path nimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  // Inter names its glyphs uniXXXX: no glyph is found by a letter's name.
  const std::filesystem::path inter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
  for (const auto& f : {dejavu, nimbus, inter}) TOLVANESK_REQUIRE(std::filesystem::exists(f), f.string());
  base_testing::TempDir dir;
  const varnosta::fonts::PdfFont font = varnosta::fonts::default_helvetica_font();
  struct Case {
    const char* kind;
    std::filesystem::path file;
    bool by_name = true;
  };
  for (const Case& c : {Case{"sfnt", dejavu}, Case{"cff", nimbus}, Case{"cff", inter, false}}) {
    SCOPED_TRACE(c.file.string());
    // Each CFF turn overwrites this file, so the script must have run before the program is read.
    // The sfnt turn passes the path but writes nothing there.
    const std::filesystem::path cff = dir.path() / "bare.cff";
    const auto judged = base_testing::run_command("/usr/bin/python3 -c " + base_testing::shell_quote(font_judge) + " " +
                                                  c.kind + " " + base_testing::shell_quote(c.file.string()) + " " +
                                                  base_testing::shell_quote(cff.string()));
    ASSERT_EQ(judged.status, 0) << judged.output;
    const Json want = Json::parse(judged.output);
    const bool sfnt = std::string_view(c.kind) == "sfnt";
    // For a CFF the analyser gets the table alone, as the script cut it out of the OpenType file,
    // not the wrapper around it.
    const std::vector<std::uint8_t> program = base_testing::read_file_bytes(sfnt ? c.file : cff);
    const FontProgramAnalysis a =
        analyse_font_program(program, sfnt ? FontProgramKind::Sfnt : FontProgramKind::Cff, font, shape_letters);
    std::vector<std::string> names;
    for (const Json& n : want["names"]) {
      if (std::find(names.begin(), names.end(), n.get<std::string>()) == names.end()) names.push_back(n);
    }
    EXPECT_EQ(a.names, names);
    if (sfnt) {
      ASSERT_TRUE(a.notice);
      EXPECT_EQ(*a.notice, clean_notice_text(want["notice"].get<std::string>()));
    }
    if (!c.by_name) {
      EXPECT_TRUE(a.shapes.empty());
      EXPECT_TRUE(a.covered.empty());
      continue;
    }
    ASSERT_EQ(a.shapes.size(), shape_limit);
    // The first twelve letters of the shape order, each drawn.
    std::u32string drawn;
    for (const auto& [letter, shape] : a.shapes) drawn.push_back(letter);
    std::u32string first(shape_letters.substr(0, shape_limit));
    // Letters come out of `shapes` in ascending order, while `shape_letters` has an order of its
    // own, so the prefix is sorted before the comparison.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(drawn, first);
    for (const char32_t letter : {U'x', U'H'}) {
      const GlyphShape& shape = a.shapes.at(letter);
      ASSERT_TRUE(shape.top);
      // Tops are in thousandths of the em for the sfnt: at 2048 units per em, a top of 1024
      // becomes 500.
      EXPECT_NEAR(*shape.top, want[std::string(1, static_cast<char>(letter))].get<double>(), 0.01);
      EXPECT_TRUE(shape.path.starts_with("M ")) << shape.path.substr(0, 20);
      EXPECT_TRUE(shape.path.ends_with(" Z"));
    }
    for (char32_t d = '0'; d <= '9'; ++d) EXPECT_TRUE(a.covered.contains(d));
  }
}

TEST(FontSummary, RealType1Program) {
  const std::filesystem::path nimbus = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  const std::filesystem::path afm = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
  TOLVANESK_REQUIRE(std::filesystem::exists(nimbus) && std::filesystem::exists(afm), "fonts-urw-base35");
  const std::vector<std::uint8_t> program = base_testing::read_file_bytes(nimbus);
  const FontProgramAnalysis a =
      analyse_font_program(program, FontProgramKind::Type1, varnosta::fonts::default_helvetica_font(), shape_letters);
  // The font metrics file beside the program gives its names, notice and
  // the boxes of x and H.
  const std::string metrics = base_testing::read_file_text(afm);
  // Finds a key only at the start of a line, so a key inside another word or value does not match.
  // In `\nFullName Nimbus Sans\n` the key has 8 letters, the value starts 10 after the first
  // newline, and 21 - 0 - 8 - 2 gives its 11 characters. A key not found yields an empty string.
  const auto field = [&](const std::string& key) {
    const std::size_t at = metrics.find("\n" + key + " ");
    return at == std::string::npos ? std::string() : metrics.substr(at + key.size() + 2, metrics.find('\n', at + 1) - at - key.size() - 2);
  };
  std::vector<std::string> names = {field("FullName")};
  if (field("FamilyName") != names.front()) names.push_back(field("FamilyName"));
  EXPECT_EQ(a.names, names);
  ASSERT_TRUE(a.notice);
  EXPECT_NE(a.notice->find("URW"), std::string::npos) << *a.notice;
  ASSERT_EQ(a.shapes.size(), shape_limit);
  // Takes the fourth number of the glyph's box, its upper edge. The separators on both sides of
  // the name keep x from matching a longer glyph name; they are 4 and 5 characters long, hence the
  // 9 added to the length of the name. The glyph must be present in the file.
  const auto top_in_afm = [&](const char* glyph) {
    const std::size_t at = metrics.find(std::string("; N ") + glyph + " ; B ");
    std::istringstream box(metrics.substr(at + 9 + std::strlen(glyph)));
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    box >> x0 >> y0 >> x1 >> y1;
    return y1;
  };
  EXPECT_NEAR(*a.shapes.at(U'x').top, top_in_afm("x"), 1.0);
  EXPECT_NEAR(*a.shapes.at(U'H').top, top_in_afm("H"), 1.0);
}

}  // namespace
