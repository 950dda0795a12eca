// oculto and sanitizar through `tolvanesk-motor run` on hostile fixtures
// made with pikepdf (oculto_fixtures.py), one for each place a script, an
// action or a file can hide in: what oculto counts, what sanitizar leaves,
// judged by a scan of qpdf's JSON and of qpdf's uncompressed rewrite, by
// pdftotext and by pdftoppm.
#include "base_testing/ppm_image.hpp"
#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
using motor_testing::MotorRun;
namespace fs = std::filesystem;

constexpr auto run = motor_testing::run_motor;

const std::string fixtures =
    std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/oculto_fixtures.py";

const char* const ids[] = {"metadata",     "attachments", "comments",  "form-fields",          "hidden-text",
                           "hidden-layers", "bookmarks",  "links-actions-scripts", "private-data"};

// What no file sanitised of everything may hold.
const std::vector<std::string> never_left = {"/JS",       "/JavaScript", "/EmbeddedFile", "/RichMedia",
                                             "/Rendition", "/Thumb",      "/PageLabels"};

std::string q(const fs::path& p) { return shell_quote(p.string()); }

void make(const std::string& kind, const fs::path& out) {
  const auto r = run_command("/usr/bin/python3 " + q(fixtures) + " " + kind + " " + q(out), 120);
  ASSERT_EQ(r.status, 0) << r.output;
}

// qpdf's JSON of the file and its rewrite with every stream uncompressed,
// one after the other.
std::string qpdf_views(const fs::path& file, const fs::path& dir) {
  const fs::path qdf = dir / (file.stem().string() + "-qdf.pdf");
  const auto json = run_command("qpdf --json " + q(file), 120);
  EXPECT_EQ(json.status, 0) << json.output.substr(0, 500);
  EXPECT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(file) + " " + q(qdf), 120).status, 0);
  return json.output + base_testing::read_file_text(qdf);
}

std::uint64_t count_of(const nlohmann::json& report, std::size_t category) {
  return report["categorias"][category]["quantos"].get<std::uint64_t>();
}

// The first pages drawn at 50 dpi; without their annotations, unless the
// file's form fields are what the page shows once they are flattened.
double page_psnr(const fs::path& a, const fs::path& b, const fs::path& dir, bool annotations) {
  const std::string hide = annotations ? "" : "-hide-annotations ";
  for (const auto& [in, name] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
    EXPECT_EQ(run_command("pdftoppm -r 50 " + hide + "-singlefile -f 1 -l 1 " + q(in) + " " + q(dir / name), 60).status,
              0);
  }
  const auto x = base_testing::read_ppm(dir / "a.ppm");
  const auto y = base_testing::read_ppm(dir / "b.ppm");
  return x && y ? base_testing::psnr(*x, *y) : 0;
}

struct Fixture {
  const char* kind;
  std::size_t category;  // where oculto counts it
  // What sanitizar with that category alone leaves nowhere in the file.
  std::vector<std::string> gone;
  bool fields = false;  // form fields drawn on the page
  // What pdftotext still reads on the page once everything is removed.
  std::vector<std::string> kept = {};
  // What sanitizar with every category leaves nowhere besides.
  std::vector<std::string> gone_with_all = {};
  // What sanitizar with that category alone leaves in the file.
  std::vector<std::string> stays = {};
  // Whether sanitizar with that category alone leaves the first page's
  // pixels as they were, annotations and all.
  bool same_pixels = false;
};

// Whether pdftoppm draws the first pages of both files alike, pixel for pixel.
bool same_pages(const fs::path& a, const fs::path& b, const fs::path& dir) {
  for (const auto& [in, name] : {std::pair{a, "same-a"}, std::pair{b, "same-b"}}) {
    EXPECT_EQ(run_command("pdftoppm -r 50 -singlefile -f 1 -l 1 " + q(in) + " " + q(dir / name), 60)
                  .status,
              0);
  }
  const std::string x = base_testing::read_file_text(dir / "same-a.ppm");
  return !x.empty() && x == base_testing::read_file_text(dir / "same-b.ppm");
}

class OcultoFixture : public testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    for (const char* p : {"/usr/bin/python3", "qpdf", "pdftotext", "pdftoppm"}) TOLVANESK_REQUIRE_PROGRAM(p);
    TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "python3-pikepdf");
  }
  base_testing::TempDir dir{"oculto-fixture"};
};

TEST_P(OcultoFixture, CountedThenRemoved) {
  const Fixture& f = GetParam();
  const fs::path in = dir / (std::string(f.kind) + ".pdf");
  make(f.kind, in);
  const MotorRun before = run("oculto", "{}", in, dir / "none.pdf");
  ASSERT_EQ(before.status, 0) << before.output;
  EXPECT_GE(count_of(before.report, f.category), 1u) << before.output;

  // That category alone.
  const fs::path alone = dir / "alone.pdf";
  const MotorRun one = run("sanitizar", std::string(R"({"categorias":[")") + ids[f.category] + R"("]})", in, alone);
  ASSERT_EQ(one.status, 0) << one.output;
  EXPECT_EQ(one.report["categorias"][0]["ficaram"], 0) << one.output;
  EXPECT_EQ(one.report["categorias"][0]["removidos"], count_of(before.report, f.category)) << one.output;
  const std::string alone_views = qpdf_views(alone, dir.path());
  for (const std::string& token : f.gone) EXPECT_EQ(alone_views.find(token), std::string::npos) << token;
  for (const std::string& token : f.stays)
    EXPECT_NE(alone_views.find(token), std::string::npos) << token;
  if (f.same_pixels) {
    EXPECT_TRUE(same_pages(in, alone, dir.path()));
    const auto check = run_command("qpdf --check " + q(alone), 60);
    EXPECT_EQ(check.status, 0) << check.output;
  }
  const MotorRun after_one = run("oculto", "{}", alone, dir / "none.pdf");
  EXPECT_EQ(count_of(after_one.report, f.category), 0u) << after_one.output;

  // Everything.
  const fs::path clean = dir / "clean.pdf";
  const MotorRun all = run("sanitizar", "{}", in, clean);
  ASSERT_EQ(all.status, 0) << all.output;
  EXPECT_EQ(all.report["removidos"], before.report["total"]) << all.output;
  const std::string views = qpdf_views(clean, dir.path());
  for (const std::string& token : never_left) EXPECT_EQ(views.find(token), std::string::npos) << token;
  for (const std::string& token : f.gone) EXPECT_EQ(views.find(token), std::string::npos) << token;
  for (const std::string& token : f.gone_with_all)
    EXPECT_EQ(views.find(token), std::string::npos) << token;
  const MotorRun after = run("oculto", "{}", clean, dir / "none.pdf");
  EXPECT_EQ(after.report["total"], 0) << after.output;
  const std::string text = run_command("pdftotext " + q(clean) + " -", 60).output;
  EXPECT_NE(text.find("Visible words stay"), std::string::npos) << text;
  for (const std::string& token : f.kept) EXPECT_NE(text.find(token), std::string::npos) << token << " in " << text;
  EXPECT_GE(page_psnr(in, clean, dir.path(), f.fields), 40.0);
}

INSTANTIATE_TEST_SUITE_P(
    Places, OcultoFixture,
    testing::Values(
        Fixture{"screen", 7, {"/JS", "/Rendition", "Screensecret", "/EmbeddedFile"}},
        Fixture{"3d", 7, {"/OnInstantiate", "Threedsecret", "Threedrefsecret"}},
        Fixture{"richmedia", 1, {"/RichMedia", "/EmbeddedFile", "Richmediasecret"}},
        Fixture{"movie", 1, {"/EmbeddedFile", "Moviesecret"}},
        Fixture{"alternate", 1, {"/AlternatePresentations", "/EmbeddedFile", "Slidesecret"}},
        Fixture{"renditions", 1, {"/Rendition", "/EmbeddedFile"}},
        Fixture{"xfa",
                7,
                {"script>", "Xfasecret", "Xfacalc", "Xfasubmitsecret", "Xfaexecutesecret"},
                true},
        Fixture{"richscript", 7, {"/RichMedia", "Richscriptsecret"}},
        Fixture{"trailer", 8, {"/Zzz", "/AppNote", "Trailersecret", "Trailertextsecret"}},
        Fixture{"deepscripts", 7, {"/JavaScript", "Deepscriptsecret"}},
        Fixture{"deepfiles", 1, {"/EmbeddedFiles", "Deepfilesecret"}},
        Fixture{"alias", 7, {"/JS", "Aliasscriptsecret"}},
        // Named twice, once from an entry no standard defines: the entry
        // is private data, and what it names leaves with both categories.
        Fixture{"aliasinfo", 8, {"/Zzz"}, false, {}, {"Aliasinfosecret"}},
        Fixture{"aliasform", 8, {"/Zzz"}, false, {}, {"Aliasformsecret", "/Fields"}},
        Fixture{"aliasoutline", 8, {"/Zzz"}, false, {}, {"Aliasoutlinesecret", "/Outlines"}},
        Fixture{"privatetext",
                8,
                {"/Zzz", "/Origin", "/AppNote", "Catalogtextsecret", "Treetextsecret",
                 "Pagetextsecret"}},
        // Entries no standard defines on a comment, a field and the
        // outline: the comment, the field and the outline stay.
        Fixture{"privatekeys",
                8,
                {"/Zzz", "/Yyy", "/Origin", "Annotprivatesecret", "Annotdictsecret",
                 "Fieldprivatesecret", "Itemprivatesecret", "Rootprivatesecret"},
                false,
                {},
                {},
                {"/Square", "(unseen)", "(Chapter)"}},
        Fixture{"privateplaces",
                8,
                {"/Zzz", "privatesecret"},
                false,
                {},
                {},
                {"/Threads", "/ViewerPreferences", "/FontDescriptor", "/VNXfaArea"}},
        // Keys the standard defines that writers seldom use stay beside
        // an entry of a program's own.
        Fixture{"standardkeys",
                8,
                {"/Zzz", "Stampprivatesecret"},
                false,
                {},
                {},
                {"/BS",
                 "/Name /F1",
                 "/HTP",
                 "/TK",
                 "/AIS",
                 "/UseBlackPtComp",
                 "/IRT",
                 "/RT",
                 "/IT",
                 "/BE",
                 "/DS",
                 "/MaxLen",
                 "/RV",
                 "/Opt",
                 "/TI",
                 "/MK",
                 "/SE",
                 "(Results table)",
                 "(Quarterly rows)",
                 "(Ann Reader)"}},
        Fixture{"destscript", 7, {"/JS", "Destsecret", "Desttreesecret", "Pagetreesecret"}},
        Fixture{
            "lonewidget", 7, {"/JS", "Lonewidgetsecret"}, false, {}, {}, {"/Widget", "(press)"}},
        Fixture{"script", 7, {"/JS", "Squaresecret"}}, Fixture{"popup", 7, {"/JS", "Popupsecret"}},
        // Objects read out of object streams.
        Fixture{"objstm", 7, {"/JS", "Objstmsecret"}, false, {}, {}, {"/Square"}},
        Fixture{"template", 4, {"/Templates", "Templatesecret"}},
        Fixture{"thumbnail", 8, {"/Thumb"}}, Fixture{"labels", 0, {"/PageLabels", "Labelsecret"}},
        Fixture{"zerosize", 4, {"Zerosecret", "Narrowsecret"}, false, {"K"}},
        Fixture{"clipped", 4, {"Clippedsecret"}},
        Fixture{"covered", 4, {"Coveredsecret", "Picturesecret"}, false, {"Glassbox"}},
        Fixture{"white", 4, {"Whitesecret"}, false, {"Bannerwords"}},
        Fixture{"webcapture", 8, {"/IDS", "/URLS", "/SpiderInfo", "Webcapturesecret"}},
        Fixture{"layered", 5, {"Layersecret"}},
        Fixture{"pageaa", 7, {"/JS", "Pageopensecret", "Pageclosesecret"}},
        Fixture{"documentaa",
                7,
                {"/JS", "Willclosesecret", "Willsavesecret", "Didsavesecret", "Willprintsecret",
                 "Didprintsecret", "Opennextsecret", "Nodeopensecret"}},
        // The base of relative link addresses is link data: it leaves
        // with the links.
        Fixture{"uribase", 7, {"Uribasesecret", "Urirelativesecret", "/URI"}},
        Fixture{"addresses",
                7,
                {"javascript:", "JavaScript:", "Openurisecret", "Pageurisecret", "Submitjssecret"}},
        Fixture{"screenaa",
                7,
                {"/JS", "/Rendition", "/EmbeddedFile", "Screenaasecret", "Screenentersecret"}},
        Fixture{"richexecute",
                7,
                {"/RichMedia", "/EmbeddedFile", "Richexecsecret", "Richswfsecret",
                 "Richcommandsecret"}},
        Fixture{"xfapacket",
                7,
                {"script>", "Xfasecret", "Xfacalc", "Xfasubmitsecret", "Xfaexecutesecret"},
                true},
        Fixture{"treelimits",
                7,
                {"/JavaScript", "Limitsonesecret", "Limitstwosecret", "Limitsthreesecret"}},
        Fixture{"fieldkids",
                7,
                {"/JS", "Parentformatsecret", "Kidkeysecret", "Kidfocussecret"},
                false,
                {},
                {},
                {"(amount)"}},
        Fixture{"launchplatforms",
                7,
                {"/Launch", "Launchfilesecret", "Launchwinsecret", "Launchunixsecret",
                 "Launchmacsecret"}},
        // Code a PostScript printer runs (pdftops passes it on): a
        // PostScript XObject, a form's passthrough, the PS operator, one
        // whose operand ends the part of the contents before. The page
        // looks as it did.
        Fixture{"postscript",
                7,
                {"/PS", "/Subtype2", "Psxobjectsecret", "Psformsecret", "Psoperatorsecret", "Pssplitsecret"},
                false,
                {},
                {},
                {},
                true},
        Fixture{"encodedaddresses",
                7,
                {"Percentjssecret", "Mixedjssecret", "Tabjssecret", "Entityjssecret"}},
        Fixture{"actionchain",
                7,
                {"/JS", "/SetOCGState", "Chainendsecret", "Loopsecret", "Namedobjectsecret",
                 "Pagechainsecret"}},
        Fixture{"sharedaction",
                7,
                {"/JS", "/JavaScript", "Sharedsecret"},
                false,
                {},
                {},
                {"(Chapter)"}},
        Fixture{"requirements", 7, {"/Script", "Requirementsecret", "Requirementalonesecret"}},
        Fixture{"tagged",
                7,
                {"/JS", "Taggedsquaresecret", "Taggedscreensecret", "Taggedwidgetsecret",
                 "Taggedentersecret"},
                false,
                {},
                {},
                {"/OBJR", "/Square", "/Screen", "(press)"}},
        // The scripts of an attached PDF are that file's: they leave with it.
        Fixture{"nestedpdf", 1, {"/EmbeddedFile", "Nestedscriptsecret"}},
        Fixture{"fieldaa",
                7,
                {"/JS", "Keystrokesecret", "Formatsecret", "Validatesecret", "Calculatesecret"},
                false,
                {},
                {},
                {"(amount)"}},
        Fixture{"linknext", 7, {"/JS", "Linkchainsecret", "linkurisecret"}},
        Fixture{"outlinenext", 7, {"/JS", "Outlinechainsecret"}, false, {}, {}, {"(Chapter)"}},
        Fixture{"actions", 7, {"/GoToE", "Launchsecret", "submitsecret", "Importsecret"}},
        Fixture{"attachannot", 1, {"/EmbeddedFile", "Annotfilesecret"}},
        Fixture{"collection", 1, {"/Collection", "Navigatorsecret", "Schemasecret"}},
        Fixture{"associated", 1, {"/AF", "Pageafsecret", "Streamafsecret"}},
        Fixture{
            "xmpplaces", 0, {"Pagexmpsecret", "Imagexmpsecret", "Fontxmpsecret", "Filexmpsecret"}},
        Fixture{"formpiece", 8, {"/PieceInfo", "Formpiecesecret"}},
        Fixture{
            "threads", 0, {"Threadtitlesecret", "Threadauthorsecret"}, false, {}, {}, {"/Threads"}},
        // The program that made a layer goes; what viewers show of the
        // layer, its name, stays.
        Fixture{"layercreator",
                0,
                {"/CreatorInfo", "Creatorsecret", "Untypedsecret"},
                false,
                {"Layered words"},
                {},
                {"(Artwork)", "/PrintState"}},
        // Tagged text that only the tags hold goes; an element whose
        // ActualText the page shows keeps it, and a figure's description
        // and an abbreviation's expansion stay.
        Fixture{"structtext",
                4,
                {"Actualsecret", "Spansecret", "Parentedsecret", "Namedsecret"},
                false,
                {"Tagged words"},
                {},
                {"/ActualText (Tagged words)", "/Figure", "/Alt (Altkept)", "/E (Expansionkept)"}},
        Fixture{"markedtext",
                4,
                {"Namedspansecret"},
                false,
                {"Shown"},
                {},
                {"/E (Spanexpansionkept)", "/Alt (Spanaltkept)"}},
        // The catalog's Perms, emptied, leaves with them.
        Fixture{"usagerights", 8, {"/UR3", "/Perms", "Rightssecret", "Rightsmessagesecret"}},
        // Usage rights that sign the form, as Reader's are, sign it for no
        // author: the form is cleaned as an unsigned one.
        Fixture{"readerextended", 8, {"/UR3", "/Perms", "Rightssecret", "Rightsmessagesecret"}},
        // Acrobat's turn of a stamp or a text box is how it shows.
        Fixture{
            "rotated", 8, {"Rotatedprivatesecret"}, false, {}, {}, {"/Rotate 90", "/Rotate 270"}},
        Fixture{"pagepiece", 8, {"/PieceInfo", "Pagepiecesecret"}},
        // What tags the text and marks the artifact stays with the marks.
        Fixture{"markedprivate",
                8,
                {"/Zzz", "/Owner", "Mcownersecret", "Mcprivatesecret"},
                false,
                {"Marked words"},
                {},
                {"/MCID 0", "/Lang (en)", "/Pagination", "/Attached"}},
        // The same written in the contents themselves: on the page, in a
        // form painted by a form, in an appearance (each state), in a
        // Type 3 glyph.
        Fixture{"inlinepage",
                8,
                {"/Zzz", "/Yyy", "Inlinepagesecret", "Inlinepointsecret"},
                false,
                {"Marked words"},
                {},
                {"/MCID 0", "/Lang (en)"},
                true},
        Fixture{
            "inlineform", 8, {"/Zzz", "Inlineformsecret"}, false, {}, {}, {"/Pagination"}, true},
        Fixture{"inlineappearance",
                8,
                {"/Zzz", "Inlinelooksecret", "Inlinestatesecret"},
                false,
                {},
                {},
                {"/Square"},
                true},
        Fixture{"inlineglyph", 8, {"/Zzz", "Inlineglyphsecret"}, false, {}, {}, {"/Type3"}, true},
        Fixture{"metaplaces",
                0,
                {"Fontdictxmpsecret", "Formxmpsecret", "Shadingxmpsecret", "Appearancexmpsecret",
                 "Annotxmpsecret"},
                false,
                {},
                {},
                {"/Square", "/Sh0"}},
        // A node of the field tree passes its triggers on to its fields.
        Fixture{"grandparentaa",
                7,
                {"/JS", "Groupkeysecret", "Groupformatsecret"},
                false,
                {},
                {},
                {"(amount)", "(group)"}},
        Fixture{"xfaconfig", 7, {"Xfavariablesecret", "Xfaprotosecret"}, true},
        // A web service connection is a link to its server: it leaves with
        // the execute event that runs it.
        Fixture{"xfaconnection",
                7,
                {"wsdlConnection", "Xfawsdlsecret", "Xfaoperationsecret", "Xfaexecutesecret"},
                true,
                {},
                {},
                {"connectionSet"}},
        Fixture{"streammeta",
                0,
                {"Fontfilexmpsecret", "Iccxmpsecret", "Pagesnodexmpsecret", "Formimagexmpsecret"},
                false,
                {},
                {},
                {"/FontFile2", "/ICCBased"}},
        Fixture{"remoteactions",
                7,
                {"/GoToR", "/GoToE", "/ImportData", "Gotorsecret", "GOTORDOS", "Gotormacsecret",
                 "Gotorunixsecret", "Gotorwinsecret", "Gotoefilesecret", "Gotoetargetsecret",
                 "Submitlinksecret", "Submitfieldsecret", "Importopensecret"}},
        Fixture{
            "brokenlength", 7, {"/JS", "/JavaScript", "Namesbrokensecret", "Docaabrokensecret"}},
        Fixture{"richconfig", 7, {"/RichMedia", "Richconfigsecret", "Richflashvarsecret"}},
        // Actions where no reader runs them keep their addresses in the file
        // all the same; the layout attribute, the elements and the item stay.
        Fixture{"placedactions",
                7,
                {"Structurisecret", "Attributescriptsecret", "Outlinesesecret", "/URI", "/JS"},
                false,
                {},
                {},
                {"/Layout", "/StructElem", "(Chapter)"}},
        Fixture{"folders",
                1,
                {"/Collection", "/Folders", "Rootfoldersecret", "Foldersecret", "Folderdescsecret",
                 "Folderitemsecret"}},
        Fixture{"annotaf",
                1,
                {"/AF", "Annotafsecret", "Appearanceafsecret"},
                false,
                {},
                {},
                {"/Square"}},
        // A reference XObject's target is an embedded file of its own.
        Fixture{"refxobject", 1, {"/EmbeddedFile", "Refxobjectsecret"}, false, {}, {}, {"/Square"}},
        // The capture's identifiers go with it; the zoom it prefers stays.
        Fixture{
            "webcapturepage", 8, {"Webpageidsecret", "Webimageidsecret"}, false, {}, {}, {"/PZ"}},
        // What a proof is made for stays with its profile.
        Fixture{"outputintent",
                8,
                {"/Zzz", "Catalogintentsecret", "Pageintentsecret"},
                false,
                {},
                {},
                {"/OutputIntents", "(Coated proof)", "(Page proof)", "/DestOutputProfile"}},
        // What pdfTeX keeps of a PDF it includes is its own: the figure, the
        // picture and the comment's look stay.
        Fixture{"xobjectkeys",
                8,
                {"/PTEX", "/Zzz", "Texpathsecret", "Texauthorsecret", "Textitlesecret",
                 "Lookprivatesecret", "Pictureprivatesecret"},
                false,
                {},
                {},
                {"/Fm0", "/Im0", "/Square", "/LastModified", "/Matte"}}),
    [](const testing::TestParamInfo<Fixture>& info) {
      std::string name = info.param.kind;
      return name == "3d" ? std::string("ThreeD") : name;
    });

TEST(OcultoTypedForm, FlattenedFieldsShowWhatWasTyped) {
  for (const char* p : {"/usr/bin/python3", "qpdf", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(p);
  base_testing::TempDir dir{"oculto-typed"};
  const fs::path in = dir / "typed.pdf";
  make("typed", in);
  for (const char* options : {"{}", R"({"categorias":["form-fields"]})"}) {
    const fs::path out = dir / "clean.pdf";
    const MotorRun r = run("sanitizar", options, in, out);
    ASSERT_EQ(r.status, 0) << r.output;
    // The form is gone, so what pdftotext reads is the pages' own text.
    const auto form = nlohmann::json::parse(run_command("qpdf --json --json-key=acroform " + q(out), 60).output,
                                            nullptr, false);
    ASSERT_TRUE(form.is_object());
    EXPECT_FALSE(form["acroform"].value("hasacroform", true)) << options;
    const std::string text = run_command("pdftotext " + q(out) + " -", 60).output;
    for (const char* typed : {"Alice", "Bob", "Visible words stay"}) {
      EXPECT_NE(text.find(typed), std::string::npos) << options << ": " << typed << " in " << text;
    }
  }
}

// The information dictionary, the form and the outline, each also named
// from an entry that no standard defines: their own category alone leaves
// that entry (and the information dictionary and the outline, which it
// names whole; the form's fields lose their values where they are), and
// the survey afterwards says so under private data; with private data they
// leave the file.
TEST(OcultoAliases, WhatStaysNamedIsReportedThenRemoved) {
  for (const char* p : {"/usr/bin/python3", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(p);
  struct Case {
    const char* kind;
    std::size_t category;
    const char* secret;
    bool stays;  // with the category alone
  };
  for (const Case& c : {Case{"aliasinfo", 0, "Aliasinfosecret", true},
                        Case{"aliasform", 3, "Aliasformsecret", false},
                        Case{"aliasoutline", 6, "Aliasoutlinesecret", true}}) {
    SCOPED_TRACE(c.kind);
    base_testing::TempDir dir{"oculto-alias"};
    const fs::path in = dir / "in.pdf";
    make(c.kind, in);
    const fs::path alone = dir / "alone.pdf";
    const MotorRun one = run(
        "sanitizar", std::string(R"({"categorias":[")") + ids[c.category] + R"("]})", in, alone);
    ASSERT_EQ(one.status, 0) << one.output;
    const std::string alone_views = qpdf_views(alone, dir.path());
    EXPECT_NE(alone_views.find("/Zzz"), std::string::npos);
    EXPECT_EQ(alone_views.find(c.secret) != std::string::npos, c.stays);
    const MotorRun survey = run("oculto", "{}", alone, dir / "none.pdf");
    ASSERT_EQ(survey.status, 0) << survey.output;
    EXPECT_EQ(count_of(survey.report, c.category), 0u) << survey.output;
    EXPECT_EQ(count_of(survey.report, 8), 1u) << survey.output;

    const fs::path both = dir / "both.pdf";
    const MotorRun two = run(
        "sanitizar", std::string(R"({"categorias":[")") + ids[c.category] + R"(","private-data"]})",
        in, both);
    ASSERT_EQ(two.status, 0) << two.output;
    const std::string views = qpdf_views(both, dir.path());
    for (const char* gone : {c.secret, "/Zzz"})
      EXPECT_EQ(views.find(gone), std::string::npos) << gone;
    const MotorRun after = run("oculto", "{}", both, dir / "none.pdf");
    EXPECT_EQ(count_of(after.report, c.category), 0u) << after.output;
    EXPECT_EQ(count_of(after.report, 8), 0u) << after.output;
  }
}

// Named destinations whose dictionaries also run scripts keep the place
// they name, and the names around them keep theirs; so does the name tree
// an action was named in.
TEST(OcultoDestinations, KeepWhereTheyGoWithoutTheirScripts) {
  for (const char* p : {"/usr/bin/python3", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0,
                    "python3-pikepdf");
  base_testing::TempDir dir{"oculto-dests"};
  const fs::path in = dir / "dests.pdf";
  make("destscript", in);
  const fs::path out = dir / "clean.pdf";
  const MotorRun r = run("sanitizar", R"({"categorias":["links-actions-scripts"]})", in, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["categorias"][0]["removidos"], 3) << r.output;
  // Each value as its kind: a destination array, a dictionary's keys, a page.
  const std::string shape = R"py(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
def kind(v):
    if isinstance(v, pikepdf.Array): return "array"
    if v.get("/Type") == "/Page": return "page"
    return "<" + " ".join(sorted(v.keys())) + ">"
print(kind(pdf.Root.Dests.here))
for tree in ("/Dests", "/Pages"):
    names = pdf.Root.Names[tree].Names
    print(" ".join(str(names[i]) if i % 2 == 0 else kind(names[i]) for i in range(len(names))))
)py";
  const auto read = run_command("/usr/bin/python3 -c " + shell_quote(shape) + " " + q(out), 60);
  ASSERT_EQ(read.status, 0) << read.output;
  EXPECT_EQ(read.output, "</D>\na array b </D> c array\nb page\n");
}

// Tagged text that only the tags held leaves its elements where they are:
// the tree, its parent tree and the page's marks read as before, and
// neither pikepdf's walk of the elements nor MuPDF's text finds it. A
// figure's description and an abbreviation's expansion stay, however many
// categories go.
TEST(OcultoTagged, ElementsStayWithoutWhatThePageDoesNotShow) {
  for (const char* p : {"/usr/bin/python3", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf, fitz'", 30).status == 0,
                    "python3-pikepdf and python3-fitz");
  base_testing::TempDir dir{"oculto-tagged"};
  const fs::path in = dir / "tagged.pdf";
  make("structtext", in);
  const std::string walk = R"py(
import pikepdf, fitz, sys
pdf = pikepdf.open(sys.argv[1])
def walk(e, depth):
    if not isinstance(e, pikepdf.Dictionary) or e.get("/Type") != "/StructElem": return
    texts = [k + "=" + str(e[k]) for k in ("/ActualText", "/Alt", "/E") if k in e]
    print("  " * depth + str(e.S), *texts)
    kids = e.get("/K")
    for k in (kids if isinstance(kids, pikepdf.Array) else [kids]): walk(k, depth + 1)
for e in pdf.Root.StructTreeRoot.K: walk(e, 0)
print(" ".join(str(e.S) for e in pdf.Root.StructTreeRoot.ParentTree.Nums[1]))
doc = fitz.open(sys.argv[1])
print(doc[0].get_text().split())
)py";
  for (const char* request : {R"({"categorias":["hidden-text"]})", "{}"}) {
    SCOPED_TRACE(request);
    const fs::path out = dir / "clean.pdf";
    const MotorRun r = run("sanitizar", request, in, out);
    ASSERT_EQ(r.status, 0) << r.output;
    if (std::string_view(request) != "{}")
      EXPECT_EQ(r.report["categorias"][0]["removidos"], 4) << r.output;
    EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
    const auto read = run_command("/usr/bin/python3 -c " + shell_quote(walk) + " " + q(out), 60);
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(read.output,
              "/P /ActualText=Tagged words\n/P\n  /Span /E=Expansionkept\n/Figure /Alt=Altkept\n"
              "/P /Figure\n['Visible', 'words', 'stay', 'Tagged', 'words']\n");
  }
}

// A file without an information dictionary gets none from sanitizar
// without the metadata category; one that has it keeps it, dated anew.
TEST(OcultoInformation, SanitizingAddsNoneTheFileDidNotHave) {
  for (const char* p : {"/usr/bin/python3", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(p);
  base_testing::TempDir dir{"oculto-info"};
  for (const char* kind : {"script", "aliasinfo"}) {
    SCOPED_TRACE(kind);
    const fs::path in = dir / "in.pdf";
    make(kind, in);
    const bool had = std::string(kind) == "aliasinfo";
    const fs::path out = dir / "clean.pdf";
    const MotorRun r = run(
        "sanitizar",
        had ? R"({"categorias":["private-data"]})" : R"({"categorias":["links-actions-scripts"]})",
        in, out);
    ASSERT_EQ(r.status, 0) << r.output;
    const MotorRun after = run("oculto", "{}", out, dir / "none.pdf");
    ASSERT_EQ(after.status, 0) << after.output;
    const auto trailer = run_command("qpdf --show-object=trailer " + q(out), 60);
    ASSERT_EQ(trailer.status, 0) << trailer.output;
    EXPECT_EQ(trailer.output.find("/Info") != std::string::npos, had) << trailer.output;
    if (had) {
      const std::string views = qpdf_views(out, dir.path());
      for (const char* kept : {"Aliasinfosecret", "/ModDate"})
        EXPECT_NE(views.find(kept), std::string::npos) << kept;
      EXPECT_EQ(count_of(after.report, 0), 2u) << after.output;
    } else {
      EXPECT_EQ(count_of(after.report, 0), 0u) << after.output;
    }
  }
}

// Annotations written in the page's Annots array rather than as objects of
// their own: under links and scripts they stay, without what they do. (qpdf
// warns of a widget that no form field can name, and writes the file.)
TEST(OcultoDirectAnnotations, LoseTheirActionsWhereTheyAreWritten) {
  for (const char* p : {"/usr/bin/python3", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(p);
  base_testing::TempDir dir{"oculto-direct"};
  const fs::path in = dir / "direct.pdf";
  make("direct", in);
  const MotorRun before = run("oculto", "{}", in, dir / "none.pdf");
  ASSERT_EQ(before.status, 0) << before.output;
  EXPECT_EQ(count_of(before.report, 7), 3u) << before.output;
  const fs::path out = dir / "clean.pdf";
  const MotorRun r = run("sanitizar", R"({"categorias":["links-actions-scripts"]})", in, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["categorias"][0]["removidos"], 3) << r.output;
  EXPECT_EQ(r.report["categorias"][0]["ficaram"], 0) << r.output;
  const fs::path qdf = dir / "clean-qdf.pdf";
  const auto rewritten =
      run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(qdf), 120);
  ASSERT_TRUE(rewritten.status == 0 || rewritten.status == 3) << rewritten.output;
  const std::string text = base_testing::read_file_text(qdf);
  for (const char* gone :
       {"/JS", "Directwidgetsecret", "Directsquaresecret", "Directentersecret"}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  }
  for (const char* kept : {"/Widget", "/Square"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
}

// A property list whose operation runs from one stream of the page's
// contents into the next cannot be written anew: sanitizar says it stayed,
// and oculto still counts it.
TEST(OcultoInlineLists, OneThatCannotBeWrittenAnewIsToldAsKept) {
  TOLVANESK_REQUIRE_PROGRAM("/usr/bin/python3");
  base_testing::TempDir dir{"oculto-inline-split"};
  const fs::path in = dir / "split.pdf";
  make("inlinesplit", in);
  const MotorRun before = run("oculto", "{}", in, dir / "none.pdf");
  ASSERT_EQ(before.status, 0) << before.output;
  EXPECT_EQ(count_of(before.report, 8), 1u) << before.output;
  const fs::path out = dir / "clean.pdf";
  const MotorRun r = run("sanitizar", R"({"categorias":["private-data"]})", in, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["categorias"][0]["removidos"], 0) << r.output;
  EXPECT_EQ(r.report["categorias"][0]["ficaram"], 1) << r.output;
  const MotorRun after = run("oculto", "{}", out, dir / "none.pdf");
  EXPECT_EQ(count_of(after.report, 8), 1u) << after.output;
}

// Annotations that a layer which is off hides, that a membership shows only
// while it is off, or whose appearance draws in that layer, and a pattern
// whose cell draws in it: what readers show of them after the hidden layers
// go is what they showed before, and what stays is counted as staying.
TEST(OcultoLayers, AnnotationsShowAfterwardsWhatTheyShowedBefore) {
  for (const char* p : {"/usr/bin/python3", "pdftotext", "mutool"}) TOLVANESK_REQUIRE_PROGRAM(p);
  const auto text_of = [](const fs::path& file) {
    return run_command("pdftotext " + q(file) + " -", 60).output + run_command("mutool draw -q -F txt " + q(file), 60).output;
  };
  struct Case {
    const char* kind;
    std::vector<std::string> shown, hidden;
    std::uint64_t left_after_all;  // what stays once everything is removed
  };
  for (const Case& c : {Case{"layers-kept", {"Shownwhileoff"}, {"Fieldsecret"}, 0},
                        Case{"layer-look", {}, {"Drawnsecret"}, 0}, Case{"layer-cell", {}, {"Cellsecret"}, 2}}) {
    base_testing::TempDir dir{"oculto-layers"};
    const fs::path in = dir / "layers.pdf";
    make(c.kind, in);
    const fs::path out = dir / "clean.pdf";
    const MotorRun r = run("sanitizar", R"({"categorias":["hidden-layers"]})", in, out);
    ASSERT_EQ(r.status, 0) << c.kind << ": " << r.output;
    for (const fs::path& file : {in, out}) {
      const std::string text = text_of(file);
      for (const std::string& word : c.shown) EXPECT_NE(text.find(word), std::string::npos) << file << ": " << text;
      for (const std::string& word : c.hidden) EXPECT_EQ(text.find(word), std::string::npos) << file << ": " << text;
    }
    // The layer stays for what it still hides, and the report says so.
    const MotorRun after = run("oculto", "{}", out, dir / "none.pdf");
    ASSERT_EQ(after.status, 0) << after.output;
    EXPECT_GE(count_of(after.report, 5), 1u) << c.kind << ": " << after.output;
    EXPECT_EQ(r.report["categorias"][0]["ficaram"], count_of(after.report, 5)) << c.kind << ": " << r.output;
    // With the comments and the fields, what the annotations kept goes
    // too, and what was hidden shows nowhere.
    const fs::path all = dir / "all.pdf";
    ASSERT_EQ(run("sanitizar", "{}", in, all).status, 0) << c.kind;
    EXPECT_EQ(run("oculto", "{}", all, dir / "none.pdf").report["total"], c.left_after_all) << c.kind;
    const std::string text = text_of(all);
    for (const std::string& word : c.hidden) EXPECT_EQ(text.find(word), std::string::npos) << c.kind << ": " << text;
  }
}

// Ten million path operators in one stream: oculto answers (the page that
// can't be walked counts as hiding text), sanitizar refuses with the
// walk's limit and writes nothing.
TEST(HeavyOcultoLimits, TenMillionOperators) {
  for (const char* p : {"/usr/bin/python3"}) TOLVANESK_REQUIRE_PROGRAM(p);
  base_testing::TempDir dir{"oculto-operators"};
  const fs::path in = dir / "operators.pdf";
  make("operators", in);
  const MotorRun counted = run("oculto", "{}", in, dir / "none.pdf");
  ASSERT_EQ(counted.status, 0) << counted.output;
  EXPECT_EQ(count_of(counted.report, 4), 1u) << counted.output;
  const std::string limit = "redaction could not fully read the content that uses these resources";
  ASSERT_TRUE(counted.report.contains("avisos")) << counted.output;
  EXPECT_TRUE(std::any_of(counted.report["avisos"].begin(), counted.report["avisos"].end(),
                          [&](const nlohmann::json& a) { return a.value("mensagem", "") == limit; }))
      << counted.output;
  const fs::path out = dir / "clean.pdf";
  const MotorRun cleaned = run("sanitizar", "{}", in, out);
  EXPECT_NE(cleaned.status, 0);
  EXPECT_NE(cleaned.output.find(limit), std::string::npos)
      << cleaned.output;
  EXPECT_FALSE(fs::exists(out));
}

// One page more than one run looks through: both refuse, saying why,
// rather than count or clean part of the file, and do it without walking
// the pages' contents (a file of a million pages was surveyed for minutes).
TEST(HeavyOcultoLimits, MorePagesThanOneRunLooksThrough) {
  for (const char* p : {"/usr/bin/python3"}) TOLVANESK_REQUIRE_PROGRAM(p);
  base_testing::TempDir dir{"oculto-pages"};
  const fs::path in = dir / "pages.pdf";
  const auto made = run_command("/usr/bin/python3 " + q(fixtures) + " pages " + q(in) + " 100001", 300);
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string why =
      "the document has more than 100000 pages, more than one run looks through for hidden information";
  // Each refusal names its reason in the page's words, never as a crash
  // of the engine.
  const MotorRun counted = run("oculto", "{}", in, dir / "none.pdf");
  EXPECT_EQ(counted.status, 2) << counted.output;
  EXPECT_NE(counted.output.find("ilegivel: não deu para ler o PDF: " + why), std::string::npos) << counted.output;
  const fs::path out = dir / "clean.pdf";
  const MotorRun cleaned = run("sanitizar", "{}", in, out);
  EXPECT_EQ(cleaned.status, 2) << cleaned.output;
  EXPECT_NE(cleaned.output.find("edicao: o motor recusou a mudança: " + why), std::string::npos) << cleaned.output;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
