#pragma once

#include "forms/exchange/import.hpp"
#include "xml/xml_element.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the readers of the exchange share among themselves.
namespace varnosta::forms::exchange_detail {

// The depth scan, then the XML reader with the exchange's limits: no
// document type, hence no external entities; nothing is ever fetched.
std::expected<xml::XmlElement, ExchangeError> read_exchange_xml(std::string_view text);

// U+FEFF at the start dropped, then (with `spaces`) leading Unicode white
// space.
std::string_view trim_start(std::string_view text, bool spaces);

// The FDF branch: values and comments into the working document.
std::expected<void, ExchangeError> read_fdf(pdf::CosDocument& working, std::span<const std::uint8_t> bytes,
                                            ImportSummary& summary);

// How an XFDF text is read: an import (comments to their own pages, fields
// read) or a paste (every comment to one page, renamed, moved, no fields).
struct XfdfMode {
  std::optional<std::size_t> paste_page;
  std::optional<std::string> prefix;
  std::optional<std::array<double, 2>> offset;
  bool read_fields = true;
};
std::expected<void, ExchangeError> import_xfdf(pdf::CosDocument& working, std::string_view text, const XfdfMode& mode,
                                               ImportSummary& summary);

// XML form data or comma- or tab-separated text into the fields.
std::expected<void, ExchangeError> read_text_form_data(pdf::CosDocument& working, std::string_view text,
                                                       ImportSummary& summary);

// The entries of an XFDF fields element and the fields below it.
std::expected<void, ExchangeError> read_xfdf_fields(const xml::XmlElement& element, const std::string& parent,
                                                    std::size_t depth, std::vector<ImportedEntry>& out);

}  // namespace varnosta::forms::exchange_detail
