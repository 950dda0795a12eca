/*
 * The small building blocks shared by the exports are tested here: media types, unit conversion,
 * the document properties and the adding of files to a ZIP archive. The first tests compare
 * returned values directly, while the last one finishes an archive and reads it back with unzip.
 */
#include "export/package_parts.hpp"

#include "package_checks.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta::exports;

TEST(ExportPackageParts, MimeTypesAndEmu) {
  // The extension is matched without regard to case, and an unknown or empty one gives the general
  // binary type.
  const std::pair<const char*, const char*> types[] = {
      {"png", "image/png"},   {"JPG", "image/jpeg"}, {"Jpeg", "image/jpeg"}, {"JPE", "image/jpeg"},
      {"gif", "image/gif"},   {"bmp", "image/bmp"},  {"TIF", "image/tiff"},  {"tiff", "image/tiff"},
      {"webp", "image/webp"}, {"jfif", "application/octet-stream"},         {"svg", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [format, type] : types) EXPECT_EQ(image_mime_type(format), type) << format;
  // A point has 12700 units, so 0.5 gives 6350. The last two pairs come to half a unit and round
  // away from zero, to 1 and -1.
  const std::pair<double, std::int64_t> emu[] = {{0.5, 6350}, {1.5, 19050}, {-0.5, -6350}, {1.0 / 25400, 1},
                                                 {-1.0 / 25400, -1}};
  for (const auto& [points, value] : emu) EXPECT_EQ(points_to_emu(points), value) << points;
  EXPECT_EQ(media_file_name(3, "png"), "image3.png");
}

TEST(ExportPackageParts, CoreProperties) {
  // A bare carriage return would be read back as a line feed, so it is written as &#13;. The
  // control character 1 is not allowed in XML 1.0 and is dropped.
  EXPECT_EQ(write_core_properties("a&<>\r\x01z"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<cp:coreProperties "
            "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>a&amp;&lt;&gt;&#13;z</dc:title>"
            "</cp:coreProperties>");
  EXPECT_NE(write_core_properties("").find("<dc:title></dc:title>"), std::string::npos);
}

TEST(ExportPackageParts, PackageFileErrorsAreReportedAndLaterEntriesWritten) {
  namespace packages = varnosta::packages;
  packages::ZipArchiveWriter archive = packages::zip_writer_new();
  const std::vector<std::uint8_t> bytes{'<', 'a', '/', '>'};
  EXPECT_TRUE(add_package_file(archive, "xl/workbook.xml", bytes));
  // A second entry of the same name is refused.
  const auto twice = add_package_file(archive, "xl/workbook.xml", bytes);
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().message().starts_with("the ZIP archive could not be written: ")) << twice.error().message();
  // The byte FF cannot occur in UTF-8, so this name is refused as well.
  EXPECT_FALSE(add_package_file(archive, "bad\xFF.xml", bytes));
  EXPECT_TRUE(add_package_file(archive, "xl/styles.xml", bytes));
  const auto zip = packages::zip_writer_finish(std::move(archive));
  ASSERT_TRUE(zip);
  const base_testing::TempDir dir("export-parts");
  export_test::save(dir / "book.zip", *zip);
  // Neither refused entry leaves a trace in the finished archive, and the others keep the order in
  // which they were added.
  EXPECT_EQ(export_test::zip_names(dir / "book.zip"), (std::vector<std::string>{"xl/workbook.xml", "xl/styles.xml"}));
  EXPECT_EQ(export_test::zip_entry(dir / "book.zip", "xl/styles.xml"), "<a/>");
}

}  // namespace
