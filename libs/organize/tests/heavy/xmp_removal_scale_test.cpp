// Removing every occurrence of an XMP property from hostile packets of
// several megabytes: each finishes (a remover that starts again after each
// removal would run into the test's time limit) and leaves the right text.
#include "organize/xmp.hpp"

#include "../xmp_hostile_shapes.hpp"

#include <gtest/gtest.h>

namespace {

using namespace organize_test;
using namespace varnosta::organize;

TEST(XmpRemovalScale, HostilePacketsOfSeveralMegabytes) {
  for (const HostileShape& shape : hostile_shapes(1 << 20)) {
    SCOPED_TRACE(shape.name);
    const std::size_t times = (4u << 20) / shape.unit.size();
    const std::string packet = shape.packet(times);
    ASSERT_GT(packet.size(), 4000000u);
    EXPECT_TRUE(remove_xmp_property_everywhere(packet, "pdfaid:part") == shape.after(times));
  }
}

}  // namespace
