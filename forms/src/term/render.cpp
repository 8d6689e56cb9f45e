// The output writer. Walks the screen row by row and writes the changed
// cells, keeping track of where the cursor stands and which colours are in
// force so that it sends a cursor move or a colour change only when needed.
#include "forms/render.h"

#include <array>
#include <cstdio>

#include "forms/cp437.h"

namespace forms {
namespace {

// Palette order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI
// colour order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The colours the terminal is drawing with; -1 while unknown.
struct Pen {
  int fg = -1;
  int bg = -1;
};

// Appends what switches `pen` to the colours of `cell`, and updates it.
void AppendColours(std::string& out, Pen& pen, const Cell& cell) {
  int fg = cell.fg & 0x0F, bg = cell.bg & 0x0F;
  bool fg_differs = pen.fg != fg, bg_differs = pen.bg != bg;
  if (!fg_differs && !bg_differs) return;
  char buf[16];
  int n;
  if (fg_differs && bg_differs) {
    n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dm", ForegroundCode(cell.fg), BackgroundCode(cell.bg));
  } else if (fg_differs) {
    n = std::snprintf(buf, sizeof buf, "\x1b[%dm", ForegroundCode(cell.fg));
  } else {
    n = std::snprintf(buf, sizeof buf, "\x1b[%dm", BackgroundCode(cell.bg));
  }
  out.append(buf, static_cast<std::size_t>(n));
  pen = Pen{fg, bg};
}

void AppendCell(std::string& out, Pen& pen, const Cell& cell) {
  AppendColours(out, pen, cell);
  AppendCp437(out, cell.ch);
}

// CUP: rows and columns count from 1.
void AppendMove(std::string& out, int x, int y) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", y + 1, x + 1);
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

int ForegroundCode(std::uint8_t colour) {
  int c = colour & 0x0F;
  return c < 8 ? 30 + kAnsi[static_cast<std::size_t>(c)] : 90 + kAnsi[static_cast<std::size_t>(c - 8)];
}

int BackgroundCode(std::uint8_t colour) { return ForegroundCode(colour) + 10; }

std::string RenderFrame(const Screen* previous, const Screen& next) {
  std::string out;
  const int cols = next.cols(), rows = next.rows();
  const bool full = previous == nullptr || previous->size() != next.size();
  auto changed = [&](int x, int y) { return full || previous->at(x, y) != next.at(x, y); };

  Pen pen;  // unknown until the first colour change after the reset
  // Where the cursor stands; cx is -1 while unknown. Writing the last column
  // leaves the cursor in the pending-wrap state, which also counts as
  // unknown: the next write there must come after an explicit move, or it
  // would wrap (and on the bottom row, scroll).
  int cx = -1, cy = -1;
  std::string gap, via_move;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      if (!changed(x, y)) continue;
      if (out.empty()) out += "\x1b[0m";
      const Cell& cell = next.at(x, y);
      if (cy == y && cx >= 0 && cx < x) {
        // A short run of unchanged cells to the left: rewriting them may be
        // shorter than moving over them.
        gap.clear();
        Pen gap_pen = pen;
        for (int gx = cx; gx < x; ++gx) AppendCell(gap, gap_pen, next.at(gx, y));
        AppendColours(gap, gap_pen, cell);
        via_move.clear();
        Pen move_pen = pen;
        AppendMove(via_move, x, y);
        AppendColours(via_move, move_pen, cell);
        if (gap.size() < via_move.size()) {
          for (int gx = cx; gx < x; ++gx) AppendCell(out, pen, next.at(gx, y));
          cx = x;
        }
      }
      if (cy != y || cx != x) {
        AppendMove(out, x, y);
        cx = x;
        cy = y;
      }
      AppendCell(out, pen, cell);
      cx = x + 1 < cols ? x + 1 : -1;
    }
  }
  return out;
}

}  // namespace forms
