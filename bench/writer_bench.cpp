// SPDX-License-Identifier: MIT
// The terminal backend's presentation of a frame alone, without the painter
// and the event path: fixed frames of an 80x25 screen handed to the output
// (Output::present, writing to /dev/null) as the run time hands them over,
// each action with its damage as the painter gives it and, for the value
// key, also as only the cells that changed. Each action runs in a function
// of its own, back and forth so that every present has cells to write, so
// that callgrind counts them apart:
//
//   valgrind --tool=callgrind --callgrind-out-file=/tmp/wb.cg build/bench/bench/writer_bench
//   callgrind_annotate --inclusive=yes /tmp/wb.cg | grep Action
//
// and each figure divided by kRounds * 2 is the cost of one present. The
// program also prints the bytes of one present of each action.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "forms/backend.h"
#include "forms/render.h"
#include "forms/screen.h"
#include "output.h"

namespace {

using forms::Cell;
using forms::FrameInfo;
using forms::Point;
using forms::Rect;
using forms::Screen;
using forms::Size;
using forms::term::Output;

constexpr int kRounds = 100;

void Text(Screen& s, int x, int y, std::string_view t, std::uint8_t fg, std::uint8_t bg) { s.text(x, y, t, fg, bg); }

// The desktop and the calculator's window: a title, a label, the speed bar
// with its thumb, a readout and two buttons.
Screen Window(int thumb, std::string_view label, std::string_view readout, bool bar_focused) {
  Screen s(Size{80, 25}, Cell{0xB1, forms::kLightGrey, forms::kBlack});
  s.fill(Rect{14, 3, 52, 17}, Cell{' ', forms::kBlack, forms::kLightGrey});
  s.fill(Rect{14, 3, 52, 1}, Cell{' ', forms::kWhite, forms::kBlue});
  Text(s, 30, 3, " Wind Chill ", forms::kWhite, forms::kBlue);
  Text(s, 18, 6, label, forms::kBlack, forms::kLightGrey);
  s.put(18, 8, Cell{0x11, forms::kBlack, forms::kLightGrey});
  s.fill(Rect{19, 8, 22, 1}, Cell{0xB0, forms::kBlack, forms::kLightGrey});
  s.put(41, 8, Cell{0x10, forms::kBlack, forms::kLightGrey});
  s.put(19 + thumb, 8, Cell{0xDB, bar_focused ? forms::kWhite : forms::kBlack, forms::kLightGrey});
  Text(s, 18, 12, "Wind chill:", forms::kBlack, forms::kLightGrey);
  Text(s, 30, 12, readout, forms::kBlue, forms::kLightGrey);
  Text(s, 22, 16, "  OK  ", bar_focused ? forms::kBlack : forms::kWhite, bar_focused ? forms::kGreen : forms::kBlack);
  Text(s, 40, 16, " Exit ", forms::kBlack, forms::kGreen);
  return s;
}

// The help box over the window: a frame, lines of text, its button, and the
// shadow to its right and below, which keeps the characters under it.
Screen WithHelpBox(const Screen& under) {
  Screen s = under;
  const Rect box{16, 5, 46, 13};
  s.fill(box, Cell{' ', forms::kBlack, forms::kLightGrey});
  for (int x = box.x + 1; x < box.x + box.w - 1; ++x) {
    s.put(x, box.y, Cell{0xCD, forms::kBlack, forms::kLightGrey});
    s.put(x, box.y + box.h - 1, Cell{0xCD, forms::kBlack, forms::kLightGrey});
  }
  for (int y = box.y + 1; y < box.y + box.h - 1; ++y) {
    s.put(box.x, y, Cell{0xBA, forms::kBlack, forms::kLightGrey});
    s.put(box.x + box.w - 1, y, Cell{0xBA, forms::kBlack, forms::kLightGrey});
  }
  Text(s, box.x + 18, box.y, " Help ", forms::kBlack, forms::kLightGrey);
  const char* lines[] = {"Left and Right move the speed by one,", "PgUp and PgDn by ten; Tab moves the focus.",
                         "F and C switch the units of the readout.", "Alt+H opens this menu, Esc closes it.",
                         "The readout follows every change."};
  for (int k = 0; k < 5; ++k) Text(s, box.x + 2, box.y + 2 + k, lines[k], forms::kBlack, forms::kLightGrey);
  Text(s, box.x + 19, box.y + 10, "  OK  ", forms::kWhite, forms::kBlack);
  s.recolour(Rect{box.x + box.w, box.y + 1, 2, box.h}, forms::kDarkGrey, forms::kBlack);
  s.recolour(Rect{box.x + 2, box.y + box.h, box.w, 1}, forms::kDarkGrey, forms::kBlack);
  return s;
}

struct Action {
  Screen a, b;
  std::vector<Rect> damage;
  Point cursor_a, cursor_b;
};

// Presents b over a, then a over b.
std::size_t BackAndForth(Output& out, const Action& act) {
  FrameInfo to_b{false, act.damage, act.cursor_b};
  FrameInfo to_a{false, act.damage, act.cursor_a};
  out.present(act.b, to_b);
  out.present(act.a, to_a);
  return 2;
}

// Presents counted per action; each action adds to its own count, which
// also keeps the compiler from folding the four functions into one.
struct Counts {
  std::size_t tiny = 0, painted = 0, tab = 0, help = 0;
} counts;

[[gnu::noinline]] void ActionValueKeyTiny(Output& out, const Action& act) {
  for (int k = 0; k < kRounds; ++k) counts.tiny += BackAndForth(out, act);
}
[[gnu::noinline]] void ActionValueKeyAsPainted(Output& out, const Action& act) {
  for (int k = 0; k < kRounds; ++k) counts.painted += BackAndForth(out, act);
}
[[gnu::noinline]] void ActionTab(Output& out, const Action& act) {
  for (int k = 0; k < kRounds; ++k) counts.tab += BackAndForth(out, act);
}
[[gnu::noinline]] void ActionHelpBox(Output& out, const Action& act) {
  for (int k = 0; k < kRounds; ++k) counts.help += BackAndForth(out, act);
}

// The bytes of one present of b over a, from the state a's own present left.
std::size_t BytesOf(const Action& act) {
  Screen shown = act.a;
  forms::TerminalState terminal{};
  terminal.known = true;
  terminal.fg = forms::kWhite;
  terminal.bg = forms::kLightGrey;
  terminal.x = act.cursor_a.x;
  terminal.y = act.cursor_a.y;
  std::string bytes;
  forms::AppendDamage(bytes, shown, act.b, terminal, act.damage);
  forms::AppendCursorMove(bytes, terminal, act.cursor_b.x, act.cursor_b.y);
  return bytes.size();
}

}  // namespace

int main() {
  const int fd = ::open("/dev/null", O_WRONLY | O_NONBLOCK);
  if (fd < 0) return 1;
  Output out(fd, -1);
  out.terminal().look = forms::DisplayLook{};

  const Screen before = Window(5, "Wind speed: 12 mph", "-5.3 F", true);
  const Screen after = Window(6, "Wind speed: 13 mph", "-5.6 F", true);
  const Action tiny{before, after, {Rect{31, 6, 1, 1}, Rect{24, 8, 2, 1}, Rect{33, 12, 1, 1}}, {24, 8}, {25, 8}};
  const Action painted{before, after, {Rect{18, 8, 24, 1}, Rect{18, 6, 25, 1}, Rect{30, 12, 7, 1}}, {24, 8}, {25, 8}};
  const Action tab{before,
                   Window(5, "Wind speed: 12 mph", "-5.3 F", false),
                   {Rect{18, 8, 24, 1}, Rect{22, 16, 6, 1}},
                   {24, 8},
                   {24, 16}};
  const Action help{before, WithHelpBox(before), {Rect{16, 5, 48, 14}}, {24, 8}, {37, 15}};

  // The first frame in full, so that each action starts from a known screen.
  out.present(before, FrameInfo{true, {}, Point{24, 8}});
  ActionValueKeyTiny(out, tiny);
  ActionValueKeyAsPainted(out, painted);
  ActionTab(out, tab);
  ActionHelpBox(out, help);
  std::printf("presents per action: %zu %zu %zu %zu\n", counts.tiny, counts.painted, counts.tab, counts.help);
  std::printf("bytes of one present: value key (tiny damage) %zu, value key (as painted) %zu, Tab %zu, help box %zu\n",
              BytesOf(tiny), BytesOf(painted), BytesOf(tab), BytesOf(help));
  ::close(fd);
  return 0;
}
