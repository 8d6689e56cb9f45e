// SPDX-License-Identifier: MIT
// The look of forms: geometry, scroll bar arithmetic, captions, hit testing
// and painting, checked against plain-text pictures of the screen.
#include "forms/view.h"
#include "forms/view_testing.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "forms/render.h"

namespace forms {

// Builds small forms in code, derives their live state and compares what layout, painting and hit
// testing make of them with numbers and screen pictures worked out by hand. MakeControls and
// MakeDef produce the shared definition, Build turns a definition into a FormState, and PaintScene
// with Lines turns a painted scene into text rows. Characters are compared as whole pictures,
// while colours, which a picture can't show, are compared cell by cell through At. Tests that need
// another form copy the control array, change it, and make a new definition over it. Definitions
// hold only a span of their controls, so the arrays and the namespace-scope constants must be set
// up before the definitions that view them, and outlive them.
void PrintTo(const DesktopNote& n, std::ostream* os) { *os << "row " << n.row << " \"" << n.text << "\""; }

namespace {

// --- Fixture: a small form with one of every kind of control. ---------------

enum : int { kMenTop = 1, kMenHelp, kMenExit, kFrame, kOpt1, kOpt2, kScroll, kLabel, kButton };

// Sets only what nearly every test needs; the remaining fields keep the defaults of ControlDef and
// are set afterwards by the caller. Mind the order of the last four numbers: top comes before
// left, but width before height.
ControlDef Ctl(int index, Kind kind, int container, std::string_view caption, int top, int left, int width,
               int height) {
  ControlDef d;
  d.index = index;
  d.kind = kind;
  d.container = container;
  d.caption = caption;
  d.top = top;
  d.left = left;
  d.width = width;
  d.height = height;
  return d;
}

// A control sits at its index minus one, which is why the lines below, and many tests, write
// c[kFrame - 1]. Containers are named by index, and 0 stands for the form itself. In the label's
// caption the octal escape takes three digits at most, so \370F is the byte 0xF8 followed by the
// letter F.
std::array<ControlDef, 9> MakeControls() {
  std::array<ControlDef, 9> c{
      Ctl(kMenTop, Kind::MenuTitle, 0, "&Help", 0, 0, 0, 0),
      Ctl(kMenHelp, Kind::MenuItem, kMenTop, "&Help", 0, 0, 0, 0),
      Ctl(kMenExit, Kind::MenuItem, kMenTop, "E&xit", 0, 0, 0, 0),
      Ctl(kFrame, Kind::Frame, 0, "Wind Speed", 0, 0, 22, 7),
      Ctl(kOpt1, Kind::OptionButton, kFrame, "Miles/Hour", 0, 1, 18, 1),
      Ctl(kOpt2, Kind::OptionButton, kFrame, "Km/Hour", 2, 1, 18, 1),
      Ctl(kScroll, Kind::HScrollBar, kFrame, "", 4, 1, 18, 1),
      Ctl(kLabel, Kind::Label, 0, "WindChill Index is  48 \370F", 7, 0, 20, 2),
      Ctl(kButton, Kind::CommandButton, 0, "Cancel", 7, 24, 12, 3),
  };
  // These controls get black on light grey, so that they stand out from the form's red on blue and
  // a cell drawn in the wrong one's colours is noticed.
  for (int i : {kFrame - 1, kOpt1 - 1, kOpt2 - 1, kLabel - 1}) {
    c[static_cast<std::size_t>(i)].back = kLightGrey;
    c[static_cast<std::size_t>(i)].fore = kBlack;
  }
  // The value -1 marks the selected option button; the pictures show it as (*) against ( ) for the
  // other one.
  c[kOpt1 - 1].value = -1;
  // With a width of 18 the bar has 16 track cells, so the thumb can move 15. The value 8 is 3 of
  // 45 steps up, 3 * 15 / 45 = 1, so the thumb stands at offset 2, after the arrow and one track
  // cell. The painting and hit tests count on this.
  c[kScroll - 1].min = 5;
  c[kScroll - 1].max = 50;
  c[kScroll - 1].value = 8;
  c[kButton - 1].back = kLightGrey;
  c[kButton - 1].is_default = true;
  // The note on the desktop names the cancel button's caption after "Esc:", so the Note test
  // depends on this flag and has a form without it.
  c[kButton - 1].is_cancel = true;
  return c;
}

// Must stay above kForm: objects in one source file are initialised in order of definition, and
// kForm views this array.
const std::array<ControlDef, 9> kControls = MakeControls();

// The definition keeps a view of the controls, not a copy. The array passed in must outlive the
// definition, and a later change to the array shows through it.
FormDef MakeDef(std::span<const ControlDef> controls) {
  FormDef f;
  f.name = "Small";
  f.caption = "Chill";
  // The form covers columns 2 to 41 and rows 1 to 14. On the 44x16 screen this leaves a rim of
  // desktop on each side, and it makes 42x15 the smallest screen that shows the form whole.
  f.top = 1;
  f.left = 2;
  f.width = 40;
  f.height = 14;
  f.back = kBlue;
  f.fore = kRed;
  f.controls = controls;
  return f;
}

// Shared by most tests, which build their own FormState from it, so changes to focus, menu or
// rectangle in one test don't reach another.
const FormDef kForm = MakeDef(kControls);

// The live state as the run time builds it from a definition.
FormState Build(const FormDef& def) {
  // A form that is not visible paints nothing but leaves the desktop in view, so each test form is
  // switched on here.
  FormState s(def);
  s.visible = true;
  return s;
}

// Columns first, then rows. The pictures below are 44 characters wide and 16 rows high because of
// this size.
constexpr Size kScreen{44, 16};

// The screen as text, one string per row. Code page 437 bytes of the look get
// ASCII stand-ins; any other byte outside printable ASCII shows as '?', so an
// unexpected glyph cannot hide.
char StandIn(std::uint8_t b) {
  switch (b) {
    case 0xB0: return '.';
    case 0xB1: return ':';
    case 0xDB: return '#';
    case 0xC4: return '-';
    case 0xB3: return '|';
    case 0xDA:
    case 0xBF:
    case 0xC0:
    case 0xD9: return '+';
    case 0xCD: return '=';
    case 0xBA: return 'H';
    case 0xC9:
    case 0xBB:
    case 0xC8:
    case 0xBC: return '%';
    case 0x07: return '*';
    case 0xFE: return 'o';
    case 0xF8: return '`';
    case 0x11: return '<';
    case 0x10: return '>';
    case 0x1F: return 'v';
    case 0x1E: return '^';
    // Space counts as printable and 0x7F doesn't. A glyph without a case of its own, such as the
    // 0x12 on a maximized form's button, comes out as '?'.
    default: return b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
  }
}

std::vector<std::string> Lines(const Screen& s) {
  std::vector<std::string> out;
  for (int y = 0; y < s.rows(); ++y) {
    std::string row;
    // A plain char may be signed, which would make bytes such as 0xB0 negative; the cast gives the
    // value that the case labels of StandIn are written in.
    for (char b : s.row(y)) row.push_back(StandIn(static_cast<std::uint8_t>(b)));
    out.push_back(row);
  }
  return out;
}

// Paints on a new screen each time, so that nothing of an earlier picture can make up for a cell
// the painter left out.
Screen PaintScene(const Scene& scene, Size size = kScreen) {
  Screen s(size, Cell{'?', 3, 3});  // anything left unpainted shows
  Paint(scene, s);
  return s;
}

// Prints both pictures in full on a mismatch.
void ExpectPicture(const Screen& s, const std::vector<std::string>& want) {
  // Both pictures are joined into one string so that a single failed comparison shows them whole.
  // Since each row ends in a line break, a missing or additional row also makes them differ.
  const std::vector<std::string> got = Lines(s);
  std::string g, w;
  for (const auto& l : got) g += l + "\n";
  for (const auto& l : want) w += l + "\n";
  EXPECT_EQ(g, w);
}

Cell At(const Screen& s, int x, int y) { return s.at(x, y); }

// --- Captions. -----------------------------------------------------------------

// The orders the focus and the option groups go by: TabIndex first, and
// equal TabIndexes in index order, however the definition lists them.
TEST(Order, ByTabIndexWithTiesInIndexOrder) {
  // Option buttons 2, 3 and 6 lie in frame 1 and button 5 in frame 4. The frames' buttons are
  // mixed in index order, so that grouping by container and sorting by TabIndex are told apart.
  ControlDef tabbed[] = {
      Ctl(1, Kind::Frame, 0, "A", 0, 0, 20, 8),        Ctl(2, Kind::OptionButton, 1, "a1", 0, 1, 9, 1),
      Ctl(3, Kind::OptionButton, 1, "a2", 1, 1, 9, 1), Ctl(4, Kind::Frame, 0, "B", 0, 20, 20, 8),
      Ctl(5, Kind::OptionButton, 4, "b1", 0, 1, 9, 1), Ctl(6, Kind::OptionButton, 1, "a3", 2, 1, 9, 1),
      Ctl(7, Kind::HScrollBar, 0, "", 9, 0, 20, 1),    Ctl(8, Kind::CommandButton, 0, "Ok", 10, 0, 8, 3),
      Ctl(9, Kind::Label, 0, "text", 10, 10, 8, 1),
  };
  // One entry for each control above, in order. Control 7 has 0, controls 3, 5 and 6 share 1, and
  // controls 2 and 8 share 3, which gives the order 7, 3, 5, 6, 2, 8. Controls 1, 4 and 9 have no
  // TabIndex and are left out.
  const int tab_indexes[] = {kNoTabIndex, 3, 1, kNoTabIndex, 1, 1, 0, 3, kNoTabIndex};
  for (std::size_t i = 0; i < std::size(tabbed); ++i) tabbed[i].tab_index = tab_indexes[i];
  const FormState s = Build(MakeDef(tabbed));
  EXPECT_EQ(TabOrder(s), (std::vector<int>{7, 3, 5, 6, 2, 8}));
  // The same order with everything but option buttons taken out, across both frames.
  EXPECT_EQ(OptionButtons(s), (std::vector<int>{3, 5, 6, 2}));
  // A group is the option buttons with the same container as the one asked about, in tab order: 2
  // comes last, although its index is the lowest.
  EXPECT_EQ(OptionGroup(s, 2), (std::vector<int>{3, 6, 2}));
  EXPECT_EQ(OptionGroup(s, 5), (std::vector<int>{5}));
  // The form itself, index 0, belongs to no group, so the answer is an empty list.
  EXPECT_EQ(OptionGroup(s, 0), (std::vector<int>{}));
}

// A single marker disappears from the text and a doubled one leaves one '&'. Take "&&&x": the
// first two give '&', the third marks the x, so the text is "&x" with its key at position 1. A
// marker at the very end disappears and marks nothing.
TEST(ParseCaption, MarkersAndKeys) {
  struct Case {
    std::string_view in;
    std::string_view text;
    // Position of the marked character in the resulting text, not in the input, so "E&xit" gives
    // 1. It is -1 when nothing is marked.
    int access;
    // In lower case, and 0 when there is no key. This can be 0 even though access is not -1: a
    // marked blank or a marked 0xF8 byte has a position but can't be used as a key.
    char key;
  };
  // clang-format off
  const Case cases[] = {
      {"&Help", "Help", 0, 'h'},
      {"E&xit", "Exit", 1, 'x'},
      {"a&&b", "a&b", -1, 0},
      {"&&", "&", -1, 0},
      {"x&", "x", -1, 0},
      {"no key", "no key", -1, 0},
      {"&a&b", "ab", 0, 'a'},    // the first marker is the key
      {"&&&x", "&x", 1, 'x'},
      {"&5 x", "5 x", 0, '5'},
      {"& x", " x", 0, 0},       // a marked blank is no key
      {"&\370F", "\370F", 0, 0},
      {"", "", -1, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Caption got = ParseCaption(c.in);
    EXPECT_EQ(got.text, c.text) << c.in;
    EXPECT_EQ(got.access, c.access) << c.in;
    EXPECT_EQ(got.key(), c.key) << c.in;
  }
}

// --- Scroll bars. ------------------------------------------------------------

ControlState Bar(int min, int max, int value) {
  // The members are filled by position with the value ahead of min and max, unlike the parameters,
  // and a mix-up would still compile. The casts are needed because braces don't allow narrowing an
  // int to 16 bits. The leading null means the scroll functions are tested here with the three
  // numbers alone.
  return ControlState{
      nullptr, static_cast<std::int16_t>(value), static_cast<std::int16_t>(min), static_cast<std::int16_t>(max), {}};
}

// Offset 0 is the left arrow and width - 1 the right one, so the thumb ranges over 1 to width - 2.
// The expected offsets are 1 plus (value - min) * (width - 3) / (max - min), rounded. For 5..50 at
// 27 and width 25 that is 22 * 22 / 45 = 10.8, so 11, and the offset is 12. With Min above Max the
// formula holds as it is, and -1 reports a bar without a track.
TEST(Scroll, ThumbOffset) {
  struct Case {
    int min, max, value, width, offset;
  };
  // clang-format off
  const Case cases[] = {
      {5, 50, 5, 25, 1},     {5, 50, 50, 25, 23},   {5, 50, 8, 25, 2},     {5, 50, 27, 25, 12},
      {-50, 90, -50, 24, 1}, {-50, 90, 90, 24, 22}, {-50, 90, 10, 24, 10}, {-50, 90, 50, 24, 16},
      {0, 2, 1, 4, 2},       // a half rounds up
      {7, 7, 7, 10, 1},      // no range: the thumb stays at the start
      {10, 0, 10, 12, 1},    {10, 0, 0, 12, 10},    // Min above Max
      {5, 50, 30, 3, 1},     // one track cell
      {5, 50, 30, 2, -1},    // no track at all
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(ScrollThumbOffset(Bar(c.min, c.max, c.value), c.width), c.offset)
        << c.min << ".." << c.max << " value " << c.value << " width " << c.width;
}

// The way back from a cell to a value. Offsets outside the track count as its nearest end, so -3
// gives Min and 40 gives Max. Cell 12 of a bar 25 wide over 5..50 is 11 * 45 / 22 = 22.5 steps up,
// rounded to 23, hence 28. On a bar of width 3 each cell would fit, so the current value, 30, is
// kept.
TEST(Scroll, ValueAtOffset) {
  struct Case {
    int min, max, value, width, offset, want;
  };
  // clang-format off
  const Case cases[] = {
      {5, 50, 20, 25, -3, 5}, {5, 50, 20, 25, 0, 5},   {5, 50, 20, 25, 1, 5},
      {5, 50, 20, 25, 23, 50}, {5, 50, 20, 25, 24, 50}, {5, 50, 20, 25, 40, 50},
      {5, 50, 20, 25, 12, 28}, {-50, 90, 0, 24, 10, 10}, {-50, 90, 0, 24, 16, 50},
      // Fewer values than cells: the value whose thumb lies nearest.
      {0, 2, 0, 12, 3, 0},     {0, 2, 0, 12, 4, 1},     {0, 2, 0, 12, 6, 1},
      {10, 0, 5, 12, 1, 10},   {10, 0, 5, 12, 10, 0},   {10, 0, 5, 12, 5, 6},
      {7, 7, 7, 12, 5, 7},     {5, 50, 30, 3, 1, 30},   // nowhere to move
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(ScrollValueAt(Bar(c.min, c.max, c.value), c.width, c.offset), c.want)
        << c.min << ".." << c.max << " width " << c.width << " offset " << c.offset;
}

// Going from value to cell and back may change the value but must not move the thumb, or a drag
// would make it jump. With 5..50 on 25 cells, 8 has its thumb at offset 2, offset 2 stands for 7,
// and 7 has its thumb at offset 2 again.
TEST(Scroll, DraggingToTheThumbKeepsItsCell) {
  struct Case {
    int min, max, width;
  };
  // The ranges include ones with more values than cells, one with fewer (0..2), and one with Min
  // above Max.
  const Case cases[] = {{5, 50, 25}, {-50, 90, 24}, {8, 80, 25}, {-45, 32, 24}, {0, 2, 12}, {10, 0, 12}};
  for (const Case& c : cases) {
    // min and max put the ends in order, because the loop would never run for the bar from 10 down
    // to 0.
    for (int v = std::min(c.min, c.max); v <= std::max(c.min, c.max); ++v) {
      const int offset = ScrollThumbOffset(Bar(c.min, c.max, v), c.width);
      // Uses the bar with the value v it started from, as at the beginning of a drag.
      const std::int16_t back = ScrollValueAt(Bar(c.min, c.max, v), c.width, offset);
      EXPECT_EQ(ScrollThumbOffset(Bar(c.min, c.max, back), c.width), offset)
          << c.min << ".." << c.max << " width " << c.width << " value " << v;
    }
  }
}

// --- Geometry. -----------------------------------------------------------------

TEST(Geometry, MainFormInside) {
  // Its only purpose is to give the form a menu bar; it must stay alive as long as the definition
  // that views it.
  const ControlDef title = Ctl(1, Kind::MenuTitle, 0, "&Help", 0, 0, 0, 0);
  FormDef def;
  def.top = 2;
  def.left = 3;
  def.width = 75;
  def.height = 20;
  def.controls = std::span<const ControlDef>(&title, 1);
  FormState f = Build(def);
  // The inside begins one column in from the left border and two rows down, below the title row
  // and the menu bar. Both side borders take 2 from the width of 75, and title row, bar and bottom
  // border take 3 from the height of 20.
  EXPECT_EQ(InsideRect(f), (Rect{4, 4, 73, 17}));
  def.controls = {};
  // Built anew from the changed definition. Without a menu title the bar's row goes to the inside,
  // which starts one row higher and is one row taller.
  f = Build(def);
  EXPECT_EQ(InsideRect(f), (Rect{4, 3, 73, 18}));  // no menu bar row
}

// Rectangles are in screen cells. The button at left 24, top 7 in an inside that starts at 3,3
// lies at 27,10; the option button at left 1, top 0 in the frame lies at 5,4, since the frame's
// border adds one more each way.
TEST(Geometry, ControlsMenusAndBox) {
  const FormState f = Build(kForm);
  struct Case {
    Rect got, want;
  };
  // A menu title takes its caption and a blank on either side, so "Help" is 6 cells wide. The
  // drop-down starts one column left of the title, which puts its entries' letters right under the
  // title's. Asking for the title rectangle of a control that isn't a title gives an empty one.
  const Case cases[] = {
      {InsideRect(f), Rect{3, 3, 38, 11}},
      {ControlRect(f, 0), Rect{2, 1, 40, 14}},
      {ControlRect(f, kFrame), Rect{3, 3, 22, 7}},
      {ControlRect(f, kOpt1), Rect{5, 4, 18, 1}},  // one cell in from the frame's border
      {ControlRect(f, kScroll), Rect{5, 8, 18, 1}},
      {ControlRect(f, kLabel), Rect{3, 10, 20, 2}},
      {ControlRect(f, kButton), Rect{27, 10, 12, 3}},
      {MenuTitleRect(f, kMenTop), Rect{4, 2, 6, 1}},
      {MenuTitleRect(f, kFrame), Rect{}},
      {DropdownOf(f, kMenTop, kScreen).rect, Rect{3, 3, 8, 4}},
      {MenuItemRect(f, kMenHelp, kScreen), Rect{4, 4, 6, 1}},
      {MenuItemRect(f, kMenExit, kScreen), Rect{4, 5, 6, 1}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// The layout as the form goes through its window states and menus, at a
// few screen sizes, against what painting a copy of the form (whose layout
// is worked out anew) puts on the screen: the title row's gadgets, the menu
// bar's titles, the controls' first cells, the open menu's box and entries,
// and the focus cell. One form goes through all of them, so its layout must
// follow every change.
TEST(Layout, RectanglesAreWhereTheScreenShowsThem) {
  // The two control-menu steps set the same menu and differ only in the window state they come
  // after, which is why they have names of their own.
  enum class Step { Normal, Maximized, Minimized, MenuOpen, ControlMenuOpen, IconMenuOpen };
  struct Case {
    const char* what;
    Step step;
  };
  // The order matters: a menu step leaves the window state as the step before it had set it, so
  // "menu open" is tested on a maximized form first and on a normal one later. Coming back to
  // normal at the end shows that nothing of the icon's layout is kept.
  const Case steps[] = {{"normal", Step::Normal},
                        {"maximized", Step::Maximized},
                        {"menu open, maximized", Step::MenuOpen},
                        {"control menu open, maximized", Step::ControlMenuOpen},
                        {"minimized", Step::Minimized},
                        {"control menu open on the icon", Step::IconMenuOpen},
                        {"normal again", Step::Normal},
                        {"menu open", Step::MenuOpen},
                        {"control menu open", Step::ControlMenuOpen}};
  // The form needs 42x15, so it fits the first two screens and sticks out of the 30x9 one at the
  // right and the bottom.
  for (const Size size : {kScreen, Size{80, 25}, Size{30, 9}}) {
    FormState f = Build(kForm);
    // Focus is on the scroll bar so that, with no menu open, the focus cell compared at the end is
    // that of a control with a thumb.
    f.focus = kScroll;
    for (const Case& c : steps) {
      const std::string where = std::string(c.what) + " at " + std::to_string(size.cols) + "x" +
                                std::to_string(size.rows);
      // Closes the menu of the step before; the window state and the rectangle carry over on
      // purpose.
      f.menu = MenuState{};
      switch (c.step) {
        case Step::Normal:
          f.window = WindowState::Normal;
          // Returns to the placed rectangle, which the maximized and minimized steps leave alone.
          f.rect = f.placed;
          break;
        case Step::Maximized:
          f.window = WindowState::Maximized;
          f.rect = Rect{0, 0, size.cols, size.rows};
          break;
        case Step::Minimized:
          f.window = WindowState::Minimized;
          f.rect = IconRect(f, size);
          break;
        // Opens the drop-down of the Help title with its second entry, Exit, highlighted: rows are
        // counted from 0.
        case Step::MenuOpen: f.menu = MenuState{MenuMode::Open, kMenTop, 1}; break;
        case Step::ControlMenuOpen:
        case Step::IconMenuOpen: f.menu = MenuState{MenuMode::ControlMenu, 0, 0}; break;
      }
      // The picture is painted from this copy, so painting doesn't bring the layout of f up to
      // date. LayoutOf has to notice by itself that f has changed since the last step.
      const FormState copy = f;
      Screen screen(size);
      Paint(Scene{{&copy}, nullptr}, screen);
      // Holds a reference, used only within this step and before f is changed again.
      const FormLayout& l = LayoutOf(f, size);
      const Rect whole{0, 0, size.cols, size.rows};
      const Rect menu = l.open.rect;
      // A cell the layout puts at `p`, when it is in sight and no menu lies over it.
      auto expect_at = [&](Point p, std::uint8_t ch, const std::string& what) {
        // On the 30x9 screen some of the form's parts have no cell to look at: the normal form's
        // maximize button is at column 40, while the last column is 29. Under an open menu the
        // screen shows the menu's glyphs instead.
        if (!whole.contains(p.x, p.y) || menu.contains(p.x, p.y)) return;
        EXPECT_EQ(screen.at(p.x, p.y).ch, ch) << what << ", " << where;
      };
      // A layout belongs to one screen size, because where an open menu goes depends on it.
      EXPECT_EQ(l.screen, size) << where;
      if (f.window != WindowState::Minimized) {
        // Fatal on failure, since the checks after it read positions out of this rectangle.
        ASSERT_FALSE(l.box.empty()) << where;
        expect_at(Point{l.box.x, l.box.y}, '[', "control-menu box");
        expect_at(Point{l.box.x + 1, l.box.y}, 0xFE, "control-menu box");
        expect_at(Point{l.minimize.x, l.minimize.y}, 0x1F, "minimize button");
        // The button shows a different glyph while the form is maximized, so the picture also
        // proves that the painter saw the window state.
        expect_at(Point{l.maximize.x, l.maximize.y}, f.window == WindowState::Maximized ? 0x12 : 0x1E,
                  "maximize button");
        ASSERT_EQ(l.titles, std::vector<int>{kMenTop}) << where;
        EXPECT_EQ(l.bar, (Rect{f.rect.x + 1, f.rect.y + 1, f.rect.w - 2, 1})) << where;
        // The title's rectangle includes the blank before its caption, hence the letter is looked
        // for one cell in.
        const Rect& title = l.at(kMenTop).rect;
        expect_at(Point{title.x + 1, title.y}, 'H', "menu title");
        // Two rows down and three off the height: title row, menu bar and bottom border. All the
        // steps use a form with a menu bar.
        EXPECT_EQ(l.inside, (Rect{f.rect.x + 1, f.rect.y + 2, f.rect.w - 2, f.rect.h - 3})) << where;
        // Each control's first cell, where its clip lets it show.
        const struct {
          // The index of the control looked at; together with the two members below it gives the
          // cell and the glyph expected there.
          int control;
          int dx;
          std::uint8_t ch;
        } firsts[] = {{kFrame, 0, 0xDA}, {kOpt1, 0, '('}, {kScroll, 0, 0x11}, {kLabel, 0, 'W'}, {kButton, 0, 0xC9}};
        for (const auto& first : firsts) {
          // The rectangle is the control's full place, even where the form or the screen cuts it.
          // That is why the clip is asked before a cell is compared.
          const Rect& r = l.at(first.control).rect;
          if (l.at(first.control).clip.contains(r.x + first.dx, r.y))
            expect_at(Point{r.x + first.dx, r.y}, first.ch, "control " + std::to_string(first.control));
        }
        // The thumb is an offset from the bar's left end, not a screen column; for this bar it is
        // 2 while the width stays 18.
        const Rect& bar = l.at(kScroll).rect;
        if (l.at(kScroll).clip.contains(bar.x + l.at(kScroll).thumb, bar.y))
          expect_at(Point{bar.x + l.at(kScroll).thumb, bar.y}, 0xDB, "thumb");
      }
      // With no menu open its rectangle is empty and contains no point, so the checks above left
      // out no cell on its account.
      if (c.step == Step::Normal || c.step == Step::Maximized || c.step == Step::Minimized) {
        EXPECT_TRUE(menu.empty()) << where;
      } else {
        // The open menu: its box's corners, each entry's first letter, and
        // the focus on the highlighted one.
        ASSERT_FALSE(menu.empty()) << where;
        // Tells the control menu from a drop-down of the menu bar; it holds both for the one on
        // the form and the one on the icon.
        EXPECT_EQ(l.open.control_menu, c.step != Step::MenuOpen) << where;
        // One row for each entry, and the top and bottom border.
        EXPECT_EQ(menu.h, static_cast<int>(l.open.entries.size()) + 2) << where;
        const Rect in_sight = menu.intersect(whole);
        // A menu is moved so as to lie wholly on the screen, even when the form or the icon is at
        // its edge. The corner checks below need this, as they read the screen without asking
        // whether the cell exists.
        EXPECT_EQ(in_sight, menu) << "the menu lies on the screen, " << where;
        const Point corners[] = {{menu.x, menu.y},
                                 {menu.x + menu.w - 1, menu.y},
                                 {menu.x, menu.y + menu.h - 1},
                                 {menu.x + menu.w - 1, menu.y + menu.h - 1}};
        // In the order of the corners above: top left, top right, bottom left, bottom right.
        const std::uint8_t glyphs[] = {0xDA, 0xBF, 0xC0, 0xD9};
        for (int k = 0; k < 4; ++k)
          EXPECT_EQ(screen.at(corners[k].x, corners[k].y).ch, glyphs[k]) << "menu corner " << k << ", " << where;
        for (int k = 0; k < static_cast<int>(l.open.entries.size()); ++k) {
          const Rect e = l.open.entryRect(k);
          // Compares with the parsed caption, from which the markers are gone, so that it is the
          // first letter drawn and not an '&'.
          EXPECT_EQ(screen.at(e.x + 1, e.y).ch,
                    static_cast<std::uint8_t>(l.open.entries[static_cast<std::size_t>(k)].caption.text[0]))
              << "entry " << k << ", " << where;
        }
        // The focus goes to the first letter of the highlighted entry, ahead of the control that
        // would otherwise have it.
        const Rect lit = l.open.entryRect(l.open.lit);
        EXPECT_EQ(l.focus, (Point{lit.x + 1, lit.y})) << where;
      }
      // The focus cell agrees with the painter's, of the copy too.
      Painter painter;
      // The painter knows the focus cell only once it has painted, so it gets a screen of its own
      // and the picture checked above stays as it was.
      Screen again(size);
      painter.paint(Scene{{&copy}, nullptr}, again);
      EXPECT_EQ(l.focus, painter.focus()) << where;
      if (c.step == Step::Minimized) {
        EXPECT_EQ(l.focus, (Point{f.rect.x + 2, f.rect.y + 1})) << where;  // the icon's caption
        expect_at(Point{f.rect.x + 2, f.rect.y + 1}, 'C', "icon caption");
      }
    }
  }
}

// The longest line has 34 characters. The empty last line counts as a line too, making six in all,
// and so adds a row to the box.
const MessageBoxState kHelp{"",
                            {"Use the scroll bars to select wind", "speed and air tempurature. The ",
                             "calulated WindChill Index is", "displayed below. You may select",
                             "metric units if desired.", ""},
                            false};

// A box is its longest line plus 6 wide and its number of lines plus 5 high: two borders, the
// title row, a blank row and the button row. For this one that is 40x11, centred at (80 - 40) / 2
// = 20 and (25 - 11) / 2 = 7. The button is 6 wide and stands in the last row above the border.
TEST(Geometry, MessageBoxIsCentredAndClipped) {
  EXPECT_EQ(MessageBoxRect(kHelp, Size{80, 25}), (Rect{20, 7, 40, 11}));
  EXPECT_EQ(MessageBoxButtonRect(kHelp, Size{80, 25}), (Rect{37, 16, 6, 1}));
  // Wide enough for its button, and for a title longer than the text.
  const MessageBoxState tiny{"", {"a"}, false};
  // One letter would need only 7 columns, but the box isn't made narrower than 12. The odd row
  // left over goes below: (25 - 6) / 2 gives 9.
  EXPECT_EQ(MessageBoxRect(tiny, Size{80, 25}), (Rect{34, 9, 12, 6}));
  const MessageBoxState titled{"A long title here", {"a"}, false};
  // A title needs 8 columns more than its own length, so these 17 characters make 25.
  EXPECT_EQ(MessageBoxRect(titled, Size{80, 25}).w, 25);
  // A small screen clips the box; the button row falls off the bottom.
  EXPECT_EQ(MessageBoxRect(kHelp, Size{30, 8}), (Rect{0, 0, 30, 8}));
  // Unclipped, the button row would be the tenth of eleven; the screen has 8 rows. Callers must be
  // ready for an empty rectangle here.
  EXPECT_TRUE(MessageBoxButtonRect(kHelp, Size{30, 8}).empty());
}

// Shrinking a form cuts what its controls show but neither moves nor resizes them. In the picture
// the label still breaks its text at its own width of 20, and the thumb stands where it does on
// the whole bar.
TEST(Geometry, SmallerFormClipsControls) {
  FormState f = Build(kForm);
  f.rect = Rect{2, 1, 14, 12};  // inside: x 3..14, y 3..11
  struct Case {
    int control;
    Rect clip;
  };
  const Case cases[] = {
      {kFrame, Rect{3, 3, 12, 7}},
      {kScroll, Rect{5, 8, 10, 1}},  // by the form, through the frame
      {kLabel, Rect{3, 10, 12, 2}},
      {kButton, Rect{27, 10, 0, 0}},  // wholly outside
  };
  for (const Case& c : cases) {
    // A control that lies outside keeps its place in its clip and loses the size: the button's is
    // at 27,10 with no width and height.
    EXPECT_EQ(ControlClip(f, c.control), c.clip) << "control " << c.control;
    // The form's top left corner is the same as in the untouched form, so the full rectangles have
    // to be the same as well.
    EXPECT_EQ(ControlRect(f, c.control), ControlRect(Build(kForm), c.control)) << "control " << c.control;
  }
  // clang-format off
  ExpectPicture(PaintScene(Scene{{&f}, nullptr}),
                {
                    "............................................",
                    "..+[o] Chill v^+............................",
                    "..|  Help      |............................",
                    "..|+Wind Speed-|............................",
                    "..|| (*) Miles/|............................",
                    "..||           |............................",
                    "..|| ( ) Km/Hou|............................",
                    "..||           |............................",
                    "..|| <:#:::::::|............................",
                    "..|+-----------|............................",
                    "..|WindChill In|............................",
                    "..|48 `F       |............................",
                    "..+------------+............................",
                    "............................................",
                    "............................................",
                    "............................................",
                });
  // clang-format on
}

// The frame's inside ends at column 23 and the bar starts at 5, so 19 of its 40 cells remain. The
// thumb is worked out on the full width: 3 * 37 / 45 rounds to 2, which puts it at offset 3 and
// not at 2 as on the narrower bar.
TEST(Geometry, FrameClipsWhatItHolds) {
  std::array<ControlDef, 9> wide = kControls;
  wide[kScroll - 1].width = 40;  // wider than the frame's inside (20)
  const FormDef def = MakeDef(wide);
  const FormState f = Build(def);
  EXPECT_EQ(ControlClip(f, kScroll), (Rect{5, 8, 19, 1}));
  const Screen s = PaintScene(Scene{{&f}, nullptr});
  EXPECT_EQ(Lines(s)[8], "..|| <::#:::::::::::::::|                |..");
}

// Where a control lies and may draw, worked out the long way for each
// control on its own: placed in its container's inside (a frame's within its
// border), and clipped by that inside and by every container's further out.
struct Place {
  // The full place, and the part of it that may be drawn, both in screen cells.
  Rect rect, clip;
};
// Repeats the rules in the plainest way, asking the containers again for each control, so that it
// shares nothing with the layout but InsideRect. It recurses once for each container up to the
// form, so containers must not form a circle.
Place PlaceByHand(const FormState& f, int i) {
  const ControlDef& d = f.def->controls[static_cast<std::size_t>(i - 1)];
  // A frame loses a cell on each side to its border; the form's inside is taken as given. Widths
  // and heights stop at 0, because a frame of one cell would otherwise come out negative.
  auto inside = [&](int c) {
    if (c == 0) return InsideRect(f);
    const Rect r = PlaceByHand(f, c).rect;
    return f.def->controls[static_cast<std::size_t>(c - 1)].kind == Kind::Frame
               ? Rect{r.x + 1, r.y + 1, std::max(r.w - 2, 0), std::max(r.h - 2, 0)}
               : r;
  };
  const Rect origin = inside(d.container);
  const Rect rect{origin.x + d.left, origin.y + d.top, d.width, d.height};
  Rect clip = rect;
  // Clips by each container on the way out, not by the nearest alone: a frame may itself be cut by
  // the form. The loop has to stop at 0 before it steps on, as the form has no entry in the
  // controls and c - 1 would be out of range.
  for (int c = d.container;; c = f.def->controls[static_cast<std::size_t>(c - 1)].container) {
    clip = clip.intersect(inside(c));
    if (c == 0) break;
  }
  return {rect, clip};
}

// The layout's places of all controls are those each control gets on its
// own: frames in frames, controls wider than their containers, forms moved
// partly off the screen and sized smaller than what they hold.
TEST(Geometry, LayoutPlacesEveryControlAsItsContainersDo) {
  // In this variant the second option button becomes a frame within the frame. The bar in it is 40
  // wide in an inside of 16, and the label at top 7 lies below a frame only 4 high, so its clip is
  // empty.
  std::array<ControlDef, 9> nested = kControls;
  nested[kScroll - 1].width = 40;
  nested[kOpt2 - 1].kind = Kind::Frame;  // a frame in the frame, holding the bar
  nested[kOpt2 - 1].height = 4;
  nested[kScroll - 1].container = kOpt2;
  nested[kScroll - 1].top = 1;
  nested[kLabel - 1].container = kOpt2;  // and the label, which lies beyond its bottom
  const FormDef defs[] = {kForm, MakeDef(nested)};
  for (const FormDef& def : defs) {
    FormState f = Build(def);
    for (const Rect rect :
         {Rect{2, 1, 40, 14}, Rect{2, 1, 14, 12}, Rect{-9, 3, 30, 6}, Rect{0, 0, 16, 4}, Rect{5, 5, 2, 2}}) {
      // The rectangles go from the original one to a form starting at column -9, whose left part
      // is off the screen, and a 2x2 one that has no room for any inside.
      f.rect = rect;  // the same form moved and sized: its layout follows
      const FormLayout& layout = LayoutOf(f, kScreen);
      // The layout has an entry for each control and one for the form at 0, so control indexes are
      // used here without taking 1 off. Fatal on failure, because the loop below reads by these
      // indexes.
      ASSERT_EQ(layout.controls.size(), f.controls.size());
      EXPECT_EQ(layout.at(0).clip, f.rect);
      EXPECT_EQ(layout.at(0).rect, f.rect);
      for (int i = 1; i < static_cast<int>(f.controls.size()); ++i) {
        const Kind kind = def.controls[static_cast<std::size_t>(i - 1)].kind;
        // Menu titles and items aren't placed by their container's inside, so the rule worked out
        // by hand doesn't hold for them.
        if (kind == Kind::MenuTitle || kind == Kind::MenuItem) continue;
        const Place want = PlaceByHand(f, i);
        const auto k = static_cast<std::size_t>(i);
        EXPECT_EQ(layout.controls[k].rect, want.rect) << "control " << i << " in " << rect.x << "," << rect.y;
        EXPECT_EQ(layout.controls[k].clip, want.clip) << "control " << i << " in " << rect.x << "," << rect.y;
        // The single-control functions must give the same answer as the layout as a whole.
        EXPECT_EQ(ControlRect(f, i), want.rect) << "control " << i;
        EXPECT_EQ(ControlClip(f, i), want.clip) << "control " << i;
      }
    }
  }
}

// The controls a form paints, in paint order, each with its clip: the shown
// ones with something of their clip on the form, never a menu. A hidden
// frame takes what it holds with it; as the form moves and shrinks, the
// list follows.
TEST(Layout, PaintedControlsAreTheShownOnesWithAClip) {
  // Only the frame is marked hidden. Its option buttons and its bar still say visible, so they
  // leave the list only if the container is looked at.
  std::array<ControlDef, 9> hidden_frame = kControls;
  hidden_frame[kFrame - 1].visible = false;
  const FormDef defs[] = {kForm, MakeDef(hidden_frame)};
  struct Case {
    int def;
    Rect rect;
    std::vector<int> painted;
  };
  // On the form 14 wide the inside ends at column 14 and the button starts at 27, so it is left
  // out. The moved form is just as narrow, with its inside from 10 to 21 and the button at 34.
  const Case cases[] = {
      {0, Rect{2, 1, 40, 14}, {kFrame, kOpt1, kOpt2, kScroll, kLabel, kButton}},
      {0, Rect{2, 1, 14, 12}, {kFrame, kOpt1, kOpt2, kScroll, kLabel}},  // the button wholly outside
      {0, Rect{9, 4, 14, 12}, {kFrame, kOpt1, kOpt2, kScroll, kLabel}},  // moved
      {1, Rect{2, 1, 40, 14}, {kLabel, kButton}},
  };
  for (const Case& c : cases) {
    FormState f = Build(defs[c.def]);
    // Has the layout worked out for the original rectangle first; the result isn't needed. The
    // second call then has to follow the new rectangle and not return the old list.
    LayoutOf(f, kScreen);
    f.rect = c.rect;
    std::vector<int> indexes;
    for (const FormLayout::Painted& p : LayoutOf(f, kScreen).painted) {
      // The order is compared too, since controls painted later cover those painted before: the
      // frame must come ahead of what it holds.
      indexes.push_back(p.index);
      EXPECT_EQ(p.clip, ControlClip(f, p.index)) << "control " << p.index << " in " << c.rect.x << "," << c.rect.y;
    }
    EXPECT_EQ(indexes, c.painted) << "form " << c.def << " in " << c.rect.x << "," << c.rect.y;
  }
}

// The picture settles the characters and the cells below it the colours. The label's text breaks
// before "48", and the blanks at the break are dropped rather than carried to the second row.
TEST(Paint, FormAndControls) {
  FormState f = Build(kForm);
  f.focus = kOpt1;
  const Screen s = PaintScene(Scene{{&f}, nullptr});
  ExpectPicture(s, {
                       "............................................",
                       "..+[o]------------- Chill -------------v^+..",
                       "..|  Help                                |..",
                       "..|+Wind Speed----------+                |..",
                       "..|| (*) Miles/Hour     |                |..",
                       "..||                    |                |..",
                       "..|| ( ) Km/Hour        |                |..",
                       "..||                    |                |..",
                       "..|| <:#::::::::::::::> |                |..",
                       "..|+--------------------+                |..",
                       "..|WindChill Index is      %==========%  |..",
                       "..|48 `F                   H  Cancel  H  |..",
                       "..|                        %==========%  |..",
                       "..|                                      |..",
                       "..+--------------------------------------+..",
                       "............................................",
                   });
  struct Case {
    const char* what;
    int x, y;
    Cell want;
  };
  // A Cell is the character, then the foreground, then the background. The focused caption starts
  // at column 9 and has 10 letters, so column 19 is the first cell that must be back in plain
  // colours.
  const Case cases[] = {
      {"desktop", 0, 0, Cell{0xB0, kLightGrey, kBlack}},
      {"border", 2, 5, Cell{0xB3, kRed, kBlue}},
      {"inside", 30, 5, Cell{' ', kRed, kBlue}},
      {"active title", 20, 1, Cell{'C', kBlack, kLightGrey}},
      {"menu access key", 5, 2, Cell{'H', kRed, kLightGrey}},
      {"menu text", 6, 2, Cell{'e', kBlack, kLightGrey}},
      {"menu bar", 20, 2, Cell{' ', kBlack, kLightGrey}},
      {"frame caption", 4, 3, Cell{'W', kBlack, kLightGrey}},
      {"selected marker", 6, 4, Cell{0x07, kBlack, kLightGrey}},
      {"focused caption", 9, 4, Cell{'M', kWhite, kBlack}},
      {"focus ends with the caption", 19, 4, Cell{' ', kBlack, kLightGrey}},
      {"unfocused caption", 9, 6, Cell{'K', kBlack, kLightGrey}},
      {"arrow", 5, 8, Cell{0x11, kBlack, kLightGrey}},
      {"thumb", 7, 8, Cell{0xDB, kBlack, kLightGrey}},
      {"track", 8, 8, Cell{0xB1, kBlack, kLightGrey}},
      {"label", 10, 11, Cell{' ', kBlack, kLightGrey}},
      {"button caption", 30, 11, Cell{'C', kBlack, kLightGrey}},
  };
  for (const Case& c : cases) EXPECT_EQ(At(s, c.x, c.y), c.want) << c.what;
}

// Focus and pressing are live state, changed here on one form from picture to picture; each time
// the control that had the focus before must lose its colours.
TEST(Paint, FocusedScrollBarAndPushedButton) {
  FormState f = Build(kForm);
  f.focus = kScroll;
  Screen s = PaintScene(Scene{{&f}, nullptr});
  EXPECT_EQ(At(s, 5, 8), (Cell{0x11, kWhite, kBlack}));
  EXPECT_EQ(At(s, 22, 8), (Cell{0x10, kWhite, kBlack}));
  // The focused bar inverts its arrows, but its thumb only turns white and keeps the grey behind
  // it.
  EXPECT_EQ(At(s, 7, 8), (Cell{0xDB, kWhite, kLightGrey}));
  EXPECT_EQ(At(s, 9, 4), (Cell{'M', kBlack, kLightGrey}));  // focus left Option1

  // Focus on the button changes colours only: the row reads as before, and just the caption is
  // inverted, not the blank next to it at column 29.
  f.focus = kButton;
  s = PaintScene(Scene{{&f}, nullptr});
  EXPECT_EQ(Lines(s)[11], "..|48 `F                   H  Cancel  H  |..");
  EXPECT_EQ(At(s, 30, 11), (Cell{'C', kWhite, kBlack}));
  EXPECT_EQ(At(s, 29, 11), (Cell{' ', kBlack, kLightGrey}));

  // While pressed, the caption moves one cell to the right, from column 30 to 31, and the whole
  // inside turns white on dark grey. The focus is still on the button, so pressing has to win over
  // the focus colours.
  f.pressed = kButton;
  s = PaintScene(Scene{{&f}, nullptr});
  EXPECT_EQ(Lines(s)[11], "..|48 `F                   H   Cancel H  |..");
  EXPECT_EQ(At(s, 28, 11), (Cell{' ', kWhite, kDarkGrey}));
  EXPECT_EQ(At(s, 31, 11), (Cell{'C', kWhite, kDarkGrey}));
}

// The drop-down covers columns 3 to 10 and rows 3 to 6, over the frame and its first option
// button; what lies to the right of it must still show.
TEST(Paint, OpenDropdown) {
  FormState f = Build(kForm);
  f.focus = kOpt1;
  f.menu = MenuState{MenuMode::Open, kMenTop, 1};  // Exit
  const Screen s = PaintScene(Scene{{&f}, nullptr});
  const std::vector<std::string> rows = Lines(s);
  // clang-format off
  const std::vector<std::string> want = {
      "..|  Help                                |..",
      "..|+------+eed----------+                |..",
      "..|| Help |les/Hour     |                |..",
      "..|| Exit |             |                |..",
      "..|+------+/Hour        |                |..",
  };
  // clang-format on
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 2, rows.begin() + 7), want);
  struct Case {
    const char* what;
    int x, y;
    Cell want;
  };
  // Highlighting inverts the plain colours, and the access key changes from red to yellow, so that
  // it still stands out on black. The highlight covers the entry's whole row up to the border,
  // blanks included.
  const Case cases[] = {
      {"open title", 6, 2, Cell{'e', kLightGrey, kBlack}},
      {"open title's key", 5, 2, Cell{'H', kYellow, kBlack}},
      {"item key", 5, 4, Cell{'H', kRed, kLightGrey}},
      {"item", 6, 4, Cell{'e', kBlack, kLightGrey}},
      {"highlighted item", 5, 5, Cell{'E', kLightGrey, kBlack}},
      {"highlighted item's key", 6, 5, Cell{'x', kYellow, kBlack}},
      {"highlight spans the row", 9, 5, Cell{' ', kLightGrey, kBlack}},
      {"box", 3, 3, Cell{0xDA, kBlack, kLightGrey}},
  };
  for (const Case& c : cases) EXPECT_EQ(At(s, c.x, c.y), c.want) << c.what;

  // With the bar active but not open, the title is highlighted the same way, while the form below
  // it shows untouched.
  f.menu = MenuState{MenuMode::BarActive, kMenTop, 0};
  const Screen bar = PaintScene(Scene{{&f}, nullptr});
  EXPECT_EQ(At(bar, 6, 2), (Cell{'e', kLightGrey, kBlack}));
  EXPECT_EQ(Lines(bar)[3], "..|+Wind Speed----------+                |..");  // nothing dropped down
}

// The longest line has 19 characters, so the box is 25 wide and, with three lines, 8 high: columns
// 9 to 33, rows 4 to 11.
TEST(Paint, MessageBoxOnTop) {
  FormState f = Build(kForm);
  f.focus = kOpt1;
  // Not const, because the scene points at it: setting ok_pressed further down changes what the
  // same scene paints.
  MessageBoxState box{"", {"Use the scroll bars", "speed.", ""}, false};
  Scene scene{{&f}, &box};
  Screen s = PaintScene(scene);
  ExpectPicture(s, {
                       "............................................",
                       "..+[o]------------- Chill -------------v^+..",
                       "..|  Help                                |..",
                       "..|+Wind Speed----------+                |..",
                       "..|| (*) +-----------------------+       |..",
                       "..||     |                       |       |..",
                       "..|| ( ) |  Use the scroll bars  |       |..",
                       "..||     |  speed.               |       |..",
                       "..|| <:#:|                       |       |..",
                       "..|+-----|                       |       |..",
                       "..|WindCh|        [ OK ]         |====%  |..",
                       "..|48 `F +-----------------------+el  H  |..",
                       "..|                        %==========%  |..",
                       "..|                                      |..",
                       "..+--------------------------------------+..",
                       "............................................",
                   });
  struct Case {
    const char* what;
    int x, y;
    Cell want;
  };
  // The shadow is one cell to the right and one below: column 34 from row 5, and row 12 from
  // column 10. It recolours cells and keeps their characters, which is why the button's 0xCD
  // border shows in it. With the box up, the form's title is drawn in the form's own colours as
  // inactive.
  const Case cases[] = {
      {"text", 12, 6, Cell{'U', kBlack, kLightGrey}},
      {"OK has the focus", 20, 10, Cell{'O', kWhite, kBlack}},
      {"button edge", 18, 10, Cell{'[', kBlack, kLightGrey}},
      {"shadow right", 34, 5, Cell{' ', kDarkGrey, kBlack}},
      {"shadow below", 30, 12, Cell{0xCD, kDarkGrey, kBlack}},
      {"no shadow under the bottom-left corner", 9, 12, Cell{' ', kRed, kBlue}},
      {"shadow below from one cell in", 10, 12, Cell{' ', kDarkGrey, kBlack}},
      {"shadow below to the last cell", 34, 12, Cell{0xCD, kDarkGrey, kBlack}},
      {"no shadow at the top right", 34, 4, Cell{' ', kRed, kBlue}},
      {"form title inactive", 20, 1, Cell{'C', kRed, kBlue}},
  };
  for (const Case& c : cases) EXPECT_EQ(At(s, c.x, c.y), c.want) << c.what;

  // The O moves from column 20 to 21 and the brackets stay, so the button keeps its 6 cells while
  // pressed.
  box.ok_pressed = true;
  s = PaintScene(scene);
  EXPECT_EQ(Lines(s)[10], "..|WindCh|        [  OK]         |====%  |..");
  EXPECT_EQ(At(s, 21, 10), (Cell{'O', kWhite, kDarkGrey}));
}

// Rows 4 and 8 would hold the first option button and the scroll bar. Both are still marked
// visible themselves and must vanish with their frame.
TEST(Paint, HiddenFormsAndControls) {
  std::array<ControlDef, 9> defs = kControls;
  defs[kFrame - 1].visible = false;  // hides what it holds too
  defs[kButton - 1].enabled = false;
  const FormDef def = MakeDef(defs);
  FormState f = Build(def);
  const Screen s = PaintScene(Scene{{&f}, nullptr});
  EXPECT_EQ(Lines(s)[4], "..|                                      |..");
  EXPECT_EQ(Lines(s)[8], "..|                                      |..");
  EXPECT_EQ(At(s, 30, 11), (Cell{'C', kDarkGrey, kLightGrey}));  // disabled caption greyed

  // With the only form hidden, each cell must be desktop: a '?' would mean that the painter had
  // left it alone.
  f.visible = false;
  const Screen none = PaintScene(Scene{{&f}, nullptr});
  for (const auto& row : Lines(none)) EXPECT_EQ(row, std::string(44, '.'));
}

// Disabled menu titles and items are drawn dimmed, highlighted or not, and
// their access keys are not lit; in the monochrome look their colours come
// out dim, the enabled ones' do not.
TEST(Paint, DisabledMenuEntriesAreDimmed) {
  // A numbering of this test's own, needed because the form has two menus. The two entries of Edit
  // are numbered one after the other, and the row sum below relies on that.
  enum : int { kFile = 1, kQuit, kEdit, kUndo, kCopy };
  std::array<ControlDef, 5> defs{
      Ctl(kFile, Kind::MenuTitle, 0, "&File", 0, 0, 0, 0), Ctl(kQuit, Kind::MenuItem, kFile, "&Quit", 0, 0, 0, 0),
      Ctl(kEdit, Kind::MenuTitle, 0, "&Edit", 0, 0, 0, 0), Ctl(kUndo, Kind::MenuItem, kEdit, "&Undo", 0, 0, 0, 0),
      Ctl(kCopy, Kind::MenuItem, kEdit, "&Copy", 0, 0, 0, 0)};
  defs[kFile - 1].enabled = false;
  defs[kUndo - 1].enabled = false;
  const FormDef def = MakeDef(defs);
  FormState f = Build(def);
  struct Case {
    const char* what;
    int item;     // highlighted in the open drop-down of Edit
    int entry;    // the title or item looked at
    bool dimmed;  // else drawn in its plain colours
    bool lit;     // highlighted
  };
  // Both entries of Edit get highlighted in turn, so that a disabled one is seen lit and unlit,
  // and an enabled one too.
  const Case cases[] = {
      {"disabled title", kCopy, kFile, true, false},
      {"enabled title, open", kCopy, kEdit, false, true},
      {"disabled item", kCopy, kUndo, true, false},
      {"enabled item, highlighted", kCopy, kCopy, false, true},
      {"disabled item, highlighted", kUndo, kUndo, true, true},
      {"enabled item", kUndo, kCopy, false, false},
  };
  for (const Case& c : cases) {
    f.menu = MenuState{MenuMode::Open, kEdit, c.item - kUndo};  // the item's row: Undo 0, Copy 1
    const Screen s = PaintScene(Scene{{&f}, nullptr});
    const bool title = c.entry == kFile || c.entry == kEdit;
    // Titles and entries have their rectangles from different functions; an entry's exists because
    // its drop-down is open in this state.
    const Rect r = title ? MenuTitleRect(f, c.entry) : MenuItemRect(f, c.entry, kScreen);
    ASSERT_FALSE(r.empty()) << c.what;
    const std::uint8_t bg = c.lit ? kBlack : kLightGrey;
    // Dimming goes first: a disabled entry stays dark grey under the highlight and only its
    // background changes.
    const std::uint8_t fg = c.dimmed ? kDarkGrey : c.lit ? kLightGrey : kBlack;
    // Every cell of the entry, but an enabled one's access key (the caption's
    // first letter, one cell in).
    for (int x = r.x; x < r.x + r.w; ++x) {
      const Cell cell = At(s, x, r.y);
      if (x == r.x + 1) {
        EXPECT_EQ(cell.ch, ParseCaption(defs[static_cast<std::size_t>(c.entry - 1)].caption).text[0]) << c.what;
        if (!c.dimmed) {
          // An enabled entry's key must differ from the plain colour, whichever one it has; a
          // disabled one's goes on to the checks below like any other cell.
          EXPECT_NE(cell.fg, fg) << c.what << ": the access key is not lit";
          continue;
        }
      }
      EXPECT_EQ(cell.fg, fg) << c.what << " at " << x;
      EXPECT_EQ(cell.bg, bg) << c.what << " at " << x;
      // The same colours put through the monochrome look must keep the difference, for a screen on
      // which dark grey isn't seen as a colour.
      EXPECT_EQ((MonoAttributes(cell.fg, cell.bg) & kMonoDim) != 0, c.dimmed) << c.what << " at " << x;
    }
  }
}

// A lone label at the top-left of a roomy form, enabled or not.
std::vector<std::string> LabelRows(std::string_view caption, int width, int height, Screen* out = nullptr,
                                   bool enabled = true) {
  // The form is 70x8 with no title set and no menu, so its inside starts at 1,1, where the label
  // is. Callers have to stay within 68x6, or the rows cut out below would include the border. The
  // caption, form and controls live only for this call; rows and screen are handed out as copies.
  ControlDef label = Ctl(1, Kind::Label, 0, caption, 0, 0, width, height);
  label.back = kLightGrey;
  label.fore = kBlack;
  label.enabled = enabled;
  FormDef def;
  def.width = 70;
  def.height = 8;
  def.back = kBlue;
  def.controls = std::span<const ControlDef>(&label, 1);
  const FormState f = Build(def);
  const Screen s = PaintScene(Scene{{&f}, nullptr}, Size{70, 8});
  std::vector<std::string> rows;
  for (int y = 1; y <= height; ++y)
    rows.push_back(Lines(s)[static_cast<std::size_t>(y)].substr(1, static_cast<std::size_t>(width)));
  if (out != nullptr) *out = s;
  return rows;
}

// Lines break at blanks, and the blanks at the break are not carried over. A word longer than the
// label is cut where the width ends: "Temperatures" becomes "Temper" and "atures" at width 6. A
// carriage return with a line feed is one break. A marker takes no cell, so "a&b c" fits "ab" and
// then "c" in 3 columns.
TEST(Paint, LabelWrapsAndClips) {
  struct Case {
    std::string_view caption;
    int width, height;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"WindChill Index is  48 \370F",
       63,
       2,
       {"WindChill Index is  48 `F" + std::string(38, ' '), std::string(63, ' ')}},
      {"Temperatures below zero", 6, 2, {"Temper", "atures"}},
      {"ab cd ef", 5, 3, {"ab cd", "ef   ", "     "}},
      {"abc  def", 4, 2, {"abc ", "def "}},
      {"one\r\ntwo", 8, 2, {"one     ", "two     "}},
      {"a&b c", 3, 2, {"ab ", "c  "}},
  };
  for (const Case& c : cases) EXPECT_EQ(LabelRows(c.caption, c.width, c.height), c.rows) << c.caption;

  Screen s;
  LabelRows("Temperatures below zero", 6, 2, &s);
  // The label fills its whole rectangle with its own background, also where the text leaves
  // blanks.
  for (int y = 1; y <= 2; ++y)
    for (int x = 1; x <= 6; ++x) EXPECT_EQ(At(s, x, y).bg, kLightGrey) << x << "," << y;
  // Past its two rows the label must not draw: the rest of the text is lost, and the form's own
  // blue shows.
  EXPECT_EQ(At(s, 1, 3), (Cell{' ', kBlack, kBlue}));  // the third line is not shown
  EXPECT_EQ(At(s, 7, 1).bg, kBlue);
  LabelRows("a&b c", 3, 2, &s);
  // The access key is lit in its place in the wrapped text, here the second cell of the first
  // line.
  EXPECT_EQ(At(s, 2, 1), (Cell{'b', kRed, kLightGrey}));
}

// A box wider than the screen starts at its left edge: its left border and
// the start of its lines are in sight, the rest is cut at the right.
TEST(Paint, ABoxWiderThanTheScreenStartsAtItsLeftEdge) {
  // The scene has no form, only the box. It is 40x11, so on this screen its right border, the
  // button row and the bottom border are missing.
  const Screen s = PaintScene(Scene{{}, &kHelp}, Size{30, 8});
  ExpectPicture(s, {
                       "+-----------------------------",
                       "|                             ",
                       "|  Use the scroll bars to sele",
                       "|  speed and air tempurature. ",
                       "|  calulated WindChill Index i",
                       "|  displayed below. You may se",
                       "|  metric units if desired.   ",
                       "|                             ",
                   });
}

// A box's title is centred in its title row, whatever the lengths of the
// title and of the lines.
TEST(Paint, ABoxTitleIsCentred) {
  // The first box is 27 wide and has 25 cells between its borders. "Note" leaves 21 of them, 10 to
  // the left and 11 to the right, so the odd one goes to the right; "Notes" leaves an even 20. In
  // the last box the title itself sets the width.
  struct Case {
    MessageBoxState box;
    std::string title_row;  // the box's title row, border to border
  } cases[] = {
      {{"Note", {"A longer line of text"}, false}, "|          Note           |"},
      {{"Notes", {"A longer line of text"}, false}, "|          Notes          |"},
      {{"A long title here", {"a"}, false}, "|   A long title here   |"},
  };
  for (const Case& c : cases) {
    // Finds the box with the same function the geometry test checks, and cuts the row right below
    // its top border out of the picture.
    const Rect r = MessageBoxRect(c.box, kScreen);
    const Screen s = PaintScene(Scene{{}, &c.box});
    EXPECT_EQ(Lines(s)[static_cast<std::size_t>(r.y + 1)].substr(static_cast<std::size_t>(r.x),
                                                                 static_cast<std::size_t>(r.w)),
              c.title_row)
        << c.box.title;
  }
}

// A disabled label is drawn dimmed, on one line or wrapped, its access key
// not lit.
TEST(Paint, ADisabledLabelIsDimmed) {
  // One caption that fits on a line, one that wraps, and one with a marker, since each might pick
  // its colours on a different way through the painter.
  struct Case {
    std::string_view caption;
    int width, height;
  } cases[] = {{"Short", 10, 1}, {"Two words here", 5, 3}, {"a&b c", 3, 2}};
  for (const Case& c : cases) {
    Screen s;
    LabelRows(c.caption, c.width, c.height, &s, false);
    // Blanks have the right colours even if no text is drawn at all; counting letters makes sure
    // that there was something to look at.
    int letters = 0;
    for (int y = 1; y <= c.height; ++y)
      for (int x = 1; x <= c.width; ++x) {
        const Cell cell = At(s, x, y);
        EXPECT_EQ(cell.fg, kDarkGrey) << c.caption << " at " << x << "," << y;
        EXPECT_EQ(cell.bg, kLightGrey) << c.caption << " at " << x << "," << y;
        if (cell.ch != ' ') ++letters;
      }
    EXPECT_GT(letters, 0) << c.caption;
  }
}

// On a bar with fewer values than cells, a dragged thumb is drawn on the
// cell of the value the pointer stands for, not under the pointer.
TEST(Paint, ADraggedThumbOfAShortBarStandsOnItsValuesCell) {
  // Twelve cells give 10 for the track, so the thumb can move 9. The value 1 is 4.5 cells up,
  // rounded to 5, which puts it on cell 6.
  ControlDef bar = Ctl(1, Kind::HScrollBar, 0, "", 0, 0, 12, 1);
  bar.min = 0;
  bar.max = 2;  // the values 0, 1 and 2 have their thumbs on cells 1, 6 and 10
  FormDef def;
  def.width = 20;
  def.height = 6;
  def.controls = std::span<const ControlDef>(&bar, 1);
  struct Case {
    // Pointer on cell 3: 2 * 2 / 9 = 0.4, so value 0 and thumb on cell 1. On cell 4 it is 0.7, so
    // value 1 and cell 6. On cell 8 it is 1.6, so value 2 and cell 10.
    int pointer, thumb;  // cells within the bar
  } cases[] = {{2, 1}, {3, 1}, {4, 6}, {6, 6}, {7, 6}, {8, 10}, {10, 10}};
  for (const Case& c : cases) {
    FormState f = Build(def);
    // Control 1 with the pointer's cell counted from the bar's left end. The bar's value itself is
    // not touched, so the thumb can follow only from the drag.
    f.drag = ThumbDrag{1, c.pointer};
    const Screen s = PaintScene(Scene{{&f}, nullptr}, Size{20, 6});
    const Rect r = ControlRect(f, 1);
    // Searches from the bar's first column and gives a screen column, hence the offset is added to
    // r.x. If no thumb is drawn, find returns npos, and the check fails as well.
    EXPECT_EQ(s.row(r.y).find('\xDB', static_cast<std::size_t>(r.x)), static_cast<std::size_t>(r.x + c.thumb))
        << "pointer on cell " << c.pointer;
  }
}

// A caption set anew is drawn with its own access key, or none: nothing of
// the one it replaced stays lit.
TEST(Paint, ANewCaptionKeepsNothingOfTheOldAccessKey) {
  // Covers a menu title and a label; both start out with a key on their first letter, so a key
  // left over would show on cell 0.
  enum : int { kFile = 1, kItem, kLabel1 };
  std::array<ControlDef, 3> defs{Ctl(kFile, Kind::MenuTitle, 0, "&File", 0, 0, 0, 0),
                                 Ctl(kItem, Kind::MenuItem, kFile, "&Quit", 0, 0, 0, 0),
                                 Ctl(kLabel1, Kind::Label, 0, "&Start", 0, 0, 20, 1)};
  defs[kLabel1 - 1].back = kLightGrey;
  defs[kLabel1 - 1].fore = kBlack;
  const FormDef def = MakeDef(defs);
  struct Case {
    int control;
    std::string_view caption;
    int lit;  // the cell of the caption whose key is lit, -1 none
  } cases[] = {
      {kLabel1, "Plain", -1}, {kLabel1, "Both &&", -1}, {kLabel1, "Re&start", 2},
      {kFile, "Edit", -1},    {kFile, "E&dit", 1},
  };
  for (const Case& c : cases) {
    FormState f = Build(def);
    // Needed for the test to mean anything: whatever the state keeps of a parsed caption has to
    // exist before the caption is replaced. Its picture is not looked at.
    PaintScene(Scene{{&f}, nullptr});  // drawn once with the first captions
    // Changes the live state alone; the definition keeps the old caption, which must not be drawn
    // again.
    f.controls.change(static_cast<std::size_t>(c.control)).caption = std::string(c.caption);
    const Screen s = PaintScene(Scene{{&f}, nullptr});
    const Rect r = c.control == kFile ? MenuTitleRect(f, kFile) : ControlRect(f, kLabel1);
    const int first = c.control == kFile ? r.x + 1 : r.x;  // a title's caption stands one cell in
    const std::uint8_t plain = kBlack;
    // Five cells are enough for the letters that matter. For the four letters of "Edit" the fifth
    // is the blank that ends the title, in plain colours as well.
    for (int k = 0; k < 5; ++k) {
      const Cell cell = At(s, first + k, r.y);
      if (k == c.lit) {
        EXPECT_EQ(cell.fg, kRed) << c.caption << ": cell " << k;
      } else {
        EXPECT_EQ(cell.fg, plain) << c.caption << ": cell " << k;
      }
    }
  }
}

// --- Hit testing. --------------------------------------------------------------

TEST(HitTest, FormParts) {
  // Cells count from 0, so column 44 is just off the 44-column screen and gives None, as -1 does,
  // while the rim around the form is Desktop. A frame is hit on its border and its empty inside,
  // but what it holds comes first. The bar at columns 5 to 22 splits around its thumb at 7: arrow,
  // page left, thumb, page right up to 21, arrow.
  FormState f = Build(kForm);
  const Scene scene{{&f}, nullptr};
  struct Case {
    int x, y;
    Hit want;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, {HitPart::Desktop, 0}},          {44, 0, {HitPart::None, 0}},
      {-1, 3, {HitPart::None, 0}},            {2, 1, {HitPart::Border, 0, kEdgeLeft | kEdgeTop}},
      {3, 1, {HitPart::ControlMenuBox, 0}},   {5, 1, {HitPart::ControlMenuBox, 0}},
      {6, 1, {HitPart::TitleBar, 0}},         {21, 1, {HitPart::TitleBar, 0}},
      {39, 1, {HitPart::MinimizeButton, 0}},  {40, 1, {HitPart::MaximizeButton, 0}},
      {41, 1, {HitPart::Border, 0, kEdgeRight | kEdgeTop}},  {2, 5, {HitPart::Border, 0, kEdgeLeft}},
      {41, 5, {HitPart::Border, 0, kEdgeRight}},  {20, 14, {HitPart::Border, 0, kEdgeBottom}},
      {41, 14, {HitPart::Border, 0, kEdgeRight | kEdgeBottom}},
      {3, 2, {HitPart::MenuBar, 0}},          {4, 2, {HitPart::MenuTitle, kMenTop}},
      {9, 2, {HitPart::MenuTitle, kMenTop}},  {10, 2, {HitPart::MenuBar, 0}},
      {30, 5, {HitPart::Inside, 0}},          {3, 3, {HitPart::Control, kFrame}},
      {20, 5, {HitPart::Control, kFrame}},    {5, 4, {HitPart::Control, kOpt1}},
      {22, 4, {HitPart::Control, kOpt1}},     {23, 4, {HitPart::Control, kFrame}},
      {5, 8, {HitPart::ScrollLeftArrow, kScroll}},   {6, 8, {HitPart::ScrollPageLeft, kScroll}},
      {7, 8, {HitPart::ScrollThumb, kScroll}},       {8, 8, {HitPart::ScrollPageRight, kScroll}},
      {21, 8, {HitPart::ScrollPageRight, kScroll}},  {22, 8, {HitPart::ScrollRightArrow, kScroll}},
      {4, 11, {HitPart::Control, kLabel}},    {30, 11, {HitPart::Control, kButton}},
      {27, 10, {HitPart::Control, kButton}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Hit got = HitTest(scene, kScreen, c.x, c.y);
    EXPECT_EQ(got.part, c.want.part) << c.x << "," << c.y;
    EXPECT_EQ(got.control, c.want.control) << c.x << "," << c.y;
    EXPECT_EQ(got.edges, c.want.edges) << c.x << "," << c.y;  // which way a drag there sizes
  }
}

// A hidden or disabled control lets the hit through to whatever holds it: the frame for an option
// button, the form's inside for the button, the bar for a title. Hiding or disabling a frame does
// the same to what is in it, so its scroll bar at 7,8 gives Inside.
TEST(HitTest, HiddenAndDisabledControlsAreNotHit) {
  struct Case {
    const char* what;
    int control;
    bool visible, enabled;
    int x, y;
    Hit want;
  };
  const Case cases[] = {
      {"disabled option", kOpt1, true, false, 8, 4, {HitPart::Control, kFrame}},
      {"hidden option", kOpt1, false, true, 8, 4, {HitPart::Control, kFrame}},
      {"hidden frame", kFrame, false, true, 8, 4, {HitPart::Inside, 0}},
      {"disabled frame", kFrame, true, false, 7, 8, {HitPart::Inside, 0}},
      {"disabled button", kButton, true, false, 30, 11, {HitPart::Inside, 0}},
      {"disabled title", kMenTop, true, false, 5, 2, {HitPart::MenuBar, 0}},
  };
  for (const Case& c : cases) {
    std::array<ControlDef, 9> defs = kControls;
    defs[static_cast<std::size_t>(c.control - 1)].visible = c.visible;
    defs[static_cast<std::size_t>(c.control - 1)].enabled = c.enabled;
    const FormDef def = MakeDef(defs);
    const FormState f = Build(def);
    const Hit got = HitTest(Scene{{&f}, nullptr}, kScreen, c.x, c.y);
    EXPECT_EQ(got.part, c.want.part) << c.what;
    EXPECT_EQ(got.control, c.want.control) << c.what;
  }
}

// An open drop-down takes its borders too, so the form's controls begin again at column 11. The
// box covers columns 20 to 59 and rows 7 to 17, and its button columns 37 to 42. The cell at
// 60,17, where its shadow falls, is not part of it.
TEST(HitTest, DropdownAndMessageBox) {
  FormState f = Build(kForm);
  f.menu = MenuState{MenuMode::Open, kMenTop, 0};  // Help
  MessageBoxState box = kHelp;
  struct Case {
    bool with_box;
    int x, y;
    Hit want;
  };
  // clang-format off
  const Case cases[] = {
      {false, 5, 4, {HitPart::MenuItem, kMenHelp}},  {false, 9, 5, {HitPart::MenuItem, kMenExit}},
      {false, 3, 4, {HitPart::MenuDropdown, 0}},     {false, 5, 6, {HitPart::MenuDropdown, 0}},
      {false, 3, 3, {HitPart::MenuDropdown, 0}},     {false, 11, 4, {HitPart::Control, kOpt1}},
      {false, 5, 2, {HitPart::MenuTitle, kMenTop}},
      {true, 37, 16, {HitPart::BoxButton, 0}},       {true, 42, 16, {HitPart::BoxButton, 0}},
      {true, 36, 16, {HitPart::BoxBody, 0}},         {true, 43, 16, {HitPart::BoxBody, 0}},
      {true, 20, 7, {HitPart::BoxBody, 0}},          {true, 59, 17, {HitPart::BoxBody, 0}},
      {true, 60, 17, {HitPart::Desktop, 0}},         {true, 5, 4, {HitPart::MenuItem, kMenHelp}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Scene scene{{&f}, c.with_box ? &box : nullptr};
    const Hit got = HitTest(scene, Size{80, 25}, c.x, c.y);
    // An entry of the menu is still reported while a box is up, as long as the box doesn't lie
    // over it. Whoever handles the hit must decide whether it counts.
    EXPECT_EQ(got.part, c.want.part) << c.x << "," << c.y;
    EXPECT_EQ(got.control, c.want.control) << c.x << "," << c.y;
  }
  // On a screen too small for the button, the box is all body.
  EXPECT_EQ(HitTest(Scene{{&f}, &box}, Size{30, 8}, 15, 7).part, HitPart::BoxBody);
}

// --- The desktop's note. ----------------------------------------------------------

FormDef Without(bool FormDef::*part) {
  // Copies the shared form and clears the one flag that the member pointer names. The copy still
  // views kControls, which lives as long as the program.
  FormDef d = kForm;
  d.*part = false;
  return d;
}
const FormDef kNoControlBox = Without(&FormDef::control_box);
const FormDef kNoMaximize = Without(&FormDef::max_button);
// An array of its own, since the definitions are views: clearing the flag in kControls would
// change each form that uses it. It has to be defined ahead of kNoCancel for the same reason.
const std::array<ControlDef, 9> kNoCancelControls = [] {
  std::array<ControlDef, 9> c = MakeControls();
  c[kButton - 1].is_cancel = false;
  return c;
}();
const FormDef kNoCancel = MakeDef(kNoCancelControls);

// The form (40x14 at column 2, row 1) on screens it fits on and not, moved,
// sized, minimized, under its control menu and a message box, and with
// fewer of the parts the note names.
TEST(Note, NamesWhatTheFormNeedsOnTheTopFreeRowWhileItDoesNotFit) {
  // The size named is where the form ends on the screen, not how large it is: 2 + 40 columns and 1
  // + 14 rows. The text has 59 characters, so it just fits the 60 columns used below; on 41
  // columns the shorter wording, 40 long, takes its place.
  const std::string wide = "Window needs 42x15: Alt+Space to Move/Maximize, Esc: Cancel";
  // The row in the wanted note is the topmost one that nothing covers. Below the 6-row window with
  // a small box on 60x12, the box takes rows 3 to 8 and its shadow row 9, so the note goes to row
  // 10. On 60x11 a box with five lines is 10 high and covers row 0, the only one the form left
  // free, so there is no note.
  const struct {
    const char* what;
    const FormDef* def;
    Size screen;
    std::function<void(FormState&, Size)> set;  // none: as built
    std::optional<MessageBoxState> box;
    // An empty note, as made by {}, means that none is shown: the form fits, or there is no free
    // row for it.
    DesktopNote want;
    // clang-format off
  } cases[] = {
      {"fits", &kForm, {44, 16}, {}, {}, {}},
      {"one column short, in fewer words", &kForm, {41, 16}, {}, {}, {0, "Needs 42x15: Alt+Space menu, Esc: Cancel"}},
      {"one row short", &kForm, {60, 12}, {}, {}, {0, wide}},
      {"below a short window at the top", &kForm, {60, 12},
       [](FormState& f, Size) { f.rect = f.placed = Rect{0, 0, 70, 6}; }, {},
       {6, "Window needs 70x6: Alt+Space to Move/Maximize, Esc: Cancel"}},
      {"every row taken", &kForm, {60, 12},
       [](FormState& f, Size) { f.rect = f.placed = Rect{2, 0, 70, 12}; }, {}, {}},
      {"below a message box and its shadow", &kForm, {60, 12},
       [](FormState& f, Size) { f.rect = f.placed = Rect{0, 0, 70, 6}; }, MessageBoxState{"", {"a"}, false},
       {10, "Window needs 70x6: Alt+Space to Move/Maximize, Esc: Cancel"}},
      {"a message box over the only free row", &kForm, {60, 11}, {},
       MessageBoxState{"", {"a", "b", "c", "d", "e"}, false}, {}},
      // Above the window, over rows 0 to 7.
      {"the control menu over the free rows", &kForm, {60, 16},
       [](FormState& f, Size) {
         // The form starts at row 8 and reaches past the bottom, so rows 0 to 7 would be free if
         // the control menu weren't open over them.
         f.rect = f.placed = Rect{2, 8, 40, 14};
         f.menu = MenuState{MenuMode::ControlMenu, 0, 1};
       }, {}, {}},
      {"an icon wider than the screen", &kForm, {6, 10},
       [](FormState& f, Size screen) {
         // The window state is set before the icon's rectangle is asked for, the same order as in
         // the layout test.
         f.window = WindowState::Minimized;
         f.rect = IconRect(f, screen);
       }, {}, {}},
      {"no control menu", &kNoControlBox, {60, 12}, {}, {}, {0, "Window needs 42x15, Esc: Cancel"}},
      {"no maximize button", &kNoMaximize, {60, 12}, {}, {}, {0, "Window needs 42x15: Alt+Space to Move, Esc: Cancel"}},
      {"no cancel button", &kNoCancel, {60, 12}, {}, {}, {0, "Window needs 42x15: Alt+Space to Move/Maximize"}},
      {"the cancel button's caption as it stands", &kForm, {60, 12},
       [](FormState& f, Size) { f.controls.change(kButton).caption = "&Stop"; }, {},
       {0, "Window needs 42x15: Alt+Space to Move/Maximize, Esc: Stop"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    FormState f = Build(*c.def);
    // Most cases have no change to make, and calling an empty std::function would throw.
    if (c.set) c.set(f, c.screen);
    // Points into the table's own entry, which outlives the scene; a null pointer stands for no
    // message box.
    const Scene scene{{&f}, c.box ? &*c.box : nullptr};
    EXPECT_EQ(FitNote(scene, c.screen), c.want) << c.what;
  }
}

}  // namespace
}  // namespace forms
