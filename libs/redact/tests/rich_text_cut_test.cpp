#include "redact/rich_text_cut.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnosta::redact;

// The words go from the text nodes wherever markup, references or a CDATA
// section split them, the markup staying as it stands (the text left is
// what cutting the shown text leaves, a space of it where either would
// do); where they stand outside the text the text that is left stays as
// one paragraph.
TEST(RichTextCut, CutsTheWordsFromTheTextNodes) {
  struct Case {
    const char* xhtml;
    std::optional<std::string> cut;
  };
  const std::string wrapped = "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>";
  const Case cases[] = {
      {"<p>Nota para <span>Ma</span>ria Souza</p>", "<p>Nota para <span></span> </p>"},
      {"<p><b>Maria</b><br/>Souza pediu &amp; recebeu</p>", "<p><b></b><br/>pediu &amp; recebeu</p>"},
      {"<p>Ma&#114;ia&#x20;Souza fica</p>", "<p>&#x20;fica</p>"},
      {"<p><![CDATA[Maria Souza]]> fica</p>", "<p><![CDATA[ ]]>fica</p>"},
      {"<p title=\"Maria Souza\">fica &lt;aqui&gt;</p>", wrapped + " fica &lt;aqui&gt; </p></body>"},
      {"<p>fica<!-- Maria Souza --></p>", wrapped + " fica </p></body>"},
      {"<p>Maria Souza</p>", ""},
      // A word inside a longer one stays, as in values (and is counted).
      {"<p>Marias Souzas ficam</p>", std::nullopt},
  };
  const std::vector<std::string> removed = {"Maria Souza"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xhtml);
    RedactedWordMatcher matcher = build_redacted_word_matcher(removed, true);
    EXPECT_EQ(cut_rich_text(matcher, c.xhtml), c.cut);
  }
}

}  // namespace
