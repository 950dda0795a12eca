/*
 * Copies objects from a source document into a target through an ObjectRemap and compares the
 * results as PDF text. Copying works in two steps. The first follows references, enters each
 * object in object_map under its new id, and notes the annotations, root fields and optional
 * content groups it meets. The second, fix_copied_annotations, aims links at the target's pages
 * once those are known. Pages entered in the map beforehand count as copied, so references to them
 * end there. A remap keeps its state between calls, which several tests rely on.
 */
#include "organize/object_remap.hpp"

#include "organize_fixtures.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "pdf/open_document.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace organize_test;
using namespace varnosta::organize;
namespace pdf = varnosta::pdf;

CosObject ref(std::uint32_t n) { return CosObject::reference(n, 0); }

// Copies object n of the source into a new document; the copy's text and
// the new document.
struct Copied {
  CosDocument target = pdf::new_document();
  // Empty when the copy failed; error then holds the message.
  std::optional<CosObject> value;
  std::string error;
};

// Each call makes a new target while the remap stays the caller's. The ids in its map belong to
// the target they were made for, so a test that looks objects up in the target needs a fresh
// remap.
Copied copy_one(ObjectRemap& remap, const CosObject& value) {
  Copied c;
  auto copied = copy_page_objects(remap, c.target, value);
  if (copied) {
    c.value = std::move(*copied);
  } else {
    c.error = copied.error().text();
  }
  return c;
}

// Objects 2 and 3 refer to each other, both use stream 4, and object 9 doesn't exist. Copying has
// to end and make one copy of each.
TEST(ObjectCopy, CyclesSharedObjectsAndMissingOnes) {
  const CosDocument source = doc({"<< /Type /Catalog >>", "<< /Next 3 0 R /AP 4 0 R >>", "<< /Next 2 0 R /AP 4 0 R >>",
                                  "<< /Length 2 >>\nstream\nab\nendstream", "[9 0 R 2 0 R]"});
  ObjectRemap remap(source);
  Copied c = copy_one(remap, ref(5));
  ASSERT_TRUE(c.value) << c.error;
  const CosObjectId two = remap.object_map.at({2, 0});
  const CosObjectId three = remap.object_map.at({3, 0});
  const CosObjectId four = remap.object_map.at({4, 0});
  const CosObjectId missing = remap.object_map.at({9, 0});
  // The five are 5, 9, 2, 3 and 4: the missing object gets an entry as well, and the shared stream
  // only one.
  EXPECT_EQ(remap.object_map.size(), 5u);
  EXPECT_EQ(text(*c.value), text(CosObject::reference(remap.object_map.at({5, 0}).number, 0)));
  EXPECT_EQ(text(*pdf::get_object(c.target, two.number, 0)),
            "<</Next " + three.text() + "/AP " + four.text() + ">>");
  EXPECT_EQ(text(*pdf::get_object(c.target, three.number, 0)),
            "<</Next " + two.text() + "/AP " + four.text() + ">>");
  // A reference to a missing object is a reference to a new null.
  EXPECT_TRUE(pdf::get_object(c.target, missing.number, 0)->is_null());
  // An object that isn't there also reads as null, so the check above doesn't prove that one was
  // created; this does.
  EXPECT_TRUE(pdf::object_exists(c.target, missing.number, 0));
  for (const auto& [from, to] : remap.object_map) EXPECT_EQ(to.generation, 0);
}

// An integer inside the given number of arrays: 256 are accepted and 257 refused.
TEST(ObjectCopy, NestingLimit) {
  const auto nested = [](int levels) {
    CosObject value = CosObject::integer(1);
    for (int i = 0; i < levels; ++i) value = CosObject::array({std::move(value)});
    return value;
  };
  const CosDocument source = doc({"<< /Type /Catalog >>"});
  ObjectRemap ok(source);
  EXPECT_TRUE(copy_one(ok, nested(256)).value);
  EXPECT_EQ(ok.depth, 0u);
  ObjectRemap deep(source);
  EXPECT_EQ(copy_one(deep, nested(257)).error, "the pages refer to objects nested more than 256 levels deep");
  // The depth must return to zero after a failure too, or later copies with the same remap would
  // start with part of the limit used up.
  EXPECT_EQ(deep.depth, 0u);
}

// A source with pages 3 and 4 and the annotations and actions below; page
// 3 is copied to target page 100.
const std::vector<std::string> annotated_source = {
    "<< /Type /Catalog /Pages 2 0 R /Dests << /there [3 0 R /Fit] /gone [4 0 R /Fit] >> >>",
    "<< /Type /Pages /Kids [3 0 R 4 0 R] >>",
    "<< /Type /Page /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R] >>",
    "<< /Type /Page >>",
    /* 5 */ "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /P 3 0 R /StructParent 4 /Dest [3 0 R /XYZ 0 0 0] >>",
    /* 6 */ "<< /Subtype /Link /Rect [0 0 1 1] /Dest [4 0 R /Fit] >>",
    /* 7 */ "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /GoTo /D (there) /Next 13 0 R >> >>",
    /* 8 */ "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /GoTo /D (gone) >> >>",
    /* 9 */ "<< /Subtype /Link /Rect [0 0 1 1] /Dest (nowhere) >>",
    /* 10 */ "<< /Subtype /Link /Rect [0 0 1 1] /A 13 0 R >>",
    /* 11 */ "<< /Subtype /Link /Rect [0 0 1 1] /A 14 0 R >>",
    /* 12 */ "<< /Subtype /Text /Rect [0 0 1 1] /Popup 15 0 R >>",
    /* 13 */ "<< /S /URI /URI (https://example.org) >>",
    /* 14 */ "(not an action)",
    /* 15 */ "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 12 0 R >>",
};

// Links 5 and 7 lead to page 3, which has a copy; 7 gets there by the name "there" in the
// catalog's Dests. Links 6 and 8 lead to page 4, which has none, and the name in 9 is unknown, so
// these lose their destination or action but stay as annotations.
TEST(ObjectCopy, AnnotationsAreAimedAtTheTargetsPages) {
  const CosDocument source = doc(annotated_source);
  ObjectRemap remap(source, ObjectIdMap{{{3, 0}, {100, 0}}});
  Copied c;
  ObjectIdMap pages;
  std::vector<CosObjectId> copies;
  // Copies annotations 5 to 12, so copies[i] belongs to source object 5 + i. The pages map tells
  // the fix which target page each copy sits on, and that page becomes its P.
  for (std::uint32_t n = 5; n <= 12; ++n) {
    auto id = copy_referenced_object(remap, c.target, {n, 0});
    ASSERT_TRUE(id);
    copies.push_back(*id);
    pages[*id] = {100, 0};
  }
  // The pop-up completes before the comment that holds it.
  ASSERT_EQ(remap.copied_annotations.size(), 9u);
  EXPECT_EQ(remap.copied_annotations[7], remap.object_map.at({15, 0}));
  EXPECT_EQ(remap.copied_annotations[8], copies[7]);
  // Reads the target anew on each call, so it shows a copy both before and after the fix.
  const auto copy_of = [&](std::size_t i) { return text(*pdf::get_object(c.target, copies[i].number, 0)); };
  // Before the fix the entries are the source's, P and StructParent gone.
  EXPECT_EQ(copy_of(0), "<</Type /Annot/Subtype /Link/Rect [0 0 1 1]/Dest [3 0 R /XYZ 0 0 0]>>");
  ASSERT_TRUE(fix_copied_annotations(remap, c.target, pages));
  // The list is used up by the fix, so the same annotations aren't waiting for a later one.
  EXPECT_TRUE(remap.copied_annotations.empty());
  // Link 7 reaches action 13 through Next and link 10 through A. Both must name the same copy.
  const std::string url = remap.object_map.at({13, 0}).text();
  const std::string expected[] = {
      "<</Type /Annot/Subtype /Link/Rect [0 0 1 1]/Dest [100 0 R /XYZ 0 0 0]/P 100 0 R>>",
      "<</Subtype /Link/Rect [0 0 1 1]/P 100 0 R>>",
      // The action that follows the jump stays, the one object both links name.
      "<</Subtype /Link/Rect [0 0 1 1]/A <</S /GoTo/D [100 0 R /Fit]/Next " + url + ">>/P 100 0 R>>",
      "<</Subtype /Link/Rect [0 0 1 1]/P 100 0 R>>",
      "<</Subtype /Link/Rect [0 0 1 1]/P 100 0 R>>",
      "<</Subtype /Link/Rect [0 0 1 1]/A " + url + "/P 100 0 R>>",
      // An action that is no dictionary in the source is dropped.
      "<</Subtype /Link/Rect [0 0 1 1]/P 100 0 R>>",
  };
  // The seven texts cover source objects 5 to 11; the comment in 12 isn't compared.
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(copy_of(i), expected[i]) << i;
  EXPECT_EQ(text(*pdf::get_object(c.target, remap.object_map.at({13, 0}).number, 0)),
            "<</S /URI/URI (https://example.org)>>");
}

// The jumps that follow a copied link's jump: one to the copied page is
// aimed at its copy, one to a page that does not come over is left out
// with what follows it, and no page of the source rides along.
TEST(ObjectCopy, JumpsThatFollowAJumpAimAtThePagesCopies) {
  // The first jump in the Next array leads to page 4 and drops out, and the URI action (a) that
  // followed it takes its place in the array. The jump behind the JavaScript action leads to page
  // 3 and is kept, aimed at page 100.
  const CosDocument source = doc({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
      "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /GoTo /D [3 0 R /Fit] /Next [<< /S /GoTo /D [4 0 R /Fit] "
      "/Next << /S /URI /URI (a) >> >> << /S /JavaScript /JS (b) /Next << /S /GoTo /D [3 0 R /XYZ 0 0 0] >> >>] >> >>",
      "<< /Length 0 >>\nstream\n\nendstream",
  });
  ObjectRemap remap(source, ObjectIdMap{{{3, 0}, {100, 0}}});
  Copied c;
  const auto id = copy_referenced_object(remap, c.target, {5, 0});
  ASSERT_TRUE(id);
  ASSERT_TRUE(fix_copied_annotations(remap, c.target, {{*id, {100, 0}}}));
  // The comparison fixes the order of keys as well: in the inner jump D now comes before S.
  EXPECT_EQ(text(*pdf::get_object(c.target, id->number, 0)),
            "<</Subtype /Link/Rect [0 0 1 1]/A <</S /GoTo/D [100 0 R /Fit]/Next [<</S /URI/URI (a)>> "
            "<</S /JavaScript/JS (b)/Next <</D [100 0 R /XYZ 0 0 0]/S /GoTo>>>>]>>/P 100 0 R>>");
  // Neither page 4 nor the page tree may have been copied, not even as an object nothing refers
  // to; a copied page 4 would also bring its contents.
  EXPECT_FALSE(remap.object_map.contains({4, 0}));
  EXPECT_FALSE(remap.object_map.contains({2, 0}));
}

// A destination may sit inside dictionaries that hold it in D. Four of them are followed down to
// the array, and a fifth makes the result empty.
TEST(ObjectCopy, DestinationIndirections) {
  const CosDocument source = doc(flat_pages(1, "/Dests << /p 6 0 R >>", ""));
  ObjectRemap remap(source, ObjectIdMap{{{3, 0}, {7, 0}}});
  // Dictionaries each holding the next in D, the last holding the array.
  const auto nested = [](int dictionaries) {
    CosObject value = CosObject::array({CosObject::reference(3, 0), CosObject::name("Fit")});
    for (int i = 0; i < dictionaries; ++i) {
      varnosta::pdf::CosDictionary d;
      varnosta::pdf::dict_set(d, "D", std::move(value));
      value = CosObject::dictionary(std::move(d));
    }
    return value;
  };
  EXPECT_FALSE(rewrite_destination(remap, nested(5)));
  ASSERT_TRUE(rewrite_destination(remap, nested(4)));
  EXPECT_EQ(text(*rewrite_destination(remap, nested(4))), "[7 0 R /Fit]");
  // A page named by its number, counted from 0, as some producers write
  // links within a file: aimed at that page's copy by reference, when the
  // source has such a page.
  const auto numbered = [](std::int64_t page) {
    return CosObject::array({CosObject::integer(page), CosObject::name("Fit")});
  };
  // The source has one page, object 3, so number 0 means that page and gives its copy, 7. Number 1
  // is past the end and -1 before the start, and both give no destination.
  ASSERT_TRUE(rewrite_destination(remap, numbered(0)));
  EXPECT_EQ(text(*rewrite_destination(remap, numbered(0))), "[7 0 R /Fit]");
  EXPECT_FALSE(rewrite_destination(remap, numbered(1)));
  EXPECT_FALSE(rewrite_destination(remap, numbered(-1)));
}

// Only field 5 is in the kept set. References to fields outside it are cut from Kids, from the T
// of a Hide action and from the Fields of a SubmitForm action, so that no dropped field comes over
// through them.
TEST(ObjectCopy, FormFieldsAndFieldActionsUnderAKeptSet) {
  const CosDocument source = doc({
      "<< /Type /Catalog >>",
      /* 2 */ "<< /FT /Tx /T (a) /Kids 3 0 R >>",
      /* 3 */ "<< /Kept 1 >>",
      /* 4 */ "<< /FT /Tx /T (b) /Kids [5 0 R 6 0 R << /T (direct) >>] >>",
      /* 5 */ "<< /T (kept) /Parent 4 0 R >>",
      /* 6 */ "<< /T (dropped) /Parent 4 0 R >>",
      /* 7 */ "<< /S /Hide /T 5 0 R >>",
      /* 8 */ "<< /S /Hide /T 6 0 R >>",
      /* 9 */ "<< /S /SubmitForm /Flags 1 /Fields [6 0 R] >>",
      /* 10 */ "<< /S /SubmitForm /Fields [] >>",
      /* 11 */ "<< /S /SubmitForm /Fields [6 0 R] >>",
      /* 12 */ "[11 0 R 7 0 R]",
  });
  auto kept = std::make_shared<ObjectIdSet>(ObjectIdSet{{5, 0}});
  ObjectRemap remap(source, {}, kept);
  // Copies the value of object n, not a reference to it. All calls share one remap, so ids given
  // out in one call still stand in its map in the next; the checks compare ids and don't look into
  // these targets.
  const auto copy_text = [&](std::uint32_t n) {
    CosDocument target = pdf::new_document();
    auto copied = copy_page_objects(remap, target, *pdf::get_object(source, n, 0));
    return copied ? text(*copied) : copied.error().text();
  };
  // Kids is a reference to a dictionary here and not an array; the copy gets an empty array.
  EXPECT_EQ(copy_text(2), "<</FT /Tx/T (a)/Kids []>>");
  const std::string five = [&] {
    CosDocument target = pdf::new_document();
    return text(*copy_page_objects(remap, target, *pdf::get_object(source, 4, 0)));
  }();
  // Only the two ends are compared, as the number given to the copy of field 5 stands between
  // them. The direct kid has no object id to look up in the kept set, and stays.
  EXPECT_TRUE(five.starts_with("<</FT /Tx/T (b)/Kids [")) << five;
  EXPECT_TRUE(five.ends_with(" <</T (direct)>>]>>")) << five;
  const std::string hide = copy_text(7);
  // The single reference in T comes out as an array of one.
  EXPECT_EQ(hide, "<</S /Hide/T [" + remap.object_map.at({5, 0}).text() + "]>>");
  EXPECT_EQ(copy_text(8), "<</S /Hide/T []>>");
  // An empty Fields means that the whole form is submitted. With Flags 1 the list names fields to
  // leave out, so it may become empty. In 10 it was empty from the start and stays.
  EXPECT_EQ(copy_text(9), "<</S /SubmitForm/Flags 1/Fields []>>");
  EXPECT_EQ(copy_text(10), "<</S /SubmitForm/Fields []>>");
  // Here Fields named what to send, and cutting its last field would turn the action into one that
  // sends everything. The action becomes null instead.
  EXPECT_EQ(copy_text(11), "null");
  const std::string list = copy_text(12);
  // The cut action leaves a null in its place in the array, and the Hide action keeps its
  // position.
  EXPECT_TRUE(list.starts_with("[null ")) << list;
  // Without a kept set nothing is cut.
  ObjectRemap all(source);
  CosDocument target = pdf::new_document();
  const std::string submit = text(*copy_page_objects(all, target, *pdf::get_object(source, 11, 0)));
  EXPECT_EQ(submit, "<</S /SubmitForm/Fields [" + all.object_map.at({6, 0}).text() + "]>>");
  // Its field's parent is a field without a parent of its own.
  EXPECT_EQ(all.copied_root_fields, std::vector<CosObjectId>{all.object_map.at({4, 0})});
}

// Field 3 has a Parent and so isn't a root. The group in OC is noted as a pair, the source id
// first and the id of its copy second.
TEST(ObjectCopy, RecordsRootFieldsAndOptionalContent) {
  const CosDocument source = doc({"<< /Type /Catalog >>", "<< /FT /Btn /T (x) /Kids [3 0 R] /OC 4 0 R >>",
                                  "<< /Parent 2 0 R /T (y) /FT /Tx >>", "<< /Type /OCG /Name (layer) >>"});
  ObjectRemap remap(source);
  CosDocument target = pdf::new_document();
  ASSERT_TRUE(copy_referenced_object(remap, target, {2, 0}));
  EXPECT_EQ(remap.copied_root_fields, std::vector<CosObjectId>{remap.object_map.at({2, 0})});
  ASSERT_EQ(remap.copied_ocgs.size(), 1u);
  EXPECT_EQ(remap.copied_ocgs[0].first, (CosObjectId{4, 0}));
  EXPECT_EQ(remap.copied_ocgs[0].second, remap.object_map.at({4, 0}));
}

TEST(ObjectCopy, EncryptedAttachmentsNeedThePassword) {
  TOLVANESK_REQUIRE_CORPUS();
  const auto bytes = std::make_shared<const pdf::ByteBuffer>(base_testing::read_file_bytes(
      base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/enc-XI-R6,V5,U=attachment,encrypted-attachments.pdf"));
  ASSERT_FALSE(bytes->empty());
  // Gives "no attachment", "copied" or the first error. The first outcome matches neither check
  // below, so the test can't pass on a file in which no such stream is found.
  const auto copy_attachments = [](const CosDocument& source) {
    std::string outcome = "no attachment";
    for (std::uint32_t n : pdf::list_object_numbers(source)) {
      // Takes the object's own generation, because the numbers come from a real file and needn't
      // all be generation 0.
      const auto object = pdf::get_object(source, n, pdf::object_generation(source, n));
      // The file's attachments name the crypt filter of attachments.
      const pdf::CosStream* stream = object->as_stream();
      // Looks for a stream whose Filter is an array that starts with Crypt; other objects are
      // passed over.
      const CosObject* filters = stream == nullptr ? nullptr : stream->dict.get("Filter");
      if (filters == nullptr || filters->as_array() == nullptr || filters->as_array()->empty() ||
          !filters->as_array()->front().is_name("Crypt")) {
        continue;
      }
      ObjectRemap remap(source);
      CosDocument target = pdf::new_document();
      auto copied = copy_page_objects(remap, target, *object);
      if (!copied) return copied.error().text();
      outcome = "copied";
    }
    return outcome;
  };
  // Opening succeeds without a password, as only the attachments are encrypted. The failure must
  // come when one is copied, with a message that tells the user what to do.
  auto without = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  ASSERT_TRUE(without);
  EXPECT_EQ(copy_attachments(*without),
            "an attached file is encrypted and the document was opened without its password: open it with the "
            "password to copy it");
  auto with = pdf::open_document(bytes, pdf::SecurityCredentials::with_password("attachment"));
  ASSERT_TRUE(with);
  EXPECT_EQ(copy_attachments(*with), "copied");
}

}  // namespace
