/*
 * Turns page objects into a workbook: text recurring near page edges is flagged, tables are
 * detected page by page, tables running over a page break are joined, and the result is laid out
 * as one sheet a table plus a sheet for the remaining text. Flagging needs all pages at once, so
 * it comes before detection. Row spans travel with the tables and the text to tell which pages a
 * worksheet cannot hold whole. Page indexes count from 0 throughout; only the names and headings
 * shown to the reader add 1.
 */
#include "planilha/planilha.hpp"

#include "funcoes/utilidades.hpp"

#include "base/utf8.hpp"
#include "engine/session_document.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <unordered_set>

namespace tolvanesk::motor {

namespace {

using planilha::CellValue;
using planilha::PageTables;
using planilha::SheetContent;
using planilha::TableCell;
using planilha::TypedCell;

// Rows [first, end) of a table or sheet hold text of the page.
struct RowSpan {
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t page = 0;
};

// `columns` stays that of the first page's table, while `last_page` moves on with each joined
// page. A row may lie in several spans once a cell has been joined across a break.
struct MergedTable {
  std::vector<std::vector<TableCell>> rows;
  std::vector<planilha::ColumnRange> columns;
  std::size_t first_page = 0;
  std::size_t last_page = 0;
  std::vector<RowSpan> spans;  // where each row's text comes from
  std::set<std::size_t> cut_pages;  // pages of a joined cell longer than a cell holds
};

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) base::decode_utf8_lossy(text, pos);
  return n;
}

// Cuts between characters, never inside a UTF-8 sequence, which a plain substr by bytes could do.
std::string first_chars(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < limit && pos < text.size(); ++n) base::decode_utf8_lossy(text, pos);
  return std::string(text.substr(0, pos));
}

// Whether a worksheet cell holds less than the text.
bool too_long(const std::string& text) {
  // A text never has more characters than bytes, so the cheap size test spares most texts the
  // decoding.
  return text.size() > planilha::max_text_chars && char_count(text) > planilha::max_text_chars;
}

// Exactly one filled cell, and not the first: the index of the first filled
// cell beside it.
std::pair<bool, std::size_t> single_filled_cell(const std::vector<TableCell>& cells) {
  std::size_t filled = 0, first = 0;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (cells[k].text.empty()) continue;
    if (filled++ == 0) first = k;
  }
  // {"", "", "rest"} gives {true, 2}, while {"Total", "", ""} gives {false, 0}: a lone first cell
  // starts a row of its own.
  return {filled == 1 && first != 0, first};
}

// Columns are compared pairwise by index and need a common width above zero. 50 to 120 against 118
// to 200 passes with 2 in common; ranges that only touch do not.
bool columns_overlap(const MergedTable& merged, const planilha::DetectedTable& table) {
  if (merged.columns.size() != table.columns.size()) return false;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const double x0 = std::fmax(merged.columns[i].x0, table.columns[i].x0);
    const double x1 = std::fmin(merged.columns[i].x1, table.columns[i].x1);
    if (!(x0 < x1)) return false;
  }
  return true;
}

std::vector<MergedTable> join_tables(std::span<const PageTables> pages) {
  std::vector<MergedTable> merged;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (std::size_t t = 0; t < pages[p].tables.size(); ++t) {
      const planilha::DetectedTable& table = pages[p].tables[t];
      // Only the first table of a page can continue, and only the table added last, which must
      // have reached the page just before. A page without tables therefore ends the chain.
      const bool continues = t == 0 && !merged.empty() && merged.back().last_page + 1 == p &&
                             columns_overlap(merged.back(), table);
      if (!continues) {
        merged.push_back(MergedTable{table.rows, table.columns, p, p, {RowSpan{0, table.rows.size(), p}}, {}});
        continue;
      }
      MergedTable& into = merged.back();
      std::size_t start = 0;
      // Compared with the first row of the whole chain, so a header is dropped on the third page
      // as well as on the second. Only the texts count, not whether they are bold.
      if (!into.rows.empty() && !table.rows.empty() && table.rows[0].size() == into.rows[0].size() &&
          std::equal(table.rows[0].begin(), table.rows[0].end(), into.rows[0].begin(),
                     [](const TableCell& a, const TableCell& b) { return a.text == b.text; })) {
        start = 1;  // the header repeated on the new page
      }
      if (start < table.rows.size() && !into.rows.empty()) {
        const auto [single, index] = single_filled_cell(table.rows[start]);
        std::vector<TableCell>& last = into.rows.back();
        // A wrapped cell carried over the page break joins the cell above;
        // with no text above to join, the line stays a row of its own.
        if (single && index < last.size() && !last[index].text.empty()) {
          last[index].text += ' ';
          last[index].text += table.rows[start][index].text;
          ++start;
          // The row now holds text of two pages, so it gets a second span. If it is row 9, the
          // span {9, 10, p} is added to the one that already covers it.
          const std::size_t row = into.rows.size() - 1;
          into.spans.push_back(RowSpan{row, row + 1, p});
          // The joined cell is cut where a cell ends: every page whose text
          // it joins holds only in part what the workbook shows of it.
          if (too_long(last[index].text)) {
            for (const RowSpan& span : into.spans) {
              if (span.first <= row && row < span.end) into.cut_pages.insert(span.page);
            }
          }
        }
      }
      // Taken after the join above, so the joined line is not counted twice. The span is empty
      // when the header and the joined line used up all the rows.
      const std::size_t first_row = into.rows.size();
      into.rows.insert(into.rows.end(), table.rows.begin() + static_cast<std::ptrdiff_t>(start), table.rows.end());
      into.spans.push_back(RowSpan{first_row, into.rows.size(), p});
      into.last_page = p;
    }
  }
  return merged;
}

bool is_text_or_empty(const CellValue& v) {
  return std::holds_alternative<planilha::TextValue>(v) || std::holds_alternative<planilha::EmptyValue>(v);
}

// A header needs a row below it and no number, date or other typed value in itself. Then either
// sign is enough: a bold head over a body with some plain text, or a column below it that is
// mostly typed values.
bool has_header_row(const std::vector<std::vector<TableCell>>& rows, bool month_first) {
  if (rows.size() < 2) return false;
  const auto& head = rows.front();
  for (const TableCell& c : head) {
    if (!is_text_or_empty(planilha::type_cell_value(c.text, month_first))) return false;
  }
  const bool head_bold = std::all_of(head.begin(), head.end(), [](const TableCell& c) { return c.text.empty() || c.bold; });
  bool body_plain = false;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    for (const TableCell& c : rows[r]) body_plain = body_plain || (!c.text.empty() && !c.bold);
  }
  if (head_bold && body_plain) return true;
  for (std::size_t c = 0; c < head.size(); ++c) {
    std::size_t total = 0, numeric = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      // Rows are not assumed to be as long as the head.
      if (c >= rows[r].size()) continue;
      const CellValue v = planilha::type_cell_value(rows[r][c].text, month_first);
      if (std::holds_alternative<planilha::EmptyValue>(v)) continue;
      ++total;
      if (!std::holds_alternative<planilha::TextValue>(v)) ++numeric;
    }
    // A strict majority of the filled cells: 2 of 3 passes (4 > 3), 1 of 2 does not (2 > 2 is
    // false).
    if (numeric >= 1 && 2 * numeric > total) return true;
  }
  return false;
}

// Lines not marked as repeated are kept without being recorded. Of the repeated ones only the
// first of each shape passes, the shape being the masked chunks joined by '|', so the result
// depends on the order of the calls.
bool row_shape_is_new(std::unordered_set<std::string>& seen, const planilha::ChunkLine& line) {
  if (!line.repeated) return true;
  std::string shape;
  for (std::size_t k = 0; k < line.chunks.size(); ++k) {
    if (k > 0) shape += '|';
    shape += digits_to_hash_mask(line.chunks[k].text);
  }
  return seen.insert(std::move(shape)).second;
}

// Whether a worksheet cannot hold the page's tables and text whole: a text
// longer than a cell holds, or a row or line of more cells than a row.
bool cut_by_the_worksheet(const PageTables& page) {
  for (const planilha::DetectedTable& table : page.tables) {
    for (const std::vector<TableCell>& row : table.rows) {
      if (row.size() > planilha::max_cells) return true;
      if (std::any_of(row.begin(), row.end(), [&](const TableCell& c) { return too_long(c.text); })) return true;
    }
  }
  for (const planilha::ChunkLine& line : page.text_lines) {
    if (line.chunks.size() > planilha::max_cells) return true;
    if (std::any_of(line.chunks.begin(), line.chunks.end(), [&](const planilha::TextChunk& c) { return too_long(c.text); })) {
      return true;
    }
  }
  return false;
}

// The root locale makes the result independent of the machine's language; under Turkish rules "I"
// would not become "i". It serves comparison only and is never shown.
std::string lower_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Forbidden characters become spaces before the trimming, so those at the ends vanish: "'Q1/Q2:'"
// becomes "Q1 Q2". The text is trimmed a second time because removing the quotes can expose
// spaces. A sheet name holds at most 31 characters.
std::string clean_sheet_name(std::string_view proposed) {
  std::string name;
  for (std::size_t pos = 0; pos < proposed.size();) {
    const char32_t c = base::decode_utf8_lossy(proposed, pos);
    const bool forbidden = c < 0x20 || (c >= 0x7F && c <= 0x9F) || std::u32string_view(U"*/:?[\\]").find(c) != std::u32string_view::npos;
    base::append_utf8(name, forbidden ? U' ' : c);
  }
  std::string_view t = base::trim_white_space(name);
  while (t.starts_with('\'')) t.remove_prefix(1);
  while (t.ends_with('\'')) t.remove_suffix(1);
  std::string cut = first_chars(base::trim_white_space(t), 31);
  return cut.empty() ? std::string("Planilha") : cut;
}

}  // namespace

// A title in the report wins and is returned unchanged. Otherwise every trailing ".pdf" goes, so
// "a.pdf.pdf" gives "a"; the match is case-sensitive and leaves "a.PDF" alone.
std::string output_file_name(const varnosta::engine::SessionDocument& document) {
  if (const std::optional<std::string>& title = document.report.title) return *title;
  std::string_view name = document.name;
  while (name.ends_with(".pdf")) name.remove_suffix(4);
  return std::string(name);
}

// Rethrows the payload to find its type. It must not be null, since rethrowing a null
// exception_ptr is undefined. A null C string, an exception with an empty message and an unknown
// type all end in the general text.
std::string unexpected_engine_error(const std::exception_ptr& payload) {
  try {
    std::rethrow_exception(payload);
  } catch (const char* text) {
    if (text != nullptr) return text;
  } catch (const std::string& text) {
    return text;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') return e.what();
  } catch (...) {
  }
  return "erro inesperado no motor";
}

std::optional<RunningTextKey> running_text_key(const varnosta::edit::ExportPageObject& page,
                                               const varnosta::edit::ExportTextItem& run) {
  const double h = page.view_height;
  // Only the top and bottom tenth of the page count: at a height of 842, a run with y0 below 84.2
  // or y1 above 757.8.
  if (!(run.y0 < h / 10) && !(run.y1 > h - h / 10)) return std::nullopt;
  std::string mask = digits_to_hash_mask(base::trim_white_space(run.text));
  if (mask.empty()) return std::nullopt;
  // Steps of 3 points absorb small shifts between pages: y0 of 30 and 31.4 both give 10, while
  // 31.6 gives 11.
  const double b = std::round(run.y0 / 3);
  std::int64_t bucket = 0;
  if (std::isnan(b)) {
    bucket = 0;
  } else if (b >= 9223372036854775808.0) {
    // Converting a double outside the integer's range is undefined, so it is clamped. 2^63 itself
    // is already too large, hence >= here, while -2^63 still fits, hence < below.
    bucket = std::numeric_limits<std::int64_t>::max();
  } else if (b < -9223372036854775808.0) {
    bucket = std::numeric_limits<std::int64_t>::min();
  } else {
    bucket = static_cast<std::int64_t>(b);
  }
  return RunningTextKey{std::move(mask), bucket};
}

// The result has one list a page and one flag a text, in the order of the texts; the table
// detection is given these lists by page index.
std::vector<std::vector<bool>> running_text_flags(std::span<const varnosta::edit::ExportPageObject> pages) {
  std::map<RunningTextKey, std::size_t> counts;
  std::vector<std::vector<std::optional<RunningTextKey>>> keys(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p) {
    // A set, so that a text standing twice on one page counts as one page in the threshold.
    std::set<RunningTextKey> on_page;
    for (const auto& run : pages[p].texts) {
      keys[p].push_back(running_text_key(pages[p], run));
      if (keys[p].back()) on_page.insert(*keys[p].back());
    }
    for (const RunningTextKey& k : on_page) ++counts[k];
  }
  const std::size_t n = pages.size();
  // Half the pages, rounded up, but at least two: 5 pages need 3, 3 pages need 2. A single page
  // needs 2 as well and so never has running text.
  const std::size_t t = n - n / 2;
  const std::size_t threshold = t < 3 ? 2 : t;
  std::vector<std::vector<bool>> flags(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p) {
    bool body = false;  // some text of the page runs beside the flagged
    for (std::size_t k = 0; k < keys[p].size(); ++k) {
      const bool running = keys[p][k] && counts[*keys[p][k]] >= threshold;
      flags[p].push_back(running);
      body = body || (!running && !base::is_blank(pages[p].texts[k].text));
    }
    // Running heads and feet run beside the page's own text: on a page that
    // has nothing else, that text is the page's content (a line numbered
    // with its page, "Slide 3"), and it stays.
    if (!body) flags[p].assign(flags[p].size(), false);
  }
  return flags;
}

// Only the start of the tag counts, in any case, so "en-US" is English. No language, or one not
// listed here, gives the Portuguese words.
SheetWords sheet_words(std::optional<std::string_view> language) {
  const std::string tag = base::ascii_lower(language.value_or("pt-BR"));
  if (tag.size() >= 2 && tag.starts_with("en")) return {"Table", "Text", "Page", "p."};
  if (tag.size() >= 2 && tag.starts_with("es")) return {"Tabla", "Texto", "Página", "p."};
  return {"Tabela", "Texto", "Página", "p."};
}

// The order matters: tables first, then the text sheet, then the unique names over all sheets, and
// last the cut pages, which need the final row positions in `spans`. `spans` and `sheets` must
// grow together, as they share their index.
WorkbookSheets assemble_sheets(std::span<const PageTables> pages, std::optional<std::string_view> language,
                               bool month_first) {
  const SheetWords words = sheet_words(language);
  std::vector<SheetContent> sheets;
  std::vector<std::vector<RowSpan>> spans;  // per sheet
  std::set<std::size_t> cut;
  const std::vector<MergedTable> merged = join_tables(pages);
  for (std::size_t k = 0; k < merged.size(); ++k) {
    const MergedTable& table = merged[k];
    const bool header = has_header_row(table.rows, month_first);
    std::vector<std::vector<TypedCell>> rows;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      std::vector<TypedCell> row;
      for (const TableCell& c : table.rows[r]) {
        const bool in_header = header && r == 0;
        // Header cells skip the typing and keep their text exactly as it was read.
        CellValue v = in_header && !c.text.empty() ? CellValue(planilha::TextValue{c.text})
                                                    : planilha::type_cell_value(c.text, month_first);
        row.push_back(planilha::make_typed_cell(std::move(v), c.text, in_header));
      }
      rows.push_back(std::move(row));
    }
    cut.insert(table.cut_pages.begin(), table.cut_pages.end());
    // From the 201st table on, tables go below the last sheet's rows instead of getting sheets of
    // their own.
    if (k < 200) {
      const std::string label = table.first_page == table.last_page
                                    ? std::to_string(table.first_page + 1)
                                    : fmt::format("{}-{}", table.first_page + 1, table.last_page + 1);
      // The first table, found on page indexes 2 and 3, is named "Tabela 1 (p. 3-4)" in
      // Portuguese.
      sheets.push_back(SheetContent{fmt::format("{} {} ({} {})", words.table, k + 1, words.page_abbreviation, label),
                                    std::move(rows), header});
      spans.push_back(table.spans);
    } else {
      auto& into = sheets.back().rows;
      into.emplace_back();
      // Measured after the blank separating row was added. On a sheet of 40 rows the offset is 41,
      // and a span [0, 5) becomes [41, 46).
      const std::size_t offset = into.size();
      into.insert(into.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
      for (const RowSpan& span : table.spans) spans.back().push_back({span.first + offset, span.end + offset, span.page});
    }
  }
  SheetContent text{std::string(words.text), {}, false};
  std::vector<RowSpan> text_spans;
  std::unordered_set<std::string> seen;
  // A single page needs no heading to tell its lines from those of other pages.
  const bool headings = pages.size() >= 2;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    std::vector<const planilha::ChunkLine*> kept;
    for (const auto& line : pages[p].text_lines) {
      if (row_shape_is_new(seen, line)) kept.push_back(&line);
    }
    if (kept.empty()) continue;
    if (headings) {
      if (!text.rows.empty()) text.rows.emplace_back();
      const std::string heading = fmt::format("{} {}", words.page, p + 1);
      text.rows.push_back({planilha::make_typed_cell(planilha::TextValue{heading}, heading, true)});
    }
    // Taken after the heading, so a heading alone past the last row does not mark its page as cut.
    const std::size_t first_row = text.rows.size();
    for (const planilha::ChunkLine* line : kept) {
      std::vector<TypedCell> row;
      for (const planilha::TextChunk& c : line->chunks) {
        row.push_back(planilha::make_typed_cell(planilha::type_cell_value(c.text, month_first), c.text, c.bold));
      }
      text.rows.push_back(std::move(row));
    }
    text_spans.push_back(RowSpan{first_row, text.rows.size(), p});
  }
  // A workbook needs at least one sheet, so without any table the text sheet is added even when it
  // is empty.
  if (!text.rows.empty() || sheets.empty()) {
    sheets.push_back(std::move(text));
    spans.push_back(std::move(text_spans));
  }
  std::vector<std::string> proposed;
  for (const SheetContent& s : sheets) proposed.push_back(s.name);
  std::vector<std::string> names = unique_sheet_names(proposed);
  for (std::size_t k = 0; k < sheets.size(); ++k) sheets[k].name = std::move(names[k]);
  // The pages a worksheet cannot hold whole: a cell or row of theirs past a
  // cell's or a row's end, or rows of theirs past the sheet's last row.
  for (std::size_t p = 0; p < pages.size(); ++p) {
    // Looks at the tables as detected, before joining; cells that grow too long only by a join
    // were already noted in `join_tables`.
    if (cut_by_the_worksheet(pages[p])) cut.insert(p);
  }
  for (const std::vector<RowSpan>& sheet : spans) {
    for (const RowSpan& span : sheet) {
      // Empty spans are skipped: their page put no row there, even if the position lies past the
      // limit.
      if (span.first < span.end && span.end > planilha::max_rows) cut.insert(span.page);
    }
  }
  WorkbookSheets out{std::move(sheets), {}};
  // The set yields the pages in ascending order, each once.
  for (const std::size_t p : cut) out.cut_pages.push_back(static_cast<std::uint32_t>(p));
  return out;
}

std::vector<std::string> unique_sheet_names(std::span<const std::string> proposed) {
  std::vector<std::string> names, lowered;
  for (const std::string& p : proposed) {
    const std::string base = clean_sheet_name(p);
    std::string candidate = base;
    // Compared in lower case, because spreadsheet programs take names that differ only in case as
    // the same.
    for (std::size_t n = 2; std::find(lowered.begin(), lowered.end(), lower_case(candidate)) != lowered.end(); ++n) {
      const std::string suffix = fmt::format(" ({})", n);
      // The suffix is added to the cleaned name, not to the last attempt, and room is made for it:
      // " (2)" has 4 characters, so 27 of the name stay.
      candidate = first_chars(base, 31 - char_count(suffix)) + suffix;
    }
    lowered.push_back(lower_case(candidate));
    names.push_back(std::move(candidate));
  }
  return names;
}

varnosta::packages::ZipResult<ExportedFile> write_xlsx_workbook_file(std::span<const PageTables> pages,
                                                                     std::string_view title,
                                                                     std::optional<std::string_view> language,
                                                                     const planilha::ZipEntryAdder& add) {
  // Decided once over all pages and passed to both the typing of the cells and the writer, so that
  // values and their formats follow the same date order.
  const bool month_first = planilha::detect_number_conventions(pages);
  WorkbookSheets assembled = assemble_sheets(pages, language, month_first);
  auto bytes = planilha::write_xlsx_package(assembled.sheets, title, month_first, add);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return ExportedFile{std::move(*bytes), std::move(assembled.cut_pages), {}, {}};
}

// For callers that need only the bytes: the list of cut pages is dropped.
varnosta::packages::ZipResult<std::vector<std::uint8_t>> write_xlsx_workbook(std::span<const PageTables> pages,
                                                                             std::string_view title,
                                                                             std::optional<std::string_view> language,
                                                                             const planilha::ZipEntryAdder& add) {
  auto file = write_xlsx_workbook_file(pages, title, language, add);
  if (!file) return std::unexpected(std::move(file.error()));
  return std::move(file->bytes);
}

MotorResult<ExportedFile> export_tables_xlsx(std::span<const varnosta::edit::ExportPageObject> pages,
                                             std::string_view title, std::optional<std::string_view> language,
                                             const planilha::ZipEntryAdder& add) {
  // Computed over all pages before the first detection, since a text is running only in comparison
  // with the other pages.
  const std::vector<std::vector<bool>> flags = running_text_flags(pages);
  std::vector<PageTables> detected;
  detected.reserve(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p) detected.push_back(planilha::detect_tables(pages[p], flags[p]));
  auto file = write_xlsx_workbook_file(detected, title, language, add);
  if (!file) return std::unexpected(motor_error(MotorErrorKind::Falhou, file.error().message()));
  return std::move(*file);
}

}  // namespace tolvanesk::motor
