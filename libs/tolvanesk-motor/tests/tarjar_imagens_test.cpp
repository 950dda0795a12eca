// tarjar by areas over pictures of many kinds: every image left in the file
// is pulled out with pikepdf and PIL and looked at pixel by pixel where the
// area lies over it (mapped through the matrix it is drawn with); what the
// area covered must be gone from the image data, previews and alternates
// included, and the rest of each picture as it was within its re-encoding.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

const std::string judge =
    std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/tarjar_imagens.py";

std::string q(const fs::path& p) { return shell_quote(p.string()); }

TEST(TarjarImagens, PixelsUnderTheAreaLeaveEveryPictureAndNothingElseChanges) {
  for (const char* p : {"/usr/bin/python3", "qpdf", "pdftotext", "mutool", "jbig2dec"})
    TOLVANESK_REQUIRE_PROGRAM(p);
  // Each kind is one picture drawn over the area, unless it says otherwise.
  for (const char* kind :
       {"flate-1", "flate-2", "flate-4", "flate-8", "flate-16", "flate-rgb-16", "indexed", "lab",
        "icc", "decode-inverted", "colour-key", "stencil", "tiny-stretched", "rotated", "skewed",
        "flipped", "jpeg", "jpeg-progressive", "jpeg-previews", "jpeg-cmyk-adobe",
        // A JPEG 2000 picture with its opacity in the data may go whole
        // from its place instead; one with a fourth channel it does not
        // mark must not come back in another colour space.
        "jpeg-untransformed", "jpx", "jpx-alpha", "jpx-four", "alternates", "inline",
        // A JBIG2 scan whose symbols its shared globals hold: the symbols
        // go with the area's pixels.
        "jbig2-globals",
        // A scan under its invisible recognised words, marked by the word.
        "ocr-layer",
        // A form drawn twice, one place marked; an image two pages share,
        // one page marked: the other place keeps the picture whole.
        "form-twice", "two-pages"}) {
    SCOPED_TRACE(kind);
    base_testing::TempDir dir{"tarjar-imagens"};
    ASSERT_EQ(
        run_command("/usr/bin/python3 " + q(judge) + " make " + kind + " " + q(dir.path()), 120)
            .status,
        0);
    std::ifstream case_file(dir / "case.json");
    const nlohmann::json c = nlohmann::json::parse(case_file);
    const std::string options =
        c.contains("options") ? c["options"].dump()
                              : R"({"areas":[{"pagina":1,"retangulo":)" + c["area"].dump() + "}]}";
    const motor_testing::MotorRun r =
        motor_testing::run_motor("tarjar", options, dir / "in.pdf", dir / "out.pdf");
    ASSERT_EQ(r.status, 0) << r.output;
    // A picture that leaves whole says why, and only why.
    const std::string avisos = r.report.value("avisos", nlohmann::json::array()).dump();
    if (c.contains("aviso")) {
      EXPECT_NE(avisos.find(c["aviso"].get<std::string>()), std::string::npos) << avisos;
    }
    if (c.contains("sem_aviso")) {
      EXPECT_EQ(avisos.find(c["sem_aviso"].get<std::string>()), std::string::npos) << avisos;
    }
    EXPECT_EQ(run_command("qpdf --check " + q(dir / "out.pdf"), 60).status, 0);
    const auto verdict =
        run_command("/usr/bin/python3 " + q(judge) + " judge " + q(dir.path()) + " 2>&1", 300);
    EXPECT_EQ(verdict.status, 0);
    EXPECT_EQ(verdict.output, "\n") << verdict.output;
  }
}

}  // namespace
