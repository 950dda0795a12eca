// The bound value table: which fields get an entry, what they show with
// and without data, and dates read in one picture and shown in another.
#include "xfa/layout_bound_values.hpp"

#include "xfa/load_template.hpp"
#include "xfa/packets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnosta::xfa {
namespace {

constexpr const char* form_text =
    "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'>"
    "<pageSet><pageArea name='P'><contentArea w='540pt' h='720pt'/>"
    "<field name='onPage' id='pg'/></pageArea></pageSet>"
    "<field name='noId'><value><text>own</text></value></field>"
    "<field name='name' id='n'><value><text>Default</text></value></field>"
    "<field name='empty' id='e'><value><text>Fallback</text></value></field>"
    "<field name='when' id='d'><ui><dateTimeEdit/></ui>"
    "<format><picture>date{MM/DD/YYYY}</picture></format><bind match='once'><picture>date{YYYY-MM-DD}</picture></bind>"
    "</field>"
    "<field name='month' id='m'><ui><dateTimeEdit/></ui>"
    "<format><picture>date{MM/DD/YYYY}</picture></format><bind match='once'><picture>date{YYYY-MM}</picture></bind>"
    "</field>"
    "<field name='twice' id='t'><value><text>first</text></value></field>"
    "<field name='again' id='t'><value><text>second</text></value></field>"
    "</subform></template>";

TEST(BoundValueTable, EntriesAndWhatTheyShow) {
  auto loaded = load_template(form_text);
  ASSERT_TRUE(loaded) << fmt_xfa_error(loaded.error());
  const auto data = parse_datasets_packet(
      "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1>"
      "<noId>data</noId><name>  Ann  </name><empty> </empty><when>2024-03-05</when><month>2024-03-05</month>"
      "</form1></xfa:data></xfa:datasets>");
  ASSERT_TRUE(data);
  const BoundValueTable table = build_bound_value_table(loaded->form, &*data);
  EXPECT_EQ(table.size(), 6u);  // pg, n, e, d, m, t; noId has none
  struct Case {
    const char* id;
    const char* display;
    const char* fallback;
  };
  for (const Case& c : {Case{"n", "Ann", "Default"}, Case{"e", "Fallback", "Fallback"}, Case{"d", "03/05/2024", ""}, Case{"m", "03/05/2024", ""},
                        Case{"t", "second", "second"}, Case{"pg", "", ""}}) {
    ASSERT_TRUE(table.contains(c.id)) << c.id;
    EXPECT_EQ(table.at(c.id).display, c.display) << c.id;
    EXPECT_EQ(table.at(c.id).fallback, c.fallback) << c.id;
  }
  EXPECT_EQ(table.at("d").display_picture, "mm/dd/yyyy");
  EXPECT_EQ(table.at("n").data_path, som_path_from_text("form1.name"));
  // A page area's field is listed under the area's name and [0].
  EXPECT_EQ(table.at("pg").data_path, resolve_som_path(loaded->form, "P[0].onPage[0]"));
  // Without data every field shows its own value.
  const BoundValueTable bare = build_bound_value_table(loaded->form, nullptr);
  EXPECT_EQ(bare.at("n").display, "Default");
  EXPECT_EQ(bare.at("d").display, "");
}

}  // namespace
}  // namespace varnosta::xfa
