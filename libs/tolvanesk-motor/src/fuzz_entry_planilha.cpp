// Fuzz entries of the table export: page records decoded from raw bytes, and
// cell texts.
#include "tolvanesk-motor/fuzz_entry.hpp"

#include "planilha/planilha.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tolvanesk::motor {

namespace {

// Reads the input in small fixed-size pieces; past its end everything is 0.
struct Reader {
  // The view must outlive the reader; the bytes are not copied.
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;

  bool done() const { return at >= bytes.size(); }
  // At the end `at` stays put, so any number of further reads is fine and a record cut short is
  // filled up with zeros.
  std::uint8_t byte() { return at < bytes.size() ? bytes[at++] : 0; }
  // A coordinate: mostly a point on a 1/4-point grid near the page, now and
  // then a raw double (NaN, infinities, huge values).
  double coordinate() {
    // The lead byte picks the form. Only 0xFF takes the raw double, whose next eight bytes are
    // read most significant first. Any other value is itself the high byte of the coordinate.
    const std::uint8_t kind = byte();
    if (kind == 0xFF) {
      std::uint64_t raw = 0;
      for (int k = 0; k < 8; ++k) raw = (raw << 8) | byte();
      double v = 0;
      std::memcpy(&v, &raw, sizeof v);
      return v;
    }
    // Bytes 0x26 0x40 give 9792 / 64 = 153. With 0xFF taken above, the result is never negative
    // and stays below 1020.
    return static_cast<double>(static_cast<std::uint16_t>(kind << 8 | byte())) / 64.0;
  }
  std::string text() {
    // The length runs from 0 to 23, and the loop also stops at the end of the input, so no zero
    // bytes are appended there. The bytes need not be valid UTF-8.
    const std::size_t n = byte() % 24;
    std::string s;
    for (std::size_t k = 0; k < n && !done(); ++k) s.push_back(static_cast<char>(byte()));
    return s;
  }
};

// Does no bounds check: the caller makes sure that `at + 3` is inside. The top byte is widened to
// unsigned before its shift, since a value of 0x80 or more would otherwise reach the sign bit of
// an int.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The archive's end record lists as many entries as its central directory
// holds, every central record points at a local header.
void check_archive(std::span<const std::uint8_t> zip) {
  // The size test has to come first, as both the signature reads and the subtraction below rely on
  // it. 22 is the size of an end record without a comment.
  if (zip.size() < 22 || le32(zip, 0) != 0x04034b50) std::abort();
  const std::size_t end = zip.size() - 22;
  if (le32(zip, end) != 0x06054b50) std::abort();
  const std::size_t entries = zip[end + 10] | zip[end + 11] << 8;
  std::size_t at = le32(zip, end + 16);
  for (std::size_t k = 0; k < entries; ++k) {
    // The 46 fixed bytes of a central record must lie before the end record; this also keeps the
    // length reads at the foot of the loop in range.
    if (at + 46 > end || le32(zip, at) != 0x02014b50) std::abort();
    const std::size_t local = le32(zip, at + 42);
    if (local + 30 > zip.size() || le32(zip, local) != 0x04034b50) std::abort();
    // The name, extra field and comment follow the fixed part, so a record with a 19-byte name and
    // neither of the others is 65 bytes long.
    at += 46 + (zip[at + 28] | zip[at + 29] << 8) + (zip[at + 30] | zip[at + 31] << 8) + (zip[at + 32] | zip[at + 33] << 8);
  }
  // The walk must land exactly on the end record: a gap or an overlap means that a length or a
  // count is wrong.
  if (entries < 9 || at != end) std::abort();
}

}  // namespace

// Builds at most eight pages of up to 63 runs and 63 rules each, then checks the detection step by
// step before the whole export runs on the same pages.
void export_tables_for_testing(std::span<const std::uint8_t> bytes) {
  Reader in{bytes};
  std::vector<varnosta::edit::ExportPageObject> pages;
  while (!in.done() && pages.size() < 8) {
    varnosta::edit::ExportPageObject page;
    page.view_width = in.coordinate();
    page.view_height = in.coordinate();
    const std::size_t runs = in.byte() % 64, rules = in.byte() % 64;
    for (std::size_t k = 0; k < runs && !in.done(); ++k) {
      varnosta::edit::ExportTextItem t;
      t.text = in.text();
      t.x0 = in.coordinate(), t.y0 = in.coordinate();
      // Width and height are read as offsets, so grid values give x1 >= x0 and y1 >= y0; a raw
      // double can still break that order.
      t.x1 = t.x0 + in.coordinate() / 8, t.y1 = t.y0 + in.coordinate() / 32;
      t.font_size = in.coordinate() / 32;
      const std::uint8_t flags = in.byte();
      t.angle = (flags & 1) ? in.coordinate() : 0;
      t.space_before = flags & 2, t.space_after = flags & 4, t.bold = flags & 8, t.italic = flags & 16;
      page.texts.push_back(std::move(t));
    }
    for (std::size_t k = 0; k < rules && !in.done(); ++k) {
      varnosta::edit::RuledLine r;
      r.x0 = in.coordinate(), r.y0 = in.coordinate();
      const bool across = in.byte() & 1;
      r.x1 = r.x0 + (across ? in.coordinate() : 0.5), r.y1 = r.y0 + (across ? 0.5 : in.coordinate());
      page.ruled_lines.push_back(r);
    }
    pages.push_back(std::move(page));
  }
  const auto flags = running_text_flags(pages);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (flags[p].size() != pages[p].texts.size()) std::abort();
    const planilha::PageTables found = planilha::detect_tables(pages[p], flags[p]);
    for (const auto& table : found.tables) {
      for (const auto& row : table.rows) {
        if (row.size() != table.columns.size()) std::abort();
      }
    }
    if (planilha::page_tables_json(found, p + 1).empty()) std::abort();
  }
  // The export computes its own flags and tables from the pages; the loop above checks the
  // intermediate results, which the workbook does not expose.
  auto workbook = export_tables_xlsx(pages, "fuzz", std::nullopt);
  if (!workbook) std::abort();
  check_archive(workbook->bytes);
}

void type_cell_for_testing(std::string_view text) {
  for (const bool month_first : {false, true}) {
    const planilha::CellValue v = planilha::type_cell_value(text, month_first);
    if (const auto* n = std::get_if<planilha::NumberValue>(&v); n && !std::isfinite(n->value)) std::abort();
    if (const auto* d = std::get_if<planilha::DateValue>(&v); d && (d->serial < 2 || d->serial >= 2958466)) std::abort();
    if (const auto* t = std::get_if<planilha::TextValue>(&v); t && t->text.empty()) std::abort();
    const std::string code = planilha::number_format_code(v, month_first);
    // A text must have no format code and any other filled value must have one. An empty value may
    // go either way.
    if (std::holds_alternative<planilha::TextValue>(v) != code.empty() &&
        !std::holds_alternative<planilha::EmptyValue>(v)) {
      std::abort();
    }
  }
  (void)planilha::parse_cell_number(text);
  (void)planilha::parse_date_parts(text);
}

}  // namespace tolvanesk::motor
