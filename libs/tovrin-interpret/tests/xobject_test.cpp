/*
 * Runs small hand-written PDF objects through the interpreter and checks the graphics state, the
 * device calls and the image pixels that come out. Pages are built from strings, given a context
 * and run against a device that ignores, records or collects calls, while state_after_gs reads the
 * state straight from the context. Image tests mostly go through ImageFile, which loads an object
 * and then hands it to a decoder; the uncached decoders serve to check pixels, the cached ones
 * also to count misses. An ImageFile keeps its caches, limits and warnings for its whole life, so
 * the order of checks within a test matters wherever warnings or misses are compared.
 */
#include "tovrin-interpret/interpret.hpp"

#include "painting_support.hpp"

#include "stream-codecs/ccitt_g4_encoder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

namespace tovrin::interpret {
namespace {

using syntax::as_bytes;

// The top state after `content` runs on a page whose ExtGState /G is the
// dictionary given (objects 6 and up for what it refers to).
InterpGraphicsState state_after_gs(const std::string& gs, const std::map<int, std::string>& objects = {},
                                   std::vector<std::string>* skipped = nullptr) {
  // The page's own content is empty. The single operator is parsed separately below, so the
  // context still holds the changed state when it is read.
  const auto doc = testing::page_document("", "<< /ExtGState << /G " + gs + " >> >>", objects);
  InterpSettings settings = default_settings();
  // Lets a /Font entry succeed or fail by its dictionary alone, so these tests carry no font data.
  testing::with_fake_fonts(settings);
  auto context = page_context(doc.pages[0], doc.xref, settings, create_shared_caches(), Matrix::identity());
  // The callback writes through the caller's pointer and is called only while this function runs,
  // so the vector need only outlive the call.
  if (skipped) context->tracer = [&](const std::string& line) { skipped->push_back(line); };
  NullDevice device;
  syntax::SyntaxContentParser parser(as_bytes("/G gs"));
  run_content_ops(parser, doc.pages[0].resources, *context, device);
  // The state is returned by value, because the context it lives in ends with this function.
  return context->state();
}

TEST(InterpExtGState, LinesDashesAndAlphas) {
  // A negative width is raised to 0 rather than refused or made positive.
  EXPECT_EQ(state_after_gs("<< /LW -3 >>").stroke.line_width, 0);
  EXPECT_EQ(state_after_gs("<< /LW 0.5 >>").stroke.line_width, 0.5F);
  EXPECT_EQ(state_after_gs("<< /LW 2 >>").stroke.line_width, 2);
  // Fractions are cut off, not rounded: 1.9 becomes 1, a round cap, where rounding would give 2.
  // Numbers outside the known caps, 7 and -1 below, fall back to Butt.
  EXPECT_EQ(state_after_gs("<< /LC 1.9 >>").stroke.cap, LineCap::Round);
  EXPECT_EQ(state_after_gs("<< /LC 7 >>").stroke.cap, LineCap::Butt);
  EXPECT_EQ(state_after_gs("<< /LC -1 >>").stroke.cap, LineCap::Butt);
  EXPECT_EQ(state_after_gs("<< /LJ 2 >>").stroke.join, LineJoin::Bevel);
  EXPECT_EQ(state_after_gs("<< /ML 3 >>").stroke.miter_limit, 3);
  const auto dash = state_after_gs("<< /D [[3 0 2] 1] >>").stroke;
  // The zero inside the pattern is raised to 0.01, while the lengths beside it are untouched.
  EXPECT_EQ(std::vector<float>(dash.dash.begin(), dash.dash.end()), (std::vector<float>{3, 0.01F, 2}));
  EXPECT_EQ(dash.dash_phase, 1);
  // A pattern with nothing but zeros, or with any negative length as on the next line, is dropped,
  // leaving a solid line.
  EXPECT_TRUE(state_after_gs("<< /D [[0 0] 0] >>").stroke.dash.empty());
  EXPECT_TRUE(state_after_gs("<< /D [[3 -1] 0] >>").stroke.dash.empty());
  // An empty array is a valid solid line, so its phase is still taken, unlike in the malformed
  // entry that follows.
  EXPECT_EQ(state_after_gs("<< /D [[] 5] >>").stroke.dash_phase, 5);
  EXPECT_EQ(state_after_gs("<< /D [3 0] >>").stroke.dash_phase, 0) << "the first element is not an array";
  // Alphas are stored as written, here above 1; whoever uses the state cannot assume a value
  // between 0 and 1.
  EXPECT_EQ(state_after_gs("<< /CA 1.5 /ca 0.25 >>").stroke_alpha, 1.5F);
  EXPECT_EQ(state_after_gs("<< /CA 1.5 /ca 0.25 >>").fill_alpha, 0.25F);
  // Keys without an effect on the state leave it at its defaults, among them a line width of 1.
  const auto unknown = state_after_gs("<< /OP true /SA false /Type /ExtGState >>");
  EXPECT_EQ(unknown.stroke.line_width, 1);
  std::vector<std::string> skipped;
  // A value of the wrong type is skipped, and the tracer is told which key it was.
  state_after_gs("<< /LW /Thick >>", {}, &skipped);
  EXPECT_NE(std::find(skipped.begin(), skipped.end(), "invalid value in graphics state for LW"), skipped.end());
}

TEST(InterpExtGState, BlendTransferFontAndMask) {
  // In an array the first known name is taken, so /Foo is passed over and /Multiply chosen before
  // /Screen. A number standing before /Multiply gives Normal instead.
  const std::vector<std::pair<std::string, InterpBlendMode>> blends = {
      {"/Compatible", InterpBlendMode::Normal},         {"[/Foo /Multiply /Screen]", InterpBlendMode::Multiply},
      {"[/Foo]", InterpBlendMode::Normal},              {"[/Foo 3 /Multiply]", InterpBlendMode::Normal},
      {"3", InterpBlendMode::Normal},                   {"/Luminosity", InterpBlendMode::Luminosity},
  };
  for (const auto& [value, mode] : blends) EXPECT_EQ(state_after_gs("<< /BM " + value + " >>").blend_mode, mode) << value;

  // Without C0 and C1 the function runs from 0 to 1, so it returns its input. It is still kept as
  // a transfer function; only the name /Identity means none.
  const std::string f = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
  EXPECT_TRUE(state_after_gs("<< /TR " + f + " >>").transfer);
  EXPECT_EQ(state_after_gs("<< /TR [" + f + f + f + f + "] >>").transfer->functions.size(), 4u);
  EXPECT_FALSE(state_after_gs("<< /TR [" + f + f + f + "] >>").transfer) << "three functions change nothing";
  EXPECT_FALSE(state_after_gs("<< /TR /Identity >>").transfer);
  EXPECT_FALSE(state_after_gs("<< /TR " + f + " /TR2 /Default >>").transfer) << "TR2 wins";

  const auto font = state_after_gs("<< /Font [<< /Subtype /Type1 >> 12] >>");
  EXPECT_TRUE(font.font);
  EXPECT_EQ(font.font_size, 12);
  // A font that cannot be loaded clears the font but still sets the size, so the two fields must
  // not be assumed to change together.
  const auto unloadable = state_after_gs("<< /Font [<< /Subtype /Broken >> 12] >>");
  EXPECT_FALSE(unloadable.font);
  EXPECT_EQ(unloadable.font_size, 12);
  EXPECT_EQ(state_after_gs("<< /Font [<< /Subtype /Type1 >>] >>").font_size, 1) << "no size: nothing changes";

  // Object 6 is a usable CMYK group, 7 a form without /BBox, and 8 a group whose colour space is
  // an array. The masks below differ mainly in which one they name.
  const std::map<int, std::string> group = {
      {6, testing::stream_body("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS /DeviceCMYK >>",
                               "0 0 1 1 re f")},
      {7, testing::stream_body("/Subtype /Form", "")},
      {8, testing::stream_body("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS [/CalRGB "
                               "<< /WhitePoint [0.9505 1 1.089] >>] >>", "0 0 1 1 re f")}};
  // A group space given as an array is read by the colour code.
  const auto cal = state_after_gs("<< /SMask << /S /Luminosity /G 8 0 R /BC [1 0 0] >> >>", group);
  ASSERT_TRUE(cal.soft_mask);
  EXPECT_EQ(cal.soft_mask->backdrop.space->family, ColorFamily::CalRgb);
  EXPECT_FALSE(cal.soft_mask->cmyk_group);
  // The backdrop is given in the group's CMYK space but kept as gray: full black ink becomes 0,
  // and no ink at all, in the check further down, becomes 1. That the group was CMYK is remembered
  // in cmyk_group.
  const auto lum = state_after_gs("<< /SMask << /S /Luminosity /G 6 0 R /BC [0 0 0 1] >> >>", group);
  ASSERT_TRUE(lum.soft_mask);
  EXPECT_EQ(lum.soft_mask->backdrop.space->family, ColorFamily::DeviceGray);
  EXPECT_EQ(lum.soft_mask->backdrop.components[0], 0);
  EXPECT_TRUE(lum.soft_mask->cmyk_group);
  EXPECT_EQ(state_after_gs("<< /SMask << /S /Luminosity /G 6 0 R /BC [0 0 0 0] >> >>", group)
                .soft_mask->backdrop.components[0], 1);
  // Two components cannot be converted from a four-component space, so the backdrop stays in
  // DeviceCMYK with the two it was given. Code reading it must go by the vector's size, not by the
  // family.
  const auto two = state_after_gs("<< /SMask << /S /Luminosity /G 6 0 R /BC [0.5 0.5] >> >>", group);
  EXPECT_EQ(two.soft_mask->backdrop.space->family, ColorFamily::DeviceCMYK);
  EXPECT_EQ(two.soft_mask->backdrop.components.size(), 2u);
  const auto alpha = state_after_gs("<< /SMask << /S /Alpha /G 6 0 R /BC [1] /TR /Identity >> >>", group);
  ASSERT_TRUE(alpha.soft_mask);
  EXPECT_EQ(alpha.soft_mask->kind, SoftMaskKind::Alpha);
  // The flag stays false for an alpha mask even though object 6 is the same CMYK group as before.
  EXPECT_FALSE(alpha.soft_mask->cmyk_group);
  EXPECT_FALSE(alpha.soft_mask->transfer);
  // In order: an unknown kind, no kind, a group without /BBox, a group that is a dictionary and
  // not a stream, a name, and a number. Each leaves the state without a mask.
  for (const char* bad : {"<< /S /Hard /G 6 0 R >>", "<< /G 6 0 R >>", "<< /S /Alpha /G 7 0 R >>",
                                 "<< /S /Alpha /G << /BBox [0 0 1 1] >> >>", "/None", "0"}) {
    EXPECT_FALSE(state_after_gs(std::string("<< /SMask ") + bad + " >>", group).soft_mask) << bad;
  }
  // Equal inputs give equal keys; another transform another key.
  auto with_mask = group;
  // Replaces the CalRGB group in the copy only. As an indirect object the mask can be resolved
  // through the xref below.
  with_mask[8] = "<< /S /Alpha /G 6 0 R >>";
  const auto doc = testing::page_document("", "<< >>", with_mask);
  auto context = page_context(doc.pages[0], doc.xref, default_settings(), create_shared_caches(), Matrix::identity());
  const auto mask_object =
      syntax::syntax_resolve_typed<syntax::SyntaxDict>(*doc.xref, {8, 0}, syntax::SyntaxContext(doc.xref));
  ASSERT_TRUE(mask_object);
  // Points into mask_object, which must therefore stay alive for all three reads.
  const syntax::SyntaxDict* mask_dict = &*mask_object;
  const auto a = read_soft_mask(*mask_dict, *context, doc.pages[0].resources);
  const auto b = read_soft_mask(*mask_dict, *context, doc.pages[0].resources);
  // The mask's position depends on the transform in force when it is set, so the same dictionary
  // read after this must not share a key with the earlier reads.
  context->concat_ctm(Matrix::scale(2, 2));
  const auto c = read_soft_mask(*mask_dict, *context, doc.pages[0].resources);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->cache_key, b->cache_key);
  EXPECT_NE(a->cache_key, c->cache_key);
}

// Forms.

std::string form(const std::string& entries, const std::string& content) {
  // The entries are pasted into the dictionary as text, so a test can write malformed ones just as
  // easily as valid ones.
  return testing::stream_body("/Type /XObject /Subtype /Form " + entries, content);
}

TEST(InterpForms, Reading) {
  testing::ObjectFile file({
      {6, form("", "")},
      {7, form("/BBox [0 0 100 100 0]", "")},
      {8, form("/BBox [100 100 0 0] /Matrix [1 0 0 1 5]", "")},
      {9, form("/BBox [0 0 1 1] /Resources 5 /Group << /I 1 /K true >>", "")},
      {10, form("/BBox [0 0 1 1] /Matrix [2 0 0 2 1 1]", "")},
  });
  const auto limits = std::make_shared<RunLimits>();
  // Dereferences as_stream() directly, so it may only be used with object numbers that were
  // defined as streams above.
  auto read = [&](int n) { return read_form_xobject(*file.object(n).as_stream(), limits); };
  EXPECT_FALSE(read(6));
  // Five numbers are no box, and without a box the form is not read at all. A bad /Matrix, as in
  // object 8, only falls back to identity.
  EXPECT_FALSE(read(7));
  const auto kept = read(8);
  ASSERT_TRUE(kept);
  // The corners come back in the order written; whoever needs a minimum and a maximum has to sort
  // them.
  EXPECT_EQ(kept->bbox, (std::array<float, 4>{100, 100, 0, 0}));
  EXPECT_EQ(kept->matrix, Matrix::identity()) << "five numbers";
  const auto grouped = read(9);
  ASSERT_TRUE(grouped);
  // Presence and value are kept apart: /Resources 5 sets has_resources but gives no dictionary.
  EXPECT_TRUE(grouped->has_resources);
  EXPECT_FALSE(grouped->resources);
  EXPECT_TRUE(grouped->has_group);
  EXPECT_FALSE(grouped->isolated) << "1 is not a boolean";
  EXPECT_TRUE(grouped->knockout);
  EXPECT_EQ(read(10)->matrix, (Matrix{2, 0, 0, 2, 1, 1}));
}

TEST(InterpForms, Drawing) {
  // The names stand for a plain form, one that draws itself, a transparency group, a PostScript
  // XObject and a rotated form with resources of its own.
  const std::string xobjects = "<< /XObject << /Fm 6 0 R /Self 7 0 R /Grp 8 0 R /PS 9 0 R /Rot 10 0 R >> "
                               "/ExtGState << /Half << /ca 0.5 >> >> >>";
  // Object 10 has an empty /ExtGState of its own, so its /Half can only be found in the page's
  // resources.
  const std::map<int, std::string> objects = {
      {6, form("/BBox [0 0 10 10] /Matrix [1 0 0 1 5 5]", "0 0 1 1 re f")},
      {7, form("/BBox [0 0 10 10]", "0 0 1 1 re f /Self Do")},
      {8, form("/BBox [0 0 10 10] /Group << /S /Transparency >>", "0 0 1 1 re f")},
      {9, testing::stream_body("/Type /XObject /Subtype /PS", "")},
      {10, form("/BBox [0 0 10 10] /Matrix [0 1 -1 0 0 0] /Resources << /ExtGState << >> >>", "/Half gs 0 0 1 1 re f")},
  };
  auto lines = [&](const std::string& content) {
    return testing::record_page(testing::page_document(content, xobjects, objects)).lines;
  };
  // The box is clipped in device space: 0 to 10, moved by the matrix's 5 5, gives 5 to 15 on both
  // axes. The rectangle keeps its own coordinates and carries the transform beside them.
  EXPECT_EQ(lines("/Fm Do"), (std::vector<std::string>{
                                 "push_clip path 5 5 m 15 5 l 15 15 l 5 15 l h nonzero",
                                 "draw_rect rect 0 0 1 1 transform [1 0 0 1 5 5] paint DeviceGray 0 fill nonzero",
                                 "pop_clip"}));
  // Drawn once: the inner Do of itself is skipped.
  EXPECT_EQ(lines("/Self Do").size(), 3u);
  // The guard against self-reference covers only forms still being drawn, so a second Do after the
  // first has ended gives three more lines.
  EXPECT_EQ(lines("/Self Do /Self Do").size(), 6u) << "side by side it draws again";
  // A group under fill alpha 0.5: the group takes the alpha, its content 1.
  const auto grouped = lines("/Half gs /Grp Do");
  // The group's push and pop enclose the clip's push and pop, which enclose the fill, hence the
  // draw at index 2.
  ASSERT_EQ(grouped.size(), 5u);
  EXPECT_EQ(grouped[0], "push_transparency_group opacity 0.5 blend 0");
  // No alpha is printed for the fill. Were 0.5 applied here as well as on the group, the result
  // would be 0.25.
  EXPECT_EQ(grouped[2], "draw_rect rect 0 0 1 1 transform [1 0 0 1 0 0] paint DeviceGray 0 fill nonzero");
  EXPECT_EQ(grouped[4], "pop_transparency_group");
  // A form without a group has nothing to carry the alpha, so its fill inherits 0.5 directly.
  const auto plain = lines("/Half gs /Fm Do");
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_TRUE(plain[1].ends_with("alpha 0.5 fill nonzero")) << plain[1];
  // A PostScript XObject and a name missing from the resources are both passed over without a
  // call.
  EXPECT_TRUE(lines("/PS Do /Nothing Do").empty());
  // The form's own resources first, its caller's for the rest; the clip
  // is rotated with the form.
  const auto rotated = lines("/Rot Do");
  ASSERT_EQ(rotated.size(), 3u);
  // The matrix takes (x, y) to (-y, x), so the corner (10, 0) goes to (0, 10) and (10, 10) to
  // (-10, 10). Clipping to the unrotated box would cut away everything the form draws left of 0.
  EXPECT_EQ(rotated[0], "push_clip path 0 0 m 0 10 l -10 10 l -10 0 l h nonzero");
  EXPECT_TRUE(rotated[1].ends_with("alpha 0.5 fill nonzero")) << rotated[1];
}

// Isolated CMYK groups hand a snapshot to devices that take one; other
// groups, and devices without the call, draw as before.
TEST(InterpForms, CmykGroupSnapshot) {
  const std::string resources = "<< /XObject << /Cmyk 6 0 R /Ko 7 0 R /Rgb 8 0 R /NotIso 9 0 R >> "
                                "/ExtGState << /Half << /ca 0.5 >> >> >>";
  // Ko, Rgb and NotIso each differ from the qualifying group in one respect: knockout, a colour
  // space that is not CMYK, or no /I true.
  const std::map<int, std::string> objects = {
      {6, form("/BBox [0 0 10 10] /Matrix [2 0 0 2 0 0] /Group << /S /Transparency /I true /CS /DeviceCMYK >>",
               "0 0 1 1 re f")},
      {7, form("/BBox [0 0 10 10] /Group << /S /Transparency /I true /K true /CS /CMYK >>", "0 0 1 1 re f")},
      {8, form("/BBox [0 0 10 10] /Group << /S /Transparency /I true /CS /DeviceRGB >>", "0 0 1 1 re f")},
      {9, form("/BBox [0 0 10 10] /Group << /S /Transparency /CS /DeviceCMYK >>", "0 0 1 1 re f")},
  };
  struct Snapshots : NullDevice {
    std::vector<GroupContext> groups;
    int groups_pushed = 0;
    int fills = 0;
    void push_transparency_group(float, const InterpSoftMask*, InterpBlendMode) { ++groups_pushed; }
    void draw_rect(const Rect&, const Matrix&, const InterpPaint&, const DrawMode&) { ++fills; }
    // Stores a copy, as the group is looked at only after the page has run.
    void draw_cmyk_group(const GroupContext& group) { groups.push_back(group); }
  };
  // Whether a device receives snapshots is settled at compile time by the presence of
  // draw_cmyk_group; the two assertions pin down both answers.
  static_assert(TakesCmykGroups<Snapshots>);
  static_assert(!TakesCmykGroups<NullDevice>);
  // The document and the context end with each call, so the checks that follow see only what the
  // returned device and its snapshots hold.
  auto run = [&](const std::string& content) {
    const auto doc = testing::page_document(content, resources, objects);
    Snapshots device;
    auto context = page_context(doc.pages[0], doc.xref, default_settings(), create_shared_caches(), Matrix::identity());
    run_page_content(*context, doc.pages[0], device);
    return device;
  };
  const auto cmyk = run("/Cmyk Do");
  ASSERT_EQ(cmyk.groups.size(), 1u);
  EXPECT_EQ(cmyk.groups_pushed, 1);
  EXPECT_EQ(cmyk.fills, 1) << "the content still runs";
  const GroupContext& g = cmyk.groups[0];
  // The snapshot is taken after the form's /Matrix has been applied; the page itself has an
  // identity transform.
  EXPECT_EQ(g.state.ctm, (Matrix{2, 0, 0, 2, 0, 0}));
  EXPECT_EQ(g.base_transform, (Matrix{2, 0, 0, 2, 0, 0}));
  // One form deep, counted from the page.
  EXPECT_EQ(g.depth, 1u);
  EXPECT_TRUE(g.state.clip_flags.empty());
  EXPECT_TRUE(g.form.cmyk_group && g.form.isolated);
  EXPECT_TRUE(g.caches && g.document);
  EXPECT_EQ(g.state.fill_alpha, 1) << "taken inside the group";
  // The groups are still drawn as usual; only the list of snapshots is empty. The alpha set before
  // them makes no difference to that.
  for (const std::string name : {"Ko", "Rgb", "NotIso"}) {
    EXPECT_TRUE(run("/Half gs /" + name + " Do").groups.empty()) << name;
  }
  // A state that is not opaque still gets the snapshot with the group.
  EXPECT_EQ(run("/Half gs /Cmyk Do").groups.size(), 1u);
  // The recording device (and so the tool's `calls`) shows the call.
  static_assert(TakesCmykGroups<RecordingDevice>);
  const auto recorded = testing::record_page(testing::page_document("/Cmyk Do", resources, objects)).lines;
  // One line more than a plain group gives: the snapshot comes right after the group is pushed and
  // before its content is drawn.
  ASSERT_EQ(recorded.size(), 6u);
  EXPECT_EQ(recorded[1], "draw_cmyk_group transform [2 0 0 2 0 0] depth 1");
}

TEST(InterpForms, NestingLimits) {
  // Fifty-one nested forms: fifty are drawn.
  std::map<int, std::string> objects;
  std::string xobjects = "<< /XObject <<";
  // Form k becomes object 10 + k, so the numbers run from 10 to 60 and each form can name the next
  // one before it exists.
  for (int k = 0; k < 51; ++k) {
    const int n = 10 + k;
    xobjects += " /F" + std::to_string(k) + " " + std::to_string(n) + " 0 R";
    // Each form fills its rectangle before it calls the next, so the number of fills equals the
    // number of forms entered. The last one calls nothing.
    const std::string inner = k < 50 ? " /F" + std::to_string(k + 1) + " Do" : "";
    objects[n] = form("/BBox [0 0 10 10]", "0 0 1 1 re f" + inner);
  }
  xobjects += " >> >>";
  const auto run = testing::record_page(testing::page_document("/F0 Do", xobjects, objects));
  const auto fills = std::count_if(run.lines.begin(), run.lines.end(),
                                   [](const std::string& l) { return l.starts_with("draw_rect"); });
  // The form beyond the limit is skipped and reported, while the fifty around it still finish
  // their drawing.
  EXPECT_EQ(fills, 50);
  EXPECT_NE(std::find(run.warnings.begin(), run.warnings.end(), InterpWarning::LimitReached), run.warnings.end());

  // 2,000 Do of a 49-deep chain: the invocation count stops at 50,000.
  std::map<int, std::string> chain;
  std::string chain_xobjects = "<< /XObject <<";
  // Forty-nine levels stay below the nesting limit, so only the total can stop this run: 2,000
  // times 49 would be 98,000 invocations.
  for (int k = 0; k < 49; ++k) {
    const int n = 10 + k;
    chain_xobjects += " /C" + std::to_string(k) + " " + std::to_string(n) + " 0 R";
    chain[n] = form("/BBox [0 0 10 10]", k < 48 ? "/C" + std::to_string(k + 1) + " Do" : "0 0 1 1 re f");
  }
  chain_xobjects += " >> >>";
  std::string content;
  for (int k = 0; k < 2000; ++k) content += "/C0 Do ";
  const auto doc = testing::page_document(content, chain_xobjects, chain);
  InterpSettings settings = default_settings();
  auto context = page_context(doc.pages[0], doc.xref, settings, create_shared_caches(), Matrix::identity());
  NullDevice device;
  run_page_content(*context, doc.pages[0], device);
  // The counter rests exactly on the limit and does not run on past it.
  EXPECT_EQ(context->limits().nested_forms, RunLimits::max_nested_forms);
}

// Images.

std::string image(const std::string& entries, const std::string& data) {
  // The data is taken as a std::string, zero bytes included, so raw samples can be passed through
  // it.
  return testing::stream_body("/Type /XObject /Subtype /Image " + entries, data);
}

// Holds what a page would supply to its images. The caches and limits are shared by every image
// loaded from one object, so misses and warnings add up over a test.
struct ImageFile {
  testing::ObjectFile file;
  std::vector<InterpWarning> warnings;
  std::shared_ptr<InterpSharedCaches> caches = create_shared_caches();
  // The limits of a page drawn with the default settings.
  std::shared_ptr<RunLimits> limits = [] {
    // Filled through reset_run_limits with the default budget, so images here meet the same size
    // limits as on a page.
    auto l = std::make_shared<RunLimits>();
    reset_run_limits(*l, default_settings().image_budget);
    return l;
  }();

  explicit ImageFile(const std::map<int, std::string>& objects) : file(objects) {}

  // Every call reads the object anew and returns a record of its own. Two loads of one number can
  // still share a cache entry, because the object id and the cache are the same.
  std::optional<InterpImage> load(int n) {
    const auto object = file.object(n);
    if (object.as_stream() == nullptr) return std::nullopt;
    ImageLoadContext load;
    load.handles = caches;
    load.cache = caches->images;
    load.limits = limits;
    // The callback captures this and is also called while an image is decoded, long after load has
    // returned. The ImageFile must therefore stay where it is and outlive the images taken from
    // it.
    load.warnings = std::make_shared<const WarningSink>([this](InterpWarning w) { warnings.push_back(w); });
    load.object_id = syntax::ObjectId{n, 0};
    return load_image_xobject(*object.as_stream(), load);
  }
};

// Widening to int makes a failed comparison print numbers instead of characters.
std::vector<int> ints(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// Appends one byte at a time, so zeros are kept; a plain string literal turned into a std::string
// would end at the first of them.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(InterpImages, Records) {
  ImageFile f({{6, image("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", bytes({1, 2, 3, 4, 5, 6}))},
               {7, image("/W 2 /Width 5 /H 1 /IM true /ImageMask false /CS /DeviceRGB", bytes({0}))},
               {8, image("/Width 0 /Height 1", "")},
               {9, image("/Width 1", "")},
               {10, image("/Width 1 /Height 1 /SMaskInData 0", bytes({0}))}});
  const auto rgb = f.load(6);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->color_space->family, ColorFamily::DeviceRGB);
  const auto mask = f.load(7);
  ASSERT_TRUE(mask);
  // The short key is taken where both are present, 2 before 5, and the same holds for the mask
  // flag below.
  EXPECT_EQ(mask->width, 2u) << "W over Width";
  EXPECT_TRUE(mask->image_mask) << "IM over ImageMask";
  EXPECT_EQ(mask->color_space->family, ColorFamily::DeviceGray) << "a mask's colour space is ignored";
  // No width, or a width of 0, gives no record at all, and without a warning, as the empty list
  // shows.
  EXPECT_FALSE(f.load(8));
  EXPECT_FALSE(f.load(9));
  EXPECT_TRUE(f.warnings.empty());
  // The entry counts by being present, even with the value 0.
  EXPECT_TRUE(image_has_mask_entries(*f.load(10)));
  EXPECT_FALSE(image_has_mask_entries(*rgb));
}

TEST(InterpImages, SampleDecoding) {
  ImageFile f({
      {6, image("/Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", bytes({0xA5}))},
      {7, image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({10, 200}))},
      {8, image("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0 1 0 1 0]",
                bytes({0, 100, 255}))},
      {9, image("/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16", bytes({0xFF, 0xFF, 0x80, 0x00, 7}))},
      {10, image("/Width 2 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({1, 2, 3, 4, 5}))},
      {11, image("/Width 20000 /Height 20000 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({0}))},
      {12, image("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [0 1 0 1]",
                 bytes({255, 255, 255}))},
      {13, image("/Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8", bytes({1, 2, 3, 4}))},
      {14, image("/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 2", bytes({0x1B}))},
  });
  // The optional is dereferenced without a check, so every object of this test must load; failures
  // are expected from the decoder only.
  auto decode = [&](int n) { return decode_interp_image_uncached(*f.load(n)); };
  // Only 8-bit gray taken as it is stays gray; everything else is RGB.
  auto gray_of = [](const std::optional<InterpDecodedImage>& d) {
    std::vector<int> out;
    // Any other pixel format returns an empty vector, which then fails the caller's comparison
    // instead of passing for gray.
    if (!d || d->kind != DecodedImageKind::Rgb8) return out;
    for (std::size_t k = 0; k + 2 < d->pixels.size(); k += 3) {
      EXPECT_TRUE(d->pixels[k] == d->pixels[k + 1] && d->pixels[k] == d->pixels[k + 2]);
      out.push_back(d->pixels[k]);
    }
    return out;
  };
  // 0xA5 is 10100101 in binary, read from the highest bit, so the set bits turn into 255 at
  // positions 0, 2, 5 and 7.
  EXPECT_EQ(gray_of(decode(6)), (std::vector<int>{255, 0, 255, 0, 0, 255, 0, 255}));
  EXPECT_EQ(decode(7)->kind, DecodedImageKind::Luma8);
  EXPECT_EQ(ints(decode(7)->pixels), (std::vector<int>{10, 200}));
  // The reversed Decode pairs invert each channel: 0 gives 255, 100 gives 155 and 255 gives 0.
  EXPECT_EQ(ints(decode(8)->pixels), (std::vector<int>{255, 155, 0}));
  // The pairs of bytes FFFF and 8000 give 255 and 128.
  EXPECT_EQ(gray_of(decode(9)), (std::vector<int>{255, 128, 0})) << "a lone last byte is one more sample 0";
  const auto short_rows = decode(10);
  // Five bytes at two per row make two full rows and one begun. The begun row is filled with 0 and
  // the seven rows without data are dropped, so the height falls from 10 to 3.
  EXPECT_EQ(short_rows->height, 3u);
  EXPECT_EQ(ints(short_rows->pixels), (std::vector<int>{1, 2, 3, 4, 5, 0}));
  // 400 million declared samples with one byte of data are refused, not shortened as object 10
  // was.
  EXPECT_FALSE(decode(11));
  // Comparing the whole list also shows that none of the decodes before this one gave a warning,
  // so this check belongs after them.
  EXPECT_EQ(f.warnings, std::vector<InterpWarning>{InterpWarning::ImageNotDecodable});
  EXPECT_EQ(ints(decode(12)->pixels), (std::vector<int>{255, 255, 0})) << "blue has no Decode pair";
  const auto cmyk = decode(13);
  ASSERT_TRUE(cmyk);
  EXPECT_EQ(cmyk->kind, DecodedImageKind::Rgb8);
  EXPECT_EQ(cmyk->pixels.size(), 3u);
  EXPECT_GT(cmyk->pixels[0], 240) << "almost no ink is almost white";
  // 0x1B holds the 2-bit samples 0, 1, 2 and 3, which spread over the full range in steps of 85.
  EXPECT_EQ(gray_of(decode(14)), (std::vector<int>{0, 85, 170, 255}));
}

// Images in the spaces the colour code reads: each row an image of its own
// and the RGB bytes it must give.
TEST(InterpImages, ColourSpaces) {
  // A tint of 0 gives white and 1 gives blue, so byte 255 becomes 0 0 255. With the reversed
  // /Decode the byte 0 does.
  const std::string tint = "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 1] /N 1 >>";
  struct Case {
    std::string entries;
    // Rows start on a byte boundary. In the 2 x 2 case 0x1B begins with the indices 0 and 1 and
    // 0xE4 with 3 and 2; the lower four bits of each byte are padding and must not be read as
    // pixels.
    std::string data;
    std::vector<int> rgb;
  } cases[] = {
      {"/ColorSpace [/Indexed /DeviceRGB 3 <FF00000000FF0A141EC86432>] /BitsPerComponent 8 /Width 4 /Height 1",
       bytes({0, 1, 2, 3}), {255, 0, 0, 0, 0, 255, 10, 20, 30, 200, 100, 50}},
      // 2-bit indices of a 2 x 2 image (4 pixels, not more than 4 entries).
      {"/ColorSpace [/Indexed /DeviceRGB 3 <FF00000000FF0A141EC86432>] /BitsPerComponent 2 /Width 2 /Height 2",
       bytes({0x1B, 0xE4}), {255, 0, 0, 0, 0, 255, 200, 100, 50, 10, 20, 30}},
      {"/ColorSpace [/Indexed /DeviceRGB 1 <FF0000>] /BitsPerComponent 8 /Width 2 /Height 1", bytes({0, 1}),
       {255, 0, 0, 0, 0, 0}},  // index 1 lies past the short lookup
      {"/ColorSpace [/Separation /Spot /DeviceRGB " + tint + "] /BitsPerComponent 8 /Width 2 /Height 1",
       bytes({0, 255}), {255, 255, 255, 0, 0, 255}},
      {"/ColorSpace [/Separation /Spot /DeviceRGB " + tint + "] /BitsPerComponent 8 /Decode [1 0] /Width 1 /Height 1",
       bytes({0}), {0, 0, 255}},
      {"/ColorSpace [/DeviceN [/A /B] /DeviceRGB 30 0 R] /BitsPerComponent 8 /Width 1 /Height 1",
       bytes({255, 0}), {255, 0, 0}},
      {"/ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] >>] /BitsPerComponent 8 /Width 2 /Height 1",
       bytes({255, 128, 128, 0, 128, 128}), {255, 255, 255, 0, 0, 0}},
      {"/ColorSpace [/CalGray << /WhitePoint [0.9505 1 1.089] >>] /BitsPerComponent 8 /Width 2 /Height 1",
       bytes({0, 255}), {0, 0, 0, 255, 255, 255}},
  };
  int n = 6;
  std::map<int, std::string> objects;
  // The cases take the numbers from 6 upwards, eight in all, which leaves 30 free for the function
  // that the DeviceN case refers to.
  for (const Case& c : cases) objects[n++] = image(c.entries, c.data);
  // The inputs arrive as A and then B. The program pops B and pushes two zeros, so A = 1 and B = 0
  // give 1 0 0, red.
  objects[30] = testing::stream_body("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ pop 0 0 }");
  ImageFile f(objects);
  for (int k = 0; k < static_cast<int>(std::size(cases)); ++k) {
    SCOPED_TRACE(cases[k].entries);
    const auto im = f.load(6 + k);
    ASSERT_TRUE(im);
    const auto decoded = decode_interp_image_uncached(*im);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->kind, DecodedImageKind::Rgb8);
    std::vector<int> got = ints(decoded->pixels);
    // The sizes must agree before the loop, which indexes the expected bytes by the position in
    // the decoded ones.
    ASSERT_EQ(got.size(), cases[k].rgb.size());
    // One step of tolerance allows for rounding in the colour conversions.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], cases[k].rgb[i], 1) << "byte " << i;
  }
  // The short lookup was reported once (warning 4), the image still drawn.
  EXPECT_EQ(f.warnings, std::vector<InterpWarning>{InterpWarning::ImageColorSpaceUnusable});
}

TEST(InterpImages, IndexedTablePathAgreesAndLookupsAreChecked) {
  // 100 x 100 2-bit indices take the table path; every pixel must be the
  // lookup's colour of its index.
  std::string data;
  for (int row = 0; row < 100; ++row) {
    // The bytes are multiples of 37 modulo 256. As 37 is odd, every byte value occurs before the
    // sequence repeats, so the table is tried with each possible group of four indices.
    for (int b = 0; b < 25; ++b) data.push_back(static_cast<char>((row * 25 + b) * 37 & 0xFF));
  }
  ImageFile f({{6, image("/ColorSpace [/Indexed /DeviceRGB 3 <FF00000000FF0A141EC86432>] /BitsPerComponent 2 "
                         "/Width 100 /Height 100",
                         data)},
               {7, image("/ColorSpace [/Indexed /DeviceRGB 3] /BitsPerComponent 8 /Width 1 /Height 1", bytes({0}))},
               {8, image("/ColorSpace [/Indexed /DeviceRGB -5 <FF0000>] /BitsPerComponent 8 /Width 1 /Height 1",
                         bytes({0}))}});
  // The bytes of the lookup string in decimal, as a second and independent statement of the
  // expected colours.
  const int palette[4][3] = {{255, 0, 0}, {0, 0, 255}, {10, 20, 30}, {200, 100, 50}};
  const auto decoded = decode_interp_image_uncached(*f.load(6));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->pixels.size(), 100u * 100 * 3);
  for (std::size_t p = 0; p < 10000; ++p) {
    // Four pixels share a byte, the first in its highest bits: pixel 5 is in byte 1, shifted right
    // by 6 - 2 * 1 = 4. A row fills exactly 25 bytes, so no padding upsets the count.
    const int index = static_cast<std::uint8_t>(data[p / 4]) >> (6 - 2 * (p % 4)) & 3;
    for (int c = 0; c < 3; ++c) ASSERT_EQ(decoded->pixels[p * 3 + c], palette[index][c]) << "pixel " << p;
  }
  EXPECT_TRUE(f.warnings.empty());
  // The fault is found while loading, before there is a record to decode.
  EXPECT_FALSE(f.load(7)) << "a missing lookup draws nothing";
  EXPECT_EQ(f.warnings, std::vector<InterpWarning>{InterpWarning::ImageColorSpaceUnusable});
  // Without this the list would still hold the warning for object 7, and the comparison below
  // would see two.
  f.warnings.clear();
  f.load(8);
  EXPECT_EQ(f.warnings, std::vector<InterpWarning>{InterpWarning::ImageColorSpaceUnusable}) << "unusable hival";
}

TEST(InterpImages, DefaultSpacesTransferAndMatte) {
  // Objects 7, 9 and 11 are the same two gray pixels, each with a different soft mask: one of
  // equal size with a usable /Matte, one of a single pixel, and one whose /Matte has two entries
  // for a one-component image. Object 20 maps x to 1 - x.
  const std::map<int, std::string> objects = {
      {6, image("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", bytes({255, 0, 0}))},
      {7, image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 8 0 R", bytes({100, 50}))},
      {8, image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [0]", bytes({128, 0}))},
      {9, image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 10 0 R", bytes({100, 50}))},
      {10, image("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [0]", bytes({128}))},
      {11, image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 12 0 R", bytes({100, 50}))},
      {12, image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [0 0]", bytes({128, 0}))},
      {20, "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"},
  };
  struct Collect : NullDevice {
    std::vector<InterpImage> images;
    // Keeps whole records, so they can be decoded after the page has been run.
    void draw_image(const InterpImage& image, const Matrix&) { images.push_back(image); }
  };
  // A DeviceRGB image under DefaultRGB decodes through the default space,
  // carries its identity and so never shares an entry with the plain one.
  const std::string defaults = "/ColorSpace << /DefaultRGB [/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] >>] "
                               "/CS0 [/Indexed /DeviceGray 1 <00FF>] >>";
  auto run = [&](const std::string& content, const std::string& resources) {
    const auto doc = testing::page_document(content, resources, objects);
    Collect collect;
    auto context = page_context(doc.pages[0], doc.xref, default_settings(), create_shared_caches(), Matrix::identity());
    run_page_content(*context, doc.pages[0], collect);
    return collect.images;
  };
  const auto with_default = run("/Im Do BI /W 1 /H 1 /CS /CS0 /BPC 8 ID \x01 EI",
                                "<< /XObject << /Im 6 0 R >> " + defaults + " >>");
  const auto plain = run("/Im Do", "<< /XObject << /Im 6 0 R >> >>");
  ASSERT_EQ(with_default.size(), 2u);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_TRUE(with_default[0].default_space_identity);
  EXPECT_EQ(with_default[0].color_space->family, ColorFamily::CalRgb);
  EXPECT_FALSE(plain[0].default_space_identity);
  // Were the keys equal, whichever image was decoded first would give its colours to the other.
  EXPECT_NE(image_cache_key(with_default[0], false, std::nullopt), image_cache_key(plain[0], false, std::nullopt));
  EXPECT_EQ(ints(decode_interp_image_uncached(plain[0])->pixels), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(decode_interp_image_uncached(with_default[0])->pixels.size(), 3u);
  // An inline image's name is resolved through the resources.
  EXPECT_EQ(with_default[1].color_space->family, ColorFamily::Indexed);
  // The sample 1 selects the second lookup byte, FF, which is white.
  EXPECT_EQ(ints(decode_interp_image_uncached(with_default[1])->pixels), (std::vector<int>{255, 255, 255}));

  // A transfer function takes a gray image off the fast path, to RGB.
  ImageFile f(objects);
  auto gray = f.load(7);
  ASSERT_TRUE(gray);
  auto unmatted = f.load(9);
  ASSERT_TRUE(unmatted);
  auto inverted = std::make_shared<InterpTransferFunction>();
  auto function = build_function_fresh(f.file.object(20));
  ASSERT_TRUE(function);
  inverted->functions.push_back(*function);
  // Works on a copy, so the record loaded from object 9 stays without a transfer function.
  InterpImage with_transfer = *unmatted;
  with_transfer.transfer = inverted;
  const auto transferred = decode_interp_image_uncached(with_transfer);
  ASSERT_TRUE(transferred);
  EXPECT_EQ(transferred->kind, DecodedImageKind::Rgb8);
  // The inverting function gives 255 - 100 = 155 and 255 - 50 = 205, each repeated for three
  // channels.
  EXPECT_EQ(ints(transferred->pixels), (std::vector<int>{155, 155, 155, 205, 205, 205}));

  // Matte: a soft mask of the image's size un-premultiplies (100 under
  // alpha 128 over black is 199; alpha 0 stays); of another size, or with
  // a Matte of the wrong length, the mask applies and the colour stays.
  const auto matte = decode_interp_image_uncached(*gray);
  ASSERT_TRUE(matte && matte->alpha);
  // Dividing by the alpha undoes the black backdrop: 100 * 255 / 128 is 199.2. Where alpha is 0
  // the division is impossible, so 50 is left as it is.
  EXPECT_EQ(ints(matte->pixels), (std::vector<int>{199, 50}));
  EXPECT_EQ(ints(matte->alpha->alpha), (std::vector<int>{128, 0}));
  for (int n : {9, 11}) {
    const auto other = decode_interp_image_uncached(*f.load(n));
    ASSERT_TRUE(other && other->alpha) << n;
    // The alpha is present in both cases; only the colour correction is left out.
    EXPECT_EQ(ints(other->pixels), (std::vector<int>{100, 50})) << n;
  }
}

TEST(InterpImages, MasksAndColourKeys) {
  ImageFile f({
      {6, image("/Width 8 /Height 1 /ImageMask true", bytes({0xF0}))},
      {7, image("/Width 8 /Height 1 /ImageMask true /Decode [1 0]", bytes({0xF0}))},
      {8, image("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [10 20 0 255 0 255]",
                bytes({15, 0, 0, 30, 0, 0}))},
      {9, image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask []", bytes({1, 2}))},
      {10, image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 11 0 R", bytes({1, 2}))},
      {11, image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({7, 9}))},
  });
  // In a stencil a 0 bit paints. 0xF0 therefore gives four transparent pixels and four opaque
  // ones, and the reversed /Decode below swaps them.
  EXPECT_EQ(ints(decode_alpha_mask_uncached(*f.load(6))->alpha), (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 255}));
  EXPECT_EQ(ints(decode_alpha_mask_uncached(*f.load(7))->alpha), (std::vector<int>{255, 255, 255, 255, 0, 0, 0, 0}));
  EXPECT_FALSE(decode_interp_image(*f.load(6))) << "stencils decode as masks only";
  // A pixel is hidden when every component lies in its range. Red 15 is between 10 and 20 and
  // gives 0; red 30 is outside and gives 255. Green and blue accept any value here.
  EXPECT_EQ(ints(decode_interp_image_uncached(*f.load(8))->alpha->alpha), (std::vector<int>{0, 255}));
  // An empty key array has no range a pixel could fall outside of, so the whole image is hidden.
  EXPECT_EQ(ints(decode_interp_image_uncached(*f.load(9))->alpha->alpha), (std::vector<int>{0, 0}));
  EXPECT_EQ(ints(decode_interp_image_uncached(*f.load(10))->alpha->alpha), (std::vector<int>{7, 9}))
      << "an 8-bit soft mask byte for byte";

  InterpDecodedMask row{{0, 100, 200, 255}, 1, 1, 4, 1, false};
  // Each result is the mean of two neighbours with the fraction cut off: 0 and 100 give 50, 200
  // and 255 give 227 and not 228.
  EXPECT_EQ(ints(shrink_mask(row, 2, 1)->alpha), (std::vector<int>{50, 227}));
  EXPECT_EQ(ints(shrink_mask(row, 8, 8)->alpha), ints(row.alpha)) << "never grows";
}

TEST(InterpImages, DrawingAndTheCache) {
  const std::map<int, std::string> objects = {
      {6, image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({1, 2}))},
      {7, image("/Width 8 /Height 1 /ImageMask true", bytes({0xF0}))},
  };
  const auto run = testing::record_page(testing::page_document(
      "q 20 0 0 10 5 5 cm /Im Do Q 1 0 0 rg /St Do BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI",
      "<< /XObject << /Im 6 0 R /St 7 0 R >> >>", objects));
  // The transforms take pixels, counted from the top row down, to the page. For the first image 20
  // / 2 = 10 per column, -10 per row, and an origin at the top edge, 5 + 10 = 15. The stencil's
  // eight columns share one unit, hence 0.125.
  EXPECT_EQ(run.lines, (std::vector<std::string>{"draw_image transform [10 0 0 -10 5 15] size 2 1",
                                                 "draw_stencil_mask transform [0.125 0 0 -1 0 1] paint DeviceRGB 1 0 0 size 8 1",
                                                 "draw_image transform [1 0 0 -1 0 1] size 1 1"}));

  // The same image twice decodes once; inline images with one dictionary
  // and different samples keep their own pixels.
  ImageFile f({{6, objects.at(6)}});
  const auto im = f.load(6);
  const auto first = decode_interp_image(*im);
  const auto second = decode_interp_image(*im);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // Counted on the shared cache: the first decode misses and the second finds the entry.
  EXPECT_EQ(f.caches->images->misses, 1u);

  const std::string inline_content = "BI /W 1 /H 1 /CS /G /BPC 8 ID \x10 EI BI /W 1 /H 1 /CS /G /BPC 8 ID \x20 EI";
  struct Collect : NullDevice {
    std::vector<InterpImage> images;
    void draw_image(const InterpImage& image, const Matrix&) { images.push_back(image); }
  } collect;
  const auto doc = testing::page_document(inline_content);
  // Uses the cache that already holds object 6, so the inline images must also be kept apart from
  // an entry made earlier.
  auto context = page_context(doc.pages[0], doc.xref, default_settings(), f.caches, Matrix::identity());
  run_page_content(*context, doc.pages[0], collect);
  ASSERT_EQ(collect.images.size(), 2u);
  // Both dictionaries are equal and only the sample differs, so a key made from the dictionary
  // alone would return 0x10 for both.
  EXPECT_EQ(ints(decode_interp_image(collect.images[0])->pixels), std::vector<int>{0x10});
  EXPECT_EQ(ints(decode_interp_image(collect.images[1])->pixels), std::vector<int>{0x20});

  // A broken image reports its warning at every draw but decodes once.
  ImageFile broken({{6, image("/Width 4 /Height 4 /ColorSpace /DeviceGray /Filter /DCTDecode", "not a jpeg")}});
  // Loading succeeds because the dictionary is valid; the JPEG data is first looked at by the
  // decoder.
  const auto bad = broken.load(6);
  EXPECT_FALSE(decode_interp_image(*bad));
  EXPECT_FALSE(decode_interp_image(*bad));
  // Two warnings but one miss: the failure itself is cached, and each later request reports it
  // again without another attempt at decoding.
  EXPECT_EQ(broken.warnings.size(), 2u);
  EXPECT_EQ(broken.caches->images->misses, 1u);
}


// Images and masks far larger than they are drawn are decoded straight
// into their reduction.
TEST(InterpImages, ReducedDecodesMatchTheShrunkFullDecode) {
  struct Case {
    const char* name;
    std::uint32_t w, h, bpc;
    const char* entries;
    std::size_t cut;  // bytes dropped from the end of the data
  };
  // The cases cover depths of 1, 4, 8 and 16 bits, widths that do not fill their last byte, and
  // data that ends early. The short stencil has 80 bytes per row and 5,120 - 999 = 4,121 in all,
  // so it stops 41 bytes into its 52nd row.
  const Case cases[] = {
      {"one bit", 1001, 203, 1, "/ColorSpace /DeviceGray", 0},
      {"one bit inverted stencil", 777, 300, 1, "/ImageMask true /Decode [1 0]", 0},
      {"one bit stencil, data short", 640, 64, 1, "/ImageMask true", 999},
      {"eight bits, data short", 500, 120, 8, "/ColorSpace /DeviceGray", 1234},
      {"eight bits decoded", 333, 90, 8, "/ColorSpace /DeviceGray /Decode [0.2 0.9]", 100},
      {"four bits", 401, 77, 4, "/ColorSpace /DeviceGray", 0},
      {"sixteen bits, data short", 90, 60, 16, "/ColorSpace /DeviceGray", 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rounds a row up to whole bytes: 1001 one-bit pixels need 126, with seven bits left over.
    const std::size_t row = (std::size_t{c.w} * c.bpc + 7) / 8;
    std::string data(row * c.h - c.cut, '\0');
    // A fixed multiplicative pattern, varied yet the same on every run, so a failure can be
    // repeated.
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 2654435761u) >> 13);
    ImageFile f({{6, image(fmt::format("/Width {} /Height {} /BitsPerComponent {} {}", c.w, c.h, c.bpc, c.entries),
                           data)}});
    auto mask = f.load(6);
    ASSERT_TRUE(mask);
    // Set by hand so that the gray images go through the mask decoder too, as a soft mask would.
    mask->decodes_as_mask = true;
    auto full = decode_alpha_mask_uncached(*mask);
    ASSERT_TRUE(full);
    // A strong reduction to a fixed size, a mild one in both directions, and one that shrinks the
    // rows only and keeps the full width.
    for (const ImageSize& size : {ImageSize{64, 16}, ImageSize{c.w / 3, c.h / 2}, ImageSize{c.w, c.h / 7}}) {
      auto expected = shrink_mask(*full, size.first, size.second);
      auto streamed = decode_alpha_mask_shrunk(*mask, size);
      ASSERT_TRUE(expected && streamed);
      EXPECT_EQ(streamed->width, expected->width);
      EXPECT_EQ(streamed->height, expected->height);
      // Exact equality: the streamed path must average and round just as shrink_mask does over the
      // full decode. Comparing to a bool keeps a failure from printing every byte.
      EXPECT_TRUE(streamed->alpha == expected->alpha);
    }
  }
}

// A fax scan drawn much smaller than its size is reduced from its rows of
// bits to the pixels its rows of bytes give.
TEST(InterpImages, FaxScansReduceFromTheirBitsAsFromTheirBytes) {
  constexpr std::uint32_t w = 1001;
  constexpr std::uint32_t h = 203;
  const std::size_t row = (w + 7) / 8;
  // The bits and the bytes describe one picture twice. Both start all white, and the loop below
  // blackens the same pixels in each.
  std::vector<std::uint8_t> bits(row * h, 0xFF);  // a set bit white
  std::string gray(std::size_t{w} * h, '\xFF');
  std::uint32_t seed = 99;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w;) {
      // A fixed seed and unsigned arithmetic that wraps around give the same runs on every
      // machine.
      seed = seed * 1103515245u + 12345u;
      // Run lengths go from 1 to 30, so most runs start or end inside a byte.
      const std::uint32_t run = 1 + (seed >> 16) % 30;
      if ((seed >> 9) & 1) {
        // The last run of a row may reach past the width; the limit keeps it from writing into the
        // next row or, on the last one, beyond the buffers.
        for (std::uint32_t k = x; k < std::min(w, x + run); ++k) {
          // The first pixel is the highest bit: x = 10 lies in byte 1 and clears 0x80 >> 2, which
          // is 0x20.
          bits[y * row + k / 8] &= static_cast<std::uint8_t>(~(0x80u >> (k % 8)));
          gray[std::size_t{y} * w + k] = '\0';
        }
      }
      x += run;
    }
  }
  auto coded = varnosta::codecs::encode_ccitt_g4(bits, w, h);
  ASSERT_TRUE(coded);
  const std::string fax(coded->begin(), coded->end());
  std::string inverted = gray;
  // The counterpart for /BlackIs1 true, which swaps black and white in the decoded bits: 0xFF
  // becomes 0 and 0 becomes 0xFF.
  for (char& c : inverted) c = static_cast<char>(~c);
  const std::string size = fmt::format("/Width {} /Height {} /ColorSpace /DeviceGray", w, h);
  // The /DecodeParms dictionary is left open here; each object adds its own closing mark, and
  // object 10 puts one more entry in before it.
  const std::string ccitt = fmt::format(
      "/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns {}", w);
  ImageFile f({
      {6, image(size + " " + ccitt + " >>", fax)},
      {7, image(size + " /BitsPerComponent 8", gray)},
      {8, image(size + " " + ccitt + " >> /Decode [1 0]", fax)},
      {9, image(size + " /BitsPerComponent 8 /Decode [1 0]", gray)},
      {10, image(size + " " + ccitt + " /BlackIs1 true >>", fax)},
      {11, image(size + " /BitsPerComponent 8", inverted)},
  });
  for (const int scan : {6, 8, 10}) {
    // The sizes reduce both directions by different factors. In the last one 203 rows are only
    // just more than twice 101, the edge at which reduction begins.
    for (const ImageSize& drawn : {ImageSize{100, 20}, ImageSize{300, 90}, ImageSize{40, 101}}) {
      SCOPED_TRACE(fmt::format("object {} drawn {} x {}", scan, drawn.first, drawn.second));
      auto from_bits = decode_interp_image(*f.load(scan), drawn);
      // The byte version of each scan has the next object number, so the pairs in the table above
      // must stay together.
      auto from_bytes = decode_interp_image(*f.load(scan + 1), drawn);
      ASSERT_TRUE(from_bits && from_bytes);
      // Shows that the reduction took place; two images decoded at full size would agree as well
      // and prove nothing about it.
      EXPECT_LT(from_bits->width, w);
      EXPECT_EQ(from_bits->kind, from_bytes->kind);
      EXPECT_EQ(from_bits->width, from_bytes->width);
      EXPECT_EQ(from_bits->height, from_bytes->height);
      EXPECT_FLOAT_EQ(from_bits->scale_x, from_bytes->scale_x);
      EXPECT_FLOAT_EQ(from_bits->scale_y, from_bytes->scale_y);
      EXPECT_TRUE(from_bits->pixels == from_bytes->pixels);
    }
  }
}

TEST(InterpImages, LargeImagesAreDecodedForTheirDrawnSize) {
  const auto gray = [](std::uint32_t w, std::uint32_t h, const std::string& more = "") {
    std::string data(std::size_t{w} * h, '\0');
    // 251 does not divide the width of 1000, so each row starts at another value than the one
    // above and a mix-up of rows would show.
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>(k % 251);
    return image(fmt::format("/Width {} /Height {} /ColorSpace /DeviceGray /BitsPerComponent 8 {}", w, h, more), data);
  };
  std::string rgb(300 * 200 * 3, '\0');
  for (std::size_t k = 0; k < rgb.size(); ++k) rgb[k] = static_cast<char>(k % 253);
  std::string stencil(125 * 1000, '\x5A');
  ImageFile f({
      {6, gray(1000, 800)},
      {7, image("/Width 300 /Height 200 /ColorSpace /DeviceRGB /BitsPerComponent 8", rgb)},
      {8, gray(1000, 800, "/Mask [0 10]")},
      {9, image("/Width 1000 /Height 1000 /ImageMask true", stencil)},
      {10, gray(100, 100, "/SMask 11 0 R")},
      {11, gray(2000, 2000)},
      {12, gray(100, 100, "/SMask 13 0 R")},
      {13, gray(300, 300)},
  });
  // More than twice the drawn size: reduced to the power of two above it,
  // the scales saying what each pixel stands for.
  auto reduced = decode_interp_image(*f.load(6), ImageSize{100, 50});
  ASSERT_TRUE(reduced);
  // 100 is raised to 128 and 50 to 64, each side on its own. The scales below are then 7.8125 and
  // 12.5 source pixels for each one kept.
  EXPECT_EQ(reduced->width, 128u);
  EXPECT_EQ(reduced->height, 64u);
  EXPECT_FLOAT_EQ(reduced->scale_x, 1000.0F / 128);
  EXPECT_FLOAT_EQ(reduced->scale_y, 800.0F / 64);
  EXPECT_EQ(reduced->pixels.size(), 128u * 64u);
  // Not more than twice: its own size.
  EXPECT_EQ(decode_interp_image(*f.load(6), ImageSize{600, 400})->width, 1000u);
  // RGB rows are converted before they are reduced.
  auto colour = decode_interp_image(*f.load(7), ImageSize{40, 30});
  ASSERT_TRUE(colour);
  // 40 and 30 go up to 64 and 32. The pixel count that follows includes the three channels.
  EXPECT_EQ(colour->width, 64u);
  EXPECT_EQ(colour->height, 32u);
  EXPECT_EQ(colour->pixels.size(), 64u * 32u * 3u);
  // A colour key reads the samples at their own size.
  EXPECT_EQ(decode_interp_image(*f.load(8), ImageSize{100, 50})->width, 1000u);
  // A stencil likewise, its scales set.
  auto st = decode_alpha_mask(*f.load(9), ImageSize{60, 60});
  ASSERT_TRUE(st);
  // 60 rounds up to 64, by the same rule as for the images.
  EXPECT_EQ(st->width, 64u);
  EXPECT_FLOAT_EQ(st->scale_x, 1000.0F / 64);
  // The mask size rule: a 2000 × 2000 soft mask of a 100 × 100 image drawn
  // at 150 × 150 is shrunk to 256 × 256; a 300 × 300 one drawn at 200 × 200
  // is taken at its own size.
  EXPECT_EQ(decode_interp_image(*f.load(10), ImageSize{150, 150})->alpha->width, 256u);
  EXPECT_EQ(decode_interp_image(*f.load(12), ImageSize{200, 200})->alpha->width, 300u);
  // Reductions to different sizes are cached apart, requests that reduce
  // alike share one entry.
  ImageFile g({{6, gray(1000, 800)}});
  // Taken from a new ImageFile, since the misses counted in f already include the decodes above.
  auto im = g.load(6);
  ASSERT_TRUE(decode_interp_image(*im, ImageSize{100, 50}));
  ASSERT_TRUE(decode_interp_image(*im, ImageSize{120, 60}));
  // Drawn at 100 x 50 and at 120 x 60 the image reduces to 128 x 64 both times, so the second
  // request finds the first one's entry.
  EXPECT_EQ(g.caches->images->misses, 1u);
  ASSERT_TRUE(decode_interp_image(*im, ImageSize{200, 100}));
  EXPECT_EQ(g.caches->images->misses, 2u);
  ASSERT_TRUE(decode_interp_image(*im, ImageSize{600, 400}));
  // At 600 x 400 the image is kept whole, which makes a third entry beside the reductions to 128 x
  // 64 and 256 x 128.
  EXPECT_EQ(g.caches->images->misses, 3u);
}

}  // namespace
}  // namespace tovrin::interpret
