/*
 * Moves a structure element before or after a sibling and compares the parent's /K as written
 * text, or the refusal message. Documents are built from lists of object bodies, where the place
 * in the list gives the object number. Results and refusals come back through the same string, so
 * one kind of expectation covers both. Elements directly under the structure tree root are tested
 * apart, because there the edited /K is in the root itself.
 */
#include "a11y/move_tag.hpp"

#include "a11y_fixtures.hpp"
#include "pdf/object_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using namespace varnosta::a11y;
using pdf::CosObjectId;

// Expected strings must follow the object writer's spacing, which puts no blank between a value
// and the next key: <</Type /MCR/MCID 9>>.
std::string text_of(const pdf::CosObject& object) {
  pdf::ByteBuffer bytes;
  pdf::write_object(object, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// 1 catalog, 2 root, 3 Document (the parent), 4 A, 5 B, 6 C, then `rest`.
std::vector<std::string> bodies(const std::string& document_kids, const std::vector<std::string>& rest = {}) {
  // Index n holds object n + 1, so a test that changes element 4 assigns to index 3, and the first
  // body of `rest` is object 7.
  std::vector<std::string> out = {"<< /Type /Catalog /StructTreeRoot 2 0 R >>", "<< /K 3 0 R >>",
                                  "<< /S /Document /P 2 0 R /K " + document_kids + " >>",
                                  "<< /S /P /P 3 0 R /K 0 >>", "<< /S /P /P 3 0 R /K 1 >>",
                                  "<< /S /P /P 3 0 R /K 2 >>"};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Returns the /K of object 3 after the move, or the error text. Any test using it must keep the
// parent at object 3.
std::string move(const std::vector<std::string>& objects, std::uint32_t tag, std::uint32_t target, bool after) {
  auto document = pdf_testing::open_text(pdf_testing::make_pdf(objects));
  auto moved = move_tag(document, {tag, 0}, {target, 0}, after);
  if (!moved) return a11y_error_text(moved.error());
  return text_of(*pdf::get_object(document, 3, 0)->as_dictionary()->get("K"));
}

TEST(MoveTag, Reorders) {
  const auto abc = bodies("[4 0 R 5 0 R 6 0 R]");
  EXPECT_EQ(move(abc, 6, 4, false), "[6 0 R 4 0 R 5 0 R]");
  EXPECT_EQ(move(abc, 4, 6, true), "[5 0 R 6 0 R 4 0 R]");
  // With 4 taken out the list is [5 6], so "after 5" means index 1 there, although 5 stood at
  // index 1 before the removal.
  EXPECT_EQ(move(abc, 4, 5, true), "[5 0 R 4 0 R 6 0 R]");
  // Before 5 is where 4 already stands. Such a move is reported as an error, not as a success that
  // changes nothing.
  EXPECT_EQ(move(abc, 4, 5, false), "the tag is already at the requested position");
  EXPECT_EQ(move(abc, 5, 4, true), "the tag is already at the requested position");
  // Other entries keep their order.
  EXPECT_EQ(move(bodies("[7 4 0 R << /Type /MCR /MCID 9 >> 5 0 R 6 0 R]"), 4, 6, true),
            "[7 <</Type /MCR/MCID 9>> 5 0 R 6 0 R 4 0 R]");
  // A K reached through a reference is written back directly.
  EXPECT_EQ(move(bodies("7 0 R", {"[4 0 R 5 0 R 6 0 R]"}), 6, 4, false), "[6 0 R 4 0 R 5 0 R]");
}

TEST(MoveTag, Refusals) {
  const std::string siblings = "both tags must be distinct, reachable, direct children of the same structure parent";
  const std::string listed = "the parent must list each tag exactly once in its /K array";
  const auto abc = bodies("[4 0 R 5 0 R 6 0 R]");
  EXPECT_EQ(move(abc, 4, 4, false), siblings);
  // Object 12 does not exist, and the refusal is the same as for a tag that is no sibling.
  EXPECT_EQ(move(abc, 4, 12, false), siblings);
  // A tag without P, and one whose P names another object.
  auto no_p = abc;
  // The parent still lists object 4, so being in /K is not enough: the element's own P has to name
  // the parent too.
  no_p[3] = "<< /S /P /K 0 >>";
  EXPECT_EQ(move(no_p, 4, 5, true), siblings);
  auto other_p = abc;
  other_p[3] = "<< /S /P /P 2 0 R /K 0 >>";
  EXPECT_EQ(move(other_p, 4, 5, true), siblings);
  // Different parents: C under B.
  auto nested = bodies("[4 0 R 5 0 R]");
  nested[4] = "<< /S /Div /P 3 0 R /K [6 0 R] >>";
  nested[5] = "<< /S /P /P 5 0 R /K 2 >>";
  EXPECT_EQ(move(nested, 4, 6, false), siblings);
  // Object 4 is a proper sibling here but stands twice in /K, so there is no single entry to move.
  // This has its own message.
  EXPECT_EQ(move(bodies("[4 0 R 5 0 R 4 0 R 6 0 R]"), 4, 6, false), listed);
}

TEST(MoveTag, TopLevelElementsNeedAnIndirectRoot) {
  // Two elements directly under the root, their P naming it.
  std::vector<std::string> top = {"<< /Type /Catalog /StructTreeRoot 2 0 R >>", "<< /K [3 0 R 4 0 R] >>",
                                  "<< /S /P /P 2 0 R >>", "<< /S /P /P 2 0 R >>"};
  auto document = pdf_testing::open_text(pdf_testing::make_pdf(top));
  ASSERT_TRUE(move_tag(document, {4, 0}, {3, 0}, false));
  // The root is object 2 and the parent of both elements, so its /K is the one rewritten.
  EXPECT_EQ(text_of(*pdf::get_object(document, 2, 0)), "<</K [4 0 R 3 0 R]>>");
  // The root is written inside the catalog and has no object number for a P to name. The elements
  // name the catalog, object 1, and the move is refused as NotSiblings.
  std::vector<std::string> direct = {"<< /Type /Catalog /StructTreeRoot << /K [2 0 R 3 0 R] >> >>",
                                     "<< /S /P /P 1 0 R >>", "<< /S /P /P 1 0 R >>"};
  auto refused = pdf_testing::open_text(pdf_testing::make_pdf(direct));
  auto moved = move_tag(refused, {3, 0}, {2, 0}, false);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, TaggingErrorKind::NotSiblings);
}

}  // namespace
