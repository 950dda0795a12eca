// The form-data exchange: its error sentences and the depth scan that runs
// before any XML reader.
#include "forms/exchange/xml_depth.hpp"
#include "forms/exchange_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace forms = varnosta::forms;
using forms::ExchangeError;
using forms::ExchangeErrorKind;

TEST(ExchangeError, Sentences) {
  const std::pair<ExchangeError, const char*> cases[] = {
      {{ExchangeErrorKind::NotFormData, {}, {}}, "this file isn't XFDF, FDF, XML or text form data"},
      {ExchangeError::unreadable("no /Root"), "the file can't be read: no /Root"},
      {{ExchangeErrorKind::NothingMatches, {}, {}}, "nothing in the file matches this document"},
      {{ExchangeErrorKind::ExportLimit, "field count", {}},
       "FDF export exceeds the field count limit; no data was exported"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(forms::fmt_exchange_error(error), text);
  // The object layer's text, with nothing added.
  ExchangeError pdf{ExchangeErrorKind::Pdf, {}, {}};
  EXPECT_EQ(forms::fmt_exchange_error(pdf), pdf.pdf.text());
}

std::string nested(std::size_t depth, const std::string& inner = "") {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += "<a>";
  out += inner;
  for (std::size_t i = 0; i < depth; ++i) out += "</a>";
  return out;
}

std::string depth_answer(const std::string& text) {
  const auto checked = forms::check_xml_depth(text);
  return checked ? std::string("ok") : forms::fmt_exchange_error(checked.error());
}

TEST(XmlDepth, CountsOnlyStartTags) {
  const std::string too_deep = "the file can't be read: the file nests XML elements 1025 deep, past the 1024 the reader accepts";
  const std::pair<std::string, std::string> cases[] = {
      {nested(1024), "ok"},
      {nested(1025), too_deep},
      // a self-closing element inside 1024 open ones is at depth 1025
      {nested(1024, "<b/>"), too_deep},
      {nested(1024, "<b x='1' />"), too_deep},
      // start tags in comments, CDATA, processing instructions and
      // declarations count nothing
      {nested(1024, "<!-- <b> -->"), "ok"},
      {nested(1024, "<![CDATA[<b><b>]]>"), "ok"},
      {nested(1024, "<?pi <b> ?>"), "ok"},
      {"<!DOCTYPE x [<!ELEMENT a ANY>]>" + nested(1024), "ok"},
      // ">" and "/" inside quoted values do not end the tag or close it
      {nested(1024, "<b href=\"x/>\">t</b>"), too_deep},
      {nested(1023, "<b v='/'>") , "ok"},
      {nested(1023, "<b v='/'><c/>"), too_deep},
      // end tags never bring the count below zero
      {"</a></a></a>" + nested(1024), "ok"},
      // an unclosed tag, comment or CDATA at the end
      {nested(1024).substr(0, 1024 * 3) + "<b", too_deep},
      {"<a><!-- <b>", "ok"},
      {"<a><![CDATA[", "ok"},
      {"", "ok"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(depth_answer(text), expected) << text.substr(text.size() > 3072 ? 3072 : 0, 80);
  // Siblings do not add up; a far deeper file names its own depth.
  std::string siblings;
  for (int i = 0; i < 5000; ++i) siblings += "<a></a>";
  EXPECT_EQ(depth_answer(siblings), "ok");
  EXPECT_EQ(depth_answer(nested(100000)),
            "the file can't be read: the file nests XML elements 100000 deep, past the 1024 the reader accepts");
}

}  // namespace
