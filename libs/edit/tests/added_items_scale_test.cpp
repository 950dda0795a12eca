// Listing added items at scale: 10,000 items on one page list in time linear
// in the items.
#include "edit/added/store.hpp"

#include "base_testing/cpu_time.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

// One page whose Contents are `items` added text items, each its own stream.
std::string page_of_items(std::size_t items) {
  // bodies[n] becomes object n + 1, which is why the catalog is 1, the page tree 2 and the page 3.
  // The page's slot stays empty until the loop has gathered the list for its Contents.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     ""};
  std::string contents;
  for (std::size_t i = 0; i < items; ++i) {
    // Item i is pushed at index 3 + i, so its object number is 4 + i: item 0 is "4 0 R".
    contents += fmt::format("{} 0 R ", 4 + i);
    const std::size_t y = 100 + i % 600;
    const std::string data = fmt::format("q BT /F1 10 Tf 72 {} Td (item {}) Tj ET Q", y, i);
    bodies.push_back(fmt::format(
        "<< /VNMark /Added /VNAdded << /Kind /Text /Rect [72 {} 300 {}] /Text (item {}) >> /Length {} >>\nstream\n{}\nendstream",
        y, y + 12, i, data.size(), data));
  }
  bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [" + contents + "] >>";
  return pdf_testing::make_pdf(bodies);
}

TEST(HeavyAddedItems, ListingTimeLinearInItems) {
  const auto seconds_per_item = [](std::size_t items) {
    const pdf::CosDocument document = pdf_testing::open_text(page_of_items(items));
    const double start = base_testing::thread_cpu_seconds();
    const std::vector<AddedItem> listed = list_added_items(document);
    const double spent = base_testing::thread_cpu_seconds() - start;
    EXPECT_EQ(listed.size(), items);
    // EXPECT_EQ lets the test go on after a mismatch, and front() and back() on an empty list
    // would be undefined.
    if (listed.size() == items) {
      EXPECT_EQ(listed.front().text()->text, "item 0");
      EXPECT_EQ(listed.back().text()->text, fmt::format("item {}", items - 1));
    }
    return spent / static_cast<double>(items);
  };
  const double small = seconds_per_item(1000);
  const double large = seconds_per_item(10000);
  // Linear work costs the same per item at both sizes, while quadratic work would cost about ten
  // times as much at 10,000. The factor 3 tells them apart and leaves room for noise.
  EXPECT_LT(large, 3 * small) << "per item: " << small << " s at 1,000 items, " << large << " s at 10,000";
  std::cout << "per item: " << small << " s at 1,000 items, " << large << " s at 10,000\n";
}

}  // namespace
}  // namespace varnosta::edit
