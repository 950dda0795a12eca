// Table detection on page records built here: ruled grids, borderless
// tables among text lines, the last clean-up every candidate goes through,
// and running text kept out of tables.
#include "planilha/graficos.hpp"
#include "planilha/tabelas.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace tolvanesk::motor::planilha;
using varnosta::edit::ExportPageObject;
using varnosta::edit::ExportTextItem;
using varnosta::edit::RuledLine;

ExportTextItem item(std::string text, double x0, double y0, double x1, double y1, double size = 10) {
  ExportTextItem it;
  it.text = std::move(text);
  it.x0 = x0, it.y0 = y0, it.x1 = x1, it.y1 = y1;
  it.font_size = size;
  return it;
}

// A word on a 10-point line whose baseline box is [y, y + 10].
ExportTextItem word(std::string text, double x, double y, double width = 30) {
  return item(std::move(text), x, y, x + width, y + 10);
}

RuledLine vertical(double x, double y0, double y1) { return {x - 0.25, y0, x + 0.25, y1}; }
RuledLine horizontal(double y, double x0, double x1) { return {x0, y - 0.25, x1, y + 0.25}; }

// Vertical lines at xs and horizontal lines at ys, each spanning the grid.
void add_grid(ExportPageObject& page, const std::vector<double>& xs, const std::vector<double>& ys) {
  for (const double x : xs) page.ruled_lines.push_back(vertical(x, ys.front(), ys.back()));
  for (const double y : ys) page.ruled_lines.push_back(horizontal(y, xs.front(), xs.back()));
}

ExportPageObject page_of(std::vector<ExportTextItem> items) {
  ExportPageObject p;
  p.texts = std::move(items);
  p.view_width = 595;
  p.view_height = 842;
  return p;
}

std::vector<std::vector<std::string>> texts(const DetectedTable& t) {
  std::vector<std::vector<std::string>> out;
  for (const auto& row : t.rows) {
    out.emplace_back();
    for (const auto& c : row) out.back().push_back(c.text);
  }
  return out;
}

std::vector<std::string> line_texts(const PageTables& p) {
  std::vector<std::string> out;
  for (const ChunkLine& l : p.text_lines) {
    std::string s;
    for (const TextChunk& c : l.chunks) s += (s.empty() ? "" : "|") + c.text;
    out.push_back(s);
  }
  return out;
}

using Rows = std::vector<std::vector<std::string>>;

TEST(TableRecords, FinishTable) {
  const auto cells = [](std::initializer_list<std::initializer_list<const char*>> rows) {
    std::vector<std::vector<TableCell>> out;
    for (const auto& r : rows) {
      out.emplace_back();
      for (const char* c : r) out.back().push_back({c, false});
    }
    return out;
  };
  const std::vector<ColumnRange> three = {{0, 10}, {10, 20}, {20, 30}};
  EXPECT_FALSE(finish_table(cells({{"a", "", ""}, {"", "", ""}}), three, 0));
  EXPECT_FALSE(finish_table(cells({{"", "", ""}}), three, 0));
  const auto kept = finish_table(cells({{"a", "", "b"}, {"", "", ""}, {"c", "", "d"}}), three, 5);
  ASSERT_TRUE(kept);
  EXPECT_EQ(texts(*kept), (Rows{{"a", "b"}, {"c", "d"}}));
  ASSERT_EQ(kept->columns.size(), 2u);
  EXPECT_EQ(kept->columns[1].x0, 20);
  EXPECT_EQ(kept->top, 5);
  for (const auto& [run, rejected] : {std::pair{"1 2 3 4", true}, std::pair{"0,5 1,0 1,5 2,0", true},
                                       std::pair{"x 10 20 30 40 y", true}, std::pair{"1 2 4 8", false},
                                       std::pair{"5 5 5 5", false}, std::pair{"1 2 3", false},
                                       std::pair{"1 2 x 3 4", false}}) {
    EXPECT_EQ(!finish_table(cells({{"Eixo", run}}), {{0, 10}, {10, 20}}, 0), rejected) << run;
  }
}

TEST(TableRecords, CoordinateHelpers) {
  EXPECT_EQ(merge_close_coordinates({3, 0, 1.5}), (std::vector<double>{0, 3}));
  EXPECT_EQ(merge_close_coordinates({0, 2, 2.5, 4.5}), (std::vector<double>{0, 2.5}));
  EXPECT_EQ(merge_close_coordinates({4.6, 0, 2, 2.5}), (std::vector<double>{0, 2.5, 4.6}));
  const std::vector<double> bounds = {0, 10, 20};
  EXPECT_EQ(band_index(bounds, 0), 0u);
  EXPECT_EQ(band_index(bounds, 10), 1u);  // an inner bound begins the band above it
  EXPECT_EQ(band_index(bounds, 20), 1u);  // the last bound closes the last band
  EXPECT_FALSE(band_index(bounds, -0.1));
  EXPECT_FALSE(band_index(bounds, 20.1));
  EXPECT_FALSE(band_index(bounds, std::nan("")));
  std::vector<std::size_t> parent = {1, 2, 3, 3};
  EXPECT_EQ(union_find_root(parent, 0), 3u);
  EXPECT_EQ(parent[0], 2u);  // halved on the way
}

// A 3 × 3 grid from x 100 to 400 and y 500 to 560, cells 100 by 20.
ExportPageObject grid_page(std::vector<ExportTextItem> items) {
  ExportPageObject p = page_of(std::move(items));
  add_grid(p, {100, 200, 300, 400}, {500, 520, 540, 560});
  return p;
}

TEST(RuledTables, GridsAndWhatIsNoGrid) {
  // A framed box is no table; two horizontals alone neither.
  ExportPageObject boxed = page_of({word("Nome", 110, 505), word("Idade", 210, 505)});
  add_grid(boxed, {100, 300}, {500, 520});
  EXPECT_TRUE(detect_tables(boxed, {}).tables.empty());
  ExportPageObject rules = page_of({word("Nome", 110, 505), word("Idade", 210, 525)});
  rules.ruled_lines = {horizontal(500, 100, 300), horizontal(540, 100, 300)};
  EXPECT_TRUE(detect_tables(rules, {}).tables.empty());

  // A full grid, one inner vertical drawn twice 1.5 points apart.
  ExportPageObject p = grid_page({word("Nome", 110, 545), word("Idade", 210, 545), word("Cidade", 310, 545),
                                  word("Ana", 110, 525), word("31", 210, 525), word("Recife", 310, 525),
                                  word("Rui", 110, 505), word("40", 210, 505), word("Natal", 310, 505)});
  p.ruled_lines.push_back(vertical(201.5, 500, 560));
  const PageTables found = detect_tables(p, {});
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(texts(found.tables[0]), (Rows{{"Nome", "Idade", "Cidade"}, {"Ana", "31", "Recife"}, {"Rui", "40", "Natal"}}));
  EXPECT_EQ(found.tables[0].top, 560);
  EXPECT_TRUE(found.text_lines.empty());

  // Filled cells in one column only: rejected, its text left to the text stage.
  const PageTables one_column = detect_tables(grid_page({word("a", 110, 545), word("b", 110, 525)}), {});
  EXPECT_TRUE(one_column.tables.empty());
  EXPECT_EQ(line_texts(one_column), (std::vector<std::string>{"a", "b"}));
}

TEST(RuledTables, SixtyColumnsAtMost) {
  for (const auto& [boundaries, examined] : {std::pair{61, true}, std::pair{62, false}}) {
    // Each row's two words stand close enough to read as one line of text
    // when the grid is given up.
    ExportPageObject p = page_of({word("a", 1, 505, 3), word("b", 9, 505, 3), word("c", 1, 525, 3),
                                  word("d", 9, 525, 3)});
    std::vector<double> xs;
    for (int k = 0; k < boundaries; ++k) xs.push_back(k * 10.0);
    add_grid(p, xs, {500, 520, 540});
    EXPECT_EQ(detect_tables(p, {}).tables.size(), examined ? 1u : 0u) << boundaries;
  }
}

TEST(RuledTables, PlacementByCentre) {
  // Centres: on the top line (top row), on the inner line at 540 (the row
  // above it), below the grid (not placed).
  const PageTables p = detect_tables(grid_page({item("Topo", 110, 555, 140, 565), item("Meio", 210, 535, 240, 545),
                                                word("X", 310, 525), item("Fora", 110, 480, 140, 490)}),
                                     {});
  ASSERT_EQ(p.tables.size(), 1u);
  EXPECT_EQ(texts(p.tables[0]), (Rows{{"Topo", "Meio", ""}, {"", "", "X"}}));
  EXPECT_EQ(line_texts(p), (std::vector<std::string>{"Fora"}));
}

TEST(RuledTables, BandsSplitIntoRowsOrWrap) {
  // Name and Age over Ann and 31 in one band without a rule between them.
  ExportPageObject two_rows = page_of({word("Name", 110, 530), word("Age", 210, 530), word("Ann", 110, 510),
                                       word("31", 210, 510), word("Total", 110, 545), word("1", 210, 545)});
  add_grid(two_rows, {100, 200, 300}, {500, 542, 560});
  const PageTables split = detect_tables(two_rows, {});
  ASSERT_EQ(split.tables.size(), 1u);
  EXPECT_EQ(texts(split.tables[0]), (Rows{{"Total", "1"}, {"Name", "Age"}, {"Ann", "31"}}));
  // A wrapped cell: the band's second line lies in one column only.
  ExportPageObject wrapped = page_of({word("Descrição", 110, 530), word("10", 210, 530), word("longa", 110, 510),
                                      word("Total", 110, 545), word("1", 210, 545)});
  add_grid(wrapped, {100, 200, 300}, {500, 542, 560});
  const PageTables joined = detect_tables(wrapped, {});
  ASSERT_EQ(joined.tables.size(), 1u);
  EXPECT_EQ(texts(joined.tables[0]), (Rows{{"Total", "1"}, {"Descrição longa", "10"}}));
}

TEST(TextLines, ChunksAndLines) {
  struct Case {
    double gap;
    bool space_before;
    bool space_after;
    const char* chunks;
  };
  // 10-point text: merged up to 6 points (past that the records keep pieces
  // apart), with a space past 1.2 points or when the next item begins with
  // one or the item before it ends with one (a word's trailing space, drawn
  // before a run in another font, as LibreOffice writes a line that turns to
  // Hebrew), or when it begins 5 points or more inside the chunk (a word of
  // the lower line of a two-line item).
  const Case cases[] = {{6.0, false, false, "ab cd"}, {6.1, false, false, "ab|cd"}, {1.2, false, false, "abcd"},
                        {1.3, false, false, "ab cd"}, {0, true, false, "ab cd"},     {-3, false, false, "abcd"},
                        {0, false, true, "ab cd"},    {-3, false, true, "ab cd"},    {-4.9, false, false, "abcd"},
                        {-5, false, false, "ab cd"},  {-15, false, false, "ab cd"}};
  for (const Case& c : cases) {
    ExportTextItem a = word("ab", 0, 500, 20), b = word("cd", 20 + c.gap, 500, 20);
    b.space_before = c.space_before;
    a.space_after = c.space_after;
    const std::vector<const ExportTextItem*> items = {&b, &a};
    const auto lines = build_chunk_lines(items);
    ASSERT_EQ(lines.size(), 1u);
    std::string got;
    for (const TextChunk& ch : lines[0].chunks) got += (got.empty() ? "" : "|") + ch.text;
    EXPECT_EQ(got, c.chunks) << c.gap;
  }
  // A superscript overlapping half the line or less starts a line; rotated
  // text comes last, one line each, in input order.
  const ExportTextItem base = word("x", 100, 500, 10), sup = item("2", 111, 507, 115, 514, 6);
  ExportTextItem turned = word("vertical", 300, 400);
  turned.angle = 90;
  ExportTextItem bad = word("nan", 300, 300);
  bad.angle = std::nan("");
  const std::vector<const ExportTextItem*> items = {&turned, &base, &sup, &bad};
  const auto lines = build_chunk_lines(items);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].chunks[0].text, "2");
  EXPECT_EQ(lines[1].chunks[0].text, "x");
  EXPECT_EQ(lines[2].chunks[0].text, "vertical");
  EXPECT_EQ(lines[3].chunks[0].text, "nan");
  EXPECT_EQ(chunk_from_item(item(" a ", 0, 0, 1, 1, std::nan(""))).size, 1);
}

// Lines of words at the given x positions, 14 points apart from y = 700 down.
std::vector<ExportTextItem> rows_of(const std::vector<std::vector<std::string>>& rows, const std::vector<double>& xs,
                                    double top = 700, double width = 30) {
  std::vector<ExportTextItem> items;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (!rows[r][c].empty()) items.push_back(word(rows[r][c], xs[c], top - 14.0 * static_cast<double>(r), width));
    }
  }
  return items;
}

TEST(BorderlessTables, FoundAndRefused) {
  const std::vector<double> three = {100, 200, 300};
  const PageTables t = detect_tables(page_of(rows_of({{"Item", "Qtd", "Preço"}, {"Lápis", "2", "1,50"},
                                                      {"Caneta", "10", "3,00"}},
                                                     three)),
                                     {});
  ASSERT_EQ(t.tables.size(), 1u);
  EXPECT_EQ(texts(t.tables[0]), (Rows{{"Item", "Qtd", "Preço"}, {"Lápis", "2", "1,50"}, {"Caneta", "10", "3,00"}}));
  EXPECT_EQ(t.tables[0].top, 710);

  // One line of two chunks is no table.
  EXPECT_TRUE(detect_tables(page_of(rows_of({{"a", "b"}}, three)), {}).tables.empty());
  // Lists stay text; 10) and Total pass the list test.
  const std::vector<double> two = {100, 200};
  for (const auto& [first, list] : {std::pair{std::vector<std::string>{"1.", "2.", "3."}, true},
                                    std::pair{std::vector<std::string>{"\xE2\x80\xA2", "\xE2\x80\xA2", "\xE2\x80\xA2"}, true},
                                    std::pair{std::vector<std::string>{"10)", "Total", "3."}, false}}) {
    const PageTables p = detect_tables(page_of(rows_of({{first[0], "um"}, {first[1], "dois"}, {first[2], "três"}}, two)), {});
    EXPECT_EQ(p.tables.empty(), list) << first[1];
    if (list) {
      EXPECT_EQ(p.text_lines.size(), 3u);
    }
  }
  // Long sentences in every column fail the column test.
  const std::string sentence = "uma frase longa que passa de vinte e seis letras";
  const PageTables prose = detect_tables(page_of(rows_of({{sentence, sentence}, {sentence, sentence}}, {100, 400}, 700, 250)), {});
  EXPECT_TRUE(prose.tables.empty());
  // Formulas: more than three in ten cells.
  EXPECT_TRUE(detect_tables(page_of(rows_of({{"x = 1", "y = 2"}, {"a", "b"}}, two)), {}).tables.empty());
}

TEST(BorderlessTables, WrappedCellsAndLongText) {
  const std::vector<double> two = {100, 200};
  // A wrapped second line in the second column, close below, joins its
  // cell; in the first column it starts a row.
  std::vector<ExportTextItem> items = rows_of({{"Nome", "Cargo"}, {"Ana", "Diretora"}, {"Rui", "Analista"}}, two);
  items.push_back(word("adjunta", 200, 700 - 14 - 11));
  items.push_back(word("Sousa", 100, 700 - 28 - 22));
  items.push_back(word("Eva", 100, 700 - 28 - 36));
  items.push_back(word("Chefe", 200, 700 - 28 - 36));
  for (auto& it : items) {
    if (it.text == "Rui" || it.text == "Analista") it.y0 -= 11, it.y1 -= 11;
  }
  const PageTables p = detect_tables(page_of(items), {});
  ASSERT_EQ(p.tables.size(), 1u);
  EXPECT_EQ(texts(p.tables[0]), (Rows{{"Nome", "Cargo"}, {"Ana", "Diretora adjunta"}, {"Rui", "Analista"}, {"Sousa", ""}, {"Eva", "Chefe"}}));

  // A line with a chunk of more than 40 characters over both columns ends
  // the block before it; the single-chunk line above it stays out too.
  std::vector<ExportTextItem> cut = rows_of({{"Ano", "Valor"}, {"2023", "10"}, {"2024", "12"}, {"Nota", ""}}, two);
  cut.push_back(item("Esta observação corre por baixo das duas colunas.", 100, 700 - 56, 260, 700 - 46));
  const PageTables c = detect_tables(page_of(cut), {});
  ASSERT_EQ(c.tables.size(), 1u);
  EXPECT_EQ(texts(c.tables[0]), (Rows{{"Ano", "Valor"}, {"2023", "10"}, {"2024", "12"}}));
  EXPECT_EQ(line_texts(c), (std::vector<std::string>{"Nota", "Esta observação corre por baixo das duas colunas."}));
}

TEST(BorderlessTables, TextFarFromEveryColumnIsKept) {
  std::vector<ExportTextItem> items = rows_of({{"Ano", "Valor"}, {"2023", "10"}, {"", ""}, {"2024", "12"}}, {100, 200});
  items.push_back(word("solto", 400, 700 - 28));  // bridged into the block, beside every column
  const PageTables p = detect_tables(page_of(items), {});
  ASSERT_EQ(p.tables.size(), 1u);
  EXPECT_EQ(texts(p.tables[0]), (Rows{{"Ano", "Valor"}, {"2023", "10"}, {"2024", "12"}}));
  EXPECT_EQ(line_texts(p), (std::vector<std::string>{"solto"}));
}

TEST(BorderlessTables, LongRejectedBlockComesBackWhole) {
  std::vector<std::vector<std::string>> rows;
  const std::string sentence = "uma frase longa que passa de vinte e seis letras";
  for (int k = 0; k < 250; ++k) rows.push_back({sentence, sentence});
  std::vector<ExportTextItem> items;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    items.push_back(word(rows[r][0], 100, 3000 - 12.0 * static_cast<double>(r), 250));
    items.push_back(word(rows[r][1], 400, 3000 - 12.0 * static_cast<double>(r), 250));
  }
  const PageTables p = detect_tables(page_of(items), {});
  EXPECT_TRUE(p.tables.empty());
  ASSERT_EQ(p.text_lines.size(), 250u);
  EXPECT_EQ(p.text_lines.back().chunks.size(), 2u);
}

TEST(Detection, RunningTextAndOrder) {
  // A repeated item outside the grid stays out of the table and comes back
  // as a repeated line, the lines then ordered by height. A repeated item in
  // a cell of a grid that holds body text is a row of that table.
  std::vector<ExportTextItem> items = {word("Nome", 110, 545), word("Idade", 210, 545), word("Ana", 110, 525),
                                       word("31", 210, 525), word("Rodapé", 110, 300), word("   ", 0, 0),
                                       word("acima", 100, 700), word("abaixo", 100, 100), word("Rui", 110, 505),
                                       word("40", 210, 505)};
  ExportPageObject p = grid_page(items);
  const PageTables found = detect_tables(p, {false, false, false, false, true, true, false, false, true, true});
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(texts(found.tables[0]), (Rows{{"Nome", "Idade"}, {"Ana", "31"}, {"Rui", "40"}}));
  EXPECT_EQ(line_texts(found), (std::vector<std::string>{"acima", "Rodapé", "abaixo"}));
  EXPECT_TRUE(found.text_lines[1].repeated);
  EXPECT_FALSE(found.text_lines[0].repeated);
  // Without rules the same page's text is a borderless table beside the
  // repeated line; nothing at all comes of a page without text.
  EXPECT_TRUE(detect_tables(page_of({}), {}).text_lines.empty());
  ExportPageObject rules_only = page_of({});
  add_grid(rules_only, {0, 10, 20}, {0, 10, 20});
  EXPECT_TRUE(detect_tables(rules_only, {}).tables.empty());
  // Equal tops: the ruled table first.
  ExportPageObject both = grid_page({word("Nome", 110, 545), word("Idade", 210, 545), word("Ana", 110, 525),
                                     word("31", 210, 525)});
  for (auto& it : rows_of({{"A", "B"}, {"c", "d"}}, {450, 520}, 550)) both.texts.push_back(it);
  const PageTables ordered = detect_tables(both, {});
  ASSERT_EQ(ordered.tables.size(), 2u);
  EXPECT_EQ(ordered.tables[0].rows[0][0].text, "Nome");
  EXPECT_EQ(ordered.tables[1].top, 560);
}

// A bar chart drawn as vector art: gridlines every 25 units of an axis
// numbered 0 to 100 at their left, categories under them, a title above and
// a legend at the right. Its labels are the chart's, not the page's: no
// table takes them and no text line holds them. A ruled table of evenly
// spaced rows holds its text between its lines and stays a table.
TEST(Charts, LabelsAroundAPlotAreNoTextOfThePage) {
  ExportPageObject chart = page_of({word("Tabela de vendas do ano", 100, 700, 150)});
  for (int k = 0; k <= 4; ++k) {
    const double y = 400 + 30.0 * k;
    chart.ruled_lines.push_back(horizontal(y, 200, 500));
    chart.texts.push_back(word(fmt::format("{}", 25 * k), 175, y - 5, 20));
  }
  chart.ruled_lines.push_back(vertical(200, 400, 520));
  for (const auto& [name, x] : {std::pair{"Jan", 230.0}, {"Fev", 330.0}, {"Mar", 430.0}}) {
    chart.texts.push_back(word(name, x, 385, 20));
  }
  chart.texts.push_back(word("Vendas por mês", 300, 530, 100));
  chart.texts.push_back(word("Receita", 515, 470, 40));
  chart.texts.push_back(word("Um parágrafo bem abaixo do gráfico, que é texto da página.", 100, 200, 400));
  const std::vector<bool> labels = chart_label_items(chart);
  ASSERT_EQ(labels.size(), chart.texts.size());
  EXPECT_FALSE(labels.front()) << "far above the chart";
  EXPECT_FALSE(labels.back()) << "far below the chart";
  EXPECT_EQ(std::count(labels.begin(), labels.end(), true), static_cast<long>(chart.texts.size()) - 2);
  const PageTables detected = detect_tables(chart, {});
  EXPECT_TRUE(detected.tables.empty());
  ASSERT_EQ(detected.text_lines.size(), 2u);
  EXPECT_EQ(detected.text_lines[0].chunks[0].text, "Tabela de vendas do ano");

  // Row rules every 20 points, the cells' text between them: a table.
  ExportPageObject ruled = page_of({});
  add_grid(ruled, {100, 200, 300}, {500, 520, 540, 560, 580});
  for (int r = 0; r < 4; ++r) {
    ruled.texts.push_back(word(fmt::format("Item {}", r), 110, 505 + 20.0 * r));
    ruled.texts.push_back(word(fmt::format("{}", 10 * r), 210, 505 + 20.0 * r));
  }
  const std::vector<bool> none = chart_label_items(ruled);
  EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);
  EXPECT_EQ(detect_tables(ruled, {}).tables.size(), 1u);
}

}  // namespace
