#pragma once

#include "forms/exchange_error.hpp"
#include "forms/field_value_input.hpp"
#include "forms/form_field.hpp"
#include "pdf/document.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Form data import: FDF, XFDF, XML and comma- or tab-separated text values
// into the fields of a document.
namespace varnosta::forms {

// What a successful import did.
struct ImportSummary {
  // Names that matched a field whose fill refused the value.
  std::vector<std::string> refused_fields;
  // Names of the data that match no field of the document, each once, in
  // the order of the file: their values were not placed anywhere.
  std::vector<std::string> unmatched_fields;
  // Problems that did not stop the import, one sentence each.
  std::vector<std::string> warnings;
  std::uint64_t comments_added = 0;
  // Entries whose value was set, one per entry however many fields share
  // the name.
  std::uint64_t fields_filled = 0;
  friend bool operator==(const ImportSummary&, const ImportSummary&) = default;
};

// One value of a data file: a fully qualified field name and its texts in
// file order.
struct ImportedEntry {
  std::string name;
  std::vector<std::string> values;
  friend bool operator==(const ImportedEntry&, const ImportedEntry&) = default;
};

// What one import may expand to, whatever the size of the file.
class ImportBudget {
 public:
  static constexpr std::uint64_t start_values = 1000000;
  static constexpr std::uint64_t start_bytes = std::uint64_t{64} << 20;
  // "the file expands to more than 1000000 values or 64 MiB of text" once
  // either allowance would go below zero.
  std::expected<void, ExchangeError> charge(std::uint64_t values, std::uint64_t bytes);

 private:
  std::uint64_t values_left_ = start_values;
  std::uint64_t bytes_left_ = start_bytes;
};

// The values read from a file.
struct ReadValues {
  std::vector<ImportedEntry> entries;
};

// The value handed to the fill for a field of this kind; none for push
// buttons and signatures.
std::optional<FieldValueInput> imported_fill_value(const FormField& field, std::span<const std::string> values);

// Fills the fields the entries name, each entry through the fill by name;
// read-only fields are filled and stay read-only. Never fails: refusals (a
// value given to a push button or a signature field among them) and the
// names matching no field go into the summary.
void apply_imported_values(pdf::CosDocument& document, std::span<const ImportedEntry> entries,
                           ImportSummary& summary);

// The values of an FDF file (bytes that begin with "%FDF").
std::expected<ReadValues, ExchangeError> read_fdf_values(std::span<const std::uint8_t> bytes);
// The values of an XFDF text; NotFormData when the root is not xfdf.
std::expected<ReadValues, ExchangeError> read_xfdf_values(std::string_view text);
// XML form data (text starting with "<" after white space) or comma- or
// tab-separated text form data.
std::expected<std::vector<ImportedEntry>, ExchangeError> read_text_form_values(std::string_view text);
// The name line and value line of tab-separated text.
std::expected<std::vector<ImportedEntry>, ExchangeError> read_tab_form_data(std::string_view text);
// A spreadsheet cell with the apostrophe that guards a formula taken off.
std::string undo_formula_guard(std::string_view cell);

// Reads the bytes as FDF, XFDF, XML or text form data: fills the document's
// fields and places the comments of FDF and XFDF on their pages. The
// document changes only when the import succeeds.
std::expected<ImportSummary, ExchangeError> exchange_fdf(pdf::CosDocument& document,
                                                         std::span<const std::uint8_t> bytes);

// Pastes the comments of an XFDF text onto one page (0-based): each gets
// the NM prefix-1, prefix-2, ... by its place among the comments, replies
// stay within the paste, and positions move by the offset when both of its
// numbers are finite. Same commit rule as exchange_fdf; a paste that adds
// nothing succeeds with comments_added 0.
std::expected<ImportSummary, ExchangeError> paste_comments(pdf::CosDocument& document, std::string_view xfdf,
                                                           std::uint64_t page, std::string_view prefix,
                                                           std::optional<std::array<double, 2>> offset);

// The array with dx added to its even elements and dy to its odd ones, as
// reals; none unless every element is a number.
std::optional<pdf::CosObject> shift_coordinates(const pdf::CosObject& value, double dx, double dy);

}  // namespace varnosta::forms
