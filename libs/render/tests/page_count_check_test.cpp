#include "render/page_count_check.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <base_testing/require.hpp>
#include <gtest/gtest.h>

#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace varnosta::render {
namespace {

using Kind = PageCountCheck::Kind;

std::shared_ptr<const std::vector<std::uint8_t>> bytes(const std::string& text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

std::string pages_pdf(int count, const std::string& trailer = "") {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int i = 0; i < count; ++i) kids += std::to_string(3 + i) + " 0 R ";
  bodies.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  for (int i = 0; i < count; ++i) bodies.push_back("<< /Type /Page /Parent 2 0 R >>");
  return varnosta::pdf_testing::make_pdf(bodies, trailer);
}

TEST(PageCountCheck, Outcomes) {
  EXPECT_EQ(check_page_count_after_edit(bytes(pages_pdf(5)), std::nullopt, 5), PageCountCheck{});
  EXPECT_EQ(check_page_count_after_edit(bytes(pages_pdf(4)), std::nullopt, 5),
            PageCountCheck::failed("the edit changed the page count from 5 to 4"));
  EXPECT_EQ(check_page_count_after_edit(bytes("%PDF-1.7\nnothing here\n"), std::nullopt, 1),
            PageCountCheck::failed("no readable page tree or cross-reference data was found"));
  // An empty password is no password.
  EXPECT_EQ(check_page_count_after_edit(bytes(pages_pdf(2)), std::string_view(), 2).kind, Kind::Unchanged);
  const std::string foreign = pages_pdf(1, "/Encrypt << /Filter /Foo /V 1 /R 2 /O (x) /U (x) /P -4 >>");
  EXPECT_EQ(check_page_count_after_edit(bytes(foreign), std::nullopt, 1),
            (PageCountCheck{Kind::EncryptionUnsupported, "encryption not supported: UnsupportedAlgorithm"}));
  const std::string invalid = pages_pdf(1, "/Encrypt << /V 1 /R 2 /O (x) /U (x) /P -4 >>");
  EXPECT_EQ(check_page_count_after_edit(bytes(invalid), std::nullopt, 1).message,
            "encryption not supported: InvalidEncryption");
}

TEST(PageCountCheck, PasswordsThroughQpdf) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  base_testing::TempDir dir;
  {
    std::ofstream out(dir / "plain.pdf", std::ios::binary);
    out << pages_pdf(3);
  }
  const std::string command = "qpdf --encrypt user owner 256 -- " + base_testing::shell_quote((dir / "plain.pdf").string()) +
                              " " + base_testing::shell_quote((dir / "locked.pdf").string());
  ASSERT_EQ(base_testing::run_command(command).status, 0);
  std::ifstream in(dir / "locked.pdf", std::ios::binary);
  const std::string locked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(check_page_count_after_edit(bytes(locked), std::nullopt, 3).kind, Kind::PasswordRequired);
  EXPECT_EQ(check_page_count_after_edit(bytes(locked), std::string_view("wrong"), 3).kind, Kind::PasswordRejected);
  EXPECT_EQ(check_page_count_after_edit(bytes(locked), std::string_view("user"), 3).kind, Kind::Unchanged);
  EXPECT_EQ(check_page_count_after_edit(bytes(locked), std::string_view("owner"), 2).message,
            "the edit changed the page count from 2 to 3");
}

}  // namespace
}  // namespace varnosta::render
