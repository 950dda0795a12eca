/*
 * Tests the object-level PDF/A checks on small PDF files built from strings. The action tests call
 * find_forbidden_action and looks_like_action directly on object 1, while the others add objects
 * to a clean file and compare the whole list of findings, so an extra finding fails as surely as a
 * missing one. Object numbers follow from position in the lists: added objects start at 8, and
 * references such as 9 0 R rely on that order.
 */
#include "pdf/document.hpp"
#include "preflight/object_checks.hpp"
#include "preflight_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace preflight_test;
using Lines = std::vector<std::string>;

// A file whose object 1 is the given action among other objects.
std::optional<std::string> forbidden_in(const std::vector<std::string>& objects) {
  const pdf::CosDocument document = open_file(pdf_file(objects, ""));
  // The first string in the list is object 1, and it must be a dictionary, as the result is
  // dereferenced unchecked.
  const pdf::SharedObject first = pdf::get_object(document, 1, 0);
  return preflight::find_forbidden_action(document, *first->as_dictionary());
}

// A chain of `count` GoTo actions linked by Next references.
std::vector<std::string> goto_chain(std::size_t count) {
  std::vector<std::string> objects;
  // Counting starts at 1 to match object numbers, and the last action gets no Next. With a count
  // of 2, object 1 ends in /Next 2 0 R and object 2 closes the chain.
  for (std::size_t i = 1; i <= count; ++i) {
    std::string body = "<< /S /GoTo /D [0 /Fit]";
    if (i < count) body += " /Next " + std::to_string(i + 1) + " 0 R";
    objects.push_back(body + " >>");
  }
  return objects;
}

TEST(FindForbiddenAction, Chains) {
  struct Case {
    std::vector<std::string> objects;
    // Empty when the chain holds nothing forbidden; otherwise the text naming what was found.
    std::optional<std::string> result;
  };
  // Next may be a reference or an array, and both are followed. A Named action is judged by its N,
  // which has to be a name: the string (Print) gives the same result as no N at all. Two actions
  // that point at each other must end the search, and a Next that leads to null ends the chain
  // without touching the unlinked object 2. The last two cases fix the limit: 1024 actions pass,
  // and one more is reported as a chain that is too deep.
  const Case cases[] = {
      {{"<< /S /JavaScript /JS (x) >>"}, "JavaScript"},
      {{"<< /S /GoTo /D [0 /Fit] /Next [<< /S /Launch /F (a) >>] >>"}, "Launch"},
      {{"<< /S /Named /N /NextPage >>"}, std::nullopt},
      {{"<< /S /Named /N /Print >>"}, "Named Print"},
      {{"<< /S /Named >>"}, "Named"},
      {{"<< /S /Named /N (Print) >>"}, "Named"},
      {{"<< /S /URI /URI (http://example.com) /Next 2 0 R >>", "<< /S /SubmitForm /Next 1 0 R >>"}, std::nullopt},
      {{"<< /S /GoTo /Next 2 0 R >>", "<< /S /ResetForm >>"}, "ResetForm"},
      {{"<< /S /GoTo /Next 3 0 R >>", "<< /S /NOP >>", "null"}, std::nullopt},
      {goto_chain(1024), std::nullopt},
      {goto_chain(1025), "too deeply chained"},
  };
  for (const Case& c : cases) EXPECT_EQ(forbidden_in(c.objects), c.result) << c.objects.front();
}

TEST(LooksLikeAction, StructureElementsAreNot) {
  const auto dict = [](const std::string& text) {
    pdf::CosDocument document = open_file(pdf_file({text}, ""));
    // The lambda returns the dictionary by value, so the result doesn't depend on the local
    // document, which is gone by the time the caller uses it.
    return *pdf::get_object(document, 1, 0)->as_dictionary();
  };
  EXPECT_TRUE(preflight::looks_like_action(dict("<< /S /JavaScript >>")));
  // S alone can't decide, since structure elements use it for their own type. Without a Type, the
  // P and K entries mark this one as a structure element; in the two cases below an explicit Type
  // outweighs the other keys.
  EXPECT_FALSE(preflight::looks_like_action(dict("<< /S /P /P 2 0 R /K 0 >>")));
  EXPECT_TRUE(preflight::looks_like_action(dict("<< /Type /Action /S /P /P 2 0 R /K 0 >>")));
  EXPECT_FALSE(preflight::looks_like_action(dict("<< /Type /StructElem /S /JavaScript >>")));
}

// The findings of the clean file with one annotation on its page.
Lines with_annotation(const std::string& annotation, const std::vector<std::string>& extra = {}) {
  // The annotation comes first so that it becomes object 8, the one the page's Annots names; the
  // extra objects follow from 9.
  std::vector<std::string> objects{annotation};
  objects.insert(objects.end(), extra.begin(), extra.end());
  return check_lines(clean_plus(
      {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> /Annots [8 0 R] >>"}},
      objects));
}

TEST(CheckPdfaObjects, Annotations) {
  // Points at object 9, so the form must be the first extra object in each case.
  const std::string ap = " /AP << /N 9 0 R >>";
  const std::string form = stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
  struct Case {
    std::string annotation;
    Lines expected;
  };
  // F is a set of bits: 4 is Print and 2 is Hidden, so 6 fails for being hidden, a missing F fails
  // for lacking Print, and 12 passes because the further bit 8 does no harm. Popup and Link pass
  // without an appearance, as does a Widget whose rectangle has no size, where 0.0000001 still
  // counts as zero; a width of 10 with no height does need one. Without a Subtype the message
  // keeps two spaces where the name would be. A Widget may not have even a GoTo action, which the
  // chain test accepts elsewhere.
  const Case cases[] = {
      {"<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /F 4" + ap + " >>", {}},
      {"<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /F 6" + ap + " >>",
       {"6.3.2|1|A Text annotation isn't set to print, or is hidden"}},
      {"<< /Type /Annot /Subtype /Text /Rect [0 0 10 10]" + ap + " >>",
       {"6.3.2|1|A Text annotation isn't set to print, or is hidden"}},
      {"<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /F 12" + ap + " >>", {}},
      {"<< /Type /Annot /Subtype /Popup /Rect [0 0 10 10] >>", {}},
      {"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 >>", {}},
      {"<< /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 4 >>", {}},
      {"<< /Type /Annot /Subtype /Widget /Rect [0 0 0.0000001 0] /F 4 >>", {}},
      {"<< /Type /Annot /Subtype /Widget /Rect [0 0 10 0] /F 4 >>",
       {"6.3.3|1|A Widget annotation has no appearance stream"}},
      {"<< /Type /Annot /Subtype /Screen /Rect [0 0 10 10] /AA << >> >>",
       {"6.3.1|1|Screen annotations aren't allowed"}},
      {"<< /Type /Annot /Rect [0 0 10 10] /F 2" + ap + " >>",
       {"6.3.2|1|A  annotation isn't set to print, or is hidden"}},
      {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10] /F 4 /AA << >>" + ap + " >>",
       {"6.4.1|1|A Widget annotation has additional actions (AA)"}},
      {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10] /F 4 /A << /S /GoTo /D [0 /Fit] >>" + ap +
           " >>",
       {"6.4.1|1|A Widget annotation has an action (A)"}},
      {"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AA << >>" + ap + " >>",
       {"6.5.2|1|A Square annotation has additional actions"}},
      // The appearance dictionary holds N alone; a button's N is a
      // subdictionary of states, every other N one stream.
      {"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N 9 0 R /D 9 0 R >> >>",
       {"6.3.3|1|A Square annotation's appearance dictionary has entries other than N"}},
      {"<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 10 10] /F 4" + ap + " >>",
       {"6.3.3|1|A button's normal appearance is one stream, not a subdictionary of states"}},
      {"<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /AS /On /Rect [0 0 10 10] /F 4 /AP << /N << /On 9 0 R >> >> >>",
       {}},
      {"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N << /On 9 0 R >> >> >>",
       {"6.3.3|1|A Square annotation's normal appearance is a subdictionary, not one stream"}},
      {"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 /A 10 0 R >>",
       {"6.5.1|-|A JavaScript action isn't allowed"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> extra{form};
    // Object 10 is added just for the case that refers to it, so that the other files hold no
    // JavaScript action that could show up in their findings.
    if (c.annotation.find("/A 10 0 R") != std::string::npos) extra.push_back("<< /S /JavaScript /JS (x) >>");
    EXPECT_EQ(with_annotation(c.annotation, extra), c.expected) << c.annotation;
  }
  // A dictionary with Subtype and Rect that no page lists and without P is
  // no annotation; a form field with AA that is no annotation is reported
  // as a field.
  EXPECT_EQ(check_lines(clean_plus({}, {"<< /Subtype /Text /Rect [0 0 10 10] /F 2 >>"})), Lines{});
  // The clause is that of the Widget with AA above, but with no page to name, the place is given
  // as "-".
  EXPECT_EQ(check_lines(clean_plus({}, {"<< /FT /Tx /T (a) /AA << >> >>"})),
            (Lines{"6.4.1|-|A form field has additional actions"}));
}

TEST(CheckPdfaObjects, StreamsAndFileSpecifications) {
  // Each stream is added as object 8 with nothing pointing to it, so these findings carry no page.
  // The filter is recognised inside an array and by its short name LZW, and FFilter counts as an
  // external file even without F. The image breaks two rules at once, and its lines must come in
  // the order given.
  const std::pair<std::string, Lines> streams[] = {
      {stream("/Filter [/ASCII85Decode /LZWDecode]", ""), {"6.1.7.2|-|A stream uses LZW compression"}},
      {stream("/Filter /LZW", ""), {"6.1.7.2|-|A stream uses LZW compression"}},
      {stream("/F (data.bin)", ""), {"6.1.7.1|-|A stream refers to an external file"}},
      {stream("/FFilter /FlateDecode", ""), {"6.1.7.1|-|A stream refers to an external file"}},
      {stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
              "/Interpolate true /OPI << >>",
              "\x80"),
       {"6.2.8|-|An image asks to be interpolated", "6.2.8|-|An image has alternates or OPI information"}},
      {stream("/Type /XObject /Subtype /PS", ""), {"6.2.9.3|-|PostScript XObjects aren't allowed"}},
      {stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /OPI << >>", ""),
       {"6.2.9.1|-|A form XObject has OPI information"}},
      {stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Ref << /F (other.pdf) /Page 0 >>", ""),
       {"6.2.9.2|-|A form XObject refers to a page of another file (Ref)"}},
  };
  for (const auto& [body, expected] : streams) EXPECT_EQ(check_lines(clean_plus({}, {body})), expected) << body;

  const std::string embedded = stream("/Type /EmbeddedFile", "data");
  // Names object 9, so the embedded stream has to be added right after this one.
  const std::string spec = "<< /Type /Filespec /F (a.txt) /EF << /F 9 0 R >> >>";
  EXPECT_EQ(check_lines(clean_plus({}, {spec, embedded})),
            (Lines{"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"}));
  std::vector<std::string> three = clean_bodies();
  // An index is the object number less one, so this replaces object 5, the metadata, with a packet
  // that declares part 3 to suit the Pdfa3b level checked below.
  three[4] = stream("/Type /Metadata /Subtype /XML", pdfa_packet("3", "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Clean</rdf:li></rdf:Alt></dc:title>\n"));
  three.push_back(spec);
  three.push_back(embedded);
  // One finding for each thing left out: the specification has F but neither UF nor
  // AFRelationship, the stream has no Subtype, and no AF array lists the specification.
  EXPECT_EQ(check_lines(pdf_file(three, clean_trailer), PdfaLevel::Pdfa3b),
            (Lines{"6.8|-|An embedded file has no AFRelationship",
                   "6.8|-|An embedded file's specification lacks its F or UF name",
                   "6.8|-|An embedded file has no MIME type (Subtype)",
                   "6.8|-|An embedded file isn't associated with the document or a part of it (AF)"}));
  // Inserts just before the closing ">>", so the body must end in exactly those two characters.
  three[0].insert(three[0].size() - 2, " /AF [8 0 R]");
  three[7] = "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 9 0 R >> /AFRelationship /Data >>";
  // In a PDF name, #2F stands for a slash, so the type reads as text/plain.
  three[8] = stream("/Type /EmbeddedFile /Subtype /text#2Fplain", "data");
  EXPECT_EQ(check_lines(pdf_file(three, clean_trailer), PdfaLevel::Pdfa3b), Lines{});
  // A second stream under UF, which qpdf and pikepdf extract before F's, has
  // a MIME type of its own too; the conversion gives it one.
  three[7] = "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 9 0 R /UF 10 0 R >> /AFRelationship /Data >>";
  three.push_back(embedded);
  const std::string two_streams = pdf_file(three, clean_trailer);
  // Object 9 already has its Subtype, so the single finding comes from object 10.
  EXPECT_EQ(check_lines(two_streams, PdfaLevel::Pdfa3b), (Lines{"6.8|-|An embedded file has no MIME type (Subtype)"}));
  pdf::CosDocument document = open_file(two_streams);
  auto converted = preflight::convert_to_pdfa(document, PdfaLevel::Pdfa3b);
  // Must stop the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(converted);
  EXPECT_EQ(finding_lines(converted->findings), Lines{});
  // Checks the saved bytes afresh, so the added MIME type has to be in the written file and not
  // just missing from the conversion's own findings.
  EXPECT_EQ(check_lines(saved_text(document), PdfaLevel::Pdfa3b), Lines{});
  // Without a Type it embeds its file all the same, as readers take it;
  // with another Type it is no file specification.
  EXPECT_EQ(check_lines(clean_plus({}, {"<< /F (a.txt) /EF << /F 9 0 R >> >>", embedded})),
            (Lines{"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"}));
  // The stream is still there with its EmbeddedFile type, which shows that the finding hangs on
  // the specification and not on the stream.
  EXPECT_EQ(check_lines(clean_plus({}, {"<< /Type /Other /F (a.txt) /EF << /F 9 0 R >> >>", embedded})), Lines{});
}

}  // namespace
