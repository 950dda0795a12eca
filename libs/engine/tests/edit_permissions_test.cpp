/*
 * Checks which edits a document's security settings allow and in what words the others are
 * refused. An action and the document's permissions go in; the answer is either absent, meaning
 * allowed, or a short phrase naming what is refused. A batch is judged by the actions inside it.
 * The last tests cover the opposite direction, turning chosen protection settings into flags, and
 * the sentence built around the phrase.
 */
#include "engine/edit_action.hpp"
#include "engine/edit_permissions.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace varnosta::engine;

DocumentPermissions permissions(std::int64_t revision, std::uint32_t flags, bool owner = false) {
  return DocumentPermissions{revision, flags, owner};
}

// Turns an absent refusal into "allowed", so that one string per table row can express both
// outcomes.
std::string words(const EditAction& action, const DocumentPermissions& p) {
  auto refused = engine_permission_words(action, p);
  return refused ? std::string(*refused) : std::string("allowed");
}

// Kind 20 without assembly and copying reports page changes, so assembly is checked first. For
// form filling at revision 4 either the annotation or the fill permission is enough; at revision 2
// the fill flag doesn't help, as the row that clears only annotations shows.
TEST(EditPermissions, TableOfKinds) {
  struct Case {
    // Kinds are given by number, so if the numbering of actions changes, these rows must change
    // with it.
    std::size_t kind;
    std::uint32_t flags;
    std::int64_t revision;
    const char* expected;
  };
  // Each row starts from every permission and clears one or two, so a refusal can only come from
  // the cleared ones.
  const std::uint32_t all = permit_all;
  const Case cases[] = {
      // Page changes: assemble from revision 3, modify below.
      {0, all & ~permit_assemble, 4, "page changes"},
      {0, all & ~permit_modify, 4, "allowed"},
      {0, all & ~permit_modify, 2, "page changes"},
      {0, all & ~permit_assemble, 2, "allowed"},
      {10, all & ~permit_assemble, 3, "page changes"},
      {18, all & ~permit_assemble, 3, "page changes"},
      {21, all & ~permit_assemble, 6, "page changes"},
      // SetMetadata is a change to the document.
      {9, all & ~permit_assemble, 4, "allowed"},
      {9, all & ~permit_modify, 4, "changes to the document"},
      // Bookmarks from text styles also copy text.
      {20, all & ~permit_copy, 4, "copying text and images"},
      {20, all & ~permit_assemble & ~permit_copy, 4, "page changes"},
      // Comments.
      {22, all & ~permit_annotate, 4, "comments"},
      {45, all & ~permit_annotate, 4, "comments"},
      {107, all & ~permit_annotate, 4, "comments"},
      {24, all & ~permit_modify, 4, "allowed"},
      // Form filling: annotations or fill from revision 3, annotations below.
      {46, all & ~permit_annotate, 4, "allowed"},
      {46, all & ~permit_annotate & ~permit_fill, 4, "filling in form fields"},
      {46, all & ~permit_annotate, 2, "filling in form fields"},
      {47, all & ~permit_annotate & ~permit_fill, 3, "filling in form fields"},
      {50, all & ~permit_annotate & ~permit_fill, 3, "filling in form fields"},
      {51, all & ~permit_annotate & ~permit_fill, 3, "filling in form fields"},
      {75, all & ~permit_annotate & ~permit_fill, 3, "filling in form fields"},
      {76, all & ~permit_annotate & ~permit_fill, 3, "filling in form fields"},
      // Everything else needs modify.
      {48, all & ~permit_modify, 4, "changes to the document"},
      {78, all & ~permit_modify, 4, "changes to the document"},
      {61, all & ~permit_modify, 4, "changes to the document"},
      {61, all & ~permit_annotate, 4, "allowed"},
      // PDF/A and security need every permission.
      {73, all & ~permit_high_print, 4, "removing the encryption, which PDF/A forbids"},
      {113, all & ~permit_high_print, 4, "changing security"},
      {114, all & ~permit_print, 6, "changing security"},
      {113, all, 6, "allowed"},
      {115, 0, 4, "allowed"},  // an empty batch
      {116, all & ~permit_annotate, 4, "comments"},
      {116, all & ~permit_modify, 4, "allowed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(words(default_action_of_kind(c.kind), permissions(c.revision, c.flags)), c.expected)
        << "kind " << c.kind << " flags " << c.flags << " R" << c.revision;
  }
}

// All flags are cleared, so only the owner mark can be what lets each kind through.
TEST(EditPermissions, OwnerIsAllowedEverything) {
  for (std::size_t i = 0; i < edit_kind_count; ++i) {
    EXPECT_FALSE(engine_permission_words(default_action_of_kind(i), permissions(4, 0, true)))
        << "kind " << i;
  }
}

// With annotations included, the conversion needs both permissions, and the phrase tells which one
// is missing.
TEST(EditPermissions, ConvertColoursWithComments) {
  ConvertColours convert;
  convert.options.convert_annotations = true;
  EXPECT_EQ(words(convert, permissions(4, permit_all & ~permit_annotate)), "comments");
  EXPECT_EQ(words(convert, permissions(4, permit_all & ~permit_modify)), "changes to the document");
  EXPECT_EQ(words(convert, permissions(4, permit_all)), "allowed");
}

TEST(EditPermissions, BatchGivesTheFirstInnerRefusal) {
  // A batch of AddStamp then DeletePages on a document that allows
  // comments but not assembly.
  RunBatch batch{"b", {AddStamp{}, DeletePages{{0}}}};
  // AddStamp passes and DeletePages doesn't, so the answer is that of the first refused action,
  // not of the first action. The nested batch below shows that inner batches are opened as well.
  EXPECT_EQ(words(batch, permissions(4, permit_all & ~permit_assemble)), "page changes");
  RunBatch nested{"outer", {RunBatch{"inner", {AddComment{}}}}};
  EXPECT_EQ(words(nested, permissions(4, permit_all & ~permit_annotate)), "comments");
  EXPECT_FALSE(batch_permission_words({}, permissions(4, 0)));
}

TEST(EditPermissions, ProtectionFlags) {
  ProtectWithPassword p;
  // -1 means that no restrictions are set, which differs from the 0 further down, where a password
  // exists and nothing is permitted.
  EXPECT_EQ(protection_permission_flags(p), -1);  // no permissions password
  p.permissions_password = "owner";
  p.permissions = {2, 4, true, false};
  // The three parts share no bits, so joining them equals adding them: 2052 + 296 + 528 = 2876.
  EXPECT_EQ(protection_permission_flags(p), 2052 | 296 | 528);
  EXPECT_EQ(2052 | 296 | 528, 2876);
  p.permissions = {0, 0, false, false};
  EXPECT_EQ(protection_permission_flags(p), 0);
  p.permissions = {1, 1, false, true};
  // The second setting isn't a plain ladder: 1 gives 1024, which the higher values leave out,
  // while 2 gives 256, 3 gives 256 + 32 = 288 and 4 gives 288 + 8 = 296.
  EXPECT_EQ(protection_permission_flags(p), 4 | 1024 | 512);
  p.permissions = {0, 2, false, false};
  EXPECT_EQ(protection_permission_flags(p), 256);
  p.permissions = {0, 3, false, false};
  EXPECT_EQ(protection_permission_flags(p), 288);
}

// The phrase is placed straight after "don't allow", so every refusal phrase has to read well in
// that position.
TEST(EditPermissions, RefusalText) {
  EXPECT_EQ(EngineError::not_permitted("page changes").text(),
            "the document's security settings don't allow page changes; open it with the owner "
            "password to make this change");
}

}  // namespace
