/*
 * Optional content visibility is checked as a stack: a push combines the answer for a group or
 * membership dictionary with the entry below it, and a pop leaves that level. The stream tests
 * follow a decode budget shared through one limits object, which a decoded result charges while it
 * lives and gives back when destroyed. Scopes in that test are therefore part of what is checked.
 */
#include "tovrin-interpret/optional_content.hpp"
#include "tovrin-interpret/settings.hpp"
#include "tovrin-interpret/xobject.hpp"

#include "interpret_test_support.hpp"

#include <zlib.h>

namespace tovrin::interpret {
namespace {

using testing::stream_body;

// Groups 10 (shown), 11 and 12 (hidden); 13 is not a known group.
InterpOptionalContent groups() {
  InterpOptionalContent state;
  for (int n : {10, 11, 12}) state.known.insert({n, 0});
  state.hidden.insert({11, 0});
  state.hidden.insert({12, 0});
  return state;
}

TEST(OptionalContent, MembershipAndExpressions) {
  struct Case {
    std::string membership;
    bool parent;
    bool expected;
  };
  // 33 nested arrays reach depth 32 and are valid; 34 are not.
  std::string valid = "10 0 R";
  // An odd number of Nots around the shown group 10 gives false, while its OCGs entry would give
  // true, so the expected false proves that the expression was used. With 34 Nots the expression
  // would give true, and the expected false comes from the hidden group 11.
  for (int k = 0; k < 33; ++k) valid = "[/Not " + valid + "]";
  const std::string too_deep = "[/Not " + valid + "]";
  // Without P one shown group is enough, so 10 with 11 is visible, and an unknown P does not make
  // two hidden groups visible. A hidden parent wins over a shown group.
  const std::vector<Case> cases = {
      {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] >>", true, true},
      {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOn >>", true, false},
      {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AnyOff >>", true, true},
      {"<< /Type /OCMD /OCGs [11 0 R 12 0 R] /P /AllOff >>", true, true},
      {"<< /Type /OCMD /OCGs [11 0 R 12 0 R] /P /Unknown >>", true, false},
      {"<< /Type /OCMD /OCGs 10 0 R >>", true, true},
      {"<< /Type /OCMD /OCGs 11 0 R >>", true, false},
      {"<< /Type /OCMD /OCGs [10 0 R] >>", false, false},
      // Only references count; no groups gives the parent.
      {"<< /Type /OCMD /OCGs [/Name 5] >>", true, true},
      {"<< /Type /OCMD /VE [/And 10 0 R [/Not 11 0 R]] /OCGs 11 0 R >>", true, true},
      {"<< /Type /OCMD /VE [/Or 11 0 R 12 0 R] /OCGs 10 0 R >>", true, false},
      // Invalid expressions fall back to the groups.
      {"<< /Type /OCMD /VE [/Not 10 0 R 11 0 R] /OCGs 11 0 R >>", true, false},
      {"<< /Type /OCMD /VE [/And 13 0 R] /OCGs 10 0 R >>", true, true},
      {"<< /Type /OCMD /VE [/And] /OCGs 11 0 R >>", true, false},
      {"<< /Type /OCMD /VE [/Xor 10 0 R] /OCGs 11 0 R >>", true, false},
      {"<< /Type /OCMD /VE " + valid + " /OCGs 10 0 R >>", true, false},
      {"<< /Type /OCMD /VE " + too_deep + " /OCGs 11 0 R >>", true, false},
  };
  for (const auto& c : cases) {
    testing::ObjectFile file({{20, c.membership}});
    InterpOptionalContent state = groups();
    state.visibility.push_back(c.parent);
    // Object 20 is none of the groups, so the answer has to come from its dictionary. The parent
    // must be pushed first, since the new entry is combined with the top of the stack.
    push_oc_for_property(state, *file.object(20).as_dict(), {20, 0});
    ASSERT_EQ(state.visibility.size(), 2U);
    EXPECT_EQ(state.visibility.back(), c.expected) << c.membership;
  }
}

TEST(OptionalContent, GroupsAndTheStack) {
  InterpOptionalContent state = groups();
  // With nothing below it, an inherited entry is visible. Once 11 has pushed false, the shown
  // group 10 and the next inherited entry stay false too.
  push_oc_inherited(state);
  EXPECT_EQ(state.visibility, std::vector<bool>{true});
  push_oc_for_property(state, std::nullopt, {11, 0});
  push_oc_for_property(state, std::nullopt, {10, 0});
  push_oc_inherited(state);
  EXPECT_EQ(state.visibility, (std::vector<bool>{true, false, false, false}));
  // Six pops for four entries: popping an empty stack must do no harm.
  for (int k = 0; k < 6; ++k) state.pop();
  EXPECT_TRUE(state.visibility.empty());
  EXPECT_TRUE(oc_set_contains(state.hidden, {12, 0}));
  EXPECT_FALSE(oc_set_contains(state.known, {13, 0}));
}

std::string deflated(const std::string& text) {
  // The size goes in as the room available and comes back as the bytes written, so the string must
  // be cut to it afterwards.
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
  out.resize(size);
  return out;
}

TEST(StreamDataDecoded, ChargesTheBudget) {
  const std::string text(1000, 'a');
  // The run-length literal is split because a, b and c are hex digits and would otherwise join the
  // \x02 escape.
  testing::ObjectFile file({{20, stream_body("", "plain bytes")}, {21, stream_body("/Filter /FlateDecode", deflated(text))},
                            {22, stream_body("/Filter /RunLengthDecode", "\x02" "abc")}});
  const auto shared = std::make_shared<RunLimits>();
  RunLimits& limits = *shared;
  {
    auto plain = stream_data_decoded(*file.object(20).as_stream(), shared);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->charged(), 0U);
    auto inflated = stream_data_decoded(*file.object(21).as_stream(), shared);
    ASSERT_TRUE(inflated);
    EXPECT_EQ(inflated->view().size(), 1000U);
    // The charge is the 1000 bytes produced, not the smaller compressed size. Unfiltered data
    // above costs nothing.
    EXPECT_EQ(limits.decode_budget, RunLimits::initial_decode_budget - 1000);
    EXPECT_FALSE(stream_data_decoded(*file.object(22).as_stream(), shared));
  }
  // Both results are gone here, so the charge is back, and the failed decode of object 22 has kept
  // none.
  EXPECT_EQ(limits.decode_budget, RunLimits::initial_decode_budget);

  // At most the remaining budget is produced; an exhausted budget refuses
  // at once and raises the limit flag.
  limits.decode_budget = 100;
  {
    auto cut = stream_data_decoded(*file.object(21).as_stream(), shared);
    // Output cut at the budget still counts as a result. Only a budget already at 0 gives none.
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->view().size(), 100U);
    EXPECT_EQ(limits.decode_budget, 100 - cut->charged());
    limits.decode_budget = 0;
    EXPECT_FALSE(stream_data_decoded(*file.object(21).as_stream(), shared));
    EXPECT_TRUE(limits.limit_flag);
  }
}

}  // namespace
}  // namespace tovrin::interpret
