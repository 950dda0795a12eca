#include "xfa/layout_common.hpp"
#include "xfa/load_template.hpp"

#include <gtest/gtest.h>

#include <base_testing/cpu_time.hpp>

#include <string>

// Hostile templates made here: each loads or refuses with its sentence, and
// the work of the large ones grows no faster than their size (processor
// time per unit against a text an eighth as large; the wall time of the
// same texts is measured by bench/xfa_hostile.cpp).
namespace varnosta::xfa {
namespace {

constexpr const char* head = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">";
constexpr const char* tail = "</template></xdp:xdp>";

struct Timed {
  std::expected<LoadedTemplate, XfaError> result;
  double seconds = 0;  // processor time of this thread
};

Timed timed_load(const std::string& text) {
  const double start = base_testing::thread_cpu_seconds();
  auto r = load_template(text);
  return {std::move(r), base_testing::thread_cpu_seconds() - start};
}

// Processor time per unit at `units`, over that at units / 8, below 3.
void expect_flat_work(const Timed& small, std::size_t small_units, const Timed& large, std::size_t large_units) {
  const double per_small = small.seconds / static_cast<double>(small_units);
  const double per_large = large.seconds / static_cast<double>(large_units);
  EXPECT_LT(per_large, 3 * per_small) << "per unit: " << per_small << " s at " << small_units << ", " << per_large
                                      << " s at " << large_units;
}

// A template of one subform, padded with spaces before its closing tags to
// exactly `size` bytes.
std::string padded_template(std::size_t size) {
  const std::string_view body = "<subform name=\"f\"/>";
  const std::string_view closing = tail;
  std::string text;
  text.reserve(size);
  text.append(head).append(body);
  text.append(size - text.size() - closing.size(), ' ');
  text.append(closing);
  return text;
}

std::string refusal(const Timed& t) { return t.result ? std::string("(loaded)") : fmt_xfa_error(t.result.error()); }

TEST(HeavyXfaHostile, SizeLimit) {
  std::string text = padded_template(100663296);
  ASSERT_EQ(text.size(), 100663296u);
  const Timed exact = timed_load(text);
  EXPECT_EQ(refusal(exact), "(loaded)");
  const std::string eighth = padded_template(100663296 / 8);
  expect_flat_work(timed_load(eighth), eighth.size(), exact, text.size());
  text.insert(text.size() - std::string_view(tail).size(), " ");
  const Timed over = timed_load(text);
  EXPECT_EQ(refusal(over), "the template is 100663297 bytes, past the 100663296 bytes the reader accepts");
  EXPECT_EQ(over.result.error().kind, XfaErrorKind::Message);
}

TEST(HeavyXfaHostile, NodeLimit) {
  // The template element, the root subform and the empty elements: nodes.
  const auto make = [](std::size_t elements) {
    std::string text = "<template><subform>";
    text.reserve(elements * 4 + 64);
    for (std::size_t i = 0; i < elements; ++i) text += "<a/>";
    return text + "</subform></template>";
  };
  const Timed fits = timed_load(make(1999998));
  EXPECT_EQ(refusal(fits), "(loaded)");
  const Timed eighth = timed_load(make(1999998 / 8));
  EXPECT_EQ(refusal(eighth), "(loaded)");
  expect_flat_work(eighth, 1999998 / 8, fits, 1999998);
  const Timed over = timed_load(make(1999999));
  EXPECT_EQ(refusal(over), "the XFA template could not be read: template XML: nodes limit reached");
  expect_flat_work(eighth, 1999998 / 8, over, 1999999);
}

TEST(HeavyXfaHostile, PrototypeFanOutIsCut) {
  // Each prototype holds two elements that use the next one: 2^30 elements
  // once expanded.
  std::string body = "<subform name=\"f\"><proto>";
  for (int i = 0; i < 30; ++i) {
    body += "<subform id=\"p" + std::to_string(i) + "\"><subform use=\"#p" + std::to_string(i + 1) +
            "\"/><subform use=\"#p" + std::to_string(i + 1) + "\"/></subform>";
  }
  body += "<subform id=\"p30\"><field name=\"leaf\"/></subform></proto><subform name=\"top\" use=\"#p0\"/></subform>";
  const Timed t = timed_load(std::string(head) + body + tail);
  ASSERT_TRUE(t.result.has_value());
  EXPECT_EQ(t.result->warnings,
            (std::vector<std::string>{"the template's prototypes would make it larger than 1 MB; it is read without resolving them"}));
}

TEST(HeavyXfaHostile, FlatFormWithFormPacket) {
  // 200,000 fields of one name in one subform, a form packet with as many
  // children, and every field's id named by an embed.
  constexpr int count = 200000;
  const auto make = [](int fields) {
    std::string body = "<subform name=\"f\"><draw><value><exData contentType=\"text/html\"><body><p><span embed=\"#i\"/></p></body></exData></value></draw>";
    std::string form = "<form xmlns=\"http://www.xfa.org/schema/xfa-form/2.8/\"><subform name=\"f\">";
    for (int i = 0; i < fields; ++i) {
      body += "<field name=\"x\" id=\"i\"/>";
      form += "<field name=\"x\" access=\"readOnly\"/>";
    }
    body += "</subform>";
    form += "</subform></form>";
    return std::string(head) + body + "</template>" + form + "</xdp:xdp>";
  };
  const Timed eighth = timed_load(make(count / 8));
  ASSERT_TRUE(eighth.result.has_value());
  const Timed t = timed_load(make(count));
  ASSERT_TRUE(t.result.has_value());
  expect_flat_work(eighth, count / 8, t, count);
  const auto& children = t.result->form.root.children;
  ASSERT_EQ(children.size(), static_cast<std::size_t>(count) + 1);
  EXPECT_EQ(children.back().field()->access, AccessKind::ReadOnly);
  EXPECT_EQ(t.result->form.embed_paths, (std::set<std::vector<std::string>>{{"f", "x"}}));
  // The indexed walk answers as the plain walk does.
  EXPECT_EQ(resolve_som_path(t.result->form, "f[0].x[199999]"), resolve_som_path_plain(t.result->form, "f[0].x[199999]"));
  const auto last = find_template_child(t.result->form, children, "x", count - 1);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->item, &children.back());
}

TEST(HeavyXfaHostile, DeepFormPacketAndNesting) {
  std::string body = "<subform name=\"f\">", form = "<form xmlns=\"http://www.xfa.org/schema/xfa-form/2.8/\"><subform name=\"f\">";
  for (int i = 0; i < 70; ++i) {
    body += "<subform name=\"s\">";
    form += "<subform name=\"s\" presence=\"hidden\">";
  }
  for (int i = 0; i < 70; ++i) {
    body += "</subform>";
    form += "</subform>";
  }
  body += "</subform>";
  form += "</subform></form>";
  const Timed t = timed_load(std::string(head) + body + "</template>" + form + "</xdp:xdp>");
  ASSERT_TRUE(t.result.has_value());
  std::string deep;
  for (int i = 0; i < 1025; ++i) deep += "<subform>";
  EXPECT_EQ(refusal(timed_load(deep)),
            "the XFA template could not be read: the template nests XML elements 1025 deep, past the 1024 the reader accepts");
}

}  // namespace
}  // namespace varnosta::xfa
