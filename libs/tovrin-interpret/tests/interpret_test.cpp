/*
 * Runs short content streams through the interpreter and checks what they leave behind: the
 * graphics state, the current path, calls on a recording device, trace lines and warnings. Most
 * context tests build one with fresh_context and feed it with run_text, which can be called
 * repeatedly on the same context because states and clips stay as the last call left them. The
 * page tests build a small PDF with page_file and run it with traced_page_run, which also covers
 * the unwinding and the warnings at the end of a page.
 */
#include "tovrin-interpret/interpret.hpp"

#include "interpret_test_support.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tovrin::interpret {
namespace {

using syntax::as_bytes;

std::unique_ptr<InterpContext> fresh_context(InterpSettings settings = default_settings(),
                                             Matrix initial = Matrix::identity()) {
  return context_new(initial, Rect{0, 0, 612, 792}, nullptr, std::move(settings), create_shared_caches());
}

// Unlike a page run, this does not undo leftover saves: what the content leaves open is there for
// the caller to inspect or for the next call to close.
template <typename D>
void run_text(InterpContext& context, D& device, const std::string& content) {
  syntax::SyntaxContentParser parser(as_bytes(content));
  run_content_ops(parser, syntax::SyntaxResources(), context, device);
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

// The first state counts towards the limit of 4096, so 4095 of the 5000 saves succeed and 905 are
// refused. Each accepted save is charged 656. Of the 5001 Q, the first 905 are paired with the
// refused saves, the next 4095 restore states, and the last finds nothing left and is ignored.
TEST(InterpContext, SaveLimitsAndRefusals) {
  auto context = fresh_context();
  std::vector<std::string> trace;
  context->tracer = [&](const std::string& line) { trace.push_back(line); };
  NullDevice device;
  run_text(*context, device, repeat("q ", 5000));
  EXPECT_EQ(context->state_count(), 4096u);
  EXPECT_EQ(context->refusal_count(), 905u);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "save refused"), 905);
  EXPECT_EQ(context->saved_total(), 4095u * 656u);
  run_text(*context, device, repeat("Q ", 5001));
  EXPECT_EQ(context->state_count(), 1u);
  EXPECT_EQ(context->refusal_count(), 0u);
  EXPECT_EQ(context->saved_total(), 0u);
  EXPECT_EQ(trace.back(), "restore ignored");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "restore"), 5000);
}

// A state costs 656 plus 4 for each dash entry, so 40 entries give 656 + 160 = 816; a clip flag
// adds 1.
TEST(InterpContext, SavedStateCharge) {
  auto context = fresh_context();
  NullDevice device;
  run_text(*context, device, "[" + repeat("1 ", 40) + "] 0 d");
  EXPECT_EQ(context->state().stroke.dash.size(), 40u);
  EXPECT_EQ(context->state().charge(), 816u);
  context->push_clip_flag(false, Rect{});
  EXPECT_EQ(context->state().charge(), 817u);

  // With 100,000 dash entries a save costs 400,656: 167 fit under the
  // 67,108,864-byte total, the 168th is refused.
  auto heavy = fresh_context();
  run_text(*heavy, device, "[" + repeat("2 ", 100000) + "] 0 d" + repeat(" q", 168));
  EXPECT_EQ(heavy->state_count(), 168u);
  EXPECT_EQ(heavy->refusal_count(), 1u);
  EXPECT_EQ(heavy->saved_total(), 167u * 400656u);
}

// A refused save has no state of its own, yet its Q must still end the clips set since, or the
// device's clip stack would stay one deeper than the content's.
TEST(InterpContext, RefusedSaveStillClosesItsClip) {
  auto context = fresh_context();
  RecordingDevice device;
  run_text(*context, device, repeat("q ", 4096));
  ASSERT_EQ(context->refusal_count(), 1u);
  const std::size_t states = context->state_count();
  context->push_clip_flag(true, Rect{10, 10, 20, 20});
  EXPECT_EQ(context->clip_rect_count(), 2u);
  EXPECT_EQ(context->clip_rect().x0, 10);
  run_text(*context, device, "Q");
  EXPECT_EQ(context->state_count(), states) << "the refused save's Q leaves the states";
  ASSERT_EQ(device.calls().size(), 1u);
  EXPECT_EQ(device.calls()[0].operation, "pop_clip");
  EXPECT_EQ(context->clip_rect_count(), 1u);
  // A redundant clip (not given to the device) is popped without a call.
  context->push_clip_flag(false, Rect{});
  run_text(*context, device, "Q");
  EXPECT_EQ(device.calls().size(), 1u);
}

// Content run inside run_nested cannot restore below the states open at entry, here two. Neither
// leading Q gets past that floor, the three q are undone on leaving, and the outer line width is 2
// again in spite of 5 w. The clip left open inside accounts for the single pop_clip the device
// sees.
TEST(InterpContext, NestedRunsKeepTheirFloor) {
  auto context = fresh_context();
  RecordingDevice device;
  run_text(*context, device, "q 2 w");
  const std::size_t before = context->state_count();
  run_nested(*context, device, [&] {
    run_text(*context, device, "Q Q 5 w q q q");
    context->push_clip_flag(true, Rect{0, 0, 1, 1});
  });
  EXPECT_EQ(context->state_count(), before) << "the nested Q cannot restore outside it; its q are undone";
  EXPECT_EQ(context->state().stroke.line_width, 2.0F);
  EXPECT_EQ(context->nesting_floor(), 0u);
  ASSERT_EQ(device.calls().size(), 1u);
  EXPECT_EQ(device.calls()[0].operation, "pop_clip");
}

TEST(InterpContext, CreationAndRunLimits) {
  const Matrix flip{1, 0, 0, -1, 0, 792};
  auto earlier = fresh_context(default_settings(), flip);
  earlier->limits().color_flag = true;
  auto context = fresh_context(default_settings(), flip);
  EXPECT_EQ(context->state().ctm, flip);
  EXPECT_EQ(context->state().text_matrix, Matrix::identity());
  EXPECT_EQ(context->state().text_line_matrix, Matrix::identity());
  EXPECT_FALSE(context->limits().color_flag) << "a page context starts with fresh limits";
  EXPECT_TRUE(earlier->limits().color_flag) << "and leaves another's alone";
  // A context made inside the run shares its limits; one made for another
  // run has that run's.
  InterpContext inner(flip, Rect{0, 0, 10, 10}, nullptr, default_settings(), create_shared_caches(),
                      InterpGraphicsState{}, 1, context->shared_limits());
  EXPECT_EQ(&inner.limits(), &context->limits());
  InterpContext outside(flip, Rect{0, 0, 10, 10}, nullptr, default_settings(), create_shared_caches(),
                        InterpGraphicsState{}, 0, std::make_shared<RunLimits>());
  EXPECT_NE(&outside.limits(), &context->limits());
  // The reference stack and the form count.
  RunLimits& limits = context->limits();
  const syntax::ObjectId form{12, 0};
  EXPECT_TRUE(enter_object(limits, form));
  // An object already on the stack is refused and sets limit_flag, which is how a form that draws
  // itself is stopped. After leave_object the same form may be entered again.
  EXPECT_FALSE(enter_object(limits, form));
  EXPECT_TRUE(limits.limit_flag);
  EXPECT_TRUE(enter_object(outside.limits(), form)) << "another run's stack is its own";
  leave_object(limits, form);
  EXPECT_TRUE(enter_object(limits, form)) << "drawn again side by side";
  leave_object(limits, form);
  EXPECT_TRUE(enter_object(limits, std::nullopt));
  // A charge is accepted while budget remains, even one that exceeds it by 5. The budget then
  // stands at zero, not below: the next charge of 1 fails, and giving back 100 makes exactly 100.
  EXPECT_TRUE(charge_decoded(limits, RunLimits::initial_decode_budget + 5));
  EXPECT_FALSE(charge_decoded(limits, 1));
  give_back_decoded(limits, 100);
  EXPECT_EQ(limits.decode_budget, 100u);
  limits.nested_forms = RunLimits::max_nested_forms - 1;
  EXPECT_TRUE(count_nested_form(limits));
  EXPECT_FALSE(count_nested_form(limits));
  EXPECT_EQ(outside.limits().decode_budget, RunLimits::initial_decode_budget);
  EXPECT_EQ(outside.limits().nested_forms, 0u);
}

// Two page contexts held at once on one thread (two documents drawn side by
// side): what one run spends or flags is its own; the other neither starts
// with it nor takes its warnings.
TEST(InterpContext, PageContextsHeldTogetherKeepTheirOwnLimits) {
  // The sink holds a reference to the vector, so the vectors are declared before the contexts and
  // outlive them.
  auto warnings_of = [](std::vector<InterpWarning>& into) {
    InterpSettings settings = default_settings();
    settings.warning_sink =
        std::make_shared<const WarningSink>([&into](InterpWarning w) { into.push_back(w); });
    return settings;
  };
  std::vector<InterpWarning> first_warnings;
  std::vector<InterpWarning> second_warnings;
  auto first = fresh_context(warnings_of(first_warnings));
  NullDevice device;
  run_text(*first, device, "/Missing cs 0 0 10 10 re f");

  // The first run has flagged its colour fallback but not yet reported it when the second runs and
  // reports. A flag kept outside the run's own limits would show up in the wrong list.
  auto second = fresh_context(warnings_of(second_warnings));
  run_text(*second, device, "0 0 10 10 re f");
  second->report_run_warnings();
  EXPECT_TRUE(second_warnings.empty()) << "the second run flagged nothing";
  first->report_run_warnings();
  EXPECT_EQ(first_warnings, std::vector<InterpWarning>{InterpWarning::ColorFallback});
}

// The cases fit a sum: 4 for fixed pitch or 8 for serif, plus 2 for italic and 1 for bold. Serif,
// italic and bold together give 8 + 2 + 1 = 11. Fixed pitch wins over serif, giving 4 and not 12.
TEST(InterpSettings, FallbackFonts) {
  const std::vector<std::pair<FontQuery, int>> cases = {
      {FontQuery{.serif = true, .italic = true, .bold = true}, 11},
      {FontQuery{.fixed_pitch = true, .serif = true}, 4},
      {FontQuery{}, 0},
      {FontQuery{.italic = true}, 2},
      {FontQuery{.fixed_pitch = true, .bold = true}, 5},
  };
  for (const auto& [query, index] : cases) EXPECT_EQ(standard_font_for_fallback(query), index);
}

// Returns the path still under construction; a painting operator or n in the content clears what
// came before it.
std::vector<PathElement> path_of(const std::string& content) {
  auto context = fresh_context();
  NullDevice device;
  run_text(*context, device, content);
  return context->path.elements;
}

TEST(InterpLoop, PathConstruction) {
  using V = PathVerb;
  auto el = [](V verb, double x, double y) { return PathElement{verb, {Point{x, y}, {}, {}}}; };
  const PathElement close{V::Close, {}};
  struct Case {
    std::string content;
    std::vector<PathElement> want;
  };
  // After h the current point is the start of the closed subpath, and a following l opens a new
  // subpath there with its own MoveTo; re behaves the same way. A segment with no current point is
  // dropped, and so is a second h. The v operator takes the current point as its first control
  // point, y its end point as its second. S clears the current point too, so the l after it adds
  // nothing. An unknown operator leaves the path alone.
  const std::vector<Case> cases = {
      {"5 5 l", {}},
      {"1 2 3 4 5 6 c h", {}},
      {"10 20 m 30 40 l h 50 60 l", {el(V::MoveTo, 10, 20), el(V::LineTo, 30, 40), close, el(V::MoveTo, 10, 20),
                                     el(V::LineTo, 50, 60)}},
      {"0 0 100 100 re 50 50 l",
       {el(V::MoveTo, 0, 0), el(V::LineTo, 100, 0), el(V::LineTo, 100, 100), el(V::LineTo, 0, 100), close,
        el(V::MoveTo, 0, 0), el(V::LineTo, 50, 50)}},
      {"1 1 m h h", {el(V::MoveTo, 1, 1), close}},
      {"1 1 m 2 2 3 3 v", {el(V::MoveTo, 1, 1), PathElement{V::CubicTo, {Point{1, 1}, Point{2, 2}, Point{3, 3}}}}},
      {"1 1 m 2 2 3 3 y", {el(V::MoveTo, 1, 1), PathElement{V::CubicTo, {Point{2, 2}, Point{3, 3}, Point{3, 3}}}}},
      {"1 1 m 2 2 l S 3 3 l", {}},
      {"1 1 m 2 2 l W n", {}},
      {"1 1 m 2 2 l 7 foo 3 3 l", {el(V::MoveTo, 1, 1), el(V::LineTo, 2, 2), el(V::LineTo, 3, 3)}},
  };
  for (const auto& c : cases) EXPECT_EQ(path_of(c.content), c.want) << c.content;
}

TEST(InterpLoop, StateOperators) {
  struct Case {
    std::string content;
    std::function<bool(const InterpGraphicsState&)> check;
  };
  // Out-of-range J, j and Tr values end at 0, and fractions are cut: 2.7 J is cap 2. A zero dash
  // entry beside a positive one becomes 0.01, while a negative entry or zeros alone give a solid
  // line. The later cm applies first: a move by 10 under scale 2 and offset 5 gives x = 2 * 10 + 5
  // = 25. TD sets the leading to its negated y, 14, and moves to 10 + 5 = 15, 20 - 14 = 6.
  const std::vector<Case> cases = {
      {"3 J", [](const auto& s) { return s.stroke.cap == LineCap::Butt; }},
      {"1 J", [](const auto& s) { return s.stroke.cap == LineCap::Round; }},
      {"2.7 J", [](const auto& s) { return s.stroke.cap == LineCap::ProjectingSquare; }},
      {"1.9 j", [](const auto& s) { return s.stroke.join == LineJoin::Round; }},
      {"-1 j", [](const auto& s) { return s.stroke.join == LineJoin::Miter; }},
      {"2 j", [](const auto& s) { return s.stroke.join == LineJoin::Bevel; }},
      {"-1 w", [](const auto& s) { return s.stroke.line_width == 0; }},
      {"0.5 w", [](const auto& s) { return s.stroke.line_width == 0.5F; }},
      {"-3 M", [](const auto& s) { return s.stroke.miter_limit == -3; }},
      {"[3 0] 2 d", [](const auto& s) { return s.stroke.dash.size() == 2 && s.stroke.dash[1] == 0.01F && s.stroke.dash_phase == 2; }},
      {"[0 0] 0 d", [](const auto& s) { return s.stroke.dash.empty(); }},
      {"[3 -1] 0 d", [](const auto& s) { return s.stroke.dash.empty(); }},
      {"2 0 0 2 5 5 cm 1 0 0 1 10 0 cm", [](const auto& s) { return s.ctm == Matrix{2, 0, 0, 2, 25, 5}; }},
      {"9 Tr", [](const auto& s) { return s.render_mode == 0; }},
      {"7 Tr", [](const auto& s) { return s.render_mode == 7; }},
      {"BT 10 20 Td 5 -14 TD", [](const auto& s) { return s.leading == 14 && s.text_matrix == Matrix{1, 0, 0, 1, 15, 6}; }},
      {"BT 12 TL T* T*", [](const auto& s) { return s.text_line_matrix == Matrix{1, 0, 0, 1, 0, -24}; }},
      // The string is shown in the default font (Helvetica, size 1): the
      // width of x (500) and the character spacing, scaled by 2.
      {"BT 2 0 0 2 100 100 Tm 3 1 (x) \"", [](const auto& s) {
         return s.word_spacing == 3 && s.char_spacing == 1 && s.text_matrix == Matrix{2, 0, 0, 2, 103, 100};
       }},
      // A font the resources do not hold: the default font.
      {"/F1 12 Tf", [](const auto& s) { return s.font_size == 12 && s.font != nullptr && s.font_is_default; }},
      {"0.2 0.4 0.6 rg", [](const auto& s) {
         return s.fill_space->family == ColorFamily::DeviceRGB && s.fill_color.size() == 3 && s.fill_color[2] == 0.6F;
       }},
      {"0 0 0 1 K", [](const auto& s) { return s.stroke_space->family == ColorFamily::DeviceCMYK; }},
      {"/DeviceCMYK cs", [](const auto& s) { return s.fill_color.size() == 4 && s.fill_color[3] == 1; }},
      // A Pattern space starts with its base's initial colour (DeviceRGB).
      {"/Pattern cs", [](const auto& s) { return s.fill_space->family == ColorFamily::Pattern && s.fill_color.size() == 3; }},
      {"/P1 scn", [](const auto& s) { return s.fill_color.empty() && s.fill_pattern == nullptr; }},
      {"/DeviceRGB CS 0.5 SC", [](const auto& s) { return s.stroke_color.size() == 1; }},
      {"1 0 0 rg /Nope cs", [](const auto& s) {
         return s.fill_space->family == ColorFamily::DeviceGray && s.fill_color.size() == 1 && s.fill_color[0] == 0;
       }},
  };
  for (const auto& c : cases) {
    auto context = fresh_context();
    NullDevice device;
    run_text(*context, device, c.content);
    EXPECT_TRUE(c.check(context->state())) << c.content;
  }
}

// Cancels from another thread at a known point. The tracer holds the interpreter on its hundredth
// line until the flag is set, so the result does not depend on timing: the flag is seen before a
// 101st operation is traced.
TEST(InterpLoop, CancellationFromAnotherThread) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  InterpSettings settings = default_settings();
  settings.cancellation = flag;
  auto context = fresh_context(settings);
  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false;
  // Declared after the mutex, the condition variable and asked, so it is joined before they are
  // destroyed.
  std::jthread canceller([&] {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return asked; });
    flag->store(true);
    changed.notify_all();
  });
  int lines = 0;
  context->tracer = [&](const std::string&) {
    if (++lines != 100) return;
    // The hundredth operation: let the other thread cancel, and wait for it.
    std::unique_lock lock(mutex);
    asked = true;
    changed.notify_all();
    changed.wait(lock, [&] { return flag->load(); });
  };
  NullDevice device;
  run_text(*context, device, repeat("1 w ", 100000));
  EXPECT_EQ(lines, 100);
}

// A one-page file whose content stream is given.
testing::ObjectFile page_file(const std::string& content, const std::string& resources = "<< >>") {
  // The box is 100 points high, which gives the page the initial transform [1 0 0 -1 0 100] that
  // the trace shows. Resources are empty by default, so a font name such as /F1 does not resolve.
  return testing::ObjectFile({{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources " + resources +
                                      " /Contents 5 0 R >>"},
                              {5, testing::stream_body("", content)}});
}

// Runs the file's one page, reading its content in pieces of the given chunk size, and returns the
// trace. The limits handed back are shared with the context and outlive it, so a caller can look
// at the run's flags afterwards. Saves the content left open must have been undone by then,
// leaving one state.
std::vector<std::string> traced_page_run(const testing::ObjectFile& file, std::size_t chunk,
                                         std::vector<InterpWarning>* warnings = nullptr,
                                         std::shared_ptr<RunLimits>* limits = nullptr) {
  const auto& doc = file.document();
  EXPECT_EQ(doc.pages.size(), 1u);
  if (doc.pages.empty()) return {};
  InterpSettings settings = default_settings();
  if (warnings) {
    settings.warning_sink = std::make_shared<const WarningSink>([warnings](InterpWarning w) { warnings->push_back(w); });
  }
  auto context = page_context(doc.pages[0], doc.xref, settings, create_shared_caches());
  std::vector<std::string> lines;
  context->tracer = [&](const std::string& line) { lines.push_back(line); };
  RecordingDevice device;
  run_page_content(*context, doc.pages[0], device, chunk);
  EXPECT_EQ(context->state_count(), 1u);
  if (limits) *limits = context->shared_limits();
  return lines;
}

TEST(InterpPageRun, ChunkSizesGiveTheSameOperations) {
  const std::string content =
      "q 1 0 0 1 10 10 cm 0 0 50 50 re 0.5 g f Q\n"
      "BT /F1 12 Tf (a long string that crosses chunk boundaries \\) with an escape) Tj [(x) -20 (y)] TJ ET\n"
      "BI /W 4 /H 2 /CS /G /BPC 8 ID abcdefgh EI\n"
      "% a comment\n"
      "q 2 w 1 0 0 RG 10 10 m 100 100 l 20 30 40 50 60 70 c S Q q q W n 1 2 3 4 5 6 cm b Q\n"
      "0 0 1 rg 5 5 20 20 re f*";
  const auto file = page_file(content);
  // The content fits in one chunk here, which makes this the reference. Size 1 breaks inside
  // tokens, strings, the escape, the inline image data and the comment, and 7 puts the breaks
  // elsewhere; the operations must come out the same.
  const auto whole = traced_page_run(file, 65536);
  EXPECT_GE(whole.size(), 20u);
  EXPECT_EQ(traced_page_run(file, 1), whole);
  EXPECT_EQ(traced_page_run(file, 7), whole);
  // The stroke at the very end, with no white space after it, runs once.
  const auto tail = page_file("10 10 m 20 20 l S");
  const auto tail_whole = traced_page_run(tail, 65536);
  EXPECT_EQ(std::count_if(tail_whole.begin(), tail_whole.end(), [](const std::string& l) { return l.starts_with("stroke"); }), 1);
  EXPECT_EQ(traced_page_run(tail, 1), tail_whole);
}

TEST(InterpPageRun, UnwindsAndReportsWarnings) {
  std::vector<InterpWarning> warnings;
  // Three q are left open for the page run to undo. /Nope is not in the resources, so the colour
  // space falls back and the run raises one warning.
  const auto file = page_file("q q /Nope cs 0 0 m 1 1 l f q", "<< /ColorSpace << /CS0 /DeviceRGB >> >>");
  std::shared_ptr<RunLimits> limits;
  const auto lines = traced_page_run(file, 65536, &warnings, &limits);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(warnings, std::vector<InterpWarning>{InterpWarning::ColorFallback});
  ASSERT_TRUE(limits);
  EXPECT_FALSE(limits->color_flag) << "told once, the run's colour flag is cleared";

  warnings.clear();
  const auto named = page_file("/CS0 cs 1 0 0 sc 0 0 m 1 1 l f", "<< /ColorSpace << /CS0 /DeviceRGB >> >>");
  const auto named_lines = traced_page_run(named, 65536, &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_NE(std::find(named_lines.begin(), named_lines.end(), "cs fill DeviceRGB 0 0 0"), named_lines.end());
  // The page's initial transform flips y over the 100-point-high box.
  EXPECT_NE(std::find(named_lines.begin(), named_lines.end(),
                      "fill nonzero ctm [1 0 0 -1 0 100] fill DeviceRGB 1 0 0"),
            named_lines.end());
}

}  // namespace
}  // namespace tovrin::interpret
