// varnosta-annot's edit command on the comment edits: moves, deletions,
// replies, erasing, resizing, pop-ups, text, font sizes, colours and
// refusals on corpus files, read back by pikepdf, poppler, qpdf and
// pdftotext.
#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <regex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

// Runs the varnosta-annot program on corpus PDFs and checks its exit status, its printed text and
// the file it writes. A test turns JSON actions into a file for the edit command, then reads the
// result through a Python script, whose answer is indexed by reader ("pikepdf" or "poppler"), then
// page, then annotation. Actions use those same indexes, from 0, and an action without a page
// means the first one; the lock and opacity commands take the page from 1 but the annotation still
// from 0. A refusal is exit status 2 with a message. The parameterized suite at the end tries four
// edits on annotations across the corpus, each from the untouched file.
const fs::path bin_dir = TOLVANESK_BIN_DIR;
const fs::path reader = fs::path(TOLVANESK_SOURCE_DIR) / "tools/varnosta-annot/tests/read_comments.py";

std::string tool() { return shell_quote((bin_dir / "varnosta-annot").string()); }
std::string q(const fs::path& p) { return shell_quote(p.string()); }
fs::path corpus(const char* relative) { return base_testing::corpus_dir() / relative; }

// The second page holds 17 annotations: the note these tests edit is at index 15 and its pop-up at
// 16. New annotations on that page therefore start at index 17.
const char* const fields = "qpdf/qpdf/qtest/qpdf/fields-two-pages.pdf";
// The first page holds three annotations, with a highlight at index 1 and an ink drawing at 2.
// What the create command adds there starts at index 3.
const char* const annotated = "pypdf/024-annotations/annotated_pdf.pdf";

// One check serves the whole suite, so a machine without mutool or pdftotext runs none of these
// tests, although just the text test calls those two.
bool have_tools() {
  for (const char* p : {"qpdf", "pdftotext", "mutool"}) {
    if (!base_testing::have_program(p)) return false;
  }
  // Finding python3 would not show that its modules are installed, so the imports are really run.
  // The Poppler version has to be required before the import from gi.repository, or the binding is
  // free to choose one.
  return run_command("/usr/bin/python3 -c 'import pikepdf, gi; gi.require_version(\"Poppler\", \"0.18\"); "
                     "from gi.repository import Poppler'",
                     60)
             .status == 0;
}
#define REQUIRE_TOOLS()      \
  TOLVANESK_REQUIRE_CORPUS(); \
  TOLVANESK_REQUIRE(have_tools(), "qpdf, poppler-utils, mutool, python3-pikepdf, python3-gi with gir1.2-poppler-0.18")

// googletest builds a new fixture object for each test, so each has its own directory and names
// such as out.pdf can't collide between tests.
class CommentEdits : public ::testing::Test {
 protected:
  base_testing::TempDir dir_;

  base_testing::CommandResult edit(const fs::path& in, const json& actions, const fs::path& out) {
    // Named after the output, as in moved.pdf.json, so that several edits in one test keep
    // separate action files.
    const fs::path file = dir_.path() / (out.filename().string() + ".json");
    // The stream is a temporary that closes at the end of this statement; the file is therefore
    // complete before the tool opens it.
    std::ofstream(file) << actions.dump();
    return run_command(tool() + " edit " + q(in) + " " + q(out) + " " + q(file), 120);
  }
  // Just forms a path and creates nothing, which is what lets a test take fs::exists on it as
  // proof that a refused edit wrote no file.
  fs::path out(const char* name) { return dir_.path() / name; }

  // Returns the script's answer for the one file. Error output is dropped because a warning mixed
  // into the JSON would spoil the parse. The checks are EXPECT, since ASSERT can't be used in a
  // function that returns a value; unparsable output is reported and gives an empty object.
  json read(const fs::path& file) {
    const auto r = run_command("/usr/bin/python3 " + q(reader) + " " + q(file), 300, base_testing::ErrorOutput::discarded);
    EXPECT_EQ(r.status, 0) << r.output;
    const json parsed = json::parse(r.output, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << r.output;
    return parsed.is_discarded() ? json::object() : parsed[file.string()];
  }

  // qpdf exits with 3 for mere warnings and 2 for errors, so asking for 0 turns down a file that
  // qpdf can read but complains about.
  void expect_qpdf_clean(const fs::path& file) {
    const auto r = run_command("qpdf --check " + q(file));
    EXPECT_EQ(r.status, 0) << r.output;
  }
};

// The size is compared before the elements, so the loop can't run past the end of a short array.
// An ASSERT here leaves this helper alone: the calling test is marked as failed but goes on with
// its next line.
void expect_numbers(const json& got, const std::vector<double>& want, const char* what, double tolerance = 1e-3) {
  ASSERT_TRUE(got.is_array()) << what << ": " << got.dump();
  ASSERT_EQ(got.size(), want.size()) << what << ": " << got.dump();
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i].get<double>(), want[i], tolerance) << what << " " << i;
}

TEST_F(CommentEdits, MoveTakesThePopupAndKeepsTheAppearance) {
  REQUIRE_TOOLS();
  const fs::path moved = out("moved.pdf");
  const auto r = edit(corpus(fields), json::array({{{"kind", "MoveComment"}, {"page", 1}, {"annotation", 15}, {"dx", 10}, {"dy", -5}}}), moved);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "label Move comment\n");
  expect_qpdf_clean(moved);
  // The page is copied out of the temporary that read returns; a reference taken through the
  // subscripts would dangle after this line.
  const json before = read(corpus(fields))["pikepdf"][1];
  const json after = read(moved)["pikepdf"][1];
  // The note stood at (435, 703, 453, 721): adding 10 to each x and -5 to each y gives these
  // numbers. The pop-up moves by the same step, from (612, 601, 792, 721).
  expect_numbers(after[15]["Rect"], {445, 698, 463, 716}, "note");
  expect_numbers(after[16]["Rect"], {622, 596, 802, 716}, "pop-up");
  // A move shifts the Rect and goes on using the same appearance object. A resize, tested further
  // down, puts a new object there.
  EXPECT_EQ(after[15]["N_objgen"], before[15]["N_objgen"]);
}

TEST_F(CommentEdits, DeleteTakesThePopupAndRepliesChain) {
  REQUIRE_TOOLS();
  const fs::path deleted = out("deleted.pdf");
  ASSERT_EQ(edit(corpus(fields), json::array({{{"kind", "DeleteComment"}, {"page", 1}, {"annotation", 15}}}), deleted).status, 0);
  expect_qpdf_clean(deleted);
  const json seen = read(deleted);
  // The 15 annotations that pikepdf still counts on this page are of kinds poppler's list leaves
  // out, so without the note that list is empty.
  EXPECT_TRUE(seen["poppler"][1].empty()) << seen["poppler"][1].dump();
  EXPECT_EQ(seen["pikepdf"][1].size(), 15u);

  // A plain reply, then Accepted and Rejected by one author.
  const fs::path replied = out("replied.pdf");
  // The three actions can all name index 15 because each adds its new annotation at the end of the
  // page, which leaves earlier indexes as they were.
  const json actions = json::array({
      {{"kind", "ReplyToComment"}, {"page", 1}, {"annotation", 15}, {"text", "Seen"}, {"author", "Ana"}},
      {{"kind", "SetReviewStatus"}, {"page", 1}, {"annotation", 15}, {"state", 1}, {"author", "Ana"}},
      {{"kind", "SetReviewStatus"}, {"page", 1}, {"annotation", 15}, {"state", 2}, {"author", "Ana"}},
  });
  ASSERT_EQ(edit(corpus(fields), actions, replied).status, 0);
  expect_qpdf_clean(replied);
  const json page = read(replied)["pikepdf"][1];
  // 17 annotations and three new ones. The test stops here if the count is off, before indexes 17
  // to 19 are used.
  ASSERT_EQ(page.size(), 20u);
  const json &reply = page[17], &accepted = page[18], &rejected = page[19];
  EXPECT_EQ(reply["Subtype"], "/Text");
  // An object is given as its number and generation, so this says that the reply answers the note,
  // object 60 0.
  EXPECT_EQ(reply["IRT"], json::array({60, 0}));
  // 28 is 4 + 8 + 16 in the PDF annotation flags: print, no zoom, no rotate. The review statuses
  // below have 30, which adds 2, hidden.
  EXPECT_EQ(reply["F"], 28);
  expect_numbers(reply["C"], {1, 1, 0}, "C");
  EXPECT_EQ(reply["N_length"], 0);
  EXPECT_EQ(accepted["IRT"], json::array({60, 0}));
  // A second status by the same author answers that author's previous status and not the note, so
  // the latest one is the end of the chain.
  EXPECT_EQ(rejected["IRT"], accepted["objgen"]);
  EXPECT_EQ(rejected["State"], "Rejected");
  EXPECT_EQ(rejected["F"], 30);

  // Locking the reply bars deleting the note.
  const fs::path locked = out("locked.pdf");
  const fs::path refused = out("refused.pdf");
  // This command counts pages from 1 but annotations from 0: "2 17" is the plain reply, read above
  // as page[17].
  ASSERT_EQ(run_command(tool() + " lock " + q(replied) + " " + q(locked) + " 2 17").status, 0);
  const auto r = edit(locked, json::array({{{"kind", "DeleteComment"}, {"page", 1}, {"annotation", 15}}}), refused);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("a reply to it is locked"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(refused));
}

TEST_F(CommentEdits, EraseSplitsDeletesOrMisses) {
  REQUIRE_TOOLS();
  // The diamond's first edge runs from (28.35, 501.73) to (56.69, 530.08).
  const json middle = json::array({json::array({42.52, 515.905})});
  const fs::path split = out("split.pdf"), gone = out("gone.pdf"), missed = out("missed.pdf");
  // The eraser's path is a single point, the middle of that edge: (28.35 + 56.69) / 2 = 42.52 and
  // (501.73 + 530.08) / 2 = 515.905.
  ASSERT_EQ(edit(corpus(annotated), json::array({{{"kind", "EraseInk"}, {"annotation", 2}, {"path", middle}, {"reach", 3}}}), split).status, 0);
  expect_qpdf_clean(split);
  const json ink = read(split)["pikepdf"][0][2];
  // The outline starts and ends at the same corner, so one cut in its first edge leaves a short
  // piece from that corner and a long one running round back to it.
  ASSERT_EQ(ink["InkList"].size(), 2u);
  // The bounds start inside out, so that the first point read replaces all four.
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const json& stroke : ink["InkList"]) {
    for (std::size_t k = 0; k + 1 < stroke.size(); k += 2) {
      x0 = std::min(x0, stroke[k].get<double>());
      x1 = std::max(x1, stroke[k].get<double>());
      y0 = std::min(y0, stroke[k + 1].get<double>());
      y1 = std::max(y1, stroke[k + 1].get<double>());
    }
  }
  // The Rect has to fit what is left of the drawing, with 1.5 added on each side of the strokes'
  // bounds.
  expect_numbers(ink["Rect"], {x0 - 1.5, y0 - 1.5, x1 + 1.5, y1 + 1.5}, "Rect");
  // The farthest corners lie about 45 from the eraser's point, so a reach of 100 covers the whole
  // drawing. No stroke remains and the comment itself goes, which leaves two of the three
  // annotations.
  ASSERT_EQ(edit(corpus(annotated), json::array({{{"kind", "EraseInk"}, {"annotation", 2}, {"path", middle}, {"reach", 100}}}), gone).status, 0);
  EXPECT_EQ(read(gone)["pikepdf"][0].size(), 2u);
  // A miss changes nothing, so the batch writes no new revision.
  const auto miss = edit(corpus(annotated), json::array({{{"kind", "EraseInk"}, {"annotation", 2}, {"path", json::array({json::array({400, 100})})}, {"reach", 3}}}), missed);
  // Erasing where there is no ink counts as success, not as a refusal, and still leaves a readable
  // output file.
  ASSERT_EQ(miss.status, 0) << miss.output;
  EXPECT_EQ(read(missed)["pikepdf"][0][2]["InkList"], read(corpus(annotated))["pikepdf"][0][2]["InkList"]);
}

TEST_F(CommentEdits, ResizeSquaresInksAndStamps) {
  REQUIRE_TOOLS();
  const fs::path made = out("made.pdf");
  const fs::path requests = dir_.path() / "requests.json";
  std::ofstream(requests) << json::array({
      {{"kind", "Rectangle"}, {"rect", {100, 100, 200, 150}}},
      {{"kind", "StandardStamp"}, {"rect", {300, 300, 400, 340}}},
  }).dump();
  ASSERT_EQ(run_command(tool() + " create " + q(corpus(annotated)) + " " + q(made) + " " + q(requests)).status, 0);
  const fs::path resized = out("resized.pdf");
  const json actions = json::array({
      {{"kind", "ResizeComment"}, {"annotation", 3}, {"rect", {100, 100, 300, 200}}},
      {{"kind", "ResizeComment"}, {"annotation", 4}, {"rect", {300, 300, 300.5, 340}}},
      {{"kind", "ResizeComment"}, {"annotation", 2}, {"rect", {100, 100, 600, 300}}},
  });
  const auto r = edit(made, actions, resized);
  ASSERT_EQ(r.status, 0) << r.output;
  expect_qpdf_clean(resized);
  const json before = read(made)["pikepdf"][0];
  const json page = read(resized)["pikepdf"][0];
  expect_numbers(page[3]["Rect"], {100, 100, 300, 200}, "square");
  // The square is drawn anew for its new size, hence another appearance object.
  EXPECT_NE(page[3]["N_objgen"], before[3]["N_objgen"]);
  // A stamp may become 0.5 wide, while the same width is refused for the rectangle at the end of
  // this test.
  expect_numbers(page[4]["Rect"], {300, 300, 300.5, 340}, "stamp");
  // The drawing's Rect [473.39 530.08 530.08 473.39] lies right of its
  // strokes (x 28.35 to 85.04): a right gap of 445.04 and no others, so
  // the strokes go to x 100 to 154.96 and y 100 to 300.
  const auto mx = [](double x) { return 100 + (x - 28.35) * (600 - 445.04 - 100) / (85.04 - 28.35); };
  // Maps y 473.39 to 100 and 530.08 to 300. The side corners at 501.73 land at 100 + 28.34 * 200 /
  // 56.69, about 199.98.
  const auto my = [](double y) { return 100 + (y - 473.39) * 200 / (530.08 - 473.39); };
  expect_numbers(page[2]["InkList"][0], {mx(28.35), my(501.73), mx(56.69), my(530.08), mx(85.04), my(501.73),
                                         mx(56.69), my(473.39), mx(28.35), my(501.73)},
                 "ink", 2e-3);
  const auto small = edit(made, json::array({{{"kind", "ResizeComment"}, {"annotation", 3}, {"rect", {0, 0, 0.5, 100}}}}), out("small.pdf"));
  EXPECT_EQ(small.status, 2);
  EXPECT_NE(small.output.find("invalid rectangle (too small)"), std::string::npos) << small.output;
}

// A highlight without a pop-up gets one when it is opened, placed 10 to the right of its Rect, 200
// wide and 120 high: x from 864.92 to 1064.92 and y from 556.16 to 676.16. For a note that has a
// pop-up, closing changes the two that exist.
TEST_F(CommentEdits, PopupForAHighlightAndClosingANote) {
  REQUIRE_TOOLS();
  const fs::path opened = out("opened.pdf"), closed = out("closed.pdf");
  ASSERT_EQ(edit(corpus(annotated), json::array({{{"kind", "SetCommentPopUp"}, {"annotation", 1}, {"open", 1}}}), opened).status, 0);
  expect_qpdf_clean(opened);
  const json page = read(opened)["pikepdf"][0];
  ASSERT_EQ(page.size(), 4u);
  EXPECT_EQ(page[3]["Subtype"], "/Popup");
  EXPECT_EQ(page[3]["Parent"], page[1]["objgen"]);
  EXPECT_EQ(page[3]["F"], 28);
  // Rect [676.16 719.36 854.92 676.16]: right of 854.92, top at 676.16.
  expect_numbers(page[3]["Rect"], {864.92, 556.16, 1064.92, 676.16}, "pop-up");
  ASSERT_EQ(edit(corpus(fields), json::array({{{"kind", "SetCommentPopUp"}, {"page", 1}, {"annotation", 15}, {"open", 0}}}), closed).status, 0);
  const json note = read(closed)["pikepdf"][1];
  // Note and pop-up each carry their own Open entry, and both must change or readers could
  // disagree about the state.
  EXPECT_EQ(note[15]["Open"], false);
  EXPECT_EQ(note[16]["Open"], false);
}

TEST_F(CommentEdits, TextFontSizeAndColours) {
  REQUIRE_TOOLS();
  const fs::path made = out("box.pdf");
  const fs::path requests = dir_.path() / "box.json";
  std::ofstream(requests) << json::array({
      {{"kind", "TextBox"}, {"rect", {72, 600, 272, 700}}, {"width", 1}, {"contents", "Short"}},
      {{"kind", "Line"}, {"points", {{100, 300}, {200, 300}}}},
      {{"kind", "Rectangle"}, {"rect", {300, 100, 400, 150}}},
  }).dump();
  ASSERT_EQ(run_command(tool() + " create " + q(corpus(annotated)) + " " + q(made) + " " + q(requests)).status, 0);
  const std::string words = "The quick brown fox jumps over the lazy dog and keeps running far away";
  const fs::path edited = out("edited.pdf");
  // The first three actions work on the same text box, so the checks below see their combined
  // result. The line is at index 4 and the rectangle at 5.
  const json actions = json::array({
      {{"kind", "EditComment"}, {"annotation", 3}, {"text", words}},
      {{"kind", "SetBorderColour"}, {"annotation", 3}, {"colour", {2, -1, 0.5}}},
      {{"kind", "SetBorderShape"}, {"annotation", 3}, {"shape", 1}},
      {{"kind", "SetLineEndings"}, {"annotation", 4}, {"width", 1}, {"endings", {0, 5}}},
      {{"kind", "SetFillColour"}, {"annotation", 5}, {"fill", {0, 1, 0}}},
  });
  const auto r = edit(made, actions, edited);
  ASSERT_EQ(r.status, 0) << r.output;
  expect_qpdf_clean(edited);
  const json page = read(edited)["pikepdf"][0];
  // Colour parts outside 0 to 1 are brought to the nearer end: the requested 2, -1, 0.5 is written
  // as 1 0 0.5.
  EXPECT_NE(page[3]["DA"].get<std::string>().find("1 0 0.5 RG"), std::string::npos) << page[3]["DA"];
  EXPECT_EQ(page[3]["VNBorderShape"], "/Oval");
  EXPECT_TRUE(page[3].contains("RD"));
  // The line runs from (100, 300) to (200, 300) and its Rect reaches 10.5 beyond it on each side,
  // which leaves room for the ending.
  expect_numbers(page[4]["Rect"], {89.5, 289.5, 210.5, 310.5}, "line");
  expect_numbers(page[5]["IC"], {0, 1, 0}, "fill");
  // Both extractors read the new words from the redrawn appearance.
  // pdftotext orders the box's words among the page's own text: each word
  // must be there.
  const auto text = run_command("pdftotext " + q(edited) + " -");
  for (const char* word : {"quick", "brown", "lazy", "running"}) {
    EXPECT_NE(text.output.find(word), std::string::npos) << word << ": " << text.output;
  }
  const auto mu = run_command("mutool draw -F txt -o - " + q(edited) + " 1");
  EXPECT_NE(mu.output.find("quick brown"), std::string::npos) << mu.output;

  // Each action is run alone on the created file. 400.5 is just past the upper limit, index 5 is
  // the rectangle, and index 9 does not exist; the message counts from 1 and so calls it comment
  // 10.
  const struct {
    json action;
    const char* message;
  } refusals[] = {
      {{{"kind", "SetFontSize"}, {"annotation", 3}, {"size", 400.5}}, "font size must be 1–400 pt"},
      {{{"kind", "SetFontSize"}, {"annotation", 5}, {"size", 12}}, "only text boxes, typewriter text and callouts have a font size"},
      {{{"kind", "MoveComment"}, {"annotation", 9}, {"dx", 1}, {"dy", 1}}, "there is no comment 10 on page 1"},
      {{{"kind", "SetLineEndings"}, {"annotation", 5}, {"endings", {0, 5}}}, "this comment has no line endings to change"},
  };
  for (const auto& refusal : refusals) {
    const fs::path nothing = out("nothing.pdf");
    const auto refused = edit(made, json::array({refusal.action}), nothing);
    EXPECT_EQ(refused.status, 2) << refusal.message;
    EXPECT_NE(refused.output.find(refusal.message), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(nothing));
  }
}

TEST_F(CommentEdits, TextOfAnotherProgramsTextBox) {
  REQUIRE_TOOLS();
  const fs::path in = corpus("qpdf/qpdf/qtest/qpdf/form-fields-and-annotations.pdf");
  const fs::path hi = out("hi.pdf"), wide = out("wide.pdf");
  ASSERT_EQ(edit(in, json::array({{{"kind", "EditComment"}, {"annotation", 4}, {"text", "Hi"}}}), hi).status, 0);
  expect_qpdf_clean(hi);
  const json before = read(in)["pikepdf"][0][4];
  const json after = read(hi)["pikepdf"][0][4];
  EXPECT_EQ(after["Contents"], "Hi");
  // Changing Contents is not enough: DS and RC carry the style and the rich text, which a reader
  // may show in its place.
  EXPECT_TRUE(after.contains("DS"));
  EXPECT_TRUE(after.contains("RC"));
  EXPECT_NE(after["N_objgen"], before["N_objgen"]);
  // A character the standard fonts can't draw is drawn as ? and recorded.
  ASSERT_EQ(edit(in, json::array({{{"kind", "EditComment"}, {"annotation", 4}, {"text", "Hi \u4e2d"}}}), wide).status, 0);
  const json keys = read(wide)["pikepdf"][0][4]["keys"];
  EXPECT_NE(std::find(keys.begin(), keys.end(), "/VNUndrawn"), keys.end()) << keys.dump();
}

TEST_F(CommentEdits, OpacityCommand) {
  REQUIRE_TOOLS();
  const fs::path made = out("sq.pdf"), faded = out("faded.pdf");
  const fs::path requests = dir_.path() / "sq.json";
  std::ofstream(requests) << json::array({{{"kind", "Rectangle"}, {"rect", {300, 100, 400, 150}}}}).dump();
  ASSERT_EQ(run_command(tool() + " create " + q(corpus(annotated)) + " " + q(made) + " " + q(requests)).status, 0);
  const auto r = run_command(tool() + " opacity " + q(made) + " " + q(faded) + " 1 3 --fill 0.25");
  ASSERT_EQ(r.status, 0) << r.output;
  expect_qpdf_clean(faded);
  // --fill reaches the lower-case ca entry. The rectangle has no text, so --text is refused for it
  // below.
  EXPECT_NEAR(read(faded)["pikepdf"][0][3]["ca"].get<double>(), 0.25, 1e-6);
  const auto refused = run_command(tool() + " opacity " + q(made) + " " + q(out("no.pdf")) + " 1 3 --text 0.5");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.output.find("only text boxes, typewriter text and callouts have text of their own"), std::string::npos);
}

// Every comment of each corpus file with annotations moved by (1, 1), its
// Rect grown by 2, recoloured and deleted, each edit alone: it succeeds or
// refuses with one of its own texts, and qpdf's check of what it wrote is
// no worse than of the file itself. The annotations that are not comments
// (links and form fields among them) are refused, each with its address.
class HeavyCorpusCommentEdits : public ::testing::TestWithParam<base_testing::CorpusFile> {};

TEST_P(HeavyCorpusCommentEdits, MoveResizeRecolourDelete) {
  REQUIRE_TOOLS();
  const base_testing::CorpusFile& file = GetParam();
  // Files qpdf warns about are edited too: what is written must not check worse.
  if (file.encrypted || !file.is_pdf() || file.pages.value_or(0) == 0) GTEST_SKIP() << "not an unencrypted PDF";
  const fs::path in = base_testing::corpus_path(file);
  // Only pikepdf's side is used; of a file poppler does not finish reading it is the only side read.
  const std::string sides = base_testing::poppler_hangs_on(file) ? " --without-poppler " : " ";
  const auto r = run_command("/usr/bin/python3 " + q(reader) + sides + q(in), 300, base_testing::ErrorOutput::discarded);
  const json read = json::parse(r.output, nullptr, false);
  if (read.is_discarded() || !read[in.string()].contains("pikepdf")) GTEST_SKIP() << "pikepdf can't read it";
  const json& pages = read[in.string()]["pikepdf"];
  // regex_match has to cover the whole output, final newline included, so a refusal followed by
  // anything else fails.
  const std::regex own_texts(
      "(the comment is locked|a reply to it is locked|a comment in its group is locked|.* comments can't be "
      "resized|invalid rectangle \\(too small\\)|.* comments can't be restyled yet \\(their appearance can't be "
      "regenerated\\)|Varnosta can't redraw this comment: .*|the drawing has no strokes|the drawing has more than "
      "1000000 points|.* is not available in this build)\n");
  // qpdf's numbers are not in order of severity, since 3 is warnings and 2 is errors. Ranked, a
  // file that had errors may come out with warnings, but not the other way round.
  const auto rank = [](int status) { return status == 0 ? 0 : status == 3 ? 1 : 2; };
  const base_testing::TempDir dir;
  std::size_t tried = 0;
  std::size_t not_comments = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    // At most the first 12 annotations of a page are tried, because each costs four runs of the
    // tool and up to four of qpdf.
    for (std::size_t i = 0; i < pages[p].size() && i < 12; ++i) {
      const json& a = pages[p][i];
      const std::string subtype = a["Subtype"];
      if (a["Rect"].size() != 4) continue;
      // Links, form fields, pop-ups, screens, rich media, 3D models, movies,
      // trap networks, watermarks and printer's marks are annotations but not
      // comments: every edit answers that there is no such comment.
      const bool not_a_comment = subtype == "/Link" || subtype == "/Widget" || subtype == "/Popup" ||
                                 subtype == "/Screen" || subtype == "/RichMedia" || subtype == "/3D" ||
                                 subtype == "/Movie" || subtype == "/TrapNet" || subtype == "/Watermark" ||
                                 subtype == "/PrinterMark";
      // They are refused before anything is read of them: a few a file show it.
      if (not_a_comment && ++not_comments > 3) continue;
      const std::string no_such_comment = fmt::format("there is no comment {} on page {}\n", i + 1, p + 1);
      const json rect = a["Rect"];
      // A Rect may name any two opposite corners, as the highlight's [676.16 719.36 854.92 676.16]
      // does, so the smaller and larger values are sorted out before growing it by 2.
      const double x0 = std::min(rect[0].get<double>(), rect[2].get<double>()) - 2;
      const double y0 = std::min(rect[1].get<double>(), rect[3].get<double>()) - 2;
      const double x1 = std::max(rect[0].get<double>(), rect[2].get<double>()) + 2;
      const double y1 = std::max(rect[1].get<double>(), rect[3].get<double>()) + 2;
      const json address = {{"page", p}, {"annotation", i}};
      // SetLineEndings with nothing but a colour serves as the recolouring, whatever the comment's
      // subtype.
      std::vector<json> edits = {
          {{"kind", "MoveComment"}, {"dx", 1}, {"dy", 1}},
          {{"kind", "ResizeComment"}, {"rect", {x0, y0, x1, y1}}},
          {{"kind", "SetLineEndings"}, {"colour", {0.2, 0.4, 0.6}}},
          {{"kind", "DeleteComment"}},
      };
      for (json& e : edits) {
        e.update(address);
        const fs::path json_file = dir.path() / "edit.json";
        const fs::path out = dir.path() / "out.pdf";
        // The name is used again for each edit. An output left by the previous one would make a
        // refusal look as if it had written a file.
        fs::remove(out);
        std::ofstream(json_file) << json::array({e}).dump();
        // The input is the corpus file each time, so the indexes stay valid even though one of the
        // edits deletes the comment.
        const auto run = run_command(tool() + " edit " + q(in) + " " + q(out) + " " + q(json_file), 300);
        ++tried;
        if (not_a_comment) {
          EXPECT_EQ(run.status, 2) << subtype << " " << e.dump() << run.output;
          EXPECT_EQ(run.output, no_such_comment) << subtype << " " << e.dump();
          EXPECT_FALSE(fs::exists(out));
          continue;
        }
        if (run.status != 0) {
          EXPECT_EQ(run.status, 2) << e.dump() << run.output;
          EXPECT_TRUE(std::regex_match(run.output, own_texts)) << e.dump() << ": " << run.output;
          EXPECT_FALSE(fs::exists(out));
          continue;
        }
        const auto check = run_command("qpdf --check " + q(out), 300);
        // The source file's recorded qpdf status is the yardstick: a file that had warnings before
        // may still have them.
        EXPECT_LE(rank(check.status), rank(file.qpdf_check)) << e.dump() << check.output;
      }
    }
  }
  if (tried == 0) GTEST_SKIP() << "no annotations";
}

INSTANTIATE_TEST_SUITE_P(HeavyWholeCorpus, HeavyCorpusCommentEdits, ::testing::ValuesIn(base_testing::corpus_files()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<base_testing::CorpusFile>>);

}  // namespace
