// varnosta-cos on JBIG2 images: a one-image PDF with /JBIG2Globals, made
// from a conformance stream split into its globals and page, gives the page
// jbig2dec gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pdf_testing/small_pdf.hpp"
#include "tovrin_jbig2_testing/corpus.hpp"

namespace {

namespace jt = tovrin::jbig2::testing;

// Wraps each of two corpus streams in a one-page PDF, runs varnosta-cos image on it, and compares
// the bitmap it prints byte for byte with jbig2dec's output for the unsplit file. stream_object
// writes the PDF stream for the page half and for the globals half. Its /Length counts the data
// alone, not the newline before endstream, so binary data passes through unchanged.
std::string stream_object(const std::string& dict, const jt::Bytes& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         std::string(data.begin(), data.end()) + "\nendstream";
}

TEST(VarnostaCosJbig2, AnImageWithGlobalsDecodesAsJbig2decDecodesIt) {
  TOVRIN_JBIG2_NEED_CORPUS();
  jt::CorpusRun run;
  for (const char* name : {"042_11.jb2", "042_25.jb2"}) {
    SCOPED_TRACE(name);
    const auto file = jt::read_file(jt::jbig2_corpus() / name);
    ASSERT_TRUE(file);
    const auto split = jt::split_embedded(*file);
    ASSERT_TRUE(split);
    // Decoded only for the width and height that the image dictionary must state.
    auto page = tovrin::jbig2::decode_jbig2(*file, std::nullopt);
    ASSERT_TRUE(page);
    const std::string image_dict =
        "/Type /XObject /Subtype /Image /Width " + std::to_string(page->width) + " /Height " +
        std::to_string(page->height) +
        " /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /JBIG2Decode"
        " /DecodeParms << /JBIG2Globals 5 0 R >>";
    // The dictionaries refer to each other by place in this list, counting from 1: the image is
    // fourth (/Im0 4 0 R) and the globals fifth (/JBIG2Globals 5 0 R). Reordering the list breaks
    // those references.
    const std::string pdf = varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 4 0 R >> >> >>",
         stream_object(image_dict, split->page), stream_object("", split->globals)});
    const std::filesystem::path pdf_path = run.file(std::string(name) + ".pdf");
    jt::write_file(pdf_path, std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()));
    const std::filesystem::path out = run.file(std::string(name) + ".pbm");
    // The 4 is the image's object number. Only standard output goes to the .pbm file, so an error
    // message cannot end up among the pixels.
    const auto r = base_testing::run_command(std::string(TOLVANESK_BIN_DIR) + "/varnosta-cos image " +
                                                 base_testing::shell_quote(pdf_path.string()) + " 4 > " +
                                                 base_testing::shell_quote(out.string()),
                                             120, base_testing::ErrorOutput::inherited);
    ASSERT_EQ(r.status, 0);
    const auto ours = jt::read_file(out);
    const auto theirs = run.jbig2dec({jt::jbig2_corpus() / name});
    ASSERT_TRUE(ours && theirs);
    EXPECT_TRUE(*ours == *theirs);
  }
}

}  // namespace
