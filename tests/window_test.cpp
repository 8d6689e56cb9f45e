// SPDX-License-Identifier: MIT
// The form as a window: the control menu, moves and sizes by keys and by
// drags, maximize, minimize, restore and Close, driven through the headless
// backend with a small fixture form. No procedure of the form may run for
// any of it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "forms/headless.h"
#include "forms/runtime.h"
#include "forms/runtime_testing.h"
#include "forms/view.h"
#include "support/headless_drive.h"

using namespace forms;

namespace {

// The bindings of the fixture point here, so running one has no effect of its own. What the tests
// look at is the recorded name, such as "Bar_Change", that comes back in Outcome::procedures.
void Nothing() {}

// clang-format off
constexpr ControlDef kControls[] = {
    {.index = 1, .name = "menFile", .kind = Kind::MenuTitle, .caption = "&File"},
    {.index = 2, .name = "menQuit", .kind = Kind::MenuItem, .container = 1, .caption = "&Quit"},
    {.index = 3, .name = "Frame1", .kind = Kind::Frame, .caption = "One", .top = 0, .left = 0, .width = 20,
     .height = 5},
    {.index = 4, .name = "OptA", .kind = Kind::OptionButton, .container = 3, .caption = "Alpha", .top = 0,
     .left = 0, .width = 14, .height = 1, .tab_index = 0, .value = -1},
    {.index = 5, .name = "OptB", .kind = Kind::OptionButton, .container = 3, .caption = "Beta", .top = 1,
     .left = 0, .width = 14, .height = 1, .tab_index = 1},
    {.index = 6, .name = "Bar", .kind = Kind::HScrollBar, .top = 6, .left = 1, .width = 20, .height = 1,
     .tab_index = 2, .value = 8, .min = 5, .max = 50, .small_change = 1, .large_change = 10},
    {.index = 7, .name = "Ok", .kind = Kind::CommandButton, .caption = "Ok", .top = 8, .left = 22, .width = 10,
     .height = 3, .tab_index = 3, .is_default = true, .is_cancel = true},
};
// clang-format on
constexpr Binding kBindings[] = {
    {0, EventName::Load, Nothing, "Form_Load"},   {4, EventName::Click, Nothing, "OptA_Click"},
    {5, EventName::Click, Nothing, "OptB_Click"}, {6, EventName::Change, Nothing, "Bar_Change"},
    {7, EventName::Click, Nothing, "Ok_Click"},   {2, EventName::Click, Nothing, "menQuit_Click"},
};

// Rows 2..15, columns 3..42 of an 80 by 25 screen. The title row holds the
// control-menu box at 4..6, the minimize button at 40 and maximize at 41.
// clang-format off
constexpr FormDef kForm{.name = "Win", .caption = "Win", .top = 2, .left = 3, .width = 40, .height = 14,
                        .controls = kControls, .bindings = kBindings};
// clang-format on
constexpr Rect kHome{3, 2, 40, 14};
// A maximized form covers the whole 80 by 25 screen, border included, so its title bar is row 0
// and its bottom-right corner is cell (79,24).
constexpr Rect kFull{0, 0, 80, 25};
// These cells hold only while the form stands at kHome. The maximize button sits one cell inside
// the right border, so it is at 41 when the border is at 42 and moves to (78,0) on the maximized
// form, with minimize at (77,0).
constexpr int kBoxX = 5, kMinX = 40, kMaxX = 41, kTitleY = 2;

// What one run leaves behind for the checks. The fields from rect to values keep these defaults
// when the form has been unloaded by the end of the script, so a test must look at loaded before
// it reads them; values is then empty and indexing it would be out of bounds.
struct Outcome {
  int status = -1;
  std::vector<std::string> procedures;  // run after the first display
  bool loaded = false;
  Rect rect;
  WindowState window = WindowState::Normal;
  MenuMode menu = MenuMode::Closed;
  int item = -1;
  Tracking tracking = Tracking::None;
  int focus = -1;
  std::vector<int> values;  // every control's Value, by index
  std::string screen;       // the last frame presented
};

// Runs the fixture with `script` queued after the first display and notes
// the form as it stands when the script is used up.
Outcome Drive(HeadlessBackend& b, const std::function<void()>& script) {
  // The order matters: script() runs first and only queues input, then drive.run shows the form
  // and plays the queue. A script that wants to look at the form halfway must therefore do so
  // inside b.then, because no form exists yet while the script itself runs.
  Outcome out;
  support::HeadlessDrive drive(b);
  script();
  out.status = drive.run([] { Show(kForm); },
                         [&] {
                           // A null state means the form is gone, which is the expected end of a
                           // closing script. The function then leaves the defaults in place and
                           // still returns the status, the procedures and the screen.
                           const FormState* s = FormStateOf(kForm);
                           out.loaded = s != nullptr;
                           if (s == nullptr) return;
                           out.rect = s->rect;
                           out.window = s->window;
                           out.menu = s->menu.mode;
                           out.item = s->menu.item;
                           out.tracking = s->tracking;
                           out.focus = s->focus;
                           for (const ControlState& c : s->controls) out.values.push_back(c.value);
                         });
  // Form_Load is bound too, yet an undisturbed run expects this list to be empty, since it starts
  // after the first display.
  out.procedures = drive.procedures();
  out.screen = b.text();
  return out;
}

using Script = std::function<void(HeadlessBackend&)>;

// Gives the script a fresh backend, so no case inherits input or window state from the one before.
// The backend is destroyed on return; a test that needs b.screen() or b.cleared() afterwards has
// to own the backend and call Drive itself.
Outcome Play(const Script& script) {
  HeadlessBackend b;
  return Drive(b, [&] { script(b); });
}

// Opens the control menu, or closes it when it is already open, so two calls in a row cancel out.
void AltSpace(HeadlessBackend& b) { b.chr(' ', kModAlt); }
void Keys(HeadlessBackend& b, std::initializer_list<Key> keys) {
  for (Key k : keys) b.key(k);
}
// With n at zero or below this queues nothing, which MovedBy relies on for a direction it does not
// move in.
void Repeat(HeadlessBackend& b, Key k, int n) {
  for (int i = 0; i < n; ++i) b.key(k);
}
// Queues a whole gesture: press, a stop halfway, the end point, and the release at that end point.
// From (20,2) to (30,7) the halfway stop is (25,4). The form has to come out right from the
// distance to the press, not from the number of steps.
void Drag(HeadlessBackend& b, int x0, int y0, int x1, int y1) {
  b.press(x0, y0);
  b.drag((x0 + x1) / 2, (y0 + y1) / 2);
  b.drag(x1, y1);
  b.release(x1, y1);
}

// Rectangles are compared as text so that a failure prints something like "3,2 40x14".
std::string Str(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

// A row of the screen text takes 81 characters, 80 cells and a line break, so cell (4,3) is at 3 *
// 81 + 4 = 247. This fits only a screen 80 columns wide. The cast keeps a byte such as 0xC9 from
// turning negative where char is signed, which would make it differ from the literal it is
// compared with.
std::uint8_t CellAt(const Outcome& o, int x, int y) {
  return static_cast<std::uint8_t>(o.screen[static_cast<std::size_t>(y * 81 + x)]);
}

// The untouched calculator side: nothing ran, the values and the focus are
// as they were after the first display.
void ExpectUndisturbed(const Outcome& o, const char* what) {
  // The name of the first procedure goes into the message; the test for empty keeps front() from
  // being called on an empty list.
  EXPECT_TRUE(o.procedures.empty()) << what << ": " << (o.procedures.empty() ? "" : o.procedures.front());
  if (!o.loaded) return;
  // The position in the list is the control's index: OptA at 4 is chosen with -1, Bar at 6 stands
  // at 8, and the rest are 0. The focus is on index 4 as well, OptA having the lowest tab_index.
  // Changing kControls means changing these numbers too.
  EXPECT_EQ(o.values, (std::vector<int>{0, 0, 0, 0, -1, 0, 8, 0})) << what;
  EXPECT_EQ(o.focus, 4) << what;
}

// --- The control menu. -------------------------------------------------------

constexpr int kRestore = 0, kMove = 1, kSize = 2, kMinimize = 3, kMaximize = 4, kClose = 5;

// One script and the window state it must end in. Where the menu ends closed, item is not
// compared, so the 0 in those rows carries no meaning.
struct MenuCase {
  const char* what;
  Script script;
  MenuMode menu;
  int item;  // checked when the menu is the control menu
  WindowState window;
  Rect rect;
};

// Plays the cases one by one, each on its own backend. Expectations here do not stop the loop, so
// one failing case still lets the others report, told apart by their text.
void CheckMenuCases(const std::vector<MenuCase>& cases) {
  for (const MenuCase& c : cases) {
    Outcome o = Play(c.script);
    EXPECT_EQ(o.menu, c.menu) << c.what;
    if (c.menu == MenuMode::ControlMenu) {
      EXPECT_EQ(o.item, c.item) << c.what;
    }
    EXPECT_EQ(o.window, c.window) << c.what;
    EXPECT_EQ(Str(o.rect), Str(c.rect)) << c.what;
    ExpectUndisturbed(o, c.what);
  }
}

// The highlight moves through the six items in order and passes over the unavailable ones. On the
// normal form, five Downs from Move give Size, Minimize, Maximize, Close and, past Restore, Move
// again. On the icon only Restore, Maximize and Close can be reached, so three steps either way
// come back to Restore.
TEST(ControlMenu, ByKeys) {
  // The icon stands in the bottom-left corner, three rows high: 25 - 3 = 22.
  const Rect icon{0, 22, 8, 3};
  // clang-format off
  CheckMenuCases({
      {"Alt+Space opens it on the first available item", [](auto& b) { AltSpace(b); }, MenuMode::ControlMenu,
       kMove, WindowState::Normal, kHome},
      {"Down steps", [](auto& b) { AltSpace(b); b.key(Key::Down); }, MenuMode::ControlMenu, kSize,
       WindowState::Normal, kHome},
      {"Up skips the unavailable Restore and wraps", [](auto& b) { AltSpace(b); b.key(Key::Up); },
       MenuMode::ControlMenu, kClose, WindowState::Normal, kHome},
      {"Down wraps past Close and skips Restore", [](auto& b) { AltSpace(b); Repeat(b, Key::Down, 5); },
       MenuMode::ControlMenu, kMove, WindowState::Normal, kHome},
      {"Esc closes it and nothing else", [](auto& b) { AltSpace(b); b.key(Key::Esc); }, MenuMode::Closed, 0,
       WindowState::Normal, kHome},
      {"Alt+Space again closes it", [](auto& b) { AltSpace(b); AltSpace(b); }, MenuMode::Closed, 0,
       WindowState::Normal, kHome},
      {"Enter chooses the highlighted item", [](auto& b) { AltSpace(b); Repeat(b, Key::Down, 3); b.key(Key::Enter); },
       MenuMode::Closed, 0, WindowState::Maximized, kFull},
      {"access key x maximizes", [](auto& b) { AltSpace(b); b.chr('x'); }, MenuMode::Closed, 0,
       WindowState::Maximized, kFull},
      {"access key n minimizes", [](auto& b) { AltSpace(b); b.chr('n'); }, MenuMode::Closed, 0,
       WindowState::Minimized, icon},
      {"an unavailable item's key does nothing", [](auto& b) { AltSpace(b); b.chr('r'); }, MenuMode::ControlMenu,
       kMove, WindowState::Normal, kHome},
      {"Ctrl+C chooses nothing", [](auto& b) { AltSpace(b); b.chr('c', kModCtrl); }, MenuMode::ControlMenu, kMove,
       WindowState::Normal, kHome},
      {"Ctrl+X and Ctrl+N choose nothing", [](auto& b) { AltSpace(b); b.chr('x', kModCtrl); b.chr('n', kModCtrl); },
       MenuMode::ControlMenu, kMove, WindowState::Normal, kHome},
      {"maximized, it opens on Restore", [](auto& b) { AltSpace(b); b.chr('x'); AltSpace(b); },
       MenuMode::ControlMenu, kRestore, WindowState::Maximized, kFull},
      {"maximized, Move and Size are unavailable",
       [](auto& b) { AltSpace(b); b.chr('x'); AltSpace(b); b.key(Key::Down); b.chr('m'); b.chr('s'); },
       MenuMode::ControlMenu, kMinimize, WindowState::Maximized, kFull},
      {"on the icon, Down skips Move, Size and Minimize",
       [](auto& b) { b.click(kMinX, kTitleY); AltSpace(b); b.key(Key::Down); }, MenuMode::ControlMenu, kMaximize,
       WindowState::Minimized, icon},
      {"on the icon, Down wraps past Close to Restore",
       [](auto& b) { b.click(kMinX, kTitleY); AltSpace(b); Repeat(b, Key::Down, 3); }, MenuMode::ControlMenu,
       kRestore, WindowState::Minimized, icon},
      {"on the icon, Up wraps to Close, then skips Minimize, Size and Move",
       [](auto& b) { b.click(kMinX, kTitleY); AltSpace(b); Repeat(b, Key::Up, 3); }, MenuMode::ControlMenu,
       kRestore, WindowState::Minimized, icon},
      {"Restore brings back the rect", [](auto& b) { AltSpace(b); b.chr('x'); AltSpace(b); b.key(Key::Enter); },
       MenuMode::Closed, 0, WindowState::Normal, kHome},
      {"it replaces an open drop-down", [](auto& b) { b.chr('f', kModAlt); AltSpace(b); }, MenuMode::ControlMenu,
       kMove, WindowState::Normal, kHome},
      {"keys of the form do nothing while it is open",
       [](auto& b) { AltSpace(b); Keys(b, {Key::Tab, Key::Right, Key::Home, Key::PgDn}); b.chr(' '); },
       MenuMode::ControlMenu, kMove, WindowState::Normal, kHome},
  });
  // clang-format on
}

// Control-menu rows at 80x25: the menu opens under the box at column 4,
// row 3; its items are rows 4..9, their text from column 6.
constexpr int kItemTextX = 6, kItemX = 7;
int ItemY(int item) { return 4 + item; }

// A click is a press and a release on the same cell, and the box must leave the menu open after
// both. With the button held instead, the highlight follows the mouse and the release chooses, so
// both ways of working a menu are covered here.
TEST(ControlMenu, ByMouse) {
  // clang-format off
  CheckMenuCases({
      {"a click on the box opens it", [](auto& b) { b.click(kBoxX, kTitleY); }, MenuMode::ControlMenu, kMove,
       WindowState::Normal, kHome},
      {"a second click on the box closes it", [](auto& b) { b.click(kBoxX, kTitleY); b.click(kBoxX, kTitleY); },
       MenuMode::Closed, 0, WindowState::Normal, kHome},
      {"a click on Maximize", [](auto& b) { b.click(kBoxX, kTitleY); b.click(kItemX, ItemY(kMaximize)); },
       MenuMode::Closed, 0, WindowState::Maximized, kFull},
      {"press on the box, drag to Minimize and release there",
       [](auto& b) {
         b.press(kBoxX, kTitleY);
         // The drag passes over Size on row 6 before it reaches Minimize on row 7. Only the item
         // under the release may take effect, not one passed on the way.
         b.drag(kItemX, ItemY(kSize));
         b.drag(kItemX, ItemY(kMinimize));
         b.release(kItemX, ItemY(kMinimize));
       },
       MenuMode::Closed, 0, WindowState::Minimized, Rect{0, 22, 8, 3}},
      {"dragging over an item highlights it",
       [](auto& b) { b.press(kBoxX, kTitleY); b.drag(kItemX, ItemY(kSize)); }, MenuMode::ControlMenu, kSize,
       WindowState::Normal, kHome},
      {"a click on the unavailable Restore keeps it open",
       [](auto& b) { b.click(kBoxX, kTitleY); b.click(kItemX, ItemY(kRestore)); }, MenuMode::ControlMenu, kMove,
       WindowState::Normal, kHome},
      {"a click elsewhere closes it and does nothing else",
       [](auto& b) { b.click(kBoxX, kTitleY); b.click(30, 13); }, MenuMode::Closed, 0, WindowState::Normal, kHome},
  });
  // clang-format on
}

// Colours are not part of the screen text, so the cells are copied from the backend while the menu
// is showing; the captions are read from the last frame.
TEST(ControlMenu, LooksLikeADropDownWithUnavailableItemsGreyed) {
  HeadlessBackend b;
  std::vector<Cell> cells;
  Outcome o = Drive(b, [&] {
    AltSpace(b);
    // The copy has to wait in the queue behind Alt+Space. Taken directly, it would read the screen
    // before the form was shown.
    b.then([&] {
      for (int item = kRestore; item <= kClose; ++item) cells.push_back(b.screen().at(kItemTextX, ItemY(item)));
    });
  });
  const std::string captions[] = {"Restore", "Move", "Size", "Minimize", "Maximize", "Close"};
  for (int item = kRestore; item <= kClose; ++item)
    EXPECT_EQ(o.screen.substr(static_cast<std::size_t>(ItemY(item) * 81 + kItemTextX), captions[item].size()),
              captions[item]);
  // The box starts at column 4 with its border and a blank, and the text at 6. "Close" and five
  // blanks take ten cells, which puts the shortcut at column 16. Because find gives the first
  // match, this also shows that the text stands nowhere earlier on the screen.
  EXPECT_EQ(o.screen.find("Alt+F4"), static_cast<std::size_t>(ItemY(kClose) * 81 + 16));
  // The lines below index the list, so the test has to stop here if the callback did not fill it.
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells[kRestore], (Cell{'R', kDarkGrey, kLightGrey}));  // unavailable: no access key shown
  EXPECT_EQ(cells[kMove], (Cell{'M', kYellow, kBlack}));           // highlighted
  EXPECT_EQ(cells[kSize], (Cell{'S', kRed, kLightGrey}));          // its access key
  EXPECT_EQ(cells[kClose], (Cell{'C', kRed, kLightGrey}));
}

// A form whose border is not sizable: Size is dimmed, skipped by the arrows
// and taken by neither its key nor the mouse, and its border does not size.
TEST(ControlMenu, SizeIsUnavailableOnAFixedBorder) {
  // clang-format off
  static constexpr FormDef kFixed{.name = "Fixed", .caption = "Fixed", .top = 2, .left = 3, .width = 40,
                                  .height = 14, .sizable = false, .controls = kControls, .bindings = kBindings};
  // clang-format on
  HeadlessBackend b;
  // Drive shows kForm, so this test runs its own HeadlessDrive to show kFixed and collects what it
  // needs through b.then.
  support::HeadlessDrive drive(b);
  Cell size{};
  int after_down = -1;
  Tracking tracking = Tracking::None;
  Rect rect;
  AltSpace(b);
  b.then([&] {
    size = b.screen().at(kItemTextX, ItemY(kSize));
    // Read while the menu is open and before any attempt to size, so it is the starting value that
    // the later readings are compared with.
    tracking = FormStateOf(kFixed)->tracking;
  });
  b.key(Key::Down);
  // Taken before the access key is tried: from Move the arrow has to land on Minimize, one past
  // Size.
  b.then([&] { after_down = FormStateOf(kFixed)->menu.item; });
  // Tries to size with two arrows and notes whether tracking began. The closing Esc is needed
  // because a refused choice leaves the menu open: the Alt+Space that follows would otherwise
  // close it instead of opening it, and the later drag would only dismiss the menu.
  auto tracked = [&] {
    Keys(b, {Key::Right, Key::Down});
    // Keeps the larger of the readings, so the second attempt does not simply overwrite what the
    // first one found.
    b.then([&] { tracking = std::max(tracking, FormStateOf(kFixed)->tracking); });
    b.key(Key::Esc);
  };
  b.chr('s');
  tracked();
  AltSpace(b);
  b.click(kItemX, ItemY(kSize));
  tracked();
  // The same drag of the bottom-right corner makes the sizable form 48 by 19 in the ByDrags test;
  // here the rectangle has to stay as it was.
  Drag(b, 42, 15, 50, 20);
  b.then([&] { rect = FormStateOf(kFixed)->rect; });
  // The lambda captures nothing and can name kFixed only because that definition is static.
  drive.run([] { Show(kFixed); });
  EXPECT_EQ(size, (Cell{'S', kDarkGrey, kLightGrey}));
  EXPECT_EQ(after_down, kMinimize);
  EXPECT_EQ(tracking, Tracking::None);
  EXPECT_EQ(Str(rect), Str(kHome));
  EXPECT_TRUE(drive.procedures().empty());
}

// --- Move and size. ------------------------------------------------------------

struct RectCase {
  const char* what;
  Script script;
  Rect rect;
};

// Besides the rectangle, these cases must end with nothing in progress: no tracking, no open menu
// and a normal window. A script therefore has to finish its move or size itself, by Enter, Esc, a
// press or a release.
void CheckRects(const std::vector<RectCase>& cases) {
  for (const RectCase& c : cases) {
    Outcome o = Play(c.script);
    EXPECT_EQ(Str(o.rect), Str(c.rect)) << c.what;
    EXPECT_EQ(o.window, WindowState::Normal) << c.what;
    EXPECT_EQ(o.tracking, Tracking::None) << c.what;
    EXPECT_EQ(o.menu, MenuMode::Closed) << c.what;
    ExpectUndisturbed(o, c.what);
  }
}

// Leaves the form in Move, so the caller's next keys steer it until Enter or Esc. On a maximized
// form or the icon Move is unavailable: the menu just stays open and takes those keys instead.
void MoveByKeys(HeadlessBackend& b) {
  AltSpace(b);
  b.chr('m');
}
// Works like MoveByKeys, but the arrows then shift the bottom-right corner while the top-left one
// stays.
void SizeByKeys(HeadlessBackend& b) {
  AltSpace(b);
  b.chr('s');
}

// The limits come from the title row. At least 8 of its 40 cells stay in sight, so x runs from 8 -
// 40 = -32 to 80 - 8 = 72, and y runs from 0 to 24. The repeat counts go well past these limits on
// purpose, to show that further presses are held at the edge.
TEST(MoveAndSize, ByKeys) {
  // clang-format off
  CheckRects({
      {"Move, arrows, Enter keeps", [](auto& b) { MoveByKeys(b); Keys(b, {Key::Right, Key::Right, Key::Down, Key::Enter}); },
       Rect{5, 3, 40, 14}},
      {"Move, arrows, Esc goes back", [](auto& b) { MoveByKeys(b); Keys(b, {Key::Left, Key::Up, Key::Esc}); }, kHome},
      {"Move, a mouse press keeps", [](auto& b) { MoveByKeys(b); b.key(Key::Up); b.click(70, 20); }, Rect{3, 1, 40, 14}},
      {"Move stops with the title on the top row", [](auto& b) { MoveByKeys(b); Repeat(b, Key::Up, 9); b.key(Key::Enter); },
       Rect{3, 0, 40, 14}},
      {"Move stops with the title on the bottom row",
       [](auto& b) { MoveByKeys(b); Repeat(b, Key::Down, 40); b.key(Key::Enter); }, Rect{3, 24, 40, 14}},
      {"Move left keeps 8 title cells in sight",
       [](auto& b) { MoveByKeys(b); Repeat(b, Key::Left, 60); b.key(Key::Enter); }, Rect{-32, 2, 40, 14}},
      {"Move right keeps 8 title cells in sight",
       [](auto& b) { MoveByKeys(b); Repeat(b, Key::Right, 90); b.key(Key::Enter); }, Rect{72, 2, 40, 14}},
      {"other keys do nothing in Move", [](auto& b) { MoveByKeys(b); b.chr('q'); Keys(b, {Key::Tab, Key::Enter}); }, kHome},
      {"Size grows the bottom-right corner",
       [](auto& b) { SizeByKeys(b); Keys(b, {Key::Right, Key::Right, Key::Down, Key::Enter}); }, Rect{3, 2, 42, 15}},
      {"Size, Esc goes back", [](auto& b) { SizeByKeys(b); Keys(b, {Key::Left, Key::Up, Key::Esc}); }, kHome},
      {"Size stops at the minimum",
       [](auto& b) { SizeByKeys(b); Repeat(b, Key::Left, 40); Repeat(b, Key::Up, 20); b.key(Key::Enter); },
       Rect{3, 2, kMinFormWidth, kMinFormHeight}},
      {"Size keeps the title in reach of a form far left",
       [](auto& b) {
         // At x = -32 a width of 40 shows exactly 8 title cells. Left would make it 39 and show 7,
         // so it is refused, and Right then gives 41. Had Left been taken, the width would end at
         // 40.
         MoveByKeys(b);
         Repeat(b, Key::Left, 60);
         b.key(Key::Enter);
         SizeByKeys(b);
         Keys(b, {Key::Left, Key::Right, Key::Enter});
       },
       Rect{-32, 2, 41, 14}},
  });
  // clang-format on
}

// Title bar cells: 10 and 35 on row 2; corners (3,2) (42,2) (3,15) (42,15).
TEST(MoveAndSize, ByDrags) {
  // The point pressed decides what moves, and the opposite side stays put. The left edge dragged
  // from 3 to 0 gives x = 0 and width 43, with the right border still at 42; stopped at the
  // minimum it gives x = 27 and width 16, and 27 + 16 - 1 is 42 again. An edge ignores movement
  // along itself, so the right edge dragged from (42,8) to (30,0) changes only the width, to 28.
  CheckRects({
      {"title bar", [](auto& b) { Drag(b, 20, 2, 30, 7); }, Rect{13, 7, 40, 14}},
      {"title bar to the top-left", [](auto& b) { Drag(b, 38, 2, 0, 0); }, Rect{-32, 0, 40, 14}},
      {"title bar to the right edge", [](auto& b) { Drag(b, 8, 2, 79, 24); }, Rect{72, 24, 40, 14}},
      {"bottom-right corner grows", [](auto& b) { Drag(b, 42, 15, 50, 20); }, Rect{3, 2, 48, 19}},
      {"bottom-right corner stops at the minimum", [](auto& b) { Drag(b, 42, 15, 0, 0); },
       Rect{3, 2, kMinFormWidth, kMinFormHeight}},
      {"right edge", [](auto& b) { Drag(b, 42, 8, 30, 0); }, Rect{3, 2, 28, 14}},
      {"bottom edge", [](auto& b) { Drag(b, 20, 15, 0, 10); }, Rect{3, 2, 40, 9}},
      {"left edge", [](auto& b) { Drag(b, 3, 8, 0, 20); }, Rect{0, 2, 43, 14}},
      {"left edge stops at the minimum", [](auto& b) { Drag(b, 3, 8, 79, 8); }, Rect{27, 2, 16, 14}},
      {"top-left corner", [](auto& b) { Drag(b, 3, 2, 1, 0); }, Rect{1, 0, 42, 16}},
      {"top-left corner stops at the minimum", [](auto& b) { Drag(b, 3, 2, 79, 24); },
       Rect{27, 12, kMinFormWidth, kMinFormHeight}},
      {"top-right corner", [](auto& b) { Drag(b, 42, 2, 44, 5); }, Rect{3, 5, 42, 11}},
      // Moved far left, its right border stands at column 7.
      {"the right edge of a form far left does not take its title out of reach",
       [](auto& b) {
         // The first drag asks for x = 3 - 38 = -35 and is held at -32, which puts the right
         // border at -32 + 40 - 1 = 7. Pulling that border to 2 would leave 3 title cells in
         // sight, so the width stays 40.
         Drag(b, 38, 2, 0, 2);
         Drag(b, 7, 8, 2, 8);
       },
       Rect{-32, 2, 40, 14}},
      {"the right edge of a form far left grows it",
       [](auto& b) {
         // In the other direction nothing is in the way: from 7 to 12 adds 5 columns, and the
         // width becomes 45.
         Drag(b, 38, 2, 0, 2);
         Drag(b, 7, 8, 12, 8);
       },
       Rect{-32, 2, 45, 14}},
      {"a press without a drag moves nothing", [](auto& b) { b.click(20, 2); }, kHome},
      {"a press elsewhere ends a drag",
       [](auto& b) {
         // The first press never gets its release. The second one ends the drag and keeps what was
         // reached, 3 + 5 = 8, instead of starting something new at (60,20).
         b.press(20, 2);
         b.drag(25, 2);
         b.press(60, 20);
       },
       Rect{8, 2, 40, 14}},
  });
}

// A drag ends only by its release. While the mouse holds the title bar, a
// border or the thumb, Esc puts the form or the thumb back where the press
// found it, and the drags and the release after it do nothing; Enter and
// every other key do nothing, and the drag goes on to its release.
TEST(MoveAndSize, EscCancelsADragAndNoOtherKeyEndsIt) {
  // Bar spans columns 5 to 24 with an arrow at each end, leaving 18 cells from column 6 for the
  // thumb. Value 8 is 3 of the 45 steps between 5 and 50, and 3 * 17 / 45 rounds to 1, hence
  // column 7.
  constexpr int kBar = 6, kThumbX = 7, kBarY = 10;  // the thumb at Value 8
  const Script esc = [](auto& b) { b.key(Key::Esc); };
  // Keys that would each do something on an idle form: press the default button, move the focus,
  // open a menu, close the form or maximize it. During a drag they all have to be swallowed.
  const Script others = [](auto& b) {
    Keys(b, {Key::Enter, Key::Tab, Key::F10, Key::Right});
    b.key(Key::F4, kModAlt);
    AltSpace(b);
    b.chr('x');
    b.chr(' ');
  };
  // The release point differs from the held point, so a drag that lives on after Esc would show in
  // the result. With the other keys the release counts: the title bar goes from (20,2) to (25,5),
  // so the form ends at 3 + 5, 2 + 3. The thumb released at column 12 is 6 cells along, and 5 + 6
  // * 45 / 17 rounds to 21, with a single Change for the whole drag.
  const struct {
    const char* what;
    Point press, held, release;
    Script keys;
    Rect rect;
    int value;
    std::vector<std::string> procedures;
  } cases[] = {
      {"title bar, Esc", {20, 2}, {30, 7}, {25, 5}, esc, kHome, 8, {}},
      {"title bar, other keys", {20, 2}, {30, 7}, {25, 5}, others, Rect{8, 5, 40, 14}, 8, {}},
      {"corner, Esc", {42, 15}, {50, 20}, {46, 18}, esc, kHome, 8, {}},
      {"corner, other keys", {42, 15}, {50, 20}, {46, 18}, others, Rect{3, 2, 44, 17}, 8, {}},
      {"left edge, Esc", {3, 8}, {0, 8}, {1, 8}, esc, kHome, 8, {}},
      {"thumb, Esc", {kThumbX, kBarY}, {15, kBarY}, {12, kBarY}, esc, kHome, 8, {}},
      {"thumb, other keys", {kThumbX, kBarY}, {15, kBarY}, {12, kBarY}, others, kHome, 21, {"Bar_Change"}},
  };
  for (const auto& c : cases) {
    bool dragged = false;
    HeadlessBackend b;
    Outcome o = Drive(b, [&] {
      b.press(c.press.x, c.press.y);
      b.drag(c.held.x, c.held.y);
      // Proves that the drag took hold before the keys arrive. Without it the Esc cases would also
      // pass if the press had missed its target, since they expect nothing to have changed.
      b.then([&] {
        const FormState* s = FormStateOf(kForm);
        dragged = s->rect != kHome || s->drag.bar == kBar;
      });
      c.keys(b);
      b.drag(c.release.x, c.release.y);
      b.release(c.release.x, c.release.y);
    });
    EXPECT_TRUE(dragged) << c.what;
    // values is empty when the form is gone, so the test stops here before it indexes the list.
    ASSERT_TRUE(o.loaded) << c.what;
    EXPECT_EQ(Str(o.rect), Str(c.rect)) << c.what;
    EXPECT_EQ(o.values[kBar], c.value) << c.what;
    EXPECT_EQ(o.procedures, c.procedures) << c.what;
    EXPECT_EQ(o.window, WindowState::Normal) << c.what;
    EXPECT_EQ(o.menu, MenuMode::Closed) << c.what;
    EXPECT_EQ(o.tracking, Tracking::None) << c.what;
  }
}

// The drag moves the form by one cell each way, so its top-left corner is at (4,3) both during the
// drag and after it. Reading the same cell twice shows the double corner 0xC9 give way to the
// single one, 0xDA, on the release.
TEST(MoveAndSize, ADragShowsADoubleBorderUntilTheRelease) {
  HeadlessBackend b;
  Tracking during = Tracking::None;
  std::uint8_t corner = 0;
  Outcome o = Drive(b, [&] {
    b.press(20, 2);
    b.drag(21, 3);
    b.then([&] {
      during = FormStateOf(kForm)->tracking;
      corner = b.screen().at(4, 3).ch;
    });
    b.release(21, 3);
  });
  EXPECT_EQ(during, Tracking::Move);
  EXPECT_EQ(corner, 0xC9);
  EXPECT_EQ(CellAt(o, 4, 3), 0xDA);
  EXPECT_EQ(o.tracking, Tracking::None);
}

// Tries the title bar, now on row 0, then the corner at (79,24), then Move by keys. The last
// attempt leaves the control menu open, because its item is unavailable, so the menu is not
// checked here.
TEST(MoveAndSize, AMaximizedFormNeitherMovesNorSizes) {
  Outcome o = Play([](auto& b) {
    b.click(kMaxX, kTitleY);
    Drag(b, 20, 0, 30, 5);
    Drag(b, 79, 24, 40, 10);
    MoveByKeys(b);
    b.key(Key::Right);
  });
  EXPECT_EQ(Str(o.rect), Str(kFull));
  EXPECT_EQ(o.tracking, Tracking::None);
  ExpectUndisturbed(o, "maximized");
}

// --- Menus at the screen's edges. ------------------------------------------------

// The File drop-down and the control menu, as the screen shows them: each
// row of the box, border included.
const std::vector<std::string> kFileBox = {"\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xBF", "\xB3 Quit \xB3",
                                           "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9"};
// Twenty cells wide: 18 between the borders. The blank after \xB3 also ends the hex escape; a
// letter from A to F put directly behind it would be read as part of the number.
const std::vector<std::string> kControlBox = {"\xDA" + std::string(18, '\xC4') + "\xBF",
                                              "\xB3 Restore          \xB3",
                                              "\xB3 Move             \xB3",
                                              "\xB3 Size             \xB3",
                                              "\xB3 Minimize         \xB3",
                                              "\xB3 Maximize         \xB3",
                                              "\xB3 Close     Alt+F4 \xB3",
                                              "\xC0" + std::string(18, '\xC4') + "\xD9"};

// Where on `screen` the rows of `box` stand one below the other from the
// same column, as "x,y"; empty when they do not, whole, anywhere.
std::string WhereShown(const Screen& screen, const std::vector<std::string>& box) {
  // The width comes from the first row, so a box needs at least one row and all its rows have to
  // be equally long.
  const int w = static_cast<int>(box.front().size()), h = static_cast<int>(box.size());
  // The bounds keep the box inside the screen, so no cell beyond the edge is read, and a box
  // larger than the screen gives no position at all. Only characters are compared, so the
  // highlight and the grey items do not matter.
  for (int y = 0; y + h <= screen.rows(); ++y)
    for (int x = 0; x + w <= screen.cols(); ++x) {
      bool all = true;
      for (int r = 0; r < h && all; ++r)
        for (int c = 0; c < w && all; ++c)
          all = screen.at(x + c, y + r).ch ==
                static_cast<std::uint8_t>(box[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
      if (all) return std::to_string(x) + "," + std::to_string(y);
    }
  return {};
}

// The window moved by the keys with each arrow `n` times, as far as it goes.
Script MovedBy(int right, int down) {
  // The numbers are captured by value because the script runs after MovedBy has returned. The sign
  // picks the key and zero presses none. Large numbers such as -200 mean "as far as it goes" on
  // screens of any size used here, since the move stops at its limit.
  return [=](HeadlessBackend& b) {
    MoveByKeys(b);
    Repeat(b, right < 0 ? Key::Left : Key::Right, right < 0 ? -right : right);
    Repeat(b, down < 0 ? Key::Up : Key::Down, down < 0 ? -down : down);
    b.key(Key::Enter);
  };
}

// The menus open whole on the screen wherever the window stands: at each
// corner (the title row only on the bottom row, the title's cells mostly
// off the left or right edge), with only the title row and menu bar in
// sight, and where it was put; each on screens larger and smaller than the
// form. The drop-down opens on its one item, the control menu on Move.
TEST(Menus, OpenWholeOnTheScreenWhereverTheWindowStands) {
  // The form is 40 by 14, so the second screen is too low to show it whole even at the top.
  const Size sizes[] = {{80, 25}, {40, 12}, {132, 43}};
  const struct {
    const char* what;
    Script place;
  } places[] = {
      {"where it was put", [](auto&) {}},
      {"top-left", MovedBy(-200, -30)},
      {"top-right", MovedBy(200, -30)},
      {"bottom-left", MovedBy(-200, 60)},
      {"bottom-right", MovedBy(200, 60)},
      {"the menu bar on the bottom row",
       [](auto& b) {
         // Two moves, because the row depends on the height of the screen. The first runs into the
         // bottom limit, with the title on the last row; the second goes up by one, which leaves
         // the menu bar on the last row at any height.
         MovedBy(0, 60)(b);
         MovedBy(0, -1)(b);
       }},
      {"left, the menu bar on the bottom row",
       [](auto& b) {
         MovedBy(-200, 60)(b);
         MovedBy(0, -1)(b);
       }},
  };
  const struct {
    const char* what;
    Script open;
    const std::vector<std::string>* box;
    MenuMode mode;
    int item;
  } menus[] = {
      {"drop-down", [](auto& b) { b.chr('f', kModAlt); }, &kFileBox, MenuMode::Open, 0},
      {"control menu", AltSpace, &kControlBox, MenuMode::ControlMenu, kMove},
  };
  for (const Size size : sizes)
    for (const auto& place : places)
      for (const auto& menu : menus) {
        const std::string what = std::to_string(size.cols) + "x" + std::to_string(size.rows) + ", " + place.what +
                                 ", " + menu.what;
        // Drive is called directly because the search below reads the backend's own screen. The 81
        // characters per row that the other tests count on do not hold for these sizes.
        HeadlessBackend b(size);
        Outcome o = Drive(b, [&] {
          place.place(b);
          menu.open(b);
        });
        EXPECT_EQ(o.menu, menu.mode) << what;
        // A menu could be drawn in the right place yet open on the wrong item when it is shifted
        // away from its usual spot, so the item is checked next to the position.
        EXPECT_EQ(o.item, menu.item) << what;
        EXPECT_NE(WhereShown(b.screen(), *menu.box), "") << what << ", window at " << Str(o.rect) << "\n" << o.screen;
      }
}

// An open menu is placed again when the screen's size changes and the
// window stays where it is: the window low on the screen, the screen made
// shorter under the menu.
TEST(Menus, AnOpenMenuFollowsANewScreenSize) {
  const struct {
    const char* what;
    Script open;
    const std::vector<std::string>* box;
  } menus[] = {
      {"drop-down", [](auto& b) { b.chr('f', kModAlt); }, &kFileBox},
      {"control menu", AltSpace, &kControlBox},
  };
  for (const auto& menu : menus) {
    // The title goes to row 2 + 10 = 12. The control menu then takes rows 13 to 20, which fits 25
    // rows but not 16, so it has to be placed anew. The title itself is still on the smaller
    // screen, so the window has no reason to move.
    HeadlessBackend b;
    std::string before;
    Outcome o = Drive(b, [&] {
      MovedBy(0, 10)(b);
      menu.open(b);
      // Noted before the resize, to show that the menu was whole on the larger screen too and not
      // merely put right later.
      b.then([&] { before = WhereShown(b.screen(), *menu.box); });
      b.resize(Size{80, 16});
    });
    EXPECT_EQ(Str(o.rect), Str(Rect{3, 12, 40, 14})) << menu.what;
    EXPECT_NE(o.menu, MenuMode::Closed) << menu.what;
    EXPECT_NE(before, "") << menu.what;
    EXPECT_NE(WhereShown(b.screen(), *menu.box), "") << menu.what << "\n" << o.screen;
  }
}

// --- Clipping. -------------------------------------------------------------------

TEST(Clipping, ASmallerFormClipsItsControlsInPlace) {
  // Ok lies at inside columns 22..31: screen columns 26..35, rows 12..14.
  Outcome wide = Play([](auto&) {});
  // The corner moves by 12 columns and 2 rows, leaving the form on columns 3..30 and rows 2..13.
  // The cells checked below follow from this size, which is why it is asserted first.
  Outcome narrow = Play([](auto& b) { Drag(b, 42, 15, 30, 13); });  // 28 wide, 12 high
  ASSERT_EQ(Str(narrow.rect), Str(Rect{3, 2, 28, 12}));
  // Row 13 is the middle row of the button. Its caption begins 4 cells in, at columns 30 and 31,
  // which is just where the narrow form has its right border.
  EXPECT_EQ(wide.screen.substr(13 * 81 + 26, 10).find("Ok"), 4u);
  // The button's left part is still where it was, cut at the inside.
  EXPECT_EQ(CellAt(narrow, 26, 12), 0xC9);
  // Column 29 is the last one inside the border, so the top line of the button runs up to it and
  // no further.
  EXPECT_EQ(CellAt(narrow, 29, 12), 0xCD);
  EXPECT_EQ(CellAt(narrow, 30, 12), 0xB3);  // the form's right border
  EXPECT_EQ(CellAt(narrow, 31, 12), 0xB0);  // the desktop
  EXPECT_EQ(CellAt(narrow, 26, 13), 0xC4);  // the form's bottom border cuts the button's middle row
  // The caption is lost both ways: its columns are cut by the right border and its row by the
  // bottom border.
  EXPECT_EQ(narrow.screen.find("Ok"), std::string::npos);
  // The frame and the scroll bar keep their places.
  EXPECT_EQ(narrow.screen.substr(4 * 81 + 4, 5), wide.screen.substr(4 * 81 + 4, 5));
  // The scroll bar covers columns 5 to 24 of row 10, fully inside the smaller form, so its 20
  // cells must be the same in both frames.
  EXPECT_EQ(narrow.screen.substr(10 * 81 + 5, 20), wide.screen.substr(10 * 81 + 5, 20));
}

// The form shrinks to rows 2..5 while the bar would be on row 10, so it is out of sight when it
// gets the key. One Tab goes from OptA to Bar, past OptB in the same frame, and Right adds
// small_change: 8 + 1 = 9.
TEST(Clipping, KeysStillWorkOnAClippedControl) {
  Outcome o = Play([](auto& b) {
    Drag(b, 42, 15, 20, 5);  // the minimum: nothing of the inside but one row
    Keys(b, {Key::Tab, Key::Right});
    b.then([] { EXPECT_EQ(GetInt(kForm, "Bar", Prop::Value), 9); });
  });
  EXPECT_EQ(o.procedures, (std::vector<std::string>{"Bar_Change"}));
}

// --- Maximize, minimize, restore. ----------------------------------------------------

TEST(Maximize, ButtonRoundTripAndItsGlyph) {
  // The button keeps its place one cell inside the right border, at 41 on the normal form and 78
  // on the maximized one. Its sign changes with the state, 0x12 while maximized and 0x1E
  // otherwise, and the same button undoes what it did.
  HeadlessBackend b;
  Rect maximized;
  std::uint8_t glyph_max = 0;
  Outcome o = Drive(b, [&] {
    b.click(kMaxX, kTitleY);
    b.then([&] {
      maximized = FormStateOf(kForm)->rect;
      glyph_max = b.screen().at(78, 0).ch;
    });
    b.click(78, 0);
  });
  EXPECT_EQ(Str(maximized), Str(kFull));
  EXPECT_EQ(glyph_max, 0x12);
  EXPECT_EQ(Str(o.rect), Str(kHome));
  EXPECT_EQ(o.window, WindowState::Normal);
  EXPECT_EQ(CellAt(o, kMaxX, kTitleY), 0x1E);
  ExpectUndisturbed(o, "round trip");
}

// A maximized form takes the new size at each resize, larger or smaller, while its normal
// rectangle stays as it was. Restore therefore brings back kHome and not something cut to 60 by
// 20. The screen returns to 80 by 25 first, so no limit interferes with that.
TEST(Maximize, FollowsTheTerminalSizeAndRestoresTheFormerRect) {
  HeadlessBackend b;
  Rect grown, shrunk;
  Outcome o = Drive(b, [&] {
    b.click(kMaxX, kTitleY);
    b.resize(Size{100, 30});
    b.then([&] { grown = FormStateOf(kForm)->rect; });
    b.resize(Size{60, 20});
    b.then([&] { shrunk = FormStateOf(kForm)->rect; });
    b.resize(Size{80, 25});
    b.chr(' ', kModAlt);
    b.chr('r');
  });
  EXPECT_EQ(Str(grown), Str(Rect{0, 0, 100, 30}));
  EXPECT_EQ(Str(shrunk), Str(Rect{0, 0, 60, 20}));
  EXPECT_EQ(Str(o.rect), Str(kHome));
  ExpectUndisturbed(o, "resize");
}

// The keys put the form at 3 + 30 = 33 and 2 + 20 = 22. On 40 by 10 the title limits are 40 - 8 =
// 32 and 10 - 1 = 9, so both coordinates are pulled in and the size stays the same.
TEST(Maximize, AShrunkTerminalKeepsANormalFormsTitleInReach) {
  Outcome o = Play([](auto& b) {
    MoveByKeys(b);
    Repeat(b, Key::Right, 30);
    Repeat(b, Key::Down, 20);
    b.key(Key::Enter);
    b.resize(Size{40, 10});
  });
  EXPECT_EQ(Str(o.rect), Str(Rect{32, 9, 40, 14}));
}

// On a screen of one cell the form cannot stay where it was put. Its own place has to be
// remembered apart from the limited one, or it would not be back at kHome after the second resize.
TEST(Maximize, ANormalFormComesBackToItsPlaceWhenTheTerminalGrowsAgain) {
  Outcome o = Play([](auto& b) {
    b.resize(Size{1, 1});
    b.resize(Size{80, 25});
  });
  EXPECT_EQ(Str(o.rect), Str(kHome));
}

// Has no menu field, unlike MenuCase, so a case may end with the icon's control menu still open,
// as the one that tries Move does.
struct IconCase {
  const char* what;
  Script script;
  WindowState window;
  Rect rect;
};

// The icon spans columns 0..7 and rows 22..24, so (8,23) is the first cell beside it, and the
// place where the maximize button was must be dead too. Minimizing remembers the state before it:
// from maximized, Enter leads back to maximized, and only a further Restore leads to kHome. On a
// screen of 12 rows the icon moves to 12 - 3 = 9.
TEST(Minimize, IconAndWhatInputDoesToIt) {
  const Rect icon{0, 22, 8, 3};
  // The cases capture this helper by reference, which works because they are played before the
  // function returns.
  auto minimized = [](HeadlessBackend& b) { b.click(kMinX, kTitleY); };
  // clang-format off
  const IconCase cases[] = {
      {"the minimize button", minimized, WindowState::Minimized, icon},
      {"Enter restores", [&](auto& b) { minimized(b); b.key(Key::Enter); }, WindowState::Normal, kHome},
      {"Space restores", [&](auto& b) { minimized(b); b.chr(' '); }, WindowState::Normal, kHome},
      {"a click on the icon restores", [&](auto& b) { minimized(b); b.click(3, 23); }, WindowState::Normal, kHome},
      {"other keys do nothing",
       [&](auto& b) {
         minimized(b);
         Keys(b, {Key::Esc, Key::Tab, Key::Right, Key::F10, Key::Home});
         b.chr('f', kModAlt);
       },
       WindowState::Minimized, icon},
      {"clicks beside the icon do nothing",
       [&](auto& b) { minimized(b); b.click(20, 12); b.click(kMaxX, kTitleY); b.click(8, 23); },
       WindowState::Minimized, icon},
      {"its control menu restores", [&](auto& b) { minimized(b); AltSpace(b); b.chr('r'); }, WindowState::Normal,
       kHome},
      {"its control menu maximizes", [&](auto& b) { minimized(b); AltSpace(b); b.chr('x'); },
       WindowState::Maximized, kFull},
      {"its control menu has no Move", [&](auto& b) { minimized(b); AltSpace(b); b.chr('m'); b.key(Key::Left); },
       WindowState::Minimized, icon},
      {"minimized from maximized restores to maximized",
       [&](auto& b) { b.click(kMaxX, kTitleY); b.click(77, 0); b.key(Key::Enter); }, WindowState::Maximized, kFull},
      {"and then Restore brings back the normal rect",
       [&](auto& b) { b.click(kMaxX, kTitleY); b.click(77, 0); b.key(Key::Enter); b.click(78, 0); },
       WindowState::Normal, kHome},
      {"the icon follows the terminal size", [&](auto& b) { minimized(b); b.resize(Size{50, 12}); },
       WindowState::Minimized, Rect{0, 9, 8, 3}},
  };
  // clang-format on
  for (const IconCase& c : cases) {
    // The icon has to leave values and focus alone as well, so a key such as Tab or Right must not
    // reach the hidden controls.
    Outcome o = Play(c.script);
    EXPECT_EQ(o.window, c.window) << c.what;
    EXPECT_EQ(Str(o.rect), Str(c.rect)) << c.what;
    ExpectUndisturbed(o, c.what);
  }
}

TEST(Minimize, TheIconIsACaptionedBoxAndTheFormIsGone) {
  Outcome o = Play([](auto& b) { b.click(kMinX, kTitleY); });
  // Nine characters are compared: the 8 cells of the icon and one of the desktop next to it, which
  // also pins down its width.
  EXPECT_EQ(o.screen.substr(22 * 81, 9), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xBF\xB0");
  EXPECT_EQ(o.screen.substr(23 * 81, 9), "\xB3 Win  \xB3\xB0");
  EXPECT_EQ(o.screen.substr(24 * 81, 9), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9\xB0");
  EXPECT_EQ(o.screen.find("Alpha"), std::string::npos);
  // The row where the title bar was must be desktop over its full 80 cells, so nothing of the form
  // is left behind.
  EXPECT_EQ(o.screen.substr(kTitleY * 81, 80), std::string(80, '\xB0'));
}

// There is no room below an icon that ends on the last row. The menu is 8 rows high and the icon
// starts on row 22, so it takes rows 14 to 21: border, Restore on 15, down to Close on 20, border.
// With the box at column 0 the text starts at column 2.
TEST(Minimize, TheIconsControlMenuOpensAboveIt) {
  Outcome o = Play([](auto& b) {
    b.click(kMinX, kTitleY);
    AltSpace(b);
  });
  ASSERT_EQ(o.menu, MenuMode::ControlMenu);
  EXPECT_EQ(o.item, kRestore);
  EXPECT_EQ(o.screen.substr(15 * 81 + 2, 7), "Restore");
  EXPECT_EQ(o.screen.substr(20 * 81 + 2, 5), "Close");
}

// --- Close. ------------------------------------------------------------------------

TEST(Close, UnloadsWithoutAnyProcedureAndEndsNormally) {
  // The ways to close cover the normal form, the maximized one, the icon and an open drop-down. By
  // arrows, one Up is enough, since from Move it passes the unavailable Restore and wraps to
  // Close.
  const struct {
    const char* what;
    Script script;
    // clang-format off
  } cases[] = {
      {"Alt+F4", [](auto& b) { b.key(Key::F4, kModAlt); }},
      {"the control menu's key", [](auto& b) { AltSpace(b); b.chr('c'); }},
      {"the control menu by arrows", [](auto& b) { AltSpace(b); b.key(Key::Up); b.key(Key::Enter); }},
      {"the control menu by mouse", [](auto& b) { b.click(kBoxX, kTitleY); b.click(kItemX, ItemY(kClose)); }},
      {"Alt+F4 on the icon", [](auto& b) { b.click(kMinX, kTitleY); b.key(Key::F4, kModAlt); }},
      {"Alt+F4 while maximized", [](auto& b) { b.click(kMaxX, kTitleY); b.key(Key::F4, kModAlt); }},
      {"Alt+F4 with the drop-down open", [](auto& b) { b.chr('f', kModAlt); b.key(Key::F4, kModAlt); }},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The backend is kept outside Drive because the test asks it afterwards whether the screen was
    // cleared.
    HeadlessBackend b;
    Outcome o = Drive(b, [&] {
      c.script(b);
      b.key(Key::Enter);  // would click Ok if the form were still there
    });
    EXPECT_EQ(o.status, kExitNormal) << c.what;
    EXPECT_TRUE(b.cleared()) << c.what;
    EXPECT_FALSE(b.keptScreen()) << c.what;
    // Covers both the closing itself and the Enter queued behind it, which would show up here as
    // Ok_Click.
    EXPECT_TRUE(o.procedures.empty()) << c.what;
  }
}

}  // namespace
