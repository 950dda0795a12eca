// Edits on forms built to be slow: 100,000 default names, a 64-level tree
// with a thousand fields on each level, and Kids and Parent loops. Each
// edit must end, with a result or a refusal, within seconds.
#include "forms/field_lifecycle.hpp"
#include "forms/form_fill.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/tab_order.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <base_testing/cpu_time.hpp>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace forms = varnosta::forms;
using varnosta::pdf_testing::make_pdf;
using varnosta::pdf_testing::open_text;

// No edit may cost more than a few readings of the whole form: the
// quadratic costs these forms provoke are hundreds of readings. The bound
// is relative so that it holds under the sanitizers, and counts processor
// time so that it holds on a loaded machine; the times are printed.
constexpr double readings_per_edit = 12;
constexpr double slack_seconds = 5;

// A catalog (1), pages (2), two pages (3, 4), the form (5), then `objects`
// from 6 on; `fields` and `annots` are the form's Fields and page 1's Annots.
std::string two_pages(const std::string& fields, const std::string& annots, std::vector<std::string> objects) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots [" + annots + "] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] >>",
      "<< /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) >>",
  };
  for (std::string& o : objects) bodies.push_back(std::move(o));
  return make_pdf(bodies);
}

std::string widget_body(const std::string& name, const std::string& extra) {
  return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /Rect [10 10 110 30] /P 3 0 R " + extra + " >>";
}

template <typename T>
std::string refusal(const std::expected<T, forms::FormError>& result) {
  return result ? std::string("<ok>") : forms::fmt_form_error(result.error());
}

struct Edit {
  const char* what;
  std::function<std::string(pdf::CosDocument&)> run;  // "<ok>" or the refusal
  const char* expected;
};

double seconds_since(double start) { return base_testing::thread_cpu_seconds() - start; }

// Each edit on a fresh copy of the file, timed apart from the opening,
// against one reading of the form.
void run_timed(const std::string& file, const std::vector<Edit>& edits) {
  double reading = 0;
  {
    pdf::CosDocument document = open_text(file);
    const double start = base_testing::thread_cpu_seconds();
    (void)forms::read_form_fields(document);
    reading = seconds_since(start);
  }
  std::printf("%-12s %8.2f s\n", "one reading", reading);
  for (const Edit& edit : edits) {
    pdf::CosDocument document = open_text(file);
    const double start = base_testing::thread_cpu_seconds();
    const std::string result = edit.run(document);
    const double took = seconds_since(start);
    if (edit.expected != nullptr) {
      EXPECT_EQ(result, edit.expected) << edit.what;
    }
    EXPECT_LT(took, readings_per_edit * reading + slack_seconds) << edit.what;
    std::printf("%-12s %8.2f s  %s\n", edit.what, took, result.c_str());
    std::fflush(stdout);
  }
}

std::vector<Edit> every_edit(const std::string& name, const std::vector<const char*>& expected) {
  const forms::ScriptHost& host = forms::inert_script_host();
  return {
      {"read", [](pdf::CosDocument& d) {
         return std::to_string(forms::read_form_fields(d).fields.size()); }, expected[0]},
      {"create", [](pdf::CosDocument& d) { return refusal(forms::create_field(d, 1, {10, 10, 60, 30},
                                                                              forms::new_field::Text{}, std::nullopt)); },
       expected[1]},
      {"fill", [&host, name](pdf::CosDocument& d) {
         return refusal(forms::fill_fields_by_name(d, name, forms::TextValue{"v"}, host)); }, expected[2]},
      {"clear", [](pdf::CosDocument& d) { return refusal(forms::clear_form_inert(d, std::nullopt)); }, expected[3]},
      {"delete", [name](pdf::CosDocument& d) { return refusal(forms::delete_field(d, name)); }, expected[4]},
      {"duplicate", [name](pdf::CosDocument& d) {
         return refusal(forms::duplicate_field(d, name, std::vector<std::uint64_t>{1})); }, expected[5]},
      {"tab move", [name](pdf::CosDocument& d) { return refusal(forms::set_annotation_order(d, name, true)); },
       expected[6]},
  };
}

// 100,000 fields of default names, Text1 to Text100000, each its own
// widget on page 1.
std::string hundred_thousand_default_names() {
  constexpr int count = 100000;
  std::string fields;
  std::vector<std::string> objects;
  for (int i = 0; i < count; ++i) {
    fields += std::to_string(6 + i) + " 0 R ";
    objects.push_back(widget_body("Text" + std::to_string(i + 1), ""));
  }
  return two_pages(fields, fields, std::move(objects));
}

std::vector<Edit> hundred_thousand_edits() {
  std::vector<Edit> edits = every_edit("Text50000", {"100000", "<ok>", "<ok>", "<ok>", "<ok>", "<ok>", "<ok>"});
  // The new field's name: the first counter no field has.
  edits[1].run = [](pdf::CosDocument& d) {
    auto made = forms::create_field(d, 1, {10, 10, 60, 30}, forms::new_field::Text{}, std::nullopt);
    return made ? *made : refusal(made);
  };
  edits[1].expected = "Text100001";
  edits[3].run = [](pdf::CosDocument& d) {
    auto cleared = forms::clear_form_inert(d, std::nullopt);
    return cleared ? std::to_string(*cleared) : refusal(cleared);
  };
  edits[3].expected = "0";
  return edits;
}

// The edits in three tests: all seven in one took longer than a test may
// under the sanitizers on a loaded machine.
TEST(HeavyHostileForms, HundredThousandDefaultNamesReadCreate) {
  const std::vector<Edit> edits = hundred_thousand_edits();
  run_timed(hundred_thousand_default_names(), {edits.begin(), edits.begin() + 2});
}

TEST(HeavyHostileForms, HundredThousandDefaultNamesFillClear) {
  const std::vector<Edit> edits = hundred_thousand_edits();
  run_timed(hundred_thousand_default_names(), {edits.begin() + 2, edits.begin() + 4});
}

TEST(HeavyHostileForms, HundredThousandDefaultNamesDeleteDuplicateMove) {
  const std::vector<Edit> edits = hundred_thousand_edits();
  run_timed(hundred_thousand_default_names(), {edits.begin() + 4, edits.end()});
}

// p0.p1 … p63, each level holding a hundred text fields beside the next
// level's node: long names, many of them.
TEST(HeavyHostileForms, SixtyFourLevelsWide) {
  constexpr int levels = 64;
  constexpr int wide = 100;
  std::vector<std::string> objects;
  // Level k's node is object 6 + k; its leaves follow the 64 nodes.
  auto leaf_number = [&](int level, int i) { return 6 + levels + level * wide + i; };
  for (int k = 0; k < levels; ++k) {
    std::string kids;
    if (k + 1 < levels) kids += std::to_string(6 + k + 1) + " 0 R ";
    for (int i = 0; i < wide; ++i) kids += std::to_string(leaf_number(k, i)) + " 0 R ";
    objects.push_back("<< /T (p" + std::to_string(k) + ") /FT /Tx " +
                      (k > 0 ? "/Parent " + std::to_string(6 + k - 1) + " 0 R " : std::string()) + "/Kids [" + kids +
                      "] >>");
  }
  std::string annots;
  for (int k = 0; k < levels; ++k) {
    for (int i = 0; i < wide; ++i) {
      objects.push_back(widget_body("f" + std::to_string(i), "/Parent " + std::to_string(6 + k) + " 0 R"));
      annots += std::to_string(leaf_number(k, i)) + " 0 R ";
    }
  }
  const std::string file = two_pages("6 0 R", annots, std::move(objects));
  // Names deeper than the reader follows are not fields; p0 … p30 with a
  // leaf are 32 parts, the most a name may have.
  std::string name;
  for (int k = 0; k <= 30; ++k) name += "p" + std::to_string(k) + ".";
  name += "f7";
  run_timed(file, every_edit(name, {nullptr, "<ok>", "<ok>", "<ok>", "<ok>", "<ok>", "<ok>"}));
  // Whatever depth the reader stops at, it reads the 32 levels a name may
  // span.
  pdf::CosDocument document = open_text(file);
  EXPECT_GE(forms::read_form_fields(document).fields.size(), 32u * wide);
}

// Kids that lead back up, a node that is its own kid, and a Parent loop,
// beside a thousand plain fields.
TEST(HeavyHostileForms, KidsAndParentLoops) {
  std::vector<std::string> objects = {
      "<< /T (a) /Kids [7 0 R 6 0 R] >>",                     // 6: its own kid
      "<< /T (b) /Parent 6 0 R /Kids [6 0 R 8 0 R] >>",       // 7: back up to a
      "<< /T (c) /Parent 9 0 R /Kids [9 0 R] >>",             // 8: c and d, each other's parent
      "<< /T (d) /Parent 8 0 R /Kids [8 0 R 10 0 R] >>",      // 9
      widget_body("leaf", "/Parent 9 0 R"),                    // 10
  };
  std::string fields = "6 0 R 6 0 R 7 0 R ";
  std::string annots = "10 0 R ";
  for (int i = 0; i < 1000; ++i) {
    fields += std::to_string(11 + i) + " 0 R ";
    annots += std::to_string(11 + i) + " 0 R ";
    objects.push_back(widget_body("t" + std::to_string(i), ""));
  }
  const std::string file = two_pages(fields, annots, std::move(objects));
  pdf::CosDocument document = open_text(file);
  const std::size_t read = forms::read_form_fields(document).fields.size();
  EXPECT_GE(read, 1000u);
  run_timed(file, every_edit("t500", {nullptr, "<ok>", "<ok>", "<ok>", "<ok>", "<ok>", "<ok>"}));
  // The looped names themselves: each edit ends, whatever it answers.
  for (const char* looped : {"a", "a.b", "a.b.c", "a.b.c.d.leaf"}) {
    std::vector<Edit> on_loop = every_edit(looped, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    run_timed(file, on_loop);
  }
}

}  // namespace
