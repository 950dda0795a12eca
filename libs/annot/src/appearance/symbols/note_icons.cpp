/*
 * Builds the 20 by 20 form XObject for note and attachment icons from two fixed tables of content
 * stream fragments. The caller's default name selects the table and the colour scheme, and the
 * Name entry of the dictionary then picks an icon within that table. Colours and line settings are
 * written first, and the icon's lines follow in table order, since later lines may paint or build
 * on the path of earlier ones.
 */
#include "annot/appearance_builders.hpp"

#include "annot/appearance_objects.hpp"
#include "annot/comment_geometry.hpp"
#include "base/utf8.hpp"

#include <string>
#include <vector>

namespace varnosta::annot {
namespace {

// One line of an icon's body: a literal line, a circle (centre abscissa and
// radius) or the star.
struct IconLine {
  enum class Kind : std::uint8_t { Text, Circle, Star };
  Kind kind = Kind::Text;
  std::string_view text;
  double cx = 0;
  double r = 0;
};

// The entry keeps only a view of the text, so it has to be given string literals, which outlive
// the static tables; a temporary string would leave it dangling.
constexpr IconLine line(std::string_view text) { return {IconLine::Kind::Text, text, 0, 0}; }
constexpr IconLine circle(double cx, double r) { return {IconLine::Kind::Circle, {}, cx, r}; }
constexpr IconLine star() { return {IconLine::Kind::Star, {}, 0, 0}; }

struct Icon {
  std::string_view name;
  std::vector<IconLine> body;
};

// Built on first use and shared afterwards. Note has to stay in front, because icon_appearance
// falls back to the first entry. In Key, Circle and CrossHairs two circles are painted together by
// B*, whose even-odd rule leaves the inner one unfilled.
const std::vector<Icon>& note_icons() {
  static const std::vector<Icon> icons = {
      {"Note",
       {line("3 19 m 13 19 l 17 15 l 17 1 l 3 1 l h B"), line("13 19 m 13 15 l 17 15 l S"),
        line("5.5 12 m 14.5 12 l 5.5 9 m 14.5 9 l 5.5 6 m 11.5 6 l S")}},
      {"Comment",
       {line("3 18.5 m 17 18.5 l 18.5 18.5 18.5 17 18.5 17 c 18.5 8 l 18.5 6.5 17 6.5 17 6.5 c "
             "9.5 6.5 l 5 2 l 5.5 6.5 l 3 6.5 l 1.5 6.5 1.5 8 1.5 8 c 1.5 17 l 1.5 18.5 3 18.5 3 "
             "18.5 c h B"),
        line("4.5 15 m 15.5 15 l 4.5 12.5 m 15.5 12.5 l 4.5 10 m 11.5 10 l S")}},
      {"Key",
       {circle(5.5, 4.5), circle(5, 1.5),
        line("9.5 11.2 m 18.5 11.2 l 18.5 8.8 l 17 8.8 l 17 6 l 15 6 l 15 8.8 l 13.5 8.8 l 13.5 "
             "6.8 l 11.5 6.8 l 11.5 8.8 l 9.5 8.8 l h B*")}},
      {"Help",
       {circle(10, 8.5), line("B"),
        line("1.6 w 7 12.8 m 7 15.6 13 15.6 13 12.8 c 13 10.6 10 10.8 10 8.2 c S"),
        line("10 5 m 10 5.1 l S")}},
      {"Insert", {line("1.5 3 m 10 18 l 18.5 3 l 14.5 3 l 10 11 l 5.5 3 l h B")}},
      {"NewParagraph", {line("3.5 9 m 10 18.5 l 16.5 9 l h B"), line("3 2 14 4 re B")}},
      {"Paragraph",
       {line("11 18.5 m 7 18.5 4 16.3 4 13.2 c 4 10.1 7 8 11 8 c h B"),
        line("11 18.5 m 16 18.5 l 16 1.5 l 14 1.5 l 14 16.5 l 13 16.5 l 13 1.5 l 11 1.5 l h B")}},
      {"Check", {line("1.5 10.5 m 4.5 13.5 l 8 9.5 l 16 18.5 l 18.5 15.5 l 8 3.5 l h B")}},
      {"Circle", {circle(10, 8.5), circle(10, 5), line("B*")}},
      {"Cross",
       {line("4 1.5 m 10 7.5 l 16 1.5 l 18.5 4 l 12.5 10 l 18.5 16 l 16 18.5 l 10 12.5 l 4 18.5 "
             "l 1.5 16 l 7.5 10 l 1.5 4 l h B")}},
      {"CrossHairs",
       {circle(10, 7), circle(10, 4.5), line("B*"),
        line("1.2 w 10 0.5 m 10 19.5 l 0.5 10 m 19.5 10 l S")}},
      {"RightArrow", {line("1.5 7 m 11 7 l 11 2.5 l 18.5 10 l 11 17.5 l 11 13 l 1.5 13 l h B")}},
      {"UpArrow", {line("7 1.5 m 7 11 l 2.5 11 l 10 18.5 l 17.5 11 l 13 11 l 13 1.5 l h B")}},
      {"Star", {star()}},
  };
  return icons;
}

// PushPin in front is the fallback of this family. These shapes are painted with S or f, never
// both at once, and icon_appearance sets the same colour for stroke and fill.
const std::vector<Icon>& attachment_icons() {
  static const std::vector<Icon> icons = {
      {"PushPin",
       {line("10 2 m 10 9 l S"),
        line("6 9 m 14 9 l 14 11 l 12 12 l 12 16 l 13.5 17 l 13.5 18.5 l 6.5 18.5 l 6.5 17 l 8 "
             "16 l 8 12 l 6 11 l h f")}},
      {"Paperclip", {line("8 4 m 8 15 l 8 18 13 18 13 15 c 13 6 l 13 3 10 3 10 6 c 10 14 l S")}},
      {"Graph", {line("3 3 m 3 17 l 3 3 m 17 3 l S"), line("5 3 3 6 re 9 3 3 10 re 13 3 3 13 re f")}},
      {"Tag",
       {line("3 10 m 8 15 l 17 15 l 17 5 l 8 5 l h S"),
        line("7.3 10 m 7.3 10.7 6.7 11.3 6 11.3 c 5.3 11.3 4.7 10.7 4.7 10 c 4.7 9.3 5.3 8.7 6 "
             "8.7 c 6.7 8.7 7.3 9.3 7.3 10 c f")}},
  };
  return icons;
}

// Joins the points, which are already formatted as text, into one closed path. The first point is
// read without a check, so the list must not be empty.
std::string star_line() {
  const auto points = note_star_points();
  std::string out = points[0] + " m";
  for (std::size_t i = 1; i < points.size(); ++i) out += " " + points[i] + " l";
  return out + " h B";
}

}  // namespace

pdf::CosStream icon_appearance(const AppearanceContext& context, std::string_view default_name,
                               const Colour& default_colour, AppearanceParts parts) {
  // Only the default name Note selects the note family; another default means attachments,
  // whatever the dictionary's Name says.
  const bool note = default_name == "Note";
  std::string name(default_name);
  if (const pdf::CosObject* value = context.dictionary->get("Name")) {
    // A Name value that is not a name object is ignored and the default name stays in place.
    if (const pdf::CosName* n = value->as_name()) name = base::utf8_lossy(n->bytes);
  }
  const Colour colour = context.colour.get().value_or(default_colour);
  std::string& out = parts.graphics;
  // Notes get a dark grey outline around the coloured fill, while attachments use the one colour
  // for both.
  if (note) {
    out += fill_colour_operator(colour) + "0.25 0.25 0.25 RG 0.8 w 1 j 1 J\n";
  } else {
    out += fill_colour_operator(colour) + stroke_colour_operator(colour) + "1.2 w 1 j 1 J\n";
  }
  const std::vector<Icon>& family = note ? note_icons() : attachment_icons();
  // Starting from the first entry means that a name matching nothing still yields an icon.
  const Icon* icon = &family.front();
  for (const Icon& candidate : family) {
    // The loop needs no early exit, since names do not repeat within a table.
    if (candidate.name == name) icon = &candidate;
  }
  for (const IconLine& l : icon->body) {
    switch (l.kind) {
      case IconLine::Kind::Text:
        out += l.text;
        break;
      case IconLine::Kind::Circle:
        out += icon_circle(l.cx, l.r);
        break;
      case IconLine::Kind::Star:
        out += star_line();
        break;
    }
    // The text fragments have no line end of their own; without this separator the B that ends one
    // would run into the 1.6 that starts the next.
    out.push_back('\n');
  }
  // The box matches the space the tables are drawn in. out still refers to parts.graphics, which
  // stays intact because only the resources are moved.
  return make_appearance_xobject({0, 0, 20, 20}, out, std::move(parts.resources));
}

}  // namespace varnosta::annot
