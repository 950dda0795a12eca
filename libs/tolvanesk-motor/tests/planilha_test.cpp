// The workbook: running heads and feet across pages, sheets assembled from
// the detected tables, and the package written part by part.
#include "planilha/planilha.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>

namespace {

using namespace tolvanesk::motor;
using namespace tolvanesk::motor::planilha;
using varnosta::edit::ExportPageObject;
using varnosta::edit::ExportTextItem;
namespace fs = std::filesystem;
namespace packages = varnosta::packages;

// Builds a text item whose box is a fixed 80 by 10 points, however long the text is. Coordinates
// grow upwards, so y0 is the bottom edge and y1 the top. The tests below pick their y values with
// that 10-point height in mind.
ExportTextItem run(std::string text, double y0, double x0 = 100) {
  ExportTextItem it;
  it.text = std::move(text);
  it.x0 = x0, it.y0 = y0, it.x1 = x0 + 80, it.y1 = y0 + 10;
  it.font_size = 10;
  return it;
}

// An A4 page in points. The tenths used for heads and feet follow from its height: the bottom one
// ends at 84.2 and the top one starts at 757.8.
ExportPageObject page(std::vector<ExportTextItem> runs) {
  ExportPageObject p;
  p.texts = std::move(runs);
  p.view_width = 595;
  p.view_height = 842;
  return p;
}

// Covers the key of a single line (height bucket plus digit mask) first, then how often a key must
// recur over a document before its lines are flagged.
TEST(RunningText, KeysAndThresholds) {
  const ExportPageObject p = page({});
  // The expected buckets fit y0 divided by 3 and rounded with halves going away from zero: 32 / 3
  // = 10.67 gives 11, 31.5 / 3 = 10.5 gives 11, and -31.5 gives -11 rather than -10.
  for (const auto& [y0, bucket] : {std::pair{30.0, 10}, std::pair{32.0, 11}, std::pair{31.5, 11}, std::pair{-31.5, -11}}) {
    const auto key = running_text_key(p, run("Página 1 de 2", y0));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->bucket, bucket) << y0;
    EXPECT_EQ(key->mask, "Página # de #");
  }
  // A line in the middle of the page has no key at all, so it can never count as a head or foot,
  // whatever its text.
  EXPECT_FALSE(running_text_key(p, run("meio", 400)));
  // Blank text gets no key even inside the bottom band. Otherwise stray spaces at one height would
  // count as a repeated line.
  EXPECT_FALSE(running_text_key(p, run(" \t ", 10)));
  // Here y1 is 842 - 84.1 + 0.2 = 758.1, just above the 757.8 where the top tenth begins, while y0
  // is 748.1 and lies below it. The line therefore qualifies through its top edge.
  EXPECT_TRUE(running_text_key(p, run("topo", 842 - 84.1 - 10 + 0.2)));  // y1 just inside the top tenth
  ExportTextItem nan_bottom = run("x", 830);
  nan_bottom.y0 = std::nan("");
  ASSERT_TRUE(running_text_key(p, nan_bottom));  // by its top edge
  // The bucket comes from the bottom edge, which is NaN here. Converting NaN to an integer is
  // undefined in C++, so the key must settle on a fixed value, 0.
  EXPECT_EQ(running_text_key(p, nan_bottom)->bucket, 0);
  // A height far outside the 64-bit range saturates at the largest bucket instead of overflowing
  // in the conversion.
  EXPECT_EQ(running_text_key(p, run("x", 1e300))->bucket, std::numeric_limits<std::int64_t>::max());
  // How many pages a key needs: 2 for up to 4 pages, then half rounded up.
  for (const auto& [pages, needed] : {std::pair{1, 2}, std::pair{2, 2}, std::pair{4, 2}, std::pair{5, 3}, std::pair{6, 3},
                                      std::pair{7, 4}, std::pair{10, 5}}) {
    // Tries one page short of the threshold and then exactly the threshold, so that a limit off by
    // one in either direction shows up.
    for (const int on : {needed - 1, needed}) {
      // A one-page document needs 2 occurrences and cannot have them, so that combination is
      // skipped and one page never yields a running line.
      if (on > pages) continue;
      std::vector<ExportPageObject> doc;
      for (int k = 0; k < pages; ++k) {
        std::vector<ExportTextItem> runs = {run("corpo", 400)};
        if (k < on) runs.push_back(run(fmt::format("Página {} de {}", k + 1, pages), 30));
        // With 2 pages and the foot on 1 of them, counting both copies would reach the needed 2
        // and flag it wrongly. Pages are counted, not lines, yet both copies must be flagged once
        // the key passes.
        if (k < on) runs.push_back(run(fmt::format("Página {} de {}", k + 1, pages), 30));  // twice on a page: once
        doc.push_back(page(std::move(runs)));
      }
      const auto flags = running_text_flags(doc);
      // Index 0 is the body line, while 1 and 2 are the two copies of the foot on the first page.
      // The size check keeps the indexing within bounds and confirms one flag for each text item.
      const bool flagged = on >= 1 && flags[0].size() == 3 && flags[0][1] && flags[0][2];
      EXPECT_EQ(flagged, on == needed && on >= 2) << pages << " pages, on " << on;
      EXPECT_FALSE(flags[0][0]);
    }
  }
  // A footer moved by 2 points changes bucket: two keys, neither flagged.
  const auto footed = [](const char* foot, double y0) { return page({run(foot, y0), run("corpo", 400)}); };
  const auto moved = running_text_flags(std::vector{footed("Página 1 de 2", 30), footed("Página 2 de 2", 32)});
  EXPECT_FALSE(moved[0][0]);
  EXPECT_FALSE(moved[1][0]);
  // The bucket decides, not the distance: 30 and 31.5 lie 1.5 points apart and are split, while a
  // pair inside one bucket, such as 32 and 31.5 below, matches.
  const auto same = running_text_flags(std::vector{footed("Página 1 de 2", 30), footed("Página 2 de 2", 31.5)});
  EXPECT_FALSE(same[0][0]);  // 10 and 11
  const auto held = running_text_flags(std::vector{footed("Página 1 de 2", 32), footed("Página 2 de 2", 31.5)});
  EXPECT_TRUE(held[0][0] && held[1][0]);  // 11 and 11
  // A line that is all its page holds is that page's content, not a running
  // head, however alike it is from page to page; a page with other text
  // keeps it running.
  const auto alone = running_text_flags(
      std::vector{page({run("Batata 1", 800)}), page({run("Batata 2", 800)}), footed("Batata 3", 800)});
  EXPECT_FALSE(alone[0][0]);
  EXPECT_FALSE(alone[1][0]);
  // Three pages need 2 occurrences and this is the one page with other text. It is flagged all the
  // same, so the two pages holding nothing else still count towards the threshold although their
  // own lines stay unflagged.
  EXPECT_TRUE(alone[2][0]);
}

// Builds a detected table directly, so the sheet tests do not depend on detection. With bold_first
// the non-empty cells of the first row are bold; empty ones stay plain.
DetectedTable table(std::vector<std::vector<std::string>> rows, std::vector<ColumnRange> columns, double top = 700,
                    bool bold_first = false) {
  DetectedTable t;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    t.rows.emplace_back();
    for (auto& c : rows[r]) t.rows.back().push_back({c, bold_first && r == 0 && !c.empty()});
  }
  t.columns = std::move(columns);
  t.top = top;
  return t;
}

// Two adjoining columns shared by most of the tables below. Giving two parts the same x ranges is
// what makes them candidates for joining across pages.
const std::vector<ColumnRange> cols2 = {{100, 200}, {200, 300}};

std::vector<std::string> names_of(const std::vector<SheetContent>& sheets) {
  std::vector<std::string> out;
  for (const auto& s : sheets) out.push_back(s.name);
  return out;
}

// Flattens one column to strings so that a whole sheet can be compared at once. "-" marks a row
// too short to have the column, such as a blank separator row, while an empty string marks a cell
// that exists but holds nothing.
std::vector<std::string> column_texts(const SheetContent& s, std::size_t c) {
  std::vector<std::string> out;
  for (const auto& row : s.rows) {
    if (c >= row.size()) {
      out.emplace_back("-");
    } else if (const auto* t = std::get_if<TextValue>(&row[c].value)) {
      out.push_back(t->text);
    } else if (const auto* n = std::get_if<NumberValue>(&row[c].value)) {
      out.push_back(fmt::format("{}", n->value));
    } else {
      out.emplace_back("");
    }
  }
  return out;
}

// Covers the words chosen for a language tag and the cleaning of proposed sheet names. Excel
// allows at most 31 characters in a sheet name, forbids some of them and compares names without
// regard to case.
TEST(Workbook, LanguagesAndNames) {
  for (const auto& [language, word] :
       {std::pair<std::optional<std::string_view>, const char*>{std::nullopt, "Tabela"}, {"pt", "Tabela"}, {"pt-BR", "Tabela"},
        {"fr", "Tabela"}, {"EN-us", "Table"}, {"en", "Table"}, {"english", "Table"}, {"es-419", "Tabla"}, {"e", "Tabela"}}) {
    // The tag is matched by its first two letters, ignoring case, so "EN-us" and "english" both
    // give "Table". No tag, an unknown language such as "fr" and the too short "e" fall back to
    // Portuguese.
    EXPECT_EQ(sheet_words(language).table, std::string_view(word)) << language.value_or("none");
  }
  const std::string long31 = "Uma planilha de nome bem compri";  // 31 characters
  // In "Q3: [final]" the colon and both brackets become spaces and the one at the end is trimmed,
  // leaving three in the middle. Outer spaces and apostrophes are stripped too, so "''" ends up
  // empty and takes the fallback name "Planilha".
  const std::vector<std::string> proposed = {"Dados", "DADOS", "dados", "Q3: [final]", " 'x' ", "''", long31, long31,
                                             "Ação", "AÇÃO"};
  // The suffix counts against the limit: the second copy of the 31-character name is cut to 27
  // characters to make room for " (2)". Case folding must cover accented letters as well, or
  // "Ação" and "AÇÃO" would pass as different names.
  EXPECT_EQ(unique_sheet_names(proposed),
            (std::vector<std::string>{"Dados", "DADOS (2)", "dados (3)", "Q3   final", "x", "Planilha", long31,
                                      "Uma planilha de nome bem co (2)", "Ação", "AÇÃO (2)"}));
  // No pages: one empty sheet named with the text word.
  EXPECT_EQ(names_of(assemble_sheets({}, "en", false).sheets), (std::vector<std::string>{"Text"}));
  EXPECT_EQ(names_of(assemble_sheets({}, std::nullopt, false).sheets), (std::vector<std::string>{"Texto"}));
}

// Checks when the first table of a page continues the table of the page before, and how the rows
// are stitched at the seam. A joined sheet carries its page range in its name.
TEST(Workbook, TablesJoinAcrossPages) {
  const auto header = std::vector<std::string>{"Nome", "Valor"};
  // The second part repeats the header: one sheet, the header once.
  std::vector<PageTables> pages(2);
  pages[0].tables.push_back(table({header, {"a", "1"}}, cols2, 700, true));
  pages[1].tables.push_back(table({header, {"b", "2"}}, cols2, 700, true));
  auto sheets = assemble_sheets(pages, std::nullopt, false).sheets;
  EXPECT_EQ(names_of(sheets), (std::vector<std::string>{"Tabela 1 (p. 1-2)"}));
  EXPECT_EQ(column_texts(sheets[0], 0), (std::vector<std::string>{"Nome", "a", "b"}));
  EXPECT_TRUE(sheets[0].header);
  // One column fewer, a first column entirely to the left, a second table
  // on its page: no joining.
  for (int variant = 0; variant < 3; ++variant) {
    // Each variant breaks one condition for joining. In variant 2 the matching table is second on
    // its page, behind one at x 400, so it no longer directly follows the table of page 1.
    std::vector<PageTables> apart(2);
    apart[0].tables.push_back(table({header, {"a", "1"}}, cols2));
    if (variant == 0) apart[1].tables.push_back(table({{"b"}, {"c"}}, {{100, 200}}));
    if (variant == 1) apart[1].tables.push_back(table({{"b", "2"}, {"c", "3"}}, {{10, 90}, {200, 300}}));
    if (variant == 2) {
      apart[1].tables.push_back(table({{"x", "y"}, {"z", "w"}}, {{400, 450}, {450, 500}}));
      apart[1].tables.push_back(table({{"b", "2"}, {"c", "3"}}, cols2));
    }
    sheets = assemble_sheets(apart, std::nullopt, false).sheets;
    // Variant 2 has one table on page 1 and two on page 2, hence three sheets; the others have one
    // table a page. Sheet 2 is named after page 2 in all three variants, since tables are numbered
    // in reading order.
    EXPECT_EQ(sheets.size(), variant == 2 ? 3u : 2u) << variant;
    EXPECT_EQ(sheets[1].name, "Tabela 2 (p. 2)") << variant;
  }
  // A continuation line under the repeated header: only its second cell is
  // filled, below a filled cell; it joins that cell. Under an empty cell it
  // stays a row of its own.
  std::vector<PageTables> wrapped(2);
  wrapped[0].tables.push_back(table({{"Item", "Descrição"}, {"1", "começa"}}, cols2));
  // The repeated header has to be dropped before the continuation is looked at. Only then does "e
  // acaba" come right under "começa" and join it, with a space between. These headers are not
  // bold, so equal text is enough to recognise the repeat.
  wrapped[1].tables.push_back(table({{"Item", "Descrição"}, {"", "e acaba"}, {"2", "outro"}}, cols2));
  sheets = assemble_sheets(wrapped, std::nullopt, false).sheets;
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(column_texts(sheets[0], 1), (std::vector<std::string>{"Descrição", "começa e acaba", "outro"}));
  wrapped[0].tables[0] = table({{"Item", "Descrição"}, {"1", ""}, {"x", "y"}}, cols2);
  // Empties the second cell of the last row, so the row that meets the page break is {"x", ""}.
  // The continuation then has no text above it to extend, and "e acaba" must keep its own row.
  wrapped[0].tables[0].rows.back()[1].text.clear();
  sheets = assemble_sheets(wrapped, std::nullopt, false).sheets;
  EXPECT_EQ(column_texts(sheets[0], 1), (std::vector<std::string>{"Descrição", "", "", "e acaba", "outro"}));
}

// Each case gives one table and whether its first row counts as a header, either because it is
// bold over plain rows or because it has texts over a column made up mostly of numbers.
TEST(Workbook, HeaderRows) {
  struct Case {
    DetectedTable t;
    bool header;
  };
  DetectedTable all_bold = table({{"A", "B"}, {"x", "y"}}, cols2, 0, true);
  // The helper makes only the first row bold, so the second is set here. With both rows bold,
  // boldness no longer tells them apart.
  for (auto& c : all_bold.rows[1]) c.bold = true;
  const Case cases[] = {
      {table({{"A", "B"}, {"x", "y"}}, cols2, 0, true), true},                 // bold over plain
      {table({{"Nome", "Valor"}, {"a", "1,50"}, {"b", "2,00"}}, cols2), true},  // texts over amounts
      {table({{"Nome", "10"}, {"a", "1,50"}}, cols2, 0, true), false},          // a number in the first row
      {table({{"Nome", "Valor"}}, cols2, 0, true), false},                       // one row
      {all_bold, false},                                                         // bold over bold, no amounts
      {table({{"Nome", "Valor"}, {"a", "b"}, {"c", "1"}}, cols2), false},        // half the column is no majority
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    std::vector<PageTables> pages(1);
    pages[0].tables.push_back(cases[k].t);
    const auto sheets = assemble_sheets(pages, std::nullopt, false).sheets;
    EXPECT_EQ(sheets[0].header, cases[k].header) << k;
    // The bold of the written cell follows the header decision, not the detected font. The plain
    // "Nome" over amounts becomes bold, and the bold "Nome" beside "10" loses its bold.
    EXPECT_EQ(sheets[0].rows[0][0].bold, cases[k].header) << k;
  }
}

// Past 200 table sheets the remaining tables are appended to the last one instead of being dropped
// or given sheets of their own.
TEST(Workbook, TwoHundredTableSheetsAtMost) {
  std::vector<PageTables> pages(250);
  for (std::size_t k = 0; k < 250; ++k) {
    // Two tables a page would join the next page's; one per page, shifted.
    const double x = k % 2 == 0 ? 100 : 400;
    pages[k].tables.push_back(table({{fmt::format("t{}", k + 1), "v"}, {"a", "b"}}, {{x, x + 50}, {x + 50, x + 100}}));
  }
  const auto sheets = assemble_sheets(pages, std::nullopt, false).sheets;
  ASSERT_EQ(sheets.size(), 200u);
  EXPECT_EQ(sheets[199].name, "Tabela 200 (p. 200)");
  const SheetContent& last = sheets[199];
  // The last sheet holds the 2 rows of table 200, then 50 more tables of one blank row and 2 rows
  // each: 2 + 50 * 3 = 152. That puts the blank at index 2 and the start of table 201 at index 3.
  ASSERT_EQ(last.rows.size(), 2u + 50u * 3u);
  EXPECT_TRUE(last.rows[2].empty());
  EXPECT_EQ(std::get<TextValue>(last.rows[3][0].value).text, "t201");
  EXPECT_EQ(std::get<TextValue>(last.rows.back()[0].value).text, "a");
  EXPECT_EQ(std::get<TextValue>(last.rows[last.rows.size() - 2][0].value).text, "t250");
}

// Covers the sheet that collects text outside tables: one row a line, one cell a chunk, with typed
// values.
TEST(Workbook, TextSheet) {
  const auto line = [](std::vector<std::string> chunks, bool repeated = false) {
    ChunkLine l;
    for (auto& c : chunks) l.chunks.push_back(TextChunk{c});
    l.repeated = repeated;
    return l;
  };
  std::vector<PageTables> one(1);
  // A document of one page gets no "Página 1" heading. The chunk "1.234,56" is read in the
  // Brazilian style and stored as the number 1234.56, not as text.
  one[0].text_lines = {line({"Olá"}), line({"Total", "1.234,56"})};
  auto sheets = assemble_sheets(one, std::nullopt, false).sheets;
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].name, "Texto");
  EXPECT_EQ(column_texts(sheets[0], 0), (std::vector<std::string>{"Olá", "Total"}));
  EXPECT_EQ(std::get<NumberValue>(sheets[0].rows[1][1].value).value, 1234.56);
  // Two pages, text on the second only: its heading opens the sheet; a
  // running foot is written once, where it first occurs.
  std::vector<PageTables> pages(3);
  pages[1].text_lines = {line({"corpo"}), line({"Página 2 de 3"}, true)};
  pages[2].text_lines = {line({"mais"}), line({"Página 3 de 3"}, true)};
  sheets = assemble_sheets(pages, std::nullopt, false).sheets;
  ASSERT_EQ(sheets.size(), 1u);
  // Page 1 has no text and gets no heading. The blank row before "Página 3" shows as "-". The
  // second foot is left out although its text differs from the first, so repeats are matched with
  // their digits masked.
  EXPECT_EQ(column_texts(sheets[0], 0),
            (std::vector<std::string>{"Página 2", "corpo", "Página 2 de 3", "-", "Página 3", "mais"}));
  EXPECT_TRUE(sheets[0].rows[0][0].bold);
}

// A ruled table over three pages, as a spreadsheet prints it: the header
// repeated at the top of every page, the bottom row of each full page at one
// height, and a page-number foot under the grid. The header and the bottom
// rows repeat their digit masks at one height, yet they are rows of the
// table; only the foot is running text.
TEST(RunningText, TableRowsInTheEdgeBandsStayInTheTable) {
  // Cells are 60 wide, so those at 105 and 205 end at 165 and 265, clear of the rulings at 200 and
  // 300.
  const auto cell = [](std::string text, double x0, double y0) {
    ExportTextItem it = run(std::move(text), y0, x0);
    it.x1 = x0 + 60;
    return it;
  };
  std::vector<ExportPageObject> doc;
  int n = 0;
  for (int k = 0; k < 3; ++k) {
    std::vector<ExportTextItem> runs = {cell("Item", 105, 765), cell("Descrição", 205, 765)};
    // The last page has no bottom row. Its key thus occurs on 2 of 3 pages, which is just enough
    // to be flagged, and the matching grid row on page 3 is empty.
    const std::vector<double> heights = k < 2 ? std::vector<double>{405, 65} : std::vector<double>{405};
    for (const double y : heights) {
      ++n;
      runs.push_back(cell(std::to_string(n), 105, y));
      runs.push_back(cell(fmt::format("Linha {}", n), 205, y));
    }
    // The foot lies at 30, below the lowest ruling at 60, which is what separates it from the
    // flagged bottom row at 65.
    runs.push_back(run(fmt::format("Página {} de 3", k + 1), 30, 250));
    ExportPageObject p = page(std::move(runs));
    const std::vector<double> ys = {60, 80, 400, 420, 760, 780};
    // Each ruling is a rectangle half a point thick. The heights also form tall empty rows, 80 to
    // 400 and 420 to 760, and the expected column shows that rows without text do not reach the
    // sheet.
    for (const double x : {100.0, 200.0, 300.0}) p.ruled_lines.push_back({x - 0.25, ys.front(), x + 0.25, ys.back()});
    for (const double y : ys) p.ruled_lines.push_back({100, y - 0.25, 300, y + 0.25});
    doc.push_back(std::move(p));
  }
  const auto flags = running_text_flags(doc);
  // On page 1 the items are the header at 0 and 1, the row at 405 at 2 and 3, the bottom row at 4
  // and 5, and the foot at 6. This makes sure the rows really were flagged, or the rest of the
  // test would prove nothing.
  EXPECT_TRUE(flags[0][0] && flags[0][4] && flags[0][6]) << "header, bottom row and foot all repeat";
  std::vector<PageTables> detected;
  for (std::size_t k = 0; k < doc.size(); ++k) detected.push_back(detect_tables(doc[k], flags[k]));
  const auto sheets = assemble_sheets(detected, std::nullopt, false).sheets;
  ASSERT_EQ(names_of(sheets), (std::vector<std::string>{"Tabela 1 (p. 1-3)", "Texto"}));
  EXPECT_EQ(column_texts(sheets[0], 1),
            (std::vector<std::string>{"Descrição", "Linha 1", "Linha 2", "Linha 3", "Linha 4", "Linha 5"}));
  EXPECT_TRUE(sheets[0].header);
  std::vector<std::string> text;
  for (const auto& row : sheets[1].rows) {
    for (const auto& c : row) {
      if (const auto* t = std::get_if<TextValue>(&c.value)) text.push_back(t->text);
    }
  }
  // The foot is written for page 1 only. Pages 2 and 3 have nothing else outside the table, so
  // they get no heading either.
  EXPECT_EQ(text, (std::vector<std::string>{"Página 1", "Página 1 de 3"}));
  // A grid holding nothing but running text (a boxed page head over the
  // page's own text) leaves it running text.
  for (ExportPageObject& p : doc) {
    // Keeps the two header cells and drops the rest. The new rulings then box just that line, 760
    // to 780, and "corpo" gives each page text of its own.
    p.texts.resize(2);
    p.texts.push_back(run("corpo", 400));
    p.ruled_lines.clear();
    for (const double x : {100.0, 200.0, 300.0}) p.ruled_lines.push_back({x - 0.25, 760, x + 0.25, 780});
    for (const double y : {760.0, 780.0}) p.ruled_lines.push_back({100, y - 0.25, 300, y + 0.25});
  }
  const auto head_flags = running_text_flags(doc);
  const PageTables head = detect_tables(doc[1], head_flags[1]);
  EXPECT_TRUE(head.tables.empty());
  // The two header cells share a height and form one line, marked as repeated; "corpo" is the
  // other. The lines come from top to bottom.
  ASSERT_EQ(head.text_lines.size(), 2u);
  EXPECT_TRUE(head.text_lines[0].repeated);
  EXPECT_FALSE(head.text_lines[1].repeated);
}

// The parts as handed to the archive, by name, in order.
struct Captured {
  std::vector<std::pair<std::string, std::string>> parts;
  // Returns a visible marker instead of failing when the name was never written, so the comparison
  // in the calling test fails and prints it.
  std::string part(std::string_view name) const {
    for (const auto& [n, text] : parts) {
      if (n == name) return text;
    }
    return "(missing)";
  }
};

// Records a copy of every part and then passes it to the default adder, so the archive is still
// really built. The adder keeps a reference to the Captured object, which must outlive each call
// that uses it.
ZipEntryAdder capturing(Captured& into) {
  return [&into](packages::ZipArchiveWriter& w, std::string_view name, std::span<const std::uint8_t> bytes) {
    into.parts.emplace_back(std::string(name), std::string(bytes.begin(), bytes.end()));
    return default_zip_entry_adder()(w, name, bytes);
  };
}

constexpr std::string_view xml_head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// Pins every part of the smallest workbook, text for text. Any change to the generated XML, even
// to attribute order, has to be made here as well.
TEST(XlsxPackage, OneEmptySheetPartByPart) {
  Captured c;
  // No sheets are given, yet one empty sheet named "Texto" is written, since a workbook needs at
  // least one. The title also tests escaping: & and quotes become entities, and the trailing
  // carriage return is dropped.
  const auto bytes = write_xlsx_workbook({}, "Contas & \"notas\"\r", std::nullopt, capturing(c));
  ASSERT_TRUE(bytes) << bytes.error().message();
  std::vector<std::string> names;
  for (const auto& [n, text] : c.parts) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                                             "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                                             "xl/styles.xml", "xl/sharedStrings.xml"}));
  const std::string ml = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pr = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  // Expected text of each part without the XML declaration, which is added when comparing. The
  // empty sheet has no dimension or cols element, and the relationships for styles and strings are
  // numbered after those of the sheets.
  const std::map<std::string, std::string> golden = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + ct + "sheet.main+xml\"/>"
       "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + ct + "styles+xml\"/>"
       "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + ct + "sharedStrings+xml\"/>"
       "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
       "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + ct + "worksheet+xml\"/></Types>"},
      {"_rels/.rels",
       "<Relationships xmlns=\"" + pr + "\"><Relationship Id=\"rId1\" Type=\"" + r + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
       "<Relationship Id=\"rId2\" Type=\"" + pr + "/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
       "<Relationship Id=\"rId3\" Type=\"" + r + "/extended-properties\" Target=\"docProps/app.xml\"/></Relationships>"},
      {"docProps/core.xml",
       "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>Contas &amp; &quot;notas&quot;</dc:title>"
       "</cp:coreProperties>"},
      {"docProps/app.xml",
       "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
       "<Application>Tolvanesk</Application></Properties>"},
      {"xl/workbook.xml",
       "<workbook xmlns=\"" + ml + "\" xmlns:r=\"" + r + "\"><bookViews><workbookView activeTab=\"0\"/></bookViews>"
       "<sheets><sheet name=\"Texto\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"" + pr + "\"><Relationship Id=\"rId1\" Type=\"" + r + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
       "<Relationship Id=\"rId2\" Type=\"" + r + "/styles\" Target=\"styles.xml\"/>"
       "<Relationship Id=\"rId3\" Type=\"" + r + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"" + ml + "\" xmlns:r=\"" + r + "\"><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
       "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData></sheetData><pageMargins left=\"0.7\" right=\"0.7\" "
       "top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>"},
      {"xl/styles.xml",
       "<styleSheet xmlns=\"" + ml + "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>"
       "</font><font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts><fills count=\"2\"><fill>"
       "<patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
       "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\">"
       "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" "
       "fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" "
       "xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>"},
      {"xl/sharedStrings.xml", "<sst xmlns=\"" + ml + "\" count=\"0\" uniqueCount=\"0\"></sst>"},
  };
  for (const auto& [name, text] : golden) EXPECT_EQ(c.part(name), std::string(xml_head) + text) << name;
  // The same input, the same bytes.
  EXPECT_EQ(*bytes, *write_xlsx_workbook({}, "Contas & \"notas\"\r", std::nullopt));
}

// Takes the path from text to typed cell. The source text is passed along with the value because
// column widths are measured in its characters, not in those of the stored number.
TypedCell typed(std::string_view text, bool bold = false, bool month_first = false) {
  return make_typed_cell(type_cell_value(text, month_first), text, bold);
}

// Writes a single sheet and returns its XML, with the styles and strings on request. A failed
// write is only noted by EXPECT, so the result may then be the "(missing)" marker.
std::string sheet_of(std::vector<std::vector<TypedCell>> rows, bool header, bool month_first, Captured& c,
                     std::string* styles = nullptr, std::string* strings = nullptr) {
  const std::vector<SheetContent> sheets = {SheetContent{"S", std::move(rows), header}};
  EXPECT_TRUE(write_xlsx_package(sheets, "t", month_first, capturing(c)));
  if (styles) *styles = c.part("xl/styles.xml");
  if (strings) *strings = c.part("xl/sharedStrings.xml");
  return c.part("xl/worksheets/sheet1.xml");
}

bool has(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

// One small sheet exercises styles, number formats, shared strings and widths together. Style
// numbers follow first use, row by row, so adding or moving a cell shifts the expected s values.
TEST(XlsxPackage, CellsFormatsAndWidths) {
  Captured c;
  std::string styles, strings;
  const std::string s = sheet_of({{typed("Nome", true), typed("", true), typed("Valor", true), typed("", true)},
                                  {typed("ab"), typed(""), typed("1.234,56"), typed("R$ 10")},
                                  {typed("Nome"), typed("50%"), typed("12,5%"), typed("0,0000001")},
                                  {typed(std::string(60, 'x')), typed("-0"), typed("15/03/2024 14:30"),
                                   make_typed_cell(TextValue{" lead"}, " lead", false)}},
                                 true, false, c, &styles, &strings);
  EXPECT_TRUE(has(s, R"(<dimension ref="A1:D4"/>)")) << s;
  EXPECT_TRUE(has(s, R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/><selection pane="bottomLeft" activeCell="A2" sqref="A2"/>)"));
  // The widths fit 1.1 for each character of the longest text plus 2, held between 8 and 60. Sixty
  // characters would give 68 and are capped; "50%" would give 5.3 and is raised to 8; the nine of
  // "0,0000001" give 11.9.
  EXPECT_TRUE(has(s, R"(<col min="1" max="1" width="60.0" customWidth="1"/><col min="2" max="2" width="8.0" customWidth="1"/>)"));
  EXPECT_TRUE(has(s, R"(<col min="4" max="4" width="11.9" customWidth="1"/>)")) << "nine characters";
  EXPECT_TRUE(has(s, R"(<c r="B1" s="1"/>)")) << "a bold empty header cell keeps its style";
  EXPECT_FALSE(has(s, R"(<c r="B2")")) << "a plain empty cell is not written";
  EXPECT_TRUE(has(s, R"(<c r="C2" s="2"><v>1234.56</v></c>)")) << s;
  // The value is written as a plain decimal rather than 1e-07, and its format has as many decimals
  // as the source text, seven.
  EXPECT_TRUE(has(s, R"(<c r="D3" s="6"><v>0.0000001</v></c>)")) << s;
  // "-0" is stored as 0 without a sign. Its style is the default 0, so no s attribute is written.
  EXPECT_TRUE(has(s, R"(<c r="B4"><v>0</v></c>)")) << s;
  // Excel counts dates in days: 15 March 2024 is day 45366, and 14:30 adds 14.5 / 24 = 0.604166...
  EXPECT_TRUE(has(s, R"(<c r="C4" s="7"><v>45366.604166666664</v></c>)")) << s;
  // Formats that Excel has built in keep their low numbers, such as 4 for the amount and 9 for
  // "50%". Only the other four are declared, counting up from 164, the first number free for
  // custom formats.
  EXPECT_TRUE(has(styles, R"(<numFmts count="4"><numFmt numFmtId="164" formatCode="&quot;R$ &quot;#,##0"/><numFmt numFmtId="165" formatCode="0.0%"/><numFmt numFmtId="166" formatCode="0.0000000"/><numFmt numFmtId="167" formatCode="dd/mm/yyyy hh:mm"/></numFmts>)")) << styles;
  EXPECT_TRUE(has(styles, R"(<cellXfs count="8"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/><xf numFmtId="4" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/><xf numFmtId="164")")) << styles;
  EXPECT_TRUE(has(styles, R"(<xf numFmtId="9" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"));
  // Six text cells are written but "Nome" occurs twice, so five strings are stored. The first
  // number counts uses, the second distinct strings.
  EXPECT_TRUE(has(strings, R"(count="6" uniqueCount="5">)")) << strings;
  // Without xml:space="preserve" a reader may strip the leading space.
  EXPECT_TRUE(has(strings, R"(<si><t xml:space="preserve"> lead</t></si>)")) << strings;
  // Column widths: 5 characters give 8.0, 10 give 13.0.
  Captured w;
  const std::string widths = sheet_of({{typed("abcde"), typed("abcdefghij")}}, true, true, w);
  EXPECT_TRUE(has(widths, R"(width="8.0")") && has(widths, R"(width="13.0")")) << widths;
  EXPECT_TRUE(has(widths, R"(<sheetView tabSelected="1" workbookViewId="0"/>)")) << "one row freezes nothing";
  Captured m;
  std::string month_styles;
  // The month-first flag is needed twice: in typed() to read 12/25 as 25 December, and in the
  // writer to choose the matching display format.
  sheet_of({{typed("12/25/2024 08:00", false, true)}}, false, true, m, &month_styles);
  EXPECT_TRUE(has(month_styles, R"(formatCode="mm/dd/yyyy hh:mm")")) << month_styles;
  EXPECT_EQ(column_letters(0), "A");
  EXPECT_EQ(column_letters(25), "Z");
  // The letters have no zero digit, so two-letter names begin at 26 and end at 26 + 26 * 26 - 1 =
  // 701. XFD, at 16383, is the last column an xlsx sheet can have.
  EXPECT_EQ(column_letters(26), "AA");
  EXPECT_EQ(column_letters(701), "ZZ");
  EXPECT_EQ(column_letters(16383), "XFD");
  std::string escaped;
  // Control character 0x01 and U+FFFE (the last three bytes) are not allowed in XML 1.0 and
  // vanish, as does the carriage return. Tab, newline and the apostrophe pass unchanged.
  xml_escape_text(escaped, "a&b<c>\"d'\r\te\n\x01\xEF\xBF\xBE");
  EXPECT_EQ(escaped, "a&amp;b&lt;c&gt;&quot;d'\te\n");
}

// An xlsx sheet holds at most 1048576 rows. One more is given, and it must be left out of both the
// dimension and the data, while the export still succeeds.
TEST(XlsxPackage, RowLimit) {
  std::vector<std::vector<TypedCell>> rows(1048577, std::vector<TypedCell>{TypedCell{NumberValue{1}, 1, false}});
  Captured c;
  const std::string s = sheet_of(std::move(rows), false, false, c);
  EXPECT_TRUE(has(s, R"(<dimension ref="A1:A1048576"/>)"));
  EXPECT_TRUE(has(s, R"(<row r="1048576"><c r="A1048576"><v>1</v></c></row></sheetData>)"));
}

TEST(XlsxPackage, AFailingArchiveFailsTheExport) {
  const ZipEntryAdder failing = [](packages::ZipArchiveWriter& w, std::string_view name, std::span<const std::uint8_t> b)
      -> packages::ZipResult<void> {
    // Fails at the styles, which are written after the sheets, so the error arises with the
    // archive already partly built. The export must return the error rather than an incomplete
    // file.
    if (name == "xl/styles.xml") return std::unexpected(packages::ZipLayerError{"xl/styles.xml: no room"});
    return default_zip_entry_adder()(w, name, b);
  };
  const auto r = export_tables_xlsx(std::vector{page({run("texto", 400)})}, "t", std::nullopt, failing);
  ASSERT_FALSE(r);
  // The message keeps each layer's words, ending in the text of the adder's own error, so the part
  // that failed can be told from the final line.
  EXPECT_EQ(motor_error_line(r.error()),
            "falhou: o motor falhou: the ZIP archive could not be written: xl/styles.xml: no room");
}

// A workbook written from page records, read back by openpyxl (Calc reads
// the workbooks of the Calc fixtures).
TEST(XlsxPackage, ReadBackByOpenpyxl) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import openpyxl'").status == 0, "python3-openpyxl");
  std::vector<ExportTextItem> runs;
  const std::vector<std::vector<std::string>> rows = {
      {"Conta", "Valor", "Taxa", "Data"}, {"Aluguel", "R$ 1.234,56", "5,5%", "11/03/2024"},
      {"Multa", "(R$ 99,90)", "0,5%", "12/03/2024"}, {"Saldo", "1.234,56 D", "10%", "13/03/2024"}};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      // Rows are 14 points apart and columns 110, which leaves 30 points between the 80-wide
      // boxes. There are no rulings here, so the table has to be found from alignment alone.
      ExportTextItem it = run(rows[r][c], 700 - 14.0 * static_cast<double>(r), 100 + 110.0 * static_cast<double>(c));
      it.bold = r == 0;
      runs.push_back(it);
    }
  }
  // Lies far below the table, whose last row is at 658, and so goes to the text sheet. It starts
  // with "=" but must come back as a string, not as a formula.
  runs.push_back(run("=HYPERLINK(\"x\") fica texto", 300));
  const auto bytes = export_tables_xlsx(std::vector{page(runs)}, "Contas", std::nullopt);
  ASSERT_TRUE(bytes) << motor_error_line(bytes.error());
  const base_testing::TempDir dir;
  const fs::path xlsx = dir / "contas.xlsx";
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before Python opens it. Keeping it in a named variable would need an explicit close.
  std::ofstream(xlsx, std::ios::binary).write(reinterpret_cast<const char*>(bytes->bytes.data()), static_cast<std::streamsize>(bytes->bytes.size()));
  const fs::path script = dir / "judge.py";
  // The py delimiter is needed because the script contains a parenthesis followed by a quote, in
  // "Tabela 1 (p. 1)", which would end a plain raw string.
  std::ofstream(script) << R"py(import sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(wb.sheetnames)
ws = wb["Tabela 1 (p. 1)"]
print(ws.freeze_panes, [c.font.b for c in ws[1]])
for row in ws.iter_rows():
    print([(c.value.isoformat() if isinstance(c.value, datetime.datetime) else c.value, c.data_type, c.number_format) for c in row])
t = wb["Texto"]
print([(c.value, c.data_type) for c in t[1]])
)py";
  const auto judged = base_testing::run_command("/usr/bin/python3 " + script.string() + " " + xlsx.string());
  ASSERT_EQ(judged.status, 0) << judged.output;
  // Parentheses and a trailing D both make an amount negative: "(R$ 99,90)" gives -99.9 and
  // "1.234,56 D" gives -1234.56. Percentages are stored as fractions, so 5,5% is 0.055.
  const std::string expected =
      "['Tabela 1 (p. 1)', 'Texto']\n"
      "A2 [True, True, True, True]\n"
      "[('Conta', 's', 'General'), ('Valor', 's', 'General'), ('Taxa', 's', 'General'), ('Data', 's', 'General')]\n"
      "[('Aluguel', 's', 'General'), (1234.56, 'n', '\"R$ \"#,##0.00'), (0.055, 'n', '0.0%'), ('2024-03-11T00:00:00', 'd', 'dd/mm/yyyy')]\n"
      "[('Multa', 's', 'General'), (-99.9, 'n', '\"R$ \"#,##0.00'), (0.005, 'n', '0.0%'), ('2024-03-12T00:00:00', 'd', 'dd/mm/yyyy')]\n"
      "[('Saldo', 's', 'General'), (-1234.56, 'n', '#,##0.00'), (0.1, 'n', '0%'), ('2024-03-13T00:00:00', 'd', 'dd/mm/yyyy')]\n"
      "[('=HYPERLINK(\"x\") fica texto', 's')]\n";
  EXPECT_EQ(judged.output, expected);
}

// Codes of many digits from a PDF table (accounts, CNPJ roots, bar codes)
// read back by openpyxl: an integer of 12 to 15 digits is a number whose
// format shows every digit (Excel's General would show 1.23457E+11), up to
// 11 digits General is kept, 16 digits stay text (Excel keeps 15).
TEST(XlsxPackage, LongIntegersShowEveryDigit) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import openpyxl'").status == 0, "python3-openpyxl");
  std::vector<ExportTextItem> runs;
  const std::vector<std::vector<std::string>> rows = {
      {"Item", "Código", "Valor"},          {"Alfa", "12345678901", "1,50"},   {"Beta", "123456789012", "2,50"},
      {"Gama", "7891234567895", "3,50"},    {"Delta", "123456789012345", "4,50"},
      {"Eps", "1234567890123456", "5,50"},  {"Zeta", "-123456789012", "6,50"}, {"Eta", "1.234.567.890.123", "7,50"}};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      runs.push_back(run(rows[r][c], 700 - 14.0 * static_cast<double>(r), 100 + 130.0 * static_cast<double>(c)));
    }
  }
  const auto bytes = export_tables_xlsx(std::vector{page(runs)}, "Codigos", std::nullopt);
  ASSERT_TRUE(bytes) << motor_error_line(bytes.error());
  const base_testing::TempDir dir;
  const fs::path xlsx = dir / "codigos.xlsx";
  std::ofstream(xlsx, std::ios::binary).write(reinterpret_cast<const char*>(bytes->bytes.data()), static_cast<std::streamsize>(bytes->bytes.size()));
  // The script sits inside single quotes for the shell, so it must not contain any itself. It
  // starts at row 2 to pass over the header and prints only the code column.
  const auto judged = base_testing::run_command(
      "/usr/bin/python3 -c 'import sys, openpyxl\n"
      "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
      "for row in ws.iter_rows(min_row=2):\n"
      "    c = row[1]\n"
      "    print(repr(c.value), c.data_type, c.number_format)' " +
      xlsx.string());
  ASSERT_EQ(judged.status, 0) << judged.output;
  // The quotes around the 16-digit code come from repr and show that it is text. The code typed
  // with dots becomes a number as well, but keeps a grouped format instead of "0".
  EXPECT_EQ(judged.output,
            "12345678901 n General\n"
            "123456789012 n 0\n"
            "7891234567895 n 0\n"
            "123456789012345 n 0\n"
            "'1234567890123456' s General\n"
            "-123456789012 n 0\n"
            "1234567890123 n #,##0\n");
}

}  // namespace
