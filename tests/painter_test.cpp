// SPDX-License-Identifier: MIT
// The incremental painter against a fresh paint: after random changes to
// the calculator's form and small forms of the test's own (values,
// captions, ranges, focus, menus, window states, moves, a second form,
// message boxes, screen sizes), the screen it keeps must be exactly what
// painting everything anew gives, and every cell it changed must lie within
// the damage it reports. Typical actions damage only what they change.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "form/coldcalc.h"
#include "forms/headless.h"
#include "forms/runtime.h"
#include "forms/runtime_testing.h"
#include "forms/view.h"
#include "forms/view_testing.h"
#include "support/headless_drive.h"

namespace forms {
// Rectangles in failure messages.
void PrintTo(const Rect& r, std::ostream* os) { *os << "{" << r.x << "," << r.y << " " << r.w << "x" << r.h << "}"; }
}  // namespace forms

namespace {

using namespace forms;

FormState Loaded(const FormDef& def) {
  FormState s(def);
  s.visible = true;
  return s;
}

// A cell that changed from `before` to `after` outside every rectangle of
// `damage`, for the failure message; empty when there is none.
std::string UndamagedChange(const Screen& before, const Screen& after, const std::vector<Rect>& damage) {
  for (int y = 0; y < after.rows(); ++y)
    for (int x = 0; x < after.cols(); ++x) {
      if (before.at(x, y) == after.at(x, y)) continue;
      if (std::none_of(damage.begin(), damage.end(), [&](const Rect& r) { return r.contains(x, y); }))
        return "cell " + std::to_string(x) + "," + std::to_string(y) + " changed outside the damage";
    }
  return {};
}

// The first cell where two screens differ, for the failure message.
std::string FirstDifference(const Screen& want, const Screen& got) {
  for (int y = 0; y < want.rows(); ++y)
    for (int x = 0; x < want.cols(); ++x)
      if (!(want.at(x, y) == got.at(x, y)))
        return "cell " + std::to_string(x) + "," + std::to_string(y) + ": want byte " +
               std::to_string(want.at(x, y).ch) + " in " + std::to_string(want.at(x, y).fg) + " on " +
               std::to_string(want.at(x, y).bg) + ", got " + std::to_string(got.at(x, y).ch) + " in " +
               std::to_string(got.at(x, y).fg) + " on " + std::to_string(got.at(x, y).bg);
  return "sizes differ";
}

// A form of the test's own whose first control takes the focus, before its
// menu: a command button, then a scroll bar and a title with one item.
// clang-format off
constexpr ControlDef kFirstFocusable[] = {
    {.index = 1, .name = "Go", .kind = Kind::CommandButton, .caption = "&Go", .top = 1, .left = 1, .width = 10,
     .height = 3, .tab_index = 0, .back = kLightGrey},
    {.index = 2, .name = "Bar", .kind = Kind::HScrollBar, .top = 5, .left = 1, .width = 20, .height = 1,
     .tab_index = 1, .value = 3, .min = 0, .max = 10},
    {.index = 3, .name = "menFile", .kind = Kind::MenuTitle, .caption = "&File"},
    {.index = 4, .name = "menQuit", .kind = Kind::MenuItem, .container = 3, .caption = "&Quit"},
};
// clang-format on
// clang-format off
constexpr FormDef kFirstFocusableForm{.name = "First", .caption = "First", .top = 2, .left = 4, .width = 30,
                                      .height = 10, .back = kCyan, .fore = kBlack, .controls = kFirstFocusable};
// clang-format on

// Option groups with disabled buttons, one in a disabled frame; an option
// button at index 1, loose on the form; scroll bars of several widths, one
// reversed and one without a track; a disabled button; a menu bar whose
// second title is disabled, with disabled and hidden items.
// clang-format off
constexpr ControlDef kGroups[] = {
    {.index = 1, .name = "Loose", .kind = Kind::OptionButton, .caption = "&Loose", .top = 0, .left = 1,
     .width = 12, .height = 1, .tab_index = 0, .back = kLightGrey, .fore = kBlack, .value = -1},
    {.index = 2, .name = "Frame1", .kind = Kind::Frame, .caption = "Group", .top = 1, .left = 0, .width = 24,
     .height = 8, .back = kLightGrey, .fore = kBlack},
    {.index = 3, .name = "OptA", .kind = Kind::OptionButton, .container = 2, .caption = "Alpha", .top = 0,
     .left = 1, .width = 16, .height = 1, .tab_index = 1, .value = -1},
    {.index = 4, .name = "OptB", .kind = Kind::OptionButton, .container = 2, .caption = "Beta", .top = 1,
     .left = 1, .width = 16, .height = 1, .tab_index = 2, .enabled = false},
    {.index = 5, .name = "OptC", .kind = Kind::OptionButton, .container = 2, .caption = "Gamma", .top = 2,
     .left = 1, .width = 16, .height = 1, .tab_index = 3},
    {.index = 6, .name = "Bar1", .kind = Kind::HScrollBar, .container = 2, .top = 4, .left = 1, .width = 20,
     .height = 1, .tab_index = 4, .value = 0, .min = -5, .max = 5},
    {.index = 7, .name = "Frame2", .kind = Kind::Frame, .caption = "Off", .top = 1, .left = 25, .width = 16,
     .height = 6, .enabled = false},
    {.index = 8, .name = "OptD", .kind = Kind::OptionButton, .container = 7, .caption = "Delta", .top = 0,
     .left = 0, .width = 12, .height = 1, .tab_index = 5, .value = -1},
    {.index = 9, .name = "OptE", .kind = Kind::OptionButton, .container = 7, .caption = "Eps", .top = 1,
     .left = 0, .width = 12, .height = 1, .tab_index = 6},
    {.index = 10, .name = "Bar2", .kind = Kind::HScrollBar, .top = 10, .left = 1, .width = 30, .height = 1,
     .tab_index = 7, .value = 5, .min = 10, .max = -10, .small_change = 1, .large_change = 5},
    {.index = 11, .name = "Bar3", .kind = Kind::HScrollBar, .top = 10, .left = 33, .width = 2, .height = 1,
     .tab_index = 8, .value = 1, .min = 0, .max = 1},
    {.index = 12, .name = "Ok", .kind = Kind::CommandButton, .caption = "Ok", .top = 8, .left = 25, .width = 10,
     .height = 3, .tab_index = 9, .enabled = false},
    {.index = 13, .name = "menFile", .kind = Kind::MenuTitle, .caption = "&File"},
    {.index = 14, .name = "menOpen", .kind = Kind::MenuItem, .container = 13, .caption = "&Open"},
    {.index = 15, .name = "menGone", .kind = Kind::MenuItem, .container = 13, .caption = "&Gone", .enabled = false},
    {.index = 16, .name = "menHidden", .kind = Kind::MenuItem, .container = 13, .caption = "&Hidden",
     .visible = false},
    {.index = 17, .name = "menQuit", .kind = Kind::MenuItem, .container = 13, .caption = "&Quit"},
    {.index = 18, .name = "menEdit", .kind = Kind::MenuTitle, .caption = "&Edit", .enabled = false},
    {.index = 19, .name = "menUndo", .kind = Kind::MenuItem, .container = 18, .caption = "&Undo"},
    {.index = 20, .name = "menView", .kind = Kind::MenuTitle, .caption = "&View"},
    {.index = 21, .name = "menAll", .kind = Kind::MenuItem, .container = 20, .caption = "&All of it",
     .enabled = false},
};
// clang-format on
// clang-format off
constexpr FormDef kGroupsForm{.name = "Groups", .caption = "Groups", .top = 1, .left = 20, .width = 44,
                              .height = 17, .back = kBlue, .fore = kYellow, .controls = kGroups};
// clang-format on

// No menu bar: a scroll bar first, a label and a button.
// clang-format off
constexpr ControlDef kNoMenu[] = {
    {.index = 1, .name = "Bar", .kind = Kind::HScrollBar, .top = 0, .left = 0, .width = 16, .height = 1,
     .tab_index = 0, .value = 2, .min = 0, .max = 4},
    {.index = 2, .name = "Text", .kind = Kind::Label, .caption = "Words that wrap over lines", .top = 2,
     .left = 0, .width = 9, .height = 3, .back = kLightGrey},
    {.index = 3, .name = "Ok", .kind = Kind::CommandButton, .caption = "O&k", .top = 2, .left = 10, .width = 8,
     .height = 3, .tab_index = 1, .back = kLightGrey},
};
// clang-format on
// clang-format off
constexpr FormDef kNoMenuForm{.name = "NoMenu", .caption = "Plain", .top = 12, .left = 2, .width = 20,
                              .height = 8, .back = kGreen, .fore = kWhite, .controls = kNoMenu};
// clang-format on

// The forms the random changes are made to, each for a number of runs
// starting from each of its terminal sizes in turn: the calculator's also
// on a very large screen, the small ones on screens they fill more of.
const Size kCalculatorSizes[] = {{80, 25}, {132, 43}, {200, 60}, {400, 120}, {40, 12}};
const Size kSmallFormSizes[] = {{80, 25}, {60, 20}, {132, 43}, {40, 12}, {100, 30}};
struct RandomRuns {
  const FormDef* def;
  int runs;
  std::span<const Size> sizes;
};
const RandomRuns kRandomRuns[] = {
    {&coldcalc::Coldcalc, 100, kCalculatorSizes},
    {&kFirstFocusableForm, 60, kSmallFormSizes},
    {&kGroupsForm, 60, kSmallFormSizes},
    {&kNoMenuForm, 60, kSmallFormSizes},
};

// Message boxes to draw from: titles none, short and wider than the text;
// one line to several, empty ones, one wider than a small screen.
const char* const kBoxTitles[] = {"", "About", "A title wider than every line"};
const std::vector<std::string> kBoxLines[] = {
    {"line one", "two"},
    {"x"},
    {"", "an empty line first and last", ""},
    {"Use the scroll bars to select wind", "speed and air tempurature. The ", "wind chill index is shown",
     "below them.", ""},
    {"a line wider than the smallest screen the test draws on, by far"},
};

// Random changes to forms of several definitions (values, captions,
// ranges, focus, pressed buttons, menus, window states, moves, a second
// form), message boxes of several titles and lines opening, changing and
// closing (also as a menu closes), a note on the desktop coming, going and
// changing, and screen sizes: the screen the painter keeps must be exactly
// what painting everything anew gives, and every cell it changed must lie
// within the damage it reports.
TEST(Painter, KeepsTheScreenAFreshPaintWouldDraw) {
  std::mt19937 rng(7);
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto pick = [&](const std::vector<int>& from, int otherwise) {
    if (from.empty() || below(5) == 0) return otherwise;
    return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
  };
  auto random_box = [&](MessageBoxState& box) {
    box.title = kBoxTitles[below(static_cast<int>(std::size(kBoxTitles)))];
    box.lines = kBoxLines[below(static_cast<int>(std::size(kBoxLines)))];
  };
  const int kForms = static_cast<int>(std::size(kRandomRuns));
  for (int form = 0; form < kForms; ++form) {
    for (int run = 0; run < kRandomRuns[form].runs; ++run) {
      const FormDef& def = *kRandomRuns[form].def;
      FormState s = Loaded(def);
      // The second form: of the next definition, or of the same one.
      FormState other = Loaded(*kRandomRuns[(form + run % 2) % kForms].def);
      other.rect = Rect{5, 3, 30, 12};
      MessageBoxState box;
      random_box(box);
      bool with_other = false, with_box = false;
      const std::span<const Size> sizes = kRandomRuns[form].sizes;
      Size size = sizes[static_cast<std::size_t>(run) % sizes.size()];
      Screen screen(size);
      Painter painter;
      for (int step = 0; step < 200; ++step) {
        const int c = below(static_cast<int>(s.controls.size()));
        switch (below(19)) {
          case 0:
          case 1:
          case 2:
          case 3:
            s.controls.change(static_cast<std::size_t>(c)).value = static_cast<std::int16_t>(below(120) - 40);
            break;
          case 4:
          case 5:
          case 6: {
            std::string text;
            for (int k = below(40); k > 0; --k) text += "ab &\r\nxyz"[below(10)];
            s.controls.change(static_cast<std::size_t>(c)).caption = text;
            break;
          }
          case 7:
            s.controls.change(static_cast<std::size_t>(c)).min = static_cast<std::int16_t>(below(20));
            s.controls.change(static_cast<std::size_t>(c)).max = static_cast<std::int16_t>(below(100));
            break;
          case 8: s.focus = c; break;
          case 9: s.pressed = below(3) ? 0 : c; break;
          case 10: {
            // Mostly a title on the bar and one of its entries (a row, of
            // a drop-down or the control menu), disabled ones too; now and
            // then any index.
            const MenuMode mode = static_cast<MenuMode>(below(4));
            const int title = pick(MenuTitles(s), below(4));
            s.menu = MenuState{mode, title, below(6)};
            break;
          }
          case 11:
            s.window = static_cast<WindowState>(below(3));
            s.rect = s.window == WindowState::Maximized   ? Rect{0, 0, size.cols, size.rows}
                     : s.window == WindowState::Minimized ? IconRect(s, size)
                                                          : s.placed;
            break;
          case 12:
            s.rect.x += below(5) - 2;
            s.rect.y += below(3) - 1;
            break;
          case 13: with_other = !with_other; break;
          case 14:
            switch (below(5)) {
              case 0: with_box = !with_box; break;
              case 1: box.ok_pressed = !box.ok_pressed; break;
              case 2: random_box(box); break;
              case 3: box.lines = kBoxLines[below(static_cast<int>(std::size(kBoxLines)))]; break;
              default: box.title = kBoxTitles[below(static_cast<int>(std::size(kBoxTitles)))]; break;
            }
            break;
          case 15:
            if (below(4) == 0) {
              size = Size{40 + below(60), 10 + below(20)};
              if (!(screen.size() == size)) screen.resize(size);
            } else {
              s.tracking = static_cast<Tracking>(below(3));
            }
            break;
          case 16:
          case 17:
            // A menu opens now, so that the next change may close it.
            if (const std::vector<int> titles = MenuTitles(s); !titles.empty()) {
              const int title = pick(titles, titles.front());
              s.menu = MenuState{MenuMode::Open, title,
                                 below(std::max(1, static_cast<int>(MenuItems(s, title).size())))};
            } else {
              s.menu = MenuState{MenuMode::ControlMenu, 0, below(6)};
            }
            break;
          case 18:
            // The menu closes in the frame in which the box opens, closes or
            // changes.
            s.menu = MenuState{};
            if (below(3) == 0) with_box = !with_box;
            else if (below(2)) random_box(box);
            else with_box = true;
            break;
        }
        Scene scene;
        if (with_other) scene.forms.push_back(&other);
        scene.forms.push_back(&s);
        if (with_other && below(2)) std::swap(scene.forms[0], scene.forms[1]);
        scene.box = with_box ? &box : nullptr;
        // A desktop note in some steps, on one row or another, shorter or
        // longer than the screen is wide.
        if (step % 7 < 3) scene.note = DesktopNote{step % 5, std::string(static_cast<std::size_t>(step % 13) * 9, 'n')};
        const Screen before = screen;
        const bool painted = painter.paint(scene, screen);
        // The fresh paint is of copies, whose layouts are worked out anew:
        // what the painter reads from the forms' own must not be stale.
        const FormState s_anew = s, other_anew = other;
        Scene anew{{}, scene.box, scene.note};
        for (const FormState* f : scene.forms) anew.forms.push_back(f == &s ? &s_anew : &other_anew);
        Screen fresh(size);
        Paint(anew, fresh);
        ASSERT_TRUE(fresh == screen) << def.name << " run " << run << " step " << step << ": "
                                     << FirstDifference(fresh, screen);
        if (!painter.full() && before.size() == screen.size()) {
          ASSERT_EQ(UndamagedChange(before, screen, painter.damage()), "")
              << def.name << " run " << run << " step " << step;
        }
        for (const Rect& r : painter.damage()) {
          ASSERT_FALSE(r.empty());
          ASSERT_EQ(r.intersect(Rect{0, 0, size.cols, size.rows}), r) << "damage off the screen";
        }
        // The run time shows a frame only when paint says it painted: a
        // changed screen reported as unchanged would never reach the terminal.
        if (!(before == screen)) {
          ASSERT_TRUE(painted) << def.name << " run " << run << " step " << step;
        }
        ASSERT_FALSE(painter.paint(scene, screen))
            << "the same scene again, " << def.name << " run " << run << " step " << step;
      }
    }
  }
}

// The damage of typical actions, each from the form as it first shows,
// checked as exact rectangles: what the action changes and nothing else.
struct DamageCase {
  const char* name;
  std::function<void(FormState& s, MessageBoxState*& box, Size size)> act;
  // The damage wanted, from the state before and after the action.
  std::function<std::vector<Rect>(const FormState& before, const FormState& after, Size size)> want;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Control indexes of the calculator's form.
constexpr int kMenTop = 1, kOption1 = 6, kOption2 = 7, kHScroll1 = 10, kLabel3 = 14, kCommand1 = 15;

MessageBoxState HelpBox() {
  MessageBoxState box;
  box.lines = {"Use the scroll bars to select wind", "speed and air tempurature. The "};
  return box;
}

MessageBoxState& Help() {
  static MessageBoxState box = HelpBox();
  return box;
}

// The box is centred; its shadow is one cell right and below.
Rect BoxWithShadow(const MessageBoxState& box, Size size) {
  Rect r = MessageBoxRect(box, size);
  return Rect{r.x, r.y, r.w + 1, r.h + 1}.intersect(Rect{0, 0, size.cols, size.rows});
}

// The smallest rectangle within `within` that holds every cell a fresh
// paint of `a` and of `b` draw differently.
Rect Differing(const FormState& a, const FormState& b, Size size, const Rect& within) {
  Screen one(size), other(size);
  Paint(Scene{{&a}, nullptr}, one);
  Paint(Scene{{&b}, nullptr}, other);
  int x0 = size.cols, y0 = size.rows, x1 = -1, y1 = -1;
  for (int y = within.y; y < within.y + within.h; ++y)
    for (int x = within.x; x < within.x + within.w; ++x)
      if (!(one.at(x, y) == other.at(x, y))) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The cells of the title row that show whether the form has the input:
// those that differ between the form painted with it and without it (under
// an empty box, which lies far from the title row).
Rect LitCaption(const FormState& s, Size size) {
  Screen with(size), without(size);
  MessageBoxState box;
  Paint(Scene{{&s}, nullptr}, with);
  Paint(Scene{{&s}, &box}, without);
  int x0 = size.cols, x1 = -1;
  for (int x = 0; x < size.cols; ++x)
    if (!(with.at(x, s.rect.y) == without.at(x, s.rect.y))) {
      x0 = std::min(x0, x);
      x1 = x;
    }
  return Rect{x0, s.rect.y, x1 - x0 + 1, 1};
}

class Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damage, IsWhatTheActionChanges) {
  for (const Size size : {Size{80, 25}, Size{400, 120}}) {
    FormState s = Loaded(coldcalc::Coldcalc);
    s.focus = kOption1;
    MessageBoxState* box = nullptr;
    Screen screen(size);
    Painter painter;
    ASSERT_TRUE(painter.paint(Scene{{&s}, box}, screen));
    ASSERT_TRUE(painter.full());
    const FormState before = s;
    const Screen shown = screen;
    GetParam().act(s, box, size);
    ASSERT_TRUE(painter.paint(Scene{{&s}, box}, screen));
    EXPECT_FALSE(painter.full());
    std::vector<Rect> got = painter.damage(), want = GetParam().want(before, s, size);
    auto order = [](const Rect& a, const Rect& b) {
      return std::tie(a.y, a.x, a.h, a.w) < std::tie(b.y, b.x, b.h, b.w);
    };
    std::sort(got.begin(), got.end(), order);
    std::sort(want.begin(), want.end(), order);
    EXPECT_EQ(got, want) << size.cols << "x" << size.rows;
    Screen fresh(size);
    Paint(Scene{{&s}, box}, fresh);
    EXPECT_TRUE(fresh == screen) << FirstDifference(fresh, screen);
    EXPECT_EQ(UndamagedChange(shown, screen, painter.damage()), "");
  }
}

// clang-format off
const DamageCase kDamageCases[] = {
    // The focus: the option button's marker and caption it leaves, the
    // bar's row (its arrows and thumb) it reaches.
    {"Tab", [](FormState& s, MessageBoxState*&, Size) { s.focus = kHScroll1; },
     [](const FormState& b, const FormState&, Size) {
       const Rect o = ControlRect(b, kOption1), r = ControlRect(b, kHScroll1);
       const int caption = static_cast<int>(b.controls[kOption1].caption.size());
       return std::vector<Rect>{Rect{o.x, o.y, 4 + caption, 1}, Rect{r.x, r.y, r.w, 1}};
     }},
    // The focus on a command button: its caption alone.
    {"FocusToButton", [](FormState& s, MessageBoxState*&, Size) { s.focus = kCommand1; },
     [](const FormState& b, const FormState& a, Size size) {
       const Rect o = ControlRect(b, kOption1);
       const int caption = static_cast<int>(b.controls[kOption1].caption.size());
       return std::vector<Rect>{Rect{o.x, o.y, 4 + caption, 1}, Differing(b, a, size, ControlClip(a, kCommand1))};
     }},
    // A value: the thumb's old cell and the new one beside it.
    {"ValueStep", [](FormState& s, MessageBoxState*&, Size) { ++s.controls.change(kHScroll1).value; },
     [](const FormState& b, const FormState& a, Size) {
       const Rect r = ControlRect(b, kHScroll1);
       const int from = ScrollThumbOffset(b.controls[kHScroll1], r.w);
       EXPECT_EQ(ScrollThumbOffset(a.controls[kHScroll1], r.w), from + 1);
       return std::vector<Rect>{Rect{r.x + from, r.y, 2, 1}};
     }},
    // The range alone: the thumb where it was drawn and where it is now.
    {"RangeNarrower", [](FormState& s, MessageBoxState*&, Size) { s.controls.change(kHScroll1).max = 10; },
     [](const FormState& b, const FormState& a, Size) {
       const Rect r = ControlRect(b, kHScroll1);
       const int from = ScrollThumbOffset(b.controls[kHScroll1], r.w);
       const int to = ScrollThumbOffset(a.controls[kHScroll1], r.w);
       EXPECT_LT(from + 1, to);
       return std::vector<Rect>{Rect{r.x + from, r.y, 1, 1}, Rect{r.x + to, r.y, 1, 1}};
     }},
    // An option button's value: its marker alone.
    {"OptionValue", [](FormState& s, MessageBoxState*&, Size) { s.controls.change(kOption2).value = -1; },
     [](const FormState& b, const FormState&, Size) {
       const Rect r = ControlRect(b, kOption2);
       return std::vector<Rect>{Rect{r.x + 1, r.y, 1, 1}};
     }},
    // A readout's caption: from the first character that differs to the
    // last ("Label3" as loaded), blanks past the shorter one's end included.
    {"LabelCaptionDigits", [](FormState& s, MessageBoxState*&, Size) { s.controls.change(kLabel3).caption = "Lamb36"; },
     [](const FormState& b, const FormState&, Size) {
       const Rect r = ControlRect(b, kLabel3);
       return std::vector<Rect>{Rect{r.x + 2, r.y, 4, 1}};
     }},
    // A label's caption: the cells its lines covered and cover ("Label3", 6
    // cells, as loaded), not the rest of the label, which stays blank.
    {"LabelCaptionLonger", [](FormState& s, MessageBoxState*&, Size) { s.controls.change(kLabel3).caption = "A longer caption"; },
     [](const FormState& b, const FormState&, Size) {
       const Rect r = ControlRect(b, kLabel3);
       return std::vector<Rect>{Rect{r.x, r.y, 16, 1}};
     }},
    {"LabelCaptionShorter", [](FormState& s, MessageBoxState*&, Size) { s.controls.change(kLabel3).caption = "Hi"; },
     [](const FormState& b, const FormState&, Size) {
       const Rect r = ControlRect(b, kLabel3);
       return std::vector<Rect>{Rect{r.x, r.y, 6, 1}};
     }},
    {"LabelCaptionTwoLines",
     [](FormState& s, MessageBoxState*&, Size) { s.controls.change(kLabel3).caption = "one\r\ntwo three"; },
     [](const FormState& b, const FormState&, Size) {
       const Rect r = ControlRect(b, kLabel3);
       return std::vector<Rect>{Rect{r.x, r.y, 9, 2}};
     }},
    // A thumb dragged: where it was drawn and where the drag holds it.
    {"ThumbDragged", [](FormState& s, MessageBoxState*&, Size) { s.drag = ThumbDrag{kHScroll1, 9}; },
     [](const FormState& b, const FormState&, Size) {
       const Rect r = ControlRect(b, kHScroll1);
       return std::vector<Rect>{Rect{r.x + ScrollThumbOffset(b.controls[kHScroll1], r.w), r.y, 1, 1},
                                Rect{r.x + 9, r.y, 1, 1}};
     }},
    {"ButtonPressed", [](FormState& s, MessageBoxState*&, Size) { s.pressed = kCommand1; },
     [](const FormState& b, const FormState&, Size) { return std::vector<Rect>{ControlClip(b, kCommand1)}; }},
    // The menu bar: the title lit, not the rest of the bar.
    {"MenuBarActive", [](FormState& s, MessageBoxState*&, Size) { s.menu = MenuState{MenuMode::BarActive, kMenTop, 0}; },
     [](const FormState& b, const FormState&, Size) { return std::vector<Rect>{MenuTitleRect(b, kMenTop)}; }},
    {"MenuOpen", [](FormState& s, MessageBoxState*&, Size) { s.menu = MenuState{MenuMode::Open, kMenTop, 0}; },
     [](const FormState&, const FormState& a, Size size) {
       return std::vector<Rect>{MenuTitleRect(a, kMenTop), DropdownOf(a, kMenTop, size).rect};
     }},
    {"ControlMenuOpen",
     [](FormState& s, MessageBoxState*&, Size) { s.menu = MenuState{MenuMode::ControlMenu, 0, 1}; },
     [](const FormState& b, const FormState&, Size size) { return std::vector<Rect>{ControlMenuOf(b, size).rect}; }},
    {"BoxOpens", [](FormState&, MessageBoxState*& box, Size) { box = &Help(); },
     [](const FormState& b, const FormState&, Size size) {
       return std::vector<Rect>{LitCaption(b, size), BoxWithShadow(Help(), size)};
     }},
    {"MoveOneCellRight", [](FormState& s, MessageBoxState*&, Size) { ++s.rect.x; },
     [](const FormState& b, const FormState&, Size) {
       return std::vector<Rect>{Rect{b.rect.x, b.rect.y, b.rect.w + 1, b.rect.h}};
     }},
    {"MoveShown", [](FormState& s, MessageBoxState*&, Size) { s.tracking = Tracking::Move; },
     [](const FormState& b, const FormState&, Size) { return std::vector<Rect>{b.rect}; }},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Painter, Damage, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& c) { return std::string(c.param.name); });

// Changes that a painter comparing too little got wrong, each painted over
// the scene before it and judged by a fresh paint of the scene after it.
TEST(Painter, ChangesThatLeaveNothingStale) {
  const Size size{80, 25};
  auto check = [&](const char* what, const Scene& before, const Scene& after) {
    Screen screen(size);
    Painter painter;
    painter.paint(before, screen);
    painter.paint(after, screen);
    Screen fresh(size);
    Paint(after, fresh);
    EXPECT_TRUE(fresh == screen) << what << ": " << FirstDifference(fresh, screen);
    return fresh == screen;
  };

  // The message box opening in the frame in which a drop-down closes, with
  // the form at every place where the drop-down meets the box or its
  // shadow.
  const MessageBoxState help = HelpBox();
  int stale = 0;
  for (int y = 0; y < size.rows - 2 && stale < 3; ++y)
    for (int x = -20; x < size.cols - 10 && stale < 3; ++x) {
      FormState open = Loaded(coldcalc::Coldcalc);
      open.rect = open.placed = Rect{x, y, open.rect.w, open.rect.h};
      open.menu = MenuState{MenuMode::Open, kMenTop, 0};  // Help, the first item
      FormState closed = open;
      closed.menu = MenuState{};
      const std::string what = "box opening as the drop-down closes, form at " + std::to_string(x) + "," +
                               std::to_string(y);
      if (!check(what.c_str(), Scene{{&open}, nullptr}, Scene{{&closed}, &help})) ++stale;
    }

  // The box's lines changing under the same title, longer and shorter.
  FormState s = Loaded(coldcalc::Coldcalc);
  MessageBoxState one{"Note", {"a line", "and another"}, false};
  MessageBoxState longer{"Note", {"a line", "and another", "and a third, longer than both"}, false};
  MessageBoxState other{"Note", {"other", "words"}, false};
  check("lines added", Scene{{&s}, &one}, Scene{{&s}, &longer});
  check("lines taken away", Scene{{&s}, &longer}, Scene{{&s}, &one});
  check("other lines of the same count", Scene{{&s}, &one}, Scene{{&s}, &other});

  // The focus leaving the first control after the form, and coming to it.
  FormState first = Loaded(kFirstFocusableForm);
  first.focus = 1;
  FormState second = first;
  second.focus = 2;
  check("the focus leaving control 1", Scene{{&first}, nullptr}, Scene{{&second}, nullptr});
  check("the focus coming to control 1", Scene{{&second}, nullptr}, Scene{{&first}, nullptr});
  first.pressed = 1;
  second.pressed = 0;
  check("control 1 let go", Scene{{&first}, nullptr}, Scene{{&second}, nullptr});

  // The focus coming to and leaving a button whose caption has an access
  // key, and the button pushed in and let go while it has the focus, each
  // painted over the step before it on the same form.
  FormState button = Loaded(kNoMenuForm);
  button.focus = 1;
  Screen shown(size);
  Painter painting;
  painting.paint(Scene{{&button}, nullptr}, shown);
  const std::pair<int FormShell::*, int> steps[] = {
      {&FormShell::focus, 3}, {&FormShell::pressed, 3}, {&FormShell::pressed, 0}, {&FormShell::focus, 1}};
  for (const auto& [field, value] : steps) {
    button.*field = value;
    painting.paint(Scene{{&button}, nullptr}, shown);
    Screen fresh(size);
    Paint(Scene{{&button}, nullptr}, fresh);
    EXPECT_TRUE(fresh == shown) << "focus " << button.focus << ", pressed " << button.pressed << ": "
                                << FirstDifference(fresh, shown);
  }

  // Another set of states of the same form: a copy taken before a change,
  // painted after the changed form, whose stamps are all older than the
  // change the painter saw last.
  FormState changed = Loaded(coldcalc::Coldcalc);
  const FormState taken = changed;
  changed.controls.change(kHScroll1).value = 40;
  changed.controls.change(0).caption = "Another caption";
  check("a copy taken before a change", Scene{{&changed}, nullptr}, Scene{{&taken}, nullptr});
}

// Readouts changed more than once between two paints, with the form's
// layout looked at in between (as hit testing and the menus do) or the form
// painted in between by another painter: the screen is what a fresh paint
// draws, and the damage is the characters any of the changes touched, or
// a readout's whole text when another painter saw a change of it first.
TEST(Painter, CaptionsChangedTwiceBetweenPaints) {
  constexpr int kLabel1 = 12;
  const Size size{80, 25};
  enum Between : std::uint8_t { kNothing, kLook, kOtherPainter };
  struct Change {
    int control;
    std::string caption;
  };
  struct Damaged {
    int control;
    int first, last;  // its characters
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;  // after "10 MPH" and "WindChill" were painted
    Between between;              // what happens after each change but the last
    std::vector<Damaged> want;
  } cases[] = {
      {"a digit, then the same one again", {{kLabel1, "11 MPH"}, {kLabel1, "12 MPH"}}, kLook, {{kLabel1, 1, 2}}},
      {"a digit, then the one before it", {{kLabel1, "11 MPH"}, {kLabel1, "21 MPH"}}, kLook, {{kLabel1, 0, 2}}},
      {"three changes", {{kLabel1, "11 MPH"}, {kLabel1, "12 MPH"}, {kLabel1, "12 KPH"}}, kLook, {{kLabel1, 1, 4}}},
      {"longer, then its length again", {{kLabel1, "100 MPH"}, {kLabel1, "11 MPH"}}, kLook, {{kLabel1, 1, 7}}},
      {"without a look between", {{kLabel1, "11 MPH"}, {kLabel1, "21 MPH"}}, kNothing, {{kLabel1, 0, 2}}},
      {"another readout, then this one",
       {{kLabel3, "WindChall"}, {kLabel1, "11 MPH"}},
       kLook,
       {{kLabel1, 1, 2}, {kLabel3, 6, 7}}},
      {"painted between by another painter",
       {{kLabel1, "11 MPH"}, {kLabel1, "12 MPH"}},
       kOtherPainter,
       {{kLabel1, 0, 6}}},
  };
  for (const Case& c : cases) {
    FormState s = Loaded(coldcalc::Coldcalc);
    s.controls.change(kLabel1).caption = "10 MPH";
    s.controls.change(kLabel3).caption = "WindChill";
    Screen screen(size), elsewhere(size);
    Painter painter, other;
    painter.paint(Scene{{&s}, nullptr}, screen);
    other.paint(Scene{{&s}, nullptr}, elsewhere);
    for (std::size_t k = 0; k < c.changes.size(); ++k) {
      s.controls.change(static_cast<std::size_t>(c.changes[k].control)).caption = c.changes[k].caption;
      if (k + 1 == c.changes.size()) break;
      if (c.between == kLook) LayoutOf(s, size);
      if (c.between == kOtherPainter) other.paint(Scene{{&s}, nullptr}, elsewhere);
    }
    ASSERT_TRUE(painter.paint(Scene{{&s}, nullptr}, screen)) << c.name;
    std::vector<Rect> want;
    for (const Damaged& d : c.want) {
      const Rect r = ControlRect(s, d.control);
      want.push_back(Rect{r.x + d.first, r.y, d.last - d.first, 1});
    }
    EXPECT_EQ(painter.damage(), want) << c.name;
    Screen fresh(size);
    Paint(Scene{{&s}, nullptr}, fresh);
    EXPECT_TRUE(fresh == screen) << c.name << ": " << FirstDifference(fresh, screen);
  }
}

// A new screen size paints everything anew, whatever else changed or not:
// the screen kept is of another size, and what lies where is placed again.
TEST(Painter, ANewScreenSizePaintsEverything) {
  FormState s = Loaded(coldcalc::Coldcalc);
  s.menu = MenuState{MenuMode::ControlMenu, 0, 1};
  const Scene scene{{&s}, nullptr};
  Screen screen(Size{80, 25});
  Painter painter;
  painter.paint(scene, screen);
  for (const Size size : {Size{100, 30}, Size{60, 20}, Size{60, 12}, Size{80, 25}}) {
    screen.resize(size);
    EXPECT_TRUE(painter.paint(scene, screen)) << size.cols << "x" << size.rows;
    EXPECT_TRUE(painter.full()) << size.cols << "x" << size.rows;
    Screen fresh(size);
    Paint(scene, fresh);
    EXPECT_TRUE(fresh == screen) << size.cols << "x" << size.rows << ": " << FirstDifference(fresh, screen);
  }
}

// Closing the box and letting go of OK damage no more than opening it and
// the button.
TEST(Painter, BoxClosingAndItsButton) {
  MessageBoxState box = HelpBox();
  FormState s = Loaded(coldcalc::Coldcalc);
  const Size size{80, 25};
  Screen screen(size);
  Painter painter;
  painter.paint(Scene{{&s}, &box}, screen);
  box.ok_pressed = true;
  ASSERT_TRUE(painter.paint(Scene{{&s}, &box}, screen));
  EXPECT_EQ(painter.damage(), std::vector<Rect>{MessageBoxButtonRect(box, size)});
  ASSERT_TRUE(painter.paint(Scene{{&s}, nullptr}, screen));
  std::vector<Rect> want{LitCaption(s, size), BoxWithShadow(box, size)};
  EXPECT_EQ(painter.damage(), want);
  Screen fresh(size);
  Paint(Scene{{&s}, nullptr}, fresh);
  EXPECT_TRUE(fresh == screen) << FirstDifference(fresh, screen);
}

// Damage that meets or touches other damage along a whole side becomes one
// rectangle; damage with a row or column between stays apart. Command
// buttons, whose caption shows anywhere in them: their clips are damaged
// whole.
constexpr ControlDef kStacked[] = {
    {.index = 1, .name = "Upper", .kind = Kind::CommandButton, .top = 0, .left = 0, .width = 10, .height = 1},
    {.index = 2, .name = "Lower", .kind = Kind::CommandButton, .top = 1, .left = 0, .width = 10, .height = 1},
    {.index = 3, .name = "Beside", .kind = Kind::CommandButton, .top = 0, .left = 11, .width = 4, .height = 2},
    {.index = 4, .name = "Below", .kind = Kind::CommandButton, .top = 3, .left = 0, .width = 10, .height = 1},
};
constexpr FormDef kStackedForm{
    .name = "Stacked", .caption = "Stacked", .top = 2, .left = 2, .width = 30, .height = 10, .controls = kStacked};

TEST(Painter, DamageMergesOnlyWhereItTouches) {
  const Size size{80, 25};
  struct Case {
    const char* name;
    std::vector<int> changed;
    std::vector<std::vector<int>> want;  // each rectangle: the union of these controls' clips
  } cases[] = {
      {"one row on another", {1, 2}, {{1, 2}}},
      {"a column between", {1, 3}, {{1}, {3}}},
      {"a row between", {2, 4}, {{2}, {4}}},
  };
  for (const Case& c : cases) {
    FormState s = Loaded(kStackedForm);
    Screen screen(size);
    Painter painter;
    painter.paint(Scene{{&s}, nullptr}, screen);
    for (int i : c.changed) s.controls.change(static_cast<std::size_t>(i)).caption = "OK";
    ASSERT_TRUE(painter.paint(Scene{{&s}, nullptr}, screen)) << c.name;
    std::vector<Rect> want;
    for (const std::vector<int>& parts : c.want) {
      Rect u = ControlClip(s, parts.front());
      for (int i : parts) {
        const Rect r = ControlClip(s, i);
        const int x0 = std::min(u.x, r.x), y0 = std::min(u.y, r.y);
        u = Rect{x0, y0, std::max(u.x + u.w, r.x + r.w) - x0, std::max(u.y + u.h, r.y + r.h) - y0};
      }
      want.push_back(u);
    }
    std::vector<Rect> got = painter.damage();
    auto order = [](const Rect& a, const Rect& b) {
      return std::tie(a.y, a.x, a.h, a.w) < std::tie(b.y, b.x, b.h, b.w);
    };
    std::sort(got.begin(), got.end(), order);
    std::sort(want.begin(), want.end(), order);
    EXPECT_EQ(got, want) << c.name;
  }
}

// The focus cell: where each kind of focus is drawn on the calculator's form.
TEST(FocusCell, RestsWhereTheFocusIsDrawn) {
  FormState s = Loaded(coldcalc::Coldcalc);
  const Size size{80, 25};
  auto focus_of = [&](const Scene& scene) {
    Screen screen(size);
    Painter painter;
    painter.paint(scene, screen);
    return painter.focus();
  };
  auto at = [&](const Scene& scene) {
    Screen screen(size);
    Paint(scene, screen);
    const std::optional<Point> p = focus_of(scene);
    EXPECT_TRUE(p.has_value());
    return p ? screen.at(p->x, p->y) : Cell{};
  };
  s.focus = kOption1;  // selected: its marker
  EXPECT_EQ(at(Scene{{&s}, nullptr}).ch, 0x07);
  s.focus = kHScroll1;  // the thumb, lit
  EXPECT_EQ(at(Scene{{&s}, nullptr}), (Cell{0xDB, kWhite, kLightGrey}));
  s.focus = kCommand1;  // "Cancel"
  EXPECT_EQ(at(Scene{{&s}, nullptr}), (Cell{'C', kWhite, kBlack}));
  s.pressed = kCommand1;  // pushed in, one cell right
  EXPECT_EQ(at(Scene{{&s}, nullptr}), (Cell{'C', kWhite, kDarkGrey}));
  s.pressed = 0;
  s.menu = MenuState{MenuMode::BarActive, kMenTop, 0};  // the lit title's access key
  EXPECT_EQ(at(Scene{{&s}, nullptr}), (Cell{'H', kYellow, kBlack}));
  s.menu = MenuState{MenuMode::Open, kMenTop, 1};  // "Exit", its access key is x
  EXPECT_EQ(at(Scene{{&s}, nullptr}), (Cell{'E', kLightGrey, kBlack}));
  s.menu = MenuState{MenuMode::ControlMenu, 0, 1};  // "Move"
  EXPECT_EQ(at(Scene{{&s}, nullptr}), (Cell{'M', kYellow, kBlack}));
  s.menu = MenuState{};
  MessageBoxState box = HelpBox();
  EXPECT_EQ(at(Scene{{&s}, &box}), (Cell{'O', kWhite, kBlack}));
  // No focus, or a focus clipped away, gives none.
  s.focus = 0;
  EXPECT_FALSE(focus_of(Scene{{&s}, nullptr}).has_value());
  s.focus = kCommand1;
  s.rect.w = 30;  // the button lies beyond the form's right edge now
  EXPECT_FALSE(focus_of(Scene{{&s}, nullptr}).has_value());
}

// Where the cursor rests with the focus on each of the calculator's stops, at
// sizes that cut the window off and with the window moved mostly off the
// screen: on the screen always; on the focus cell when it is on the screen;
// else on the first cell on the screen of the focused control; else, when
// nothing of the control is on the screen, on the first cell on the screen
// of the title row; and on the screen's top-left cell when nothing of the
// window is.
enum class RestsOn : std::uint8_t { Focus, Control, Title, Corner };

struct CursorCase {
  const char* name;
  Size size;
  std::optional<Rect> rect;  // where the window stands; none: where it was placed, kept within reach
  RestsOn rests[5];          // with the focus on Option1, Option3, HScroll1, HScroll2, Command1
};

constexpr int kStops[] = {kOption1, kOption1 + 2, kHScroll1, kHScroll1 + 1, kCommand1};
constexpr RestsOn F = RestsOn::Focus, C = RestsOn::Control, T = RestsOn::Title, K = RestsOn::Corner;

const CursorCase kCursorCases[] = {
    {"80x25", {80, 25}, std::nullopt, {F, F, F, F, F}},
    {"60x18, Cancel below the bottom row", {60, 18}, std::nullopt, {F, F, F, F, T}},
    // The temperature bar's thumb lies beyond the right edge, its left arrow on it.
    {"40x12", {40, 12}, std::nullopt, {F, F, F, C, T}},
    {"80x25, moved to the bottom-right", {80, 25}, Rect{72, 24, 75, 20}, {T, T, T, T, T}},
    {"80x25, moved off to the left", {80, 25}, Rect{-67, 2, 75, 20}, {T, T, T, T, T}},
    {"60x18, moved right", {60, 18}, Rect{30, 0, 75, 20}, {F, T, F, T, T}},
    {"40x12, wholly off the screen", {40, 12}, Rect{50, 20, 75, 20}, {K, K, K, K, K}},
};

void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class CursorCell : public ::testing::TestWithParam<CursorCase> {};

TEST_P(CursorCell, RestsOnTheVisiblePartOfTheFocusOrAFixedPlace) {
  const CursorCase& c = GetParam();
  const Rect whole{0, 0, c.size.cols, c.size.rows};
  for (std::size_t k = 0; k < std::size(kStops); ++k) {
    FormState s = Loaded(coldcalc::Coldcalc);
    s.rect = c.rect ? *c.rect : KeepTitleOnScreen(s.placed, c.size);
    s.focus = kStops[k];
    Screen screen(c.size);
    Painter painter;
    painter.paint(Scene{{&s}, nullptr}, screen);
    const std::optional<Point> p = painter.cursor();
    ASSERT_TRUE(p.has_value()) << "focus on " << s.focus;
    EXPECT_TRUE(whole.contains(p->x, p->y)) << "focus on " << s.focus << " at " << p->x << "," << p->y;
    const Rect seen = ControlClip(s, s.focus).intersect(whole);
    const Rect title = Rect{s.rect.x, s.rect.y, s.rect.w, 1}.intersect(whole);
    switch (c.rests[k]) {
      case RestsOn::Focus:
        ASSERT_TRUE(painter.focus().has_value()) << "focus on " << s.focus;
        EXPECT_EQ(*p, *painter.focus()) << "focus on " << s.focus;
        break;
      case RestsOn::Control:
        EXPECT_FALSE(painter.focus().has_value()) << "focus on " << s.focus;
        EXPECT_EQ(*p, (Point{seen.x, seen.y})) << "focus on " << s.focus;
        break;
      case RestsOn::Title:
        EXPECT_TRUE(seen.empty()) << "focus on " << s.focus;
        EXPECT_EQ(*p, (Point{title.x, title.y})) << "focus on " << s.focus;
        break;
      case RestsOn::Corner:
        EXPECT_TRUE(title.empty());
        EXPECT_EQ(*p, (Point{0, 0})) << "focus on " << s.focus;
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CursorCell, ::testing::ValuesIn(kCursorCases));

// --- Through the run time. ----------------------------------------------------

// Long random sequences of keys, clicks, drags, window moves and resizes on
// the calculator through the headless run time, at several terminal sizes:
// no frame changes a cell outside the damage it hands the backend, and
// every so often a full repaint (Ctrl+L) must draw exactly the screen the
// incremental frames built up. A run that the actions end (Cancel, Exit,
// Close) is followed by another until enough actions have been taken.
TEST(PainterInTheRunTime, RandomActionsMatchAFullRepaint) {
  const Size kSizes[] = {{80, 25}, {132, 43}, {40, 12}, {400, 120}};
  for (const Size start : kSizes) {
    std::mt19937 rng(static_cast<unsigned>(start.cols * 1000 + start.rows));
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int actions = 0, references = 0;
    for (int run = 0; actions < 1500 && run < 500; ++run) {
      HeadlessBackend b(start);
      support::HeadlessDrive drive(b);
      b.verifyDamage(true);
      drive.options.console = false;
      Size size = start;
      Screen built;
      for (int step = 0; step < 400; ++step) {
        auto cell = [&] { return Point{below(size.cols), below(size.rows)}; };
        switch (below(12)) {
          case 0: b.key(below(2) ? Key::Tab : Key::BackTab); break;
          case 1: {
            static constexpr Key kKeys[] = {Key::Left, Key::Right, Key::Up,  Key::Down, Key::PgUp,
                                            Key::PgDn, Key::Home,  Key::End, Key::F10};
            b.key(kKeys[below(static_cast<int>(std::size(kKeys)))]);
            break;
          }
          case 2: b.chr("hmsnrx "[below(7)], below(2) ? kModAlt : kModNone); break;
          case 3:
            // Enter and Esc end the program on the form itself: rarely.
            if (below(4) == 0) {
              b.key(below(2) ? Key::Enter : Key::Esc);
            } else {
              b.key(below(2) ? Key::Up : Key::Down);
            }
            break;
          case 4:
          case 5: {
            const Point p = cell();
            b.click(p.x, p.y);
            break;
          }
          case 6:
          case 7: {
            // A press, a few drags and a release: thumbs, the title bar,
            // the border, buttons, menus.
            Point p = cell();
            if (below(2)) p = Point{below(80), below(4) == 0 ? 2 : 11 + below(2) * 7};
            b.press(p.x, p.y);
            for (int k = below(5); k > 0; --k) {
              p.x = std::clamp(p.x + below(9) - 4, 0, size.cols - 1);
              p.y = std::clamp(p.y + below(3) - 1, 0, size.rows - 1);
              b.drag(p.x, p.y);
              if (below(3) == 0) b.then([] {});  // a frame mid-drag
            }
            b.release(p.x, p.y);
            break;
          }
          case 8: b.chr(' ', kModAlt); break;
          case 9:
            if (below(3) == 0) {
              size = Size{30 + below(120), 8 + below(50)};
              b.resize(size);
            } else {
              b.key(Key::Tab);
            }
            break;
          default: b.then([] {}); break;
        }
        b.then([&] {
          ++actions;
          ASSERT_EQ(b.undamagedChanges(), 0) << start.cols << "x" << start.rows << " run " << run << " step " << step;
        });
        if (below(8) == 0) {
          b.then([&] { built = b.screen(); });
          b.chr('l', kModCtrl);
          b.then([&, step] {
            ++references;
            ASSERT_TRUE(b.lastFull());
            ASSERT_TRUE(built == b.screen()) << start.cols << "x" << start.rows << " run " << run << " step " << step
                                             << ": " << FirstDifference(b.screen(), built);
          });
        }
      }
      drive.run(coldcalc::Main);
      EXPECT_EQ(b.undamagedChanges(), 0);
      if (HasFatalFailure()) return;
    }
    EXPECT_GE(actions, 1500) << start.cols << "x" << start.rows;
    EXPECT_GT(references, 100);
  }
}

// The damage handed to the backend for a Tab and a value key: the two
// controls, or the one, not the screen.
TEST(PainterInTheRunTime, TabDamagesOnlyTheTwoControls) {
  for (const Size size : {Size{80, 25}, Size{400, 120}}) {
    HeadlessBackend b(size);
    support::HeadlessDrive drive(b);
    b.verifyDamage(true);
    drive.options.console = false;
    b.then([&] { EXPECT_TRUE(b.lastFull() || b.frames() == 1); });
    b.key(Key::Tab);  // Option1 to Option3
    std::vector<Rect> tab, step;
    std::optional<FormState> form;
    b.then([&] {
      tab = b.lastDamage();
      form = *FormStateOf(coldcalc::Coldcalc);
    });
    b.key(Key::Tab);  // to HScroll1
    b.then([] {});
    b.key(Key::Right);
    b.then([&] { step = b.lastDamage(); });
    EXPECT_EQ(drive.run(coldcalc::Main), 129);  // the script ran out
    ASSERT_TRUE(form.has_value());
    // The focus reverses the options' captions: their rows, marker and
    // caption.
    const auto caption = [&](int i) {
      const Rect r = ControlRect(*form, i);
      return Rect{r.x, r.y, 4 + static_cast<int>(form->controls[static_cast<std::size_t>(i)].caption.size()), 1};
    };
    EXPECT_EQ(tab, (std::vector<Rect>{caption(kOption1), caption(kOption1 + 2)})) << size.cols << "x" << size.rows;
    // The bar's step: its thumb's cells, and the characters of the two
    // readouts that change.
    ASSERT_FALSE(step.empty());
    long long cells = 0;
    for (const Rect& r : step) cells += static_cast<long long>(r.w) * r.h;
    EXPECT_LE(cells, 2 + 3 + 3) << size.cols << "x" << size.rows << ::testing::PrintToString(step);
  }
}

// After each action of a table the cursor rests where the focus is drawn:
// Tab through every stop, the menu by F10 and by Alt+H, the help box, the
// control menu. `drawn` looks at the screen for the focus's look at the
// cursor's cell.
struct FocusStep {
  const char* name;
  std::function<void(HeadlessBackend&)> act;
  std::function<bool(const Screen&, Point)> drawn;
};

bool IsAt(const Screen& s, Point p, std::uint8_t ch, int fg, int bg) {
  const Cell& c = s.at(p.x, p.y);
  return c.ch == ch && (fg < 0 || c.fg == fg) && (bg < 0 || c.bg == bg);
}
// A selected option button's marker, its caption in the focus's reverse.
bool FocusedOption(const Screen& s, Point p) {
  return IsAt(s, p, 0x07, -1, -1) && p.x + 3 < s.cols() &&
         IsAt(s, Point{p.x + 3, p.y}, s.at(p.x + 3, p.y).ch, kWhite, kBlack);
}
bool LitThumb(const Screen& s, Point p) { return IsAt(s, p, 0xDB, kWhite, -1); }
auto Highlighted(char ch) {
  return [ch](const Screen& s, Point p) { return IsAt(s, p, static_cast<std::uint8_t>(ch), -1, kBlack); };
}

const FocusStep kFocusSteps[] = {
    {"Option1", [](HeadlessBackend&) {}, FocusedOption},
    {"Option3", [](HeadlessBackend& b) { b.key(Key::Tab); }, FocusedOption},
    {"HScroll1", [](HeadlessBackend& b) { b.key(Key::Tab); }, LitThumb},
    {"HScroll1Stepped", [](HeadlessBackend& b) { b.key(Key::End); }, LitThumb},
    {"HScroll2", [](HeadlessBackend& b) { b.key(Key::Tab); }, LitThumb},
    {"Cancel", [](HeadlessBackend& b) { b.key(Key::Tab); },
     [](const Screen& s, Point p) { return IsAt(s, p, 'C', kWhite, kBlack); }},
    {"BackToOption1", [](HeadlessBackend& b) { b.key(Key::Tab); }, FocusedOption},
    {"MenuBar", [](HeadlessBackend& b) { b.key(Key::F10); }, Highlighted('H')},
    {"MenuOpen", [](HeadlessBackend& b) { b.key(Key::Enter); }, Highlighted('H')},
    {"MenuExitItem", [](HeadlessBackend& b) { b.key(Key::Down); }, Highlighted('E')},
    {"MenuClosed", [](HeadlessBackend& b) { b.key(Key::Esc); }, FocusedOption},
    {"HelpBox",
     [](HeadlessBackend& b) {
       b.chr('h', kModAlt);
       b.chr('h');
     },
     [](const Screen& s, Point p) { return IsAt(s, p, 'O', kWhite, kBlack); }},
    {"HelpBoxClosed", [](HeadlessBackend& b) { b.key(Key::Esc); }, FocusedOption},
    {"ControlMenu", [](HeadlessBackend& b) { b.chr(' ', kModAlt); }, Highlighted('M')},
    {"ControlMenuSize", [](HeadlessBackend& b) { b.key(Key::Down); }, Highlighted('S')},
    {"ControlMenuClosed", [](HeadlessBackend& b) { b.key(Key::Esc); }, FocusedOption},
};

TEST(PainterInTheRunTime, TheCursorRestsOnTheFocus) {
  for (const Size size : {Size{80, 25}, Size{132, 43}}) {
    HeadlessBackend b(size);
    support::HeadlessDrive drive(b);
    b.verifyDamage(true);
    drive.options.console = false;
    int checked = 0;
    for (const FocusStep& step : kFocusSteps) {
      step.act(b);
      b.then([&] {
        ++checked;
        const std::optional<Point> p = b.cursor();
        ASSERT_TRUE(p.has_value()) << step.name;
        EXPECT_TRUE(step.drawn(b.screen(), *p))
            << step.name << " at " << p->x << "," << p->y << " " << size.cols << "x" << size.rows;
      });
    }
    drive.run(coldcalc::Main);
    EXPECT_EQ(checked, static_cast<int>(std::size(kFocusSteps)));
    EXPECT_EQ(b.undamagedChanges(), 0);
  }
}

}  // namespace
