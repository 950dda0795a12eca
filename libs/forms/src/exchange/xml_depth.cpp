/*
 * Measures how deeply the elements of an XML text nest in one flat scan, with no tree and no
 * recursion. Each pass finds the next "<", tells from the characters after it what kind of markup
 * starts there, and moves past its end, while a count of open elements and its highest value carry
 * the result. Whether the text is well formed is not checked.
 */
#include "forms/exchange/xml_depth.hpp"

#include <fmt/format.h>

namespace varnosta::forms {
namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Just past the next `end` at or after `from`, or the end of the text.
std::size_t past(std::string_view text, std::size_t from, std::string_view end) {
  const std::size_t at = text.find(end, from);
  return at == std::string_view::npos ? text.size() : at + end.size();
}

}  // namespace

std::expected<void, ExchangeError> check_xml_depth(std::string_view text) {
  std::size_t open = 0;
  std::size_t deepest = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lt = text.find('<', at);
    if (lt == std::string_view::npos) break;
    const std::string_view rest = text.substr(lt);
    if (rest.starts_with("<!--")) {
      at = past(text, lt + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      at = past(text, lt + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      at = past(text, lt + 2, "?>");
    } else if (rest.starts_with("</")) {
      at = past(text, lt + 2, ">");
      // A stray closing tag must not take the unsigned count below zero, where it would wrap.
      if (open > 0) --open;
    } else if (rest.starts_with("<!")) {
      at = past(text, lt + 2, ">");
    } else {
      const std::size_t depth = open + 1;
      if (depth > deepest) deepest = depth;
      // To the tag's closing ">", quoted attribute values skipped; the last
      // other character before it says whether the element closes itself.
      char quote = 0;
      char last = 0;
      std::size_t i = lt + 1;
      for (; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
          last = c;
          continue;
        }
        if (c == '>') break;
        if (c == '"' || c == '\'') quote = c;
        if (!is_xml_space(c)) last = c;
      }
      // In "<a><b/></a>" the b reaches depth 2 but leaves only a open. The slash in "<a b='/'>"
      // does not close the element, since the quote after it is the last character seen.
      if (last != '/') ++open;
      at = i < text.size() ? i + 1 : text.size();
    }
  }
  if (deepest > exchange_xml_depth_limit) {
    return std::unexpected(ExchangeError::unreadable(fmt::format(
        "the file nests XML elements {} deep, past the {} the reader accepts", deepest, exchange_xml_depth_limit)));
  }
  return {};
}

}  // namespace varnosta::forms
