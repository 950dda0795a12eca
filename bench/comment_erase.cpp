// The largest erase the eraser takes: a drawing of 1,000 strokes of 1,000
// points each, whose segments the eraser cuts into 3,997,000 points at a
// reach of 0.2 (just under its 4,000,000-point budget), erased by paths of
// 100,000 points through the engine, committed and written. Two paths: one
// that runs along 800 of the strokes (200 strokes are written back and
// drawn again) and a scribble over the whole drawing (which deletes it).
// No peer erases a drawing's strokes; the times are printed beside the
// 30 s the erase is to take at most.
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

constexpr int strokes = 1000;
constexpr int points_per_stroke = 1000;
constexpr double step = 0.35;     // 4 densified points a segment at reach 0.2
constexpr double spacing = 0.7;   // between strokes
constexpr double reach = 0.2;
constexpr int path_points = 100000;

double stroke_y(int j) { return 50 + spacing * j; }

std::string drawing_file() {
  std::string ink = "[";
  for (int j = 0; j < strokes; ++j) {
    ink += '[';
    for (int i = 0; i < points_per_stroke; ++i) ink += fmt::format("{:.2f} {:.2f} ", 50 + step * i, stroke_y(j));
    ink += ']';
  }
  ink += ']';
  const double right = 50 + step * (points_per_stroke - 1);
  return pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
      fmt::format("<< /Type /Annot /Subtype /Ink /Rect [49 49 {:.2f} {:.2f}] /C [0 0 1] /BS << /W 0.5 >> /InkList {} >>",
                  right + 1, stroke_y(strokes - 1) + 1, ink),
  });
}

// Back and forth along the first 800 strokes, 125 points on each.
std::vector<annot::Point> along_strokes() {
  std::vector<annot::Point> path;
  const int covered = 800;
  const int per = path_points / covered;
  const double right = 50 + step * (points_per_stroke - 1);
  for (int j = 0; j < covered; ++j) {
    for (int k = 0; k < per; ++k) {
      const double f = static_cast<double>(k) / (per - 1);
      path.emplace_back(j % 2 == 0 ? 50 + (right - 50) * f : right - (right - 50) * f, stroke_y(j));
    }
  }
  return path;
}

// Up and down across every stroke, 100,000 points from left to right.
std::vector<annot::Point> scribble() {
  std::vector<annot::Point> path;
  const double right = 50 + step * (points_per_stroke - 1);
  for (int k = 0; k < path_points; ++k) {
    const double x = 50 + (right - 50) * k / (path_points - 1);
    path.emplace_back(x, k % 2 == 0 ? stroke_y(0) - 1 : stroke_y(strokes - 1) + 1);
  }
  return path;
}

}  // namespace

int main() {
  const std::string file = drawing_file();
  const auto bytes = std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end());
  fmt::print("{:<52} {:>10} {:>8}\n", "erase", "ours s", "goal s");
  std::fflush(stdout);
  int status = 0;
  for (const auto& [name, path] : {std::pair{"100,000 points along 800 of 1,000 strokes", along_strokes()},
                                   std::pair{"100,000 points scribbled over the drawing", scribble()}}) {
    std::string failure;
    std::size_t written = 0;
    const double ours = peer_timing::best_of([&] {
      engine::EngineSession session = engine::session_new();
      engine::set_scripts_off(session, true);
      auto id = engine::open_for_editing(session, "drawing.pdf", bytes);
      if (!id) {
        failure = "the file could not be opened";
        return;
      }
      auto applied = engine::apply_batch_with_history(session, *id, engine::EraseInk{0, 0, path, reach});
      if (!applied) {
        failure = applied.error().text();
        return;
      }
      written = (*engine::find_document(session, *id))->committed_bytes->size();
    });
    fmt::print("{:<52} {:>10.3f} {:>8}\n", name, ours, 30);
    std::fflush(stdout);
    if (!failure.empty() || written == 0) {
      fmt::print(stderr, "bench-comment-erase: {}: {}\n", name, failure.empty() ? "nothing was written" : failure);
      status = 1;
    }
  }
  return status;
}
