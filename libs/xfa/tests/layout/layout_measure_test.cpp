// Natural sizes of templates written after the XFA 3.3 examples, computed
// here by hand. Text is Courier 10 (the root style) unless a font says
// otherwise: every character 6 pt wide, a line 11.5 pt tall.
#include "xfa/layout_measure.hpp"

#include "xfa/load_template.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace varnosta::xfa {
namespace {

constexpr const char* template_open = "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'>";

XfaForm load(const std::string& body) {
  std::string text = template_open;
  text += "<subform name='form1' layout='tb' w='400'>";
  text += body;
  text += "</subform></template>";
  auto loaded = load_template(text);
  EXPECT_TRUE(loaded) << (loaded ? "" : fmt_xfa_error(loaded.error()));
  return loaded ? std::move(loaded->form) : XfaForm{};
}

ItemSize measure_first(const XfaForm& form, double width = 400) {
  LayoutState state;
  state.form = &form;
  EXPECT_FALSE(form.root.children.empty());
  return measure_item(state, form.root.children.at(0), InheritedStyle{}, 1, 0, width);
}

TEST(XfaMeasure, FieldsWithCaptions) {
  struct Case {
    const char* name;
    const char* field;
    double w, h;
  };
  for (const Case& c : {
           Case{"no caption", "<field name='a' w='200'/>", 200, 15.5},
           // Left caption with a reserve: the text (24 wide) fits in 30.
           Case{"left, reserve", "<field name='a' w='200'><caption reserve='30'><value><text>Name</text></value>"
                                 "</caption></field>",
                200, 15.5},
           // Top caption without a reserve adds its text's height.
           Case{"top", "<field name='a' w='200'><caption placement='top'><value><text>Name</text></value>"
                       "</caption></field>",
                200, 27},
           Case{"top, reserve", "<field name='a' w='200'><caption placement='top' reserve='20'><value><text>Name"
                                "</text></value></caption></field>",
                200, 35.5},
           // Left caption without a reserve in 100 pt: 60 pt wide (0.6 x W),
           // "A long caption text" breaks into three lines there.
           Case{"left, long", "<field name='a' w='100'><caption><value><text>A long caption text</text></value>"
                              "</caption></field>",
                100, 34.5},
           // Multi-line without minH: three lines.
           Case{"multi-line", "<field name='a' w='100'><ui><textEdit multiLine='1'/></ui></field>", 100, 38.5},
           Case{"margins", "<field name='a'><margin topInset='1' bottomInset='2' leftInset='3' rightInset='4'/></field>",
                400, 18.5},
           // A check button of size 12, a right caption "Yes": 12 + 18.01 + 2.
           Case{"check", "<field name='c'><ui><checkButton size='12'/></ui></field>", 12, 12},
           Case{"check, caption", "<field name='c'><ui><checkButton size='12'/></ui><caption placement='right'>"
                                  "<value><text>Yes</text></value></caption></field>",
                32.01, 12},
           Case{"check, 12 pt", "<field name='c'><ui><checkButton/></ui><font size='12'/></field>", 10, 13.8},
           Case{"minW over w", "<field name='a' w='50' minW='80' maxW='0'/>", 80, 15.5},
       }) {
    const XfaForm form = load(c.field);
    const ItemSize size = measure_first(form);
    EXPECT_NEAR(size.width, c.w, 1e-9) << c.name;
    EXPECT_NEAR(size.height, c.h, 1e-9) << c.name;
  }
}

TEST(XfaMeasure, Containers) {
  struct Case {
    const char* name;
    const char* body;
    double w, h;
    double available = 400;
  };
  const std::string three = "<field w='100' h='20'/><field w='100' h='20'/>";
  const std::string lr_fit = "<subform layout='lr-tb'>" + three + "<field w='100.05' h='20'/></subform>";
  const std::string lr_over = "<subform layout='lr-tb'>" + three + "<field w='100.06' h='20'/></subform>";
  for (const Case& c : {
           // tb: heights add, the margins come on top; fields without w
           // take the content width.
           Case{"tb", "<subform layout='tb' w='300'><margin topInset='2' bottomInset='3' leftInset='4' "
                      "rightInset='5'/><field h='20'/><field h='30'/></subform>",
                300, 55},
           // lr-tb at content width + 0.05 stays on one line; + 0.06 wraps.
           Case{"lr-tb fits", lr_fit.c_str(), 300, 20, 300},
           Case{"lr-tb wraps", lr_over.c_str(), 300, 40, 300},
           // A table with columnWidths: a row of two cells, the taller one
           // multi-line; the row's margins count once.
           Case{"table", "<subform layout='table' columnWidths='50 70'><subform layout='row'><margin topInset='1' "
                         "bottomInset='2'/><field/><field><ui><textEdit multiLine='1'/></ui></field></subform>"
                         "</subform>",
                120, 41.5},
           Case{"row alone", "<subform layout='row' columnWidths='50 70'><margin topInset='1' bottomInset='2'/>"
                             "<field/><field><ui><textEdit multiLine='1'/></ui></field></subform>",
                400, 41.5},
           // Positioned children: the box furthest right and down.
           Case{"position", "<subform><field x='10' y='5' w='50' h='20'/><draw x='100' y='50' w='40' h='10' "
                            "rotate='90'/></subform>",
                110, 50},
           // minH does not hold a growable subform; a draw keeps it.
           Case{"growable minH", "<subform layout='tb' minH='200'><field h='50'/></subform>", 400, 50},
           Case{"draw minH", "<draw minH='200'><value><text>x</text></value></draw>", 6.01, 200},
           // Hidden children take no room.
           Case{"hidden", "<subform layout='tb'><field h='20'/><field h='30' presence='hidden'/></subform>", 400, 20},
           // A draw's text: natural width + 0.01, its lines' height.
           Case{"draw text", "<draw><value><text>Hello world</text></value></draw>", 66.01, 11.5},
       }) {
    const XfaForm form = load(c.body);
    const ItemSize size = measure_first(form, c.available);
    EXPECT_NEAR(size.width, c.w, 1e-9) << c.name;
    EXPECT_NEAR(size.height, c.h, 1e-9) << c.name;
  }
}

std::string png_base64(std::uint32_t w, std::uint32_t h) {
  std::string bytes = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t v : {w, h}) {
    for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  }
  bytes.append(std::string("\x08\x02\0\0\0", 5));
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? alphabet[n & 63] : '=');
  }
  return out;
}

TEST(XfaMeasure, ImageDraws) {
  const XfaForm form = load("<draw w='100'><value><image contentType='image/png'>" + png_base64(200, 100) +
                            "</image></value></draw>");
  EXPECT_NEAR(measure_first(form).height, 50, 1e-9);
  // Unreadable pictures are as tall as wide.
  const XfaForm broken = load("<draw w='100'><value><image contentType='image/png'>AAAA</image></value></draw>");
  EXPECT_NEAR(measure_first(broken).height, 100, 1e-9);
}

TEST(XfaMeasure, DataRowsAndDepth) {
  // A tb subform whose repeated child has three rows in the data.
  std::string text = template_open;
  text += "<subform name='form1' layout='tb'><subform name='Row' layout='tb'>"
          "<occur max='-1'/><field name='f' h='10'/></subform></subform></template>";
  auto loaded = load_template(text);
  ASSERT_TRUE(loaded);
  XfaDataNode data{"data", "", {XfaDataNode{"form1", "", {}, true}}, true};
  for (int i = 0; i < 3; ++i) data.children[0].children.push_back(XfaDataNode{"Row", "", {}, true});
  LayoutState state;
  state.form = &loaded->form;
  state.data = &data;
  std::vector<TemplateItem> root;
  root.emplace_back(loaded->form.root);
  EXPECT_NEAR(measure_item(state, root[0], InheritedStyle{}, 0, 0, 300).height, 30, 1e-9);

  // Seventy levels of nesting measure without an error; the deepest items
  // take (available width, 0).
  std::string nested;
  for (int i = 0; i < 70; ++i) nested += "<subform layout='tb'>";
  nested += "<field h='10'/>";
  for (int i = 0; i < 70; ++i) nested += "</subform>";
  const XfaForm deep = load(nested);
  const ItemSize size = measure_first(deep);
  EXPECT_TRUE(std::isfinite(size.width));
  EXPECT_EQ(size.height, 0);

  // The work counter stops measuring once it passes the limit.
  LayoutState spent;
  spent.form = &deep;
  spent.work = work_limit;
  EXPECT_EQ(measure_item(spent, deep.root.children[0], InheritedStyle{}, 0, 0, 123).width, 123);
  EXPECT_FALSE(check_work_budget(spent, 0));
}

}  // namespace
}  // namespace varnosta::xfa
