/*
 * Checks how stored form data is read: finding nodes by path and turning their text into field
 * values, telling a check box's state, and mapping a choice's shown text to its saved value. Most
 * tests run a table of inputs against small hand-written trees or field nodes. The layout record
 * test builds a PDF around each record, because that reader takes a whole document and resolves
 * references in it.
 */
#include "xfa/data_lookup.hpp"
#include "xfa/layout_record.hpp"
#include "xfa/packets.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnosta::xfa {
namespace {

TEST(XfaDataLookup, PathsValuesAndCounts) {
  // The parsed root is the data element itself, so paths start at form1. The Other element between
  // the rows checks that a row's index counts elements of its own name alone.
  const auto data = parse_datasets_packet(
      "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1>"
      "<Row><Name>Ana</Name></Row><Row><Name> Bo </Name></Row><Other/><Row><Name/></Row>"
      "<List><value> a </value><value>  </value><value>b</value></List>"
      "<Mixed><value>a</value><x>b</x></Mixed></form1></xfa:data></xfa:datasets>");
  ASSERT_TRUE(data);
  struct Case {
    const char* path;
    std::optional<std::string> value;
  };
  // A missing node gives no value, while an empty or structured one gives an empty string. Plain
  // text keeps its spaces, as in " Bo ", but the items of a value list are trimmed and blank ones
  // dropped, which makes "a\nb" of three items.
  for (const Case& c : {Case{"form1.Row[1].Name", " Bo "}, Case{"form1.Row.Name", "Ana"},
                        Case{"form1.Row[2].Name", ""}, Case{"form1.Row[3].Name", std::nullopt},
                        Case{"form1.List", "a\nb"}, Case{"form1.Mixed", ""}, Case{"nothing", std::nullopt},
                        Case{"", ""}}) {
    EXPECT_EQ(data_node_value(*data, som_path_from_text(c.path)), c.value) << c.path;
  }
  EXPECT_EQ(data_node_at(*data, {}), &*data);
  EXPECT_EQ(count_data_children(*data, som_path_from_text("form1"), "Row"), 3u);
  // A step without an index means the first match, so this looks inside Row[0], which holds just a
  // Name.
  EXPECT_EQ(count_data_children(*data, som_path_from_text("form1.Row"), "Row"), 0u);
  EXPECT_EQ(count_data_children(*data, som_path_from_text("missing"), "Row"), 0u);

  // At most 1,000 lines of values.
  XfaDataNode many;
  many.name = "List";
  // Of 1005 values 1000 are kept, and joining those takes 999 line breaks.
  for (int i = 0; i < 1005; ++i) many.children.push_back({"value", "v", {}, false});
  const auto lines = data_node_value(many, {});
  ASSERT_TRUE(lines);
  EXPECT_EQ(std::count(lines->begin(), lines->end(), '\n'), 999);
}

TEST(XfaDataLookup, CheckBoxStates) {
  struct Case {
    const char* text;
    const char* on;
    bool is_on;
  };
  // A given on value must match the trimmed text, so "0" is on when the on value is "0" and "Yes"
  // is off when it is "1". With a blank on value, other text means on, except for words such as
  // OFF, False and no in either case.
  for (const Case c : {Case{" 1 ", "1", true}, Case{"1", "Yes", false}, Case{"", "", false}, Case{" ", "1", false},
                       Case{"OFF", "", false}, Case{"False", "", false}, Case{"no", "", false},
                       Case{"0", "0", true}, Case{"x", "", true}, Case{"Yes", "1", false}, Case{"Y", "1", false}, Case{"x", " ", true}, Case{"on", "1", false}}) {
    EXPECT_EQ(data_value_is_on(c.text, c.on), c.is_on) << "'" << c.text << "' '" << c.on << "'";
  }
}

TEST(XfaDataLookup, ValuesForTheData) {
  FieldNode list;
  list.ui_kind = UiKind::ChoiceList;
  list.display_items = {"Red", "Green", "Blue"};
  // "Red" is the first item's shown text and also the second item's saved value, which makes the
  // order of the two lookups visible: saved values are tried first, so "Red" stays and does not
  // become "r".
  list.save_items = {"r", "Red", "b"};
  struct Case {
    bool multi;
    const char* text;
    const char* data;
  };
  for (const Case c : {Case{false, "Green", "Red"}, Case{false, "Red", "Red"} /* a save item stays */,
                       Case{false, "Blue", "b"}, Case{false, "Pink", "Pink"}, Case{true, "Blue\nGreen\nx", "b\nRed\nx"},
                       Case{true, "", ""}, Case{false, "Blue\nGreen", "Blue\nGreen"}}) {
    // Text is split into lines for a multi-select list alone. The same two lines in a
    // single-choice list match no item and pass through unchanged.
    list.multi_select = c.multi;
    EXPECT_EQ(value_for_data(list, c.text), c.data) << c.text;
  }
  FieldNode text;
  text.display_items = {"A"};
  text.save_items = {"a"};
  EXPECT_EQ(value_for_data(text, "A"), "A");
}

TEST(XfaLayoutRecord, ClampsAndTypes) {
  // The record sits in the AcroForm dictionary, which is object 3. Object 4 is a spare array for
  // records that point to one.
  const auto read = [](const std::string& record) {
    return read_layout_record(pdf_testing::open_text(pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
         "<< /XFA [] /VNXfaLayout " + record + " >>", "[(in) (another) (object)]"})));
  };
  struct Case {
    std::string record;
    std::uint64_t pages;
    std::uint64_t fields;
  };
  // Negative counts become 0 and large ones are cut to 100,000 pages and 1,000,000 fields. A real
  // number counts if it is whole, so 2.0 gives 2 but 2.5 gives 0, as does a reference to an array.
  for (const Case& c : {Case{"<< >>", 0, 0}, Case{"<< /Pages -5 /Fields 2.0 >>", 0, 2},
                        Case{"<< /Pages 250000 /Fields 2.5 >>", 100000, 0},
                        Case{"<< /Pages 3 /Fields 5000000 >>", 3, 1000000}, Case{"<< /Pages 4 0 R >>", 0, 0}}) {
    const auto r = read(c.record);
    ASSERT_TRUE(r) << c.record;
    EXPECT_EQ(r->page_count, c.pages) << c.record;
    EXPECT_EQ(r->field_count, c.fields) << c.record;
    EXPECT_EQ(r->further, 0u);
  }
  EXPECT_FALSE(read("/Name"));
  EXPECT_FALSE(read("12"));

  std::string many = "<< /Warnings [/N 3 ";
  // Entries that are not strings are skipped and do not use up the limit. The 150 strings are cut
  // to the first 100, w0 to w99.
  for (int i = 0; i < 150; ++i) many += "(w" + std::to_string(i) + ") 7 ";
  const auto capped = read(many + "] >>");
  ASSERT_TRUE(capped);
  ASSERT_EQ(capped->warnings.size(), 100u);
  EXPECT_EQ(capped->warnings.front(), "w0");
  EXPECT_EQ(capped->warnings.back(), "w99");
  const auto referenced = read("<< /Warnings 4 0 R >>");
  ASSERT_TRUE(referenced);
  EXPECT_EQ(referenced->warnings, (std::vector<std::string>{"in", "another", "object"}));
}

}  // namespace
}  // namespace varnosta::xfa
