// The output writer. Walks the screen row by row and writes the changed
// cells, keeping track of where the cursor stands and which colours are in
// force, from one frame to the next while the terminal's state is known, so
// that it sends a cursor move or a colour change only when needed.
#include "forms/render.h"

#include <array>
#include <charconv>
#include <cstring>
#include <span>

#include "forms/cp437.h"

namespace forms {
namespace {

// Palette order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI
// colour order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The colours the terminal is drawing with.
struct Pen {
  int fg = -1;
  int bg = -1;
};

void AppendNumber(std::string& out, int n) {
  char buf[12];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

// Appends what switches `pen` to the colours of `cell`, and updates it.
void AppendColours(std::string& out, Pen& pen, const Cell& cell) {
  int fg = cell.fg & 0x0F, bg = cell.bg & 0x0F;
  bool fg_differs = pen.fg != fg, bg_differs = pen.bg != bg;
  if (!fg_differs && !bg_differs) return;
  out += "\x1b[";
  if (fg_differs) AppendNumber(out, ForegroundCode(cell.fg));
  if (fg_differs && bg_differs) out += ';';
  if (bg_differs) AppendNumber(out, BackgroundCode(cell.bg));
  out += 'm';
  pen = Pen{fg, bg};
}

void AppendCell(std::string& out, Pen& pen, const Cell& cell) {
  AppendColours(out, pen, cell);
  AppendCp437(out, cell.ch);
}

}  // namespace

// CUP: rows and columns count from 1.
void AppendCursorMove(std::string& out, int x, int y) {
  out += "\x1b[";
  AppendNumber(out, y + 1);
  out += ';';
  AppendNumber(out, x + 1);
  out += 'H';
}

int ForegroundCode(std::uint8_t colour) {
  int c = colour & 0x0F;
  return c < 8 ? 30 + kAnsi[static_cast<std::size_t>(c)] : 90 + kAnsi[static_cast<std::size_t>(c - 8)];
}

int BackgroundCode(std::uint8_t colour) { return ForegroundCode(colour) + 10; }

std::string RenderFrame(const Screen* previous, const Screen& next, TerminalState& terminal) {
  std::string out;
  const int cols = next.cols(), rows = next.rows();
  const bool resized = previous != nullptr && previous->size() != next.size();
  const bool full = previous == nullptr || resized;
  // A resize leaves the terminal's cursor wherever its reflow put it.
  if (resized) terminal.forget();

  // The colours in force; -1 while unknown, and for the terminal's default
  // colours after a reset, which are no palette colour.
  Pen pen{terminal.fg, terminal.bg};
  // Where the cursor stands; cx is -1 while unknown. Writing the last column
  // leaves the cursor in the pending-wrap state, which also counts as
  // unknown: the next write there must come after an explicit move, or it
  // would wrap (and on the bottom row, scroll).
  int cx = terminal.x, cy = terminal.y;
  bool reset_due = !terminal.known;
  std::string gap, via_move;
  for (int y = 0; y < rows; ++y) {
    const std::span<const Cell> row = next.cells(y);
    std::span<const Cell> before;
    if (!full) {
      // Most rows of an update are unchanged: one comparison passes them.
      before = previous->cells(y);
      if (row.empty() || std::memcmp(row.data(), before.data(), row.size_bytes()) == 0) continue;
    }
    for (int x = 0; x < cols; ++x) {
      const auto i = static_cast<std::size_t>(x);
      if (!full && before[i] == row[i]) continue;
      if (reset_due) {
        out += "\x1b[0m";
        pen = Pen{};
        cx = cy = -1;
        reset_due = false;
      }
      const Cell& cell = row[i];
      if (cy == y && cx >= 0 && cx < x) {
        // A short run of unchanged cells to the left: rewriting them may be
        // shorter than moving over them. Each cell takes at least a byte, so
        // a run as long as the move never is.
        via_move.clear();
        Pen move_pen = pen;
        AppendCursorMove(via_move, x, y);
        AppendColours(via_move, move_pen, cell);
        if (static_cast<std::size_t>(x - cx) < via_move.size()) {
          gap.clear();
          Pen gap_pen = pen;
          for (int gx = cx; gx < x; ++gx) AppendCell(gap, gap_pen, row[static_cast<std::size_t>(gx)]);
          AppendColours(gap, gap_pen, cell);
          if (gap.size() < via_move.size()) {
            out += gap;
            pen = gap_pen;
            cx = x;
          }
        }
      }
      if (cy != y || cx != x) {
        AppendCursorMove(out, x, y);
        cx = x;
        cy = y;
      }
      AppendCell(out, pen, cell);
      cx = x + 1 < cols ? x + 1 : -1;
    }
  }
  if (!out.empty()) terminal = TerminalState{true, pen.fg, pen.bg, cx, cy};
  return out;
}

std::string RenderFrame(const Screen* previous, const Screen& next) {
  TerminalState unknown;
  return RenderFrame(previous, next, unknown);
}

}  // namespace forms
