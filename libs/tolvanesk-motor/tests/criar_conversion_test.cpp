// Document creation through the worker's command line: image files and an
// office document become PDF files that outside tools read back.
#include "worker_process.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "package-writers/opc_package.hpp"
#include "package-writers/opc_relationship_set.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;

// One row of the image test's table. The strings after `command` are compared with columns of
// pdfimages' listing; the sizes with pdfinfo's.
struct Made {
  std::string file;     // made in the folder by `command`
  std::string command;  // shell line run in the folder
  std::string encoding;  // pdfimages -list's "enc" column
  std::string smask;     // "smask" when an SMask image follows, else ""
  // A picture that carries a density is scaled by it: 300x200 pixels at 150 per inch give
  // 300*72/150 = 144 by 96 points. The rows made without one expect a point per pixel.
  double width, height;  // page size in points
  bool same_bytes;       // pdfimages -all gives the file back unchanged
};

// Splits on runs of whitespace, so padded table columns come out as plain indexes. A blank line
// gives an empty vector: check the size before indexing.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// GoogleTest builds a new fixture object for each test, so a folder is shared by the cases of one
// test but not between tests. Inside a test, file names must differ wherever an earlier result
// could be taken for a later one.
class CriarConversion : public ::testing::Test {
 protected:
  base_testing::TempDir dir_{"criar"};

  // The command is joined with && so that it never runs in another folder if cd fails. It goes in
  // as shell text, unquoted, so that pipes and redirections work; file names put into it need
  // shell_quote.
  base_testing::CommandResult in_dir(const std::string& command, int seconds = 120) {
    return run_command("cd " + shell_quote(dir_.path().string()) + " && " + command, seconds);
  }

  // A one-paragraph Word document holding `text`, written into the folder.
  void write_docx(const std::string& file, const std::string& text) {
    using namespace varnosta::packages;
    OpcPackage package = new_opc_package();
    // The text is pasted into the XML as it stands, so it must hold no bare & or < characters.
    opc_add_typed_part(package, "word/document.xml",
                       "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                       "<w:body><w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:body></w:document>");
    OpcRelationshipSet rels;
    // The package's own relationships, set under an empty part name, are where a reader of the
    // format looks for the main document. Without this entry the part would be in the package with
    // nothing pointing to it.
    opc_add_relationship(rels, "officeDocument", "word/document.xml");
    opc_set_part_relationships(package, "", rels.relationships);
    const auto docx = opc_finish_package(std::move(package)).value();
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before the worker opens the file.
    std::ofstream(dir_.path() / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(docx.data()), static_cast<std::streamsize>(docx.size()));
  }

  // criar over one file of the folder; the output's path, or empty.
  fs::path criar(const std::string& file, std::string* report = nullptr) {
    // The suffix is added to the whole name, photo.jpg becoming photo.jpg.pdf, so inputs that
    // differ only in extension keep separate outputs.
    const fs::path out = dir_.path() / (file + ".pdf");
    // The name goes into the JSON options unescaped: a quote or backslash in it would break them.
    // The worker gets its arguments as a list, so they need no shell quoting here.
    const ProcessResult r = run_process(
        worker_path(),
        {"run", "criar", "--opcoes", "{\"nome\":\"" + file + "\"}", "--saida", out.string(),
         (dir_.path() / file).string()},
        {});
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and this function
    // returns a path. Callers stop on the empty path instead.
    EXPECT_EQ(r.code(), 0) << file << ": " << r.err << r.out_text();
    // Filled on failure too, so a caller can print it when the returned path is empty. Both
    // streams are joined: a match in it doesn't tell which one carried the words.
    if (report != nullptr) *report = r.out_text() + r.err;
    return r.code() == 0 ? out : fs::path();
  }
};

TEST_F(CriarConversion, ImageFilesBecomePages) {
  for (const char* tool : {"convert", "exiftool", "qpdf", "pdfimages", "pdfinfo", "opj_compress", "ppmtopcx"}) {
    TOLVANESK_REQUIRE_PROGRAM(tool);
  }
  // turned.jpg is stored 60x40, but Orientation 6 means a quarter turn, so its page is 40 wide and
  // 60 high. The two 1-bit rows leave the encoding empty because more than one answer is accepted
  // for them below.
  const std::vector<Made> cases = {
      {"photo.jpg", "convert -size 300x200 gradient:red-blue -density 150 -units PixelsPerInch photo.jpg",
       "jpeg", "", 144, 96, true},
      {"turned.jpg",
       "convert -size 60x40 gradient:red-blue turned.jpg && exiftool -q -overwrite_original -Orientation=6 -n turned.jpg",
       "jpeg", "", 40, 60, false},
      {"cmyk.jpg", "convert -size 30x20 xc:cyan -colorspace CMYK cmyk.jpg", "jpeg", "", 30, 20, true},
      {"alpha.png", "convert -size 30x20 xc:'rgba(0,128,255,0.2)' -define png:color-type=6 alpha.png", "image",
       "smask", 30, 20, false},
      {"deep.png", "convert -size 30x20 gradient:white-black -depth 16 deep.png", "image", "", 30, 20, false},
      {"bilevel.png", "convert -size 64x32 pattern:checkerboard -threshold 50% -type bilevel bilevel.png", "",
       "", 64, 32, false},
      {"flag.gif", "convert -size 30x20 xc:red flag.gif", "image", "", 30, 20, false},
      {"picture.bmp", "convert -size 30x20 gradient:red-blue -type truecolor picture.bmp", "image", "", 30, 20, false},
      // A 1-bit PCX, its version byte made 4 and its resolution 72 dpi.
      {"mono.pcx",
       "convert -size 64x32 pattern:checkerboard -monochrome pbm:- | ppmtopcx > mono.pcx && "
       "printf '\\004' | dd of=mono.pcx bs=1 seek=1 conv=notrunc 2>/dev/null && "
       "printf 'H\\000H\\000' | dd of=mono.pcx bs=1 seek=12 conv=notrunc 2>/dev/null",
       "", "", 64, 32, false},
      {"picture.jp2",
       "convert -size 40x30 gradient:red-blue -depth 8 pic.ppm && opj_compress -n 3 -i pic.ppm -o picture.jp2 >/dev/null",
       "jpx", "", 40, 30, true},
      {"stream.j2k",
       "convert -size 40x30 gradient:red-blue -depth 8 pic.ppm && opj_compress -n 3 -i pic.ppm -o stream.j2k >/dev/null",
       "jpx", "", 40, 30, true},
  };
  for (const Made& c : cases) {
    SCOPED_TRACE(c.file);
    // An ASSERT here ends the whole test, not just this case, so the rows after a failing one are
    // not tried.
    ASSERT_EQ(in_dir(c.command).status, 0) << c.command;
    const fs::path pdf = criar(c.file);
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(run_command("qpdf --check " + shell_quote(pdf.string())).status, 0);
    const auto list = run_command("pdfimages -list " + shell_quote(pdf.string()));
    std::istringstream lines(list.output);
    std::string line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, line)) {
      auto w = words(line);
      // Drops the heading and the dashed line, whose first words are no page number, and keeps the
      // images of page 1. More than nine words means that the indexes used below, up to 8, exist.
      if (w.size() > 9 && w[0] == "1") rows.push_back(w);
    }
    ASSERT_FALSE(rows.empty()) << list.output;
    // page num type width height color comp bpc enc interp ...
    if (!c.encoding.empty()) {
      EXPECT_EQ(rows[0][8], c.encoding) << list.output;
    }
    // For 1-bit pictures either encoding will do, but the samples must stay at one bit per
    // component and not be widened to eight.
    if (c.file == std::string("bilevel.png") || c.file == std::string("mono.pcx")) {
      EXPECT_TRUE(rows[0][8] == "ccitt" || rows[0][8] == "image") << list.output;
      EXPECT_EQ(rows[0][7], "1") << list.output;
    }
    if (c.file == std::string("mono.pcx")) {
      // The samples are the checkerboard's: a 1-bit PCX is read with
      // palette entries black and white whatever its header holds.
      ASSERT_EQ(in_dir("pdfimages -png " + shell_quote(pdf.string()) + " pcx && convert pcx-000.png -depth 8 gray:pcx.gray"
                       " && convert -size 64x32 pattern:checkerboard -monochrome -depth 8 gray:board.gray")
                    .status,
                0);
      // Both files are headerless gray, one byte a pixel, 64*32 = 2048 bytes, so equal bytes mean
      // equal pixels whatever way the PDF packed them.
      EXPECT_EQ(base_testing::read_file_bytes(dir_.path() / "pcx.gray"),
                base_testing::read_file_bytes(dir_.path() / "board.gray"));
    }
    // Checked both ways: alpha.png must have a soft mask as its second image, and the other files
    // must not have one there. The row count is tested first because most files give a single row.
    EXPECT_EQ(rows.size() > 1 && rows[1][2] == "smask", !c.smask.empty()) << list.output;
    const auto info = run_command("pdfinfo " + shell_quote(pdf.string()));
    const auto at = info.output.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info.output;
    // The label is 10 characters long, so the words start with the numbers: "144 x 96 pts" splits
    // into 144, x, 96, and the height is word 2. The 40 characters may run into the next line,
    // which does no harm.
    const auto w = words(info.output.substr(at + 10, 40));
    ASSERT_GE(w.size(), 3u);
    EXPECT_NEAR(std::stod(w[0]), c.width, 0.01) << info.output;
    EXPECT_NEAR(std::stod(w[2]), c.height, 0.01) << info.output;
    if (c.same_bytes) {
      // pdfimages adds a number and an extension of its own choosing to the prefix, so the result
      // is looked up by how its name starts. The "-out" keeps the input and its PDF from matching.
      const fs::path prefix = dir_.path() / (c.file + "-out");
      ASSERT_EQ(run_command("pdfimages -all " + shell_quote(pdf.string()) + " " + shell_quote(prefix.string())).status, 0);
      fs::path extracted;
      for (const auto& e : fs::directory_iterator(dir_.path())) {
        if (e.path().filename().string().starts_with(c.file + "-out")) extracted = e.path();
      }
      ASSERT_FALSE(extracted.empty());
      // Equal bytes show that the compressed picture went into the PDF as it was, without being
      // decoded and encoded again.
      EXPECT_EQ(base_testing::read_file_bytes(extracted), base_testing::read_file_bytes(dir_.path() / c.file));
    }
  }
}

TEST_F(CriarConversion, WhatTheFileLosesOnTheWayIsSaid) {
  TOLVANESK_REQUIRE_PROGRAM("convert");
  // An animated GIF of three frames keeps its first; a text's NUL and a DOS
  // file's end mark are drawn as spaces; a still GIF and a plain text lose
  // nothing and say nothing.
  ASSERT_EQ(in_dir("convert -delay 20 -size 20x10 xc:red xc:blue xc:green anim.gif && "
                   "convert -size 20x10 xc:red still.gif && printf 'um\\000dois\\n' > nul.txt && "
                   "printf 'um dois\\n' > plain.txt && printf 'fim\\r\\n\\032' > dos.txt")
                .status,
            0);
  const struct {
    const char* file;
    const char* sentence;  // empty: no notes
  } cases[] = {
      {"anim.gif", "A imagem é animada: só o primeiro quadro dela ficou no PDF."},
      {"nul.txt", "O texto tem caracteres nulos (U+0000), que ficaram como espaços em branco."},
      {"dos.txt", "O texto tem caracteres de controle, que ficaram como espaços em branco."},
      {"still.gif", ""},
      {"plain.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string report;
    // Losing something is a note, not an error: the worker must still exit with 0 and give a PDF.
    ASSERT_FALSE(criar(c.file, &report).empty());
    // The quiet cases look for the key "avisos" anywhere in the report, so a note with any wording
    // fails them.
    if (*c.sentence == 0) {
      EXPECT_EQ(report.find("avisos"), std::string::npos) << report;
    } else {
      EXPECT_NE(report.find(c.sentence), std::string::npos) << report;
    }
  }
}

// An animated picture put onto a page (an added image, a replaced picture
// of the page, a picture stamp, a watermark and a background) keeps its
// first frame, and every answer says so as criar does; a still one says
// nothing.
TEST_F(CriarConversion, APictureOnAPageSaysWhatItLosesToo) {
  TOLVANESK_REQUIRE_PROGRAM("convert");
  ASSERT_EQ(in_dir("convert -delay 20 -size 20x10 xc:red xc:blue xc:green anim.gif && "
                   "convert -size 20x10 xc:red still.gif")
                .status,
            0);
  // Made from the still picture, so the page has exactly one image for the replacing case to aim
  // at, and the animation can only come from the second file.
  const fs::path page = criar("still.gif");
  ASSERT_FALSE(page.empty());
  // Pages count from 1, files and images from 0: "arquivo":1 is the second file given, and
  // "imagem":0 in the replacing action is the page's first image. In the "marcas" options,
  // "imagem":1 is the file.
  const struct {
    const char* operation;
    const char* options;  // the picture is the second file
  } cases[] = {
      {"editar-objetos", R"({"acoes":[{"tipo":"adicionar-imagem","pagina":1,"arquivo":1,"nomeDoArquivo":"p.gif"}]})"},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"imagem","pagina":1,"imagem":0,"modo":"substituir","arquivo":1,"nomeDoArquivo":"p.gif"}]})"},
      {"editar-comentarios",
       R"({"arquivo":"p.gif","acoes":[{"tipo":"carimbo-de-imagem","pagina":1,"retangulo":[1,1,9,9]}]})"},
      {"marcas", R"({"marca_dagua":{"imagem":1,"nome_da_imagem":"p.gif"}})"},
      {"marcas", R"({"fundo":{"imagem":1,"nome_da_imagem":"p.gif"}})"},
  };
  for (const auto& c : cases) {
    for (const char* picture : {"anim.gif", "still.gif"}) {
      SCOPED_TRACE(std::string(c.options) + " " + picture);
      // All ten runs, five operations with two pictures each, write to this same path. Only the
      // answers are compared, not the PDF.
      const fs::path out = dir_.path() / "out.pdf";
      const ProcessResult r = run_process(
          worker_path(),
          {"run", c.operation, "--opcoes", c.options, "--saida", out.string(), page.string(),
           (dir_.path() / picture).string()},
          {});
      ASSERT_EQ(r.code(), 0) << r.err << r.out_text();
      // Only standard output is read here, unlike in criar(), so the note has to be part of the
      // answer itself.
      const std::string report = r.out_text();
      if (std::string(picture) == "anim.gif") {
        EXPECT_NE(report.find("A imagem é animada: só o primeiro quadro dela ficou no PDF."), std::string::npos) << report;
        // The file on disk is anim.gif, so finding p.gif shows that the message uses the name
        // given in the options and not the path.
        EXPECT_NE(report.find("p.gif: the GIF is animated"), std::string::npos) << report;
      } else {
        EXPECT_EQ(report.find("avisos"), std::string::npos) << report;
      }
    }
  }
}

TEST_F(CriarConversion, MultiPageTiffLeavesOutItsThumbnail) {
  for (const char* tool : {"convert", "tiffcp", "tiffset", "qpdf", "pdfimages", "pdfinfo"}) {
    TOLVANESK_REQUIRE_PROGRAM(tool);
  }
  // A 1-bit page at 200 dpi, a CMYK page, and a thumbnail marked as a
  // reduced-resolution image.
  ASSERT_EQ(in_dir("convert -size 400x200 pattern:checkerboard -type bilevel -density 200 -units PixelsPerInch "
                   "-compress group4 a.tif && convert -size 30x20 xc:cyan -colorspace CMYK -compress lzw b.tif && "
                   "convert -size 8x4 xc:red c.tif && tiffcp a.tif b.tif c.tif scan.tif && tiffset -d 2 -s 254 1 scan.tif")
                .status,
            0);
  const fs::path pdf = criar("scan.tif");
  ASSERT_FALSE(pdf.empty());
  const std::string quoted = shell_quote(pdf.string());
  EXPECT_EQ(run_command("qpdf --check " + quoted).status, 0);
  // Asking for a page range makes pdfinfo print a size line for each page. Page 1 is 400*72/200 =
  // 144 by 200*72/200 = 72 points.
  const auto info = run_command("pdfinfo -f 1 -l 2 " + quoted);
  EXPECT_NE(info.output.find("Pages:           2"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Page    1 size:  144 x 72 pts"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Page    2 size:  30 x 20 pts"), std::string::npos) << info.output;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(run_command("pdfimages -list " + quoted).output);
  for (std::string line; std::getline(lines, line);) {
    auto w = words(line);
    if (w.size() > 9 && (w[0] == "1" || w[0] == "2")) rows.push_back(w);
  }
  // One image on each page and nothing else: a thumbnail drawn beside a page's picture would show
  // up as a third row.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][7], "1");
  EXPECT_TRUE(rows[0][8] == "ccitt" || rows[0][8] == "image") << rows[0][8];
  // The CMYK picture must keep its four-component colour space rather than be turned into RGB.
  EXPECT_EQ(rows[1][5], "cmyk");
  EXPECT_EQ(rows[1][8], "image");
  // The bilevel page's samples, as poppler decodes them, equal ImageMagick's.
  ASSERT_EQ(in_dir("pdfimages -f 1 -l 1 -png " + quoted + " img && "
                   "convert a.tif -depth 8 gray:a.gray && convert img-000.png -depth 8 gray:p.gray")
                .status,
            0);
  const auto drawn = base_testing::read_file_bytes(dir_.path() / "p.gray");
  // One byte a pixel, 80,000 in all. The size is checked as well because two empty files would
  // also compare equal.
  EXPECT_EQ(drawn.size(), 400u * 200u);
  EXPECT_EQ(drawn, base_testing::read_file_bytes(dir_.path() / "a.gray"));
}

TEST_F(CriarConversion, TextFilesBecomePagesOfText) {
  for (const char* tool : {"qpdf", "pdftotext", "pdffonts"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  struct Case {
    const char* file;
    std::string text;
    const char* font;  // in pdffonts' list
    // The default lets a row leave this out; empty means that the text itself is expected back.
    std::string read = {};  // what pdftotext reads, when not the text
  };
  // The escapes are UTF-8 bytes. A hex escape takes in every hex digit after it, so a letter from
  // a to f straight after one needs the literal split in two. Latin text is expected in Helvetica,
  // and text with Cyrillic letters brings in Inter.
  const std::vector<Case> cases = {
      {"carta.txt", "Querida Ana,\nat\xC3\xA9 amanh\xC3\xA3.", "Helvetica"},
      {"pismo.txt", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", "Inter"},
      // A soft hyphen is drawn as the hyphen in both faces.
      {"hifen.txt", "co\xC2\xADopera\xC3\xA7\xC3\xA3o", "Helvetica", "co-opera\xC3\xA7\xC3\xA3o"},
      {"slog.txt", "\xD0\x9F\xD1\x80\xD0\xB8 co\xC2\xADop", "Inter", "\xD0\x9F\xD1\x80\xD0\xB8 co-op"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ofstream(dir_.path() / c.file, std::ios::binary) << c.text;
    const fs::path pdf = criar(c.file);
    ASSERT_FALSE(pdf.empty());
    const std::string quoted = shell_quote(pdf.string());
    EXPECT_EQ(run_command("qpdf --check " + quoted).status, 0);
    // pdftotext ends the last line with a newline and each page with a form feed. Comparing the
    // whole output therefore also checks that there is one page and no stray text.
    EXPECT_EQ(run_command("pdftotext -raw " + quoted + " -").output, (c.read.empty() ? c.text : c.read) + "\n\f");
    EXPECT_NE(run_command("pdffonts " + quoted).output.find(c.font), std::string::npos);
    // The QDF form has its streams uncompressed, so the drawing operators can be searched as text.
    // The shell joins the quoted path and .qdf into one word.
    ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + quoted + " " + quoted + ".qdf").status, 0);
    // Font size 11, line spacing 11*1.25 = 13.75, first line at 72, 709. The same start is
    // expected for both fonts, so a change to margins or spacing has to be made here too.
    EXPECT_NE(base_testing::read_file_text(pdf.string() + ".qdf").find("\nBT /F1 11 Tf 13.750 TL 72 709.000 Td\n"),
              std::string::npos);
  }
}

TEST_F(CriarConversion, UnreadableImageNamesTheFile) {
  for (const char* tool : {"convert", "tiffset"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  std::ofstream(dir_.path() / "bad.jpg", std::ios::binary) << "\xFF\xD8\x00";
  // A TIFF whose only picture is marked as a thumbnail makes no page.
  ASSERT_EQ(in_dir("convert -size 8x4 xc:red thumbs.tif && tiffset -s 254 1 thumbs.tif").status, 0);
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"bad.jpg", "bad.jpg: not a JPEG file"},
      {"thumbs.tif", "thumbs.tif: the file has no image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path out = dir_.path() / "bad.pdf";
    // Run directly, because criar() counts a nonzero exit as a test failure and here that exit is
    // what is wanted.
    const ProcessResult r = run_process(
        worker_path(), {"run", "criar", "--opcoes", std::string("{\"nome\":\"") + c.file + "\"}", "--saida",
                        out.string(), (dir_.path() / c.file).string()},
        {});
    EXPECT_NE(r.code(), 0);
    EXPECT_NE((r.out_text() + r.err).find(c.message), std::string::npos) << r.out_text() << r.err;
    // A failed run must leave no output file behind, not even a partial one.
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(CriarConversion, DocxThroughTheSandbox) {
  TOLVANESK_REQUIRE_PROGRAM("bwrap");
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  // The capitals in the extension are deliberate input: the file must still be taken for an office
  // document, as the "tipo" in the report shows.
  write_docx("Carta.DOCX", "Carta criada no sandbox");
  std::string report;
  const fs::path pdf = criar("Carta.DOCX", &report);
  ASSERT_FALSE(pdf.empty()) << report;
  EXPECT_NE(report.find("\"tipo\":\"office\""), std::string::npos) << report;
  const auto text = run_command("pdftotext " + shell_quote(pdf.string()) + " -");
  EXPECT_NE(text.output.find("Carta criada no sandbox"), std::string::npos) << text.output;
}

// Where no sandbox can be opened (no user namespaces left, as inside
// another sandbox that forbids them) LibreOffice never runs: the answer says
// so, and does not blame the document.
TEST_F(CriarConversion, OfficeFileWhereNoSandboxOpens) {
  TOLVANESK_REQUIRE_PROGRAM("bwrap");
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  write_docx("Carta.docx", "Carta sem caixa");
  // The shell's answer ends with a newline, which would otherwise become part of the program's
  // name when it is started without a shell.
  auto bwrap = run_command("command -v bwrap").output;
  while (!bwrap.empty() && bwrap.back() == '\n') bwrap.pop_back();
  const std::string temp = fs::temp_directory_path().string();
  const fs::path out = dir_.path() / "Carta.pdf";
  // bwrap applies its mounts in order, so the writable temp folder has to come after the read-only
  // root or it would be covered by it. --disable-userns stops the worker inside from making the
  // user namespace that its own sandbox needs.
  const ProcessResult r = run_process(
      bwrap, {"--unshare-user", "--disable-userns", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--bind",
              temp, temp, "--", worker_path(), "run", "criar", "--opcoes", R"({"nome":"Carta.docx"})", "--saida",
              out.string(), (dir_.path() / "Carta.docx").string()},
      {});
  const std::string answer = r.out_text() + r.err;
  EXPECT_NE(r.code(), 0) << answer;
  // This and the next check stop at the opening brackets, so the details reported inside them are
  // left free.
  EXPECT_NE(answer.find("Carta.docx: couldn't start LibreOffice ("), std::string::npos) << answer;
  EXPECT_NE(answer.find("): the sandbox couldn't be opened ("), std::string::npos) << answer;
  EXPECT_FALSE(fs::exists(out));
}

// The office converter's page (its own embedded TrueType subset) read back
// by localizar: the valid-check-digit CPF is found, the same number with a
// wrong check digit is not.
TEST_F(CriarConversion, LocalizarFindsACpfOnAnOfficePage) {
  TOLVANESK_REQUIRE_PROGRAM("bwrap");
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  // Check digits of 123456789: weights 10 to 2 sum to 210, remainder 1 by 11, so the first is 0;
  // weights 11 to 2 with that 0 sum to 255, remainder 2, so the second is 11-2 = 9. Hence 09 is
  // valid and 01 is not.
  write_docx("Cadastro.docx", "CPF 123.456.789-09 e conta 123.456.789-01");
  std::string report;
  const fs::path pdf = criar("Cadastro.docx", &report);
  ASSERT_FALSE(pdf.empty()) << report;
  // The oracle: the converter really wrote the number as text.
  const auto text = run_command("pdftotext " + shell_quote(pdf.string()) + " -");
  ASSERT_NE(text.output.find("123.456.789-09"), std::string::npos) << text.output;
  const ProcessResult r =
      run_process(worker_path(), {"run", "localizar", "--opcoes", R"({"padroes":["cpf"]})", pdf.string()}, {});
  ASSERT_EQ(r.code(), 0) << r.err << r.out_text();
  const std::string found = r.out_text();
  EXPECT_NE(found.find("123.456.789-09"), std::string::npos) << found;
  // Looks through the whole answer, so the number with the wrong digit may not appear even as
  // surrounding text of the other match.
  EXPECT_EQ(found.find("123.456.789-01"), std::string::npos) << found;
}

}  // namespace
