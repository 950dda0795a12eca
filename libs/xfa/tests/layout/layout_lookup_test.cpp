/*
 * Checks the lookups that layout makes into a loaded template and its data: how many instances a
 * repeated subform gets, which text a path yields, what a reference field shows, and when the work
 * counter refuses more. The helpers wrap short XML fragments in a form1 root on both the template
 * and the data side, so paths in the tests start at form1. The reference and budget tests pass
 * their inputs through a LayoutState, which points at the form and data rather than owning them.
 */
#include "xfa/layout_lookup.hpp"

#include "xfa/load_template.hpp"
#include "xfa/packets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnosta::xfa {
namespace {

std::string rows(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "<Row><Name>r" + std::to_string(i) + "</Name></Row>";
  return out;
}

// A parse failure is recorded but does not stop the test: the caller then gets an empty node.
XfaDataNode data_with(const std::string& inner) {
  auto data = parse_datasets_packet(
      "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1>" + inner +
      "</form1></xfa:data></xfa:datasets>");
  EXPECT_TRUE(data);
  return data.value_or(XfaDataNode{});
}

LoadedTemplate form_with(const std::string& row_occur) {
  auto loaded = load_template(
      "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'>"
      "<subform name='Row'>" + row_occur + "<field name='Name'/></subform></subform></template>");
  EXPECT_TRUE(loaded) << (loaded ? "" : fmt_xfa_error(loaded.error()));
  return loaded ? std::move(*loaded) : LoadedTemplate{};
}

TEST(XfaLayoutLookup, InstanceCounts) {
  struct Case {
    const char* occur;
    int rows;
    bool with_data;
    std::uint64_t count;
  };
  // The smaller of max and the row count wins (max 3 over 5 rows gives 3), and an unlimited max
  // still stops at 1000. Without rows or without data, initial decides, yet initial 0 still yields
  // one instance.
  for (const Case c : {Case{"<occur max='3'/>", 5, true, 3}, Case{"<occur max='-1'/>", 5, true, 5},
                       Case{"<occur max='-1'/>", 2000, true, 1000}, Case{"<occur max='-1' initial='2'/>", 0, true, 2},
                       Case{"<occur max='-1' initial='2'/>", 5, false, 2},
                       Case{"<occur max='-1' min='0' initial='0'/>", 0, true, 1},
                       Case{"<occur max='1'/>", 5, true, 1}}) {
    const LoadedTemplate loaded = form_with(c.occur);
    ASSERT_EQ(loaded.form.root.children.size(), 1u);
    // This reference points into loaded, which must stay alive while row is used.
    const ContainerNode& row = *loaded.form.root.children[0].subform();
    const XfaDataNode data = data_with(rows(c.rows));
    EXPECT_EQ(data_instance_count(loaded.form, c.with_data ? &data : nullptr, row, "form1[0]"), c.count)
        << c.occur << " over " << c.rows << " rows";
  }
}

TEST(XfaLayoutLookup, BoundTexts) {
  // Surrounding blanks are trimmed, blank text counts as no value, and the blank middle value of v
  // is skipped, leaving a and c joined by a newline.
  const XfaDataNode data = data_with("<a> x </a><b>  </b><v><value>a</value><value> </value><value>c</value></v>");
  EXPECT_EQ(bound_data_text(&data, som_path_from_text("form1.a")), "x");
  EXPECT_EQ(bound_data_text(&data, som_path_from_text("form1.b")), std::nullopt);
  EXPECT_EQ(bound_data_text(&data, som_path_from_text("form1.v")), "a\nc");
  EXPECT_EQ(bound_data_text(nullptr, som_path_from_text("form1.a")), std::nullopt);
  // Three two-byte characters cut to 3 bytes keep one.
  EXPECT_EQ(truncate_to_bytes("\xC3\xA9\xC3\xA9\xC3\xA9", 3), "\xC3\xA9");
  EXPECT_EQ(truncate_to_bytes("abc", 0), "");
  EXPECT_EQ(truncate_to_bytes("abc", 9), "abc");
}

TEST(XfaLayoutLookup, ReferenceTexts) {
  LoadedTemplate loaded = form_with("<occur max='-1'/>");
  loaded.form.page_number_fields = {{"count", 1}, {"number", 0}};
  const XfaDataNode data = data_with("<Row><Name>2024-03-05</Name></Row><Row><Name>2024-12-24</Name></Row>");
  LayoutState state;
  state.form = &loaded.form;
  state.data = &data;
  state.pages.resize(2);
  // The byte limit does not cut page number fields: a three-byte result comes back under limit 1,
  // and "2" under limit 0.
  EXPECT_EQ(bound_field_display_text(state, "count", 1, std::nullopt), "\xEE\x80\x80");
  EXPECT_EQ(bound_field_display_text(state, "number", 0, std::nullopt), "2");
  EXPECT_EQ(bound_field_display_text(state, "unknown", 100, std::nullopt), "");

  BoundValue entry;
  entry.data_path = som_path_from_text("form1[0].Row[0].Name[0]");
  entry.display = "March 5";
  entry.fallback = "none";
  entry.display_picture = "d mmmm yyyy";
  state.bound_values.emplace("name", entry);
  EXPECT_EQ(bound_field_display_text(state, "name", 100, std::nullopt), "March 5");
  // Laid out in the second row, the reference reads that row's data.
  EXPECT_EQ(bound_field_display_text(state, "name", 100, std::string_view("form1[0].Row[1]")), "24 December 2024");
  EXPECT_EQ(bound_field_display_text(state, "name", 5, std::string_view("form1[0].Row[1]")), "24 De");
  // No eighth row exists, so the fallback appears instead of the stored display text.
  EXPECT_EQ(bound_field_display_text(state, "name", 100, std::string_view("form1[0].Row[7]")), "none");
  BoundValue typed = entry;
  typed.data_picture = "mm/dd/yyyy";
  EXPECT_EQ(format_bound_value(typed, "12/24/2024"), "24 December 2024");
  // Text that the data picture cannot parse is returned unchanged.
  EXPECT_EQ(format_bound_value(typed, "not a date"), "not a date");
}

TEST(XfaLayoutLookup, WorkBudget) {
  LayoutState state;
  EXPECT_TRUE(check_work_budget(state, work_limit));
  // The first charge reached the limit exactly and passed, so a single further unit must fail.
  const auto over = check_work_budget(state, 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(fmt_xfa_error(over.error()), "the form is nested too deeply to lay out");
  state.work = 0;
  EXPECT_FALSE(check_work_budget(state, ~std::uint64_t{0}));
  // A refused charge still stays on the counter.
  EXPECT_EQ(state.work, ~std::uint64_t{0});
}

}  // namespace
}  // namespace varnosta::xfa
