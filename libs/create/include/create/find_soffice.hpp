#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Finding the LibreOffice program that converts office documents to PDF.
namespace varnosta::create {

// The fixed install paths tried after the PATH directories.
std::span<const std::string_view> soffice_install_paths();

// The candidates in the order they are tried: the VARNOSTA_SOFFICE value when
// set and not empty, then `soffice` and `libreoffice` in each absolute PATH
// directory (empty and relative elements are skipped, so nothing is ever
// found in the current directory), then the install paths.
std::vector<std::string> soffice_candidates(std::optional<std::string_view> varnosta_soffice,
                                            std::optional<std::string_view> path,
                                            std::span<const std::string_view> install_paths);

// The first candidate that is a regular file (links followed) with an
// executable bit; nothing when none is.
std::optional<std::string> first_soffice_among(std::span<const std::string> candidates);

// The search over this process's environment; nothing is cached.
std::optional<std::string> find_soffice();

}  // namespace varnosta::create
