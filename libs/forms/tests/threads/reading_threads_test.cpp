// Eight threads read one document's fields at once, between edits: they
// share the reading the document keeps, one of them brings it up to date
// after each edit and the others wait for it. Run under ThreadSanitizer by
// `make tsan`.
#include "forms/read_form_fields.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace forms = varnosta::forms;

constexpr int field_count = 40;

// Text fields t0 … t39, each its own widget on the one page, valued v0 ….
std::string form_file() {
  std::string list;
  std::vector<std::string> bodies = {"", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""};
  for (int i = 0; i < field_count; ++i) {
    list += std::to_string(4 + i) + " 0 R ";
    bodies.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t" + std::to_string(i) +
                     ") /V (v" + std::to_string(i) + ") /Rect [0 " + std::to_string(15 * i) +
                     " 100 " + std::to_string(15 * i + 12) + "] /P 3 0 R >>");
  }
  bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + list + "] >> >>";
  bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + list + "] >>";
  return varnosta::pdf_testing::make_pdf(bodies);
}

TEST(ReadingThreads, EightThreadsShareOneDocumentsReading) {
  pdf::CosDocument document = varnosta::pdf_testing::open_text(form_file());
  for (int round = 0; round < 6; ++round) {
    if (round > 0) {
      // An edit between rounds, while no thread reads.
      const std::uint32_t number = 4 + static_cast<std::uint32_t>((round * 7) % field_count);
      pdf::CosObject changed = *pdf::get_object(document, number, 0);
      pdf::dict_set(*changed.as_dictionary(), "V",
                    pdf::CosObject::string("round " + std::to_string(round)));
      pdf::set_object(document, number, 0, std::move(changed));
    }
    // A walk of a copy, which starts without a reading, is what every
    // thread must get.
    const pdf::CosDocument copy = document;
    const forms::FormFields expected = forms::read_form_fields(copy);
    ASSERT_EQ(expected.fields.size(), static_cast<std::size_t>(field_count));
    std::atomic<int> mismatches{0};
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
          for (int i = 0; i < 12; ++i) {
            if (!(forms::read_form_fields(document) == expected)) ++mismatches;
            const std::size_t f = static_cast<std::size_t>((t * 5 + i) % field_count);
            const auto one = forms::read_form_field(document, expected.fields[f].full_name);
            if (!one || !(*one == expected.fields[f])) ++mismatches;
          }
        });
      }
    }
    EXPECT_EQ(mismatches.load(), 0) << "round " << round;
  }
  // One walk: each edit was read again a field at a time.
  EXPECT_EQ(forms::form_field_readings(document), 1u);
}

}  // namespace
