#include "redact/rich_text_cut.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnosta::redact;

// The words go from the text nodes wherever markup, references or a CDATA
// section split them, and from attribute values, the markup staying as it
// stands (the text left is what cutting the shown text leaves, a space of
// it where either would do); where they stand outside both, or the cut
// would not read back as written, the text that is left stays as one
// paragraph.
TEST(RichTextCut, CutsTheWordsFromTheTextNodes) {
  struct Case {
    const char* xhtml;
    std::optional<std::string> cut;
  };
  const std::string wrapped = "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>";
  const std::string zeros = "<p>Cliente &#" + std::string(40, '0') + "77;aria Souza fica</p>";
  const Case cases[] = {
      {"<p>Nota para <span>Ma</span>ria Souza</p>", "<p>Nota para <span></span> </p>"},
      {"<p><b>Maria</b><br/>Souza pediu &amp; recebeu</p>", "<p><b></b><br/>pediu &amp; recebeu</p>"},
      {"<p>Ma&#114;ia&#x20;Souza fica</p>", "<p>&#x20;fica</p>"},
      {"<p><![CDATA[Maria Souza]]> fica</p>", "<p><![CDATA[ ]]>fica</p>"},
      {"<p title=\"Maria Souza\">fica &lt;aqui&gt;</p>", "<p title=\"\">fica &lt;aqui&gt;</p>"},
      {"<p>fica<!-- Maria Souza --></p>", wrapped + " fica </p></body>"},
      {"<p>Maria Souza</p>", ""},
      // A word inside a longer one stays, as in values (and is counted).
      {"<p>Marias Souzas ficam</p>", std::nullopt},
      // A reference reads as XML reads it, whatever its length.
      {zeros.c_str(), "<p>Cliente  fica</p>"},
      // Markup an XML reader rejects or reads otherwise goes whole when any
      // reading holds the word: a document type's entities, a reference
      // without its ; that a lenient reader decodes.
      {"<!DOCTYPE body [<!ENTITY n \"&#77;aria\">]><p>&n; Souza ok</p>", ""},
      {"<p>&#77aria Souza ok</p>", ""},
      // What the cut writes stays well-formed: no ]]> comes together.
      {"<p>Ana ]]Maria Souza> ok</p>", "<p>Ana ]]&gt; ok</p>"},
      {"<p><![CDATA[Ana ]]Maria Souza>ok]]></p>", wrapped + " Ana ]]&gt;ok </p></body>"},
      // Attribute values lose the word; headings and cells are blocks.
      {"<p><span title=\"Maria Souza\">Maria Souza</span> Marias</p>", "<p><span title=\"\"> </span>Marias</p>"},
      {"<p title=\"Maria Souza &amp; fica\">Marias Souzas</p>", "<p title=\" &amp; fica\">Marias Souzas</p>"},
      {"<p>Ana<h1>Maria Souza</h1>fica<td>ok</td></p>", "<p>Ana<h1> </h1>fica<td>ok</td></p>"},
  };
  const std::vector<std::string> removed = {"Maria Souza"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xhtml);
    RedactedWordMatcher matcher = build_redacted_word_matcher(removed, true);
    EXPECT_EQ(cut_rich_text(matcher, c.xhtml), c.cut);
  }
}

}  // namespace
