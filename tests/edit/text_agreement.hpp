#pragma once

// The measure of the page text tests: the NFKC character multisets of two
// texts, white space and directional marks left out, and their agreement
// |A∩B| / max(|A|, |B|).

#include "base/file_bytes.hpp"
#include "base/utf8.hpp"
#include "base_testing/run_command.hpp"
#include "edit_commands.hpp"
#include "content/pages.hpp"
#include "pdf/open_document.hpp"

#include <unicode/unorm2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace varnosta::edit_text {

inline std::u32string nfkc(std::string_view text) {
  std::u16string units;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = base::decode_utf8_lossy(text, pos);
    if (c > 0xFFFF) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* n = unorm2_getNFKCInstance(&status);
  std::u16string out(units.size() * 4 + 16, u'\0');
  const int32_t length = unorm2_normalize(n, units.data(), static_cast<int32_t>(units.size()), out.data(),
                                          static_cast<int32_t>(out.size()), &status);
  if (U_FAILURE(status)) out = units;
  else out.resize(static_cast<std::size_t>(length));
  std::u32string chars;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char32_t c = out[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (out[i + 1] - 0xDC00);
      ++i;
    }
    chars.push_back(c);
  }
  return chars;
}

inline std::map<char32_t, std::uint64_t> multiset(std::string_view text) {
  std::map<char32_t, std::uint64_t> out;
  for (char32_t c : nfkc(text)) {
    if (base::is_white_space(c) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)) continue;
    ++out[c];
  }
  return out;
}

inline std::uint64_t size_of(const std::map<char32_t, std::uint64_t>& m) {
  std::uint64_t n = 0;
  for (const auto& [c, k] : m) n += k;
  return n;
}

// 1 for two empty texts.
inline double agreement(std::string_view a, std::string_view b) {
  const auto ma = multiset(a), mb = multiset(b);
  const std::uint64_t na = size_of(ma), nb = size_of(mb);
  if (na == 0 && nb == 0) return 1;
  std::uint64_t common = 0;
  for (const auto& [c, k] : ma) {
    if (auto it = mb.find(c); it != mb.end()) common += std::min(k, it->second);
  }
  return static_cast<double>(common) / static_cast<double>(std::max(na, nb));
}

inline std::vector<std::string> split_pages(const std::string& text) {
  std::vector<std::string> pages;
  std::string current;
  for (char c : text) {
    if (c == '\f') {
      pages.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) pages.push_back(std::move(current));
  return pages;
}

inline std::optional<pdf::CosDocument> open_path(const std::filesystem::path& path) {
  auto read = base::read_file_bytes(path.string(), std::uint64_t{1} << 32);
  if (!read) return std::nullopt;
  pdf::ByteBuffer bytes = std::move(*read);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                     pdf::SecurityCredentials::none());
  if (!document) return std::nullopt;
  return std::move(*document);
}

// Pages whose text lies only in their own content: no annotations, no form
// XObjects among their resources.
inline bool plain_page(const pdf::CosDocument& document, std::uint64_t index) {
  const auto pages = content::list_pages(document);
  if (index >= pages.size()) return false;
  const pdf::CosDictionary& page = pages[index].dictionary;
  if (const pdf::CosObject* annots = page.get("Annots")) {
    const pdf::SharedObject a = pdf::resolve_object(document, *annots);
    if (a && a->as_array() != nullptr && !a->as_array()->empty()) return false;
  }
  pdf::SharedObject holder, xobject_holder;
  const pdf::CosDictionary* resources = pdf::resolve_to_dictionary(document, page.get("Resources"), holder);
  const pdf::CosDictionary* xobjects =
      resources ? pdf::resolve_to_dictionary(document, resources->get("XObject"), xobject_holder) : nullptr;
  if (xobjects == nullptr) return true;
  for (const auto& entry : xobjects->entries()) {
    const pdf::SharedObject x = pdf::resolve_object(document, entry.value);
    if (x && x->as_stream() != nullptr && pdf::dict_get_name(x->as_stream()->dict, "Subtype") == "Form") return false;
  }
  return true;
}

struct PageAgreement {
  std::uint64_t pages_with_text = 0;
  std::uint64_t agreeing = 0;
  std::vector<std::uint64_t> misses;  // pages from 1
  std::string problem;
};

// Our paragraphs' text of every page beside pdftotext -raw.
inline PageAgreement compare_with_pdftotext(const std::filesystem::path& path, double floor = 0.98,
                                            bool plain_pages_only = false) {
  PageAgreement out;
  auto document = open_path(path);
  if (!document) {
    out.problem = "cannot open";
    return out;
  }
  auto ours = edit_tool::document_text(*document, std::nullopt);
  if (!ours) {
    out.problem = ours.error();
    return out;
  }
  const auto theirs =
      base_testing::run_command("pdftotext -raw -enc UTF-8 " + base_testing::shell_quote(path.string()) + " -", 120,
                                base_testing::ErrorOutput::discarded);
  if (theirs.status != 0) {
    out.problem = "pdftotext failed";
    return out;
  }
  const auto a = split_pages(*ours), b = split_pages(theirs.output);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string empty;
    const std::string& x = i < a.size() ? a[i] : empty;
    const std::string& y = i < b.size() ? b[i] : empty;
    if (size_of(multiset(x)) == 0 && size_of(multiset(y)) == 0) continue;
    if (plain_pages_only && !plain_page(*document, i)) continue;
    ++out.pages_with_text;
    if (agreement(x, y) >= floor) {
      ++out.agreeing;
    } else {
      out.misses.push_back(i + 1);
    }
  }
  return out;
}

}  // namespace varnosta::edit_text
