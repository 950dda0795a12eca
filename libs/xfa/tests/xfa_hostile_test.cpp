#include "xfa/layout_common.hpp"
#include "xfa/load_template.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

// Hostile templates made here: each loads or refuses with its sentence in
// well under the time a caller waits.
namespace varnosta::xfa {
namespace {

constexpr const char* head = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">";
constexpr const char* tail = "</template></xdp:xdp>";

// The time a caller waits: 10 s. Under AddressSanitizer the 2,000,000-node
// and 200,000-field texts take two to three times that (every allocation is
// instrumented), so those builds are held to a looser bound; the optimised
// builds keep the 10 s.
#if defined(__SANITIZE_ADDRESS__)
constexpr double time_bound = 60;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double time_bound = 60;
#else
constexpr double time_bound = 10;
#endif
#else
constexpr double time_bound = 10;
#endif

struct Timed {
  std::expected<LoadedTemplate, XfaError> result;
  double seconds = 0;
};

Timed timed_load(const std::string& text) {
  const auto start = std::chrono::steady_clock::now();
  auto r = load_template(text);
  return {std::move(r), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

std::string refusal(const Timed& t) { return t.result ? std::string("(loaded)") : fmt_xfa_error(t.result.error()); }

TEST(HeavyXfaHostile, SizeLimit) {
  std::string text = std::string(head) + "<subform name=\"f\"/>" + tail;
  text.insert(text.size() - std::string_view(tail).size(), std::string(100663296 - text.size(), ' '));
  ASSERT_EQ(text.size(), 100663296u);
  const Timed exact = timed_load(text);
  EXPECT_EQ(refusal(exact), "(loaded)");
  EXPECT_LT(exact.seconds, 10);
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
  EXPECT_LT(fits.seconds, time_bound);
  const Timed over = timed_load(make(1999999));
  EXPECT_EQ(refusal(over), "the XFA template could not be read: template XML: nodes limit reached");
  EXPECT_LT(over.seconds, time_bound);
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
  EXPECT_LT(t.seconds, 10);
  EXPECT_EQ(t.result->warnings,
            (std::vector<std::string>{"the template's prototypes would make it larger than 1 MB; it is read without resolving them"}));
}

TEST(HeavyXfaHostile, FlatFormWithFormPacket) {
  // 200,000 fields of one name in one subform, a form packet with as many
  // children, and every field's id named by an embed.
  constexpr int count = 200000;
  std::string body = "<subform name=\"f\"><draw><value><exData contentType=\"text/html\"><body><p><span embed=\"#i\"/></p></body></exData></value></draw>";
  std::string form = "<form xmlns=\"http://www.xfa.org/schema/xfa-form/2.8/\"><subform name=\"f\">";
  for (int i = 0; i < count; ++i) {
    body += "<field name=\"x\" id=\"i\"/>";
    form += "<field name=\"x\" access=\"readOnly\"/>";
  }
  body += "</subform>";
  form += "</subform></form>";
  const Timed t = timed_load(std::string(head) + body + "</template>" + form + "</xdp:xdp>");
  ASSERT_TRUE(t.result.has_value());
  EXPECT_LT(t.seconds, time_bound);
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
  EXPECT_LT(t.seconds, 10);
  std::string deep;
  for (int i = 0; i < 1025; ++i) deep += "<subform>";
  EXPECT_EQ(refusal(timed_load(deep)),
            "the XFA template could not be read: the template nests XML elements 1025 deep, past the 1024 the reader accepts");
}

}  // namespace
}  // namespace varnosta::xfa
