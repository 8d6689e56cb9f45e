// Geometry, hit testing and painting of forms. Every function here is a pure
// function of the state it is given: nothing is cached between calls, so the
// run time may change any state and simply paint again. Painter alone keeps
// what it drew, to paint again only where that changed.
#include "forms/view.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>

namespace forms {

namespace {

// Code page 437 bytes of the look.
namespace glyph {
constexpr std::uint8_t kHLine = 0xC4, kVLine = 0xB3;
constexpr std::uint8_t kTopLeft = 0xDA, kTopRight = 0xBF, kBottomLeft = 0xC0, kBottomRight = 0xD9;
constexpr std::uint8_t kDoubleHLine = 0xCD, kDoubleVLine = 0xBA;
constexpr std::uint8_t kDoubleTopLeft = 0xC9, kDoubleTopRight = 0xBB;
constexpr std::uint8_t kDoubleBottomLeft = 0xC8, kDoubleBottomRight = 0xBC;
constexpr std::uint8_t kLightShade = 0xB0, kMediumShade = 0xB1, kFullBlock = 0xDB;
constexpr std::uint8_t kSquare = 0xFE;       // the control-menu box's mark
constexpr std::uint8_t kBullet = 0x07;       // the selected option button's mark
constexpr std::uint8_t kTriangleLeft = 0x11, kTriangleRight = 0x10;  // scroll arrows
constexpr std::uint8_t kTriangleDown = 0x1F, kTriangleUp = 0x1E;     // minimize, maximize
constexpr std::uint8_t kUpDown = 0x12;       // the maximize button of a maximized form: restore
}  // namespace glyph

struct Colours {
  std::uint8_t fg;
  std::uint8_t bg;
};

// The fixed colours of the run time's own gadgets.
constexpr Colours kDesktop{kLightGrey, kBlack};
constexpr Colours kMenu{kBlack, kLightGrey};
constexpr Colours kMenuHighlight{kLightGrey, kBlack};
constexpr Colours kBox{kBlack, kLightGrey};
constexpr Colours kActiveTitle{kBlack, kLightGrey};
// Focused captions are drawn in reverse, which also reads on a monochrome
// display; a pushed face is a darker reverse.
constexpr Colours kFocus{kWhite, kBlack};
constexpr Colours kPushed{kWhite, kDarkGrey};
constexpr Colours kShadow{kDarkGrey, kBlack};
constexpr std::uint8_t kDisabledFg = kDarkGrey;

// The colour of a highlighted access key on background `bg`.
std::uint8_t AccessFg(std::uint8_t bg) {
  if (bg == kBlack || bg == kDarkGrey) return kYellow;
  if (bg == kRed) return kWhite;
  return kRed;
}

std::uint8_t ColourOr(int colour, std::uint8_t fallback) {
  return colour >= 0 && colour <= 15 ? static_cast<std::uint8_t>(colour) : fallback;
}

Colours FormColours(const FormState& f) {
  if (f.def == nullptr) return Colours{kBlack, kLightGrey};
  return Colours{ColourOr(f.def->fore, kBlack), ColourOr(f.def->back, kLightGrey)};
}

Colours ControlColours(const ControlDef& d) {
  return Colours{ColourOr(d.fore, kBlack), ColourOr(d.back, kLightGrey)};
}

Cell MakeCell(std::uint8_t ch, Colours c) { return Cell{ch, c.fg, c.bg}; }

// Whether drawing within `r` can change anything: it meets the drawing area.
bool Meets(const Screen& s, const Rect& r) { return !r.intersect(s.area()).empty(); }

int Count(const FormState& f) { return static_cast<int>(f.controls.size()); }

const ControlState& StateOf(const FormState& f, int i) { return f.controls[static_cast<std::size_t>(i)]; }

bool IsKind(const FormState& f, int i, Kind kind) {
  const ControlDef* d = DefOf(f, i);
  return d != nullptr && d->kind == kind;
}

bool IsMenu(Kind k) { return k == Kind::MenuTitle || k == Kind::MenuItem; }

bool HasMenuBar(const FormState& f) {
  for (int i = 1; i < Count(f); ++i)
    if (OnMenuBar(f, i)) return true;
  return false;
}

Rect MenuBarRect(const FormState& f) { return Rect{f.rect.x + 1, f.rect.y + 1, f.rect.w - 2, 1}; }

Rect Shrink(const Rect& r) { return Rect{r.x + 1, r.y + 1, std::max(r.w - 2, 0), std::max(r.h - 2, 0)}; }

// A control's rectangle in its container's inside `origin`.
Rect PlacedIn(const ControlDef& d, const Rect& origin) {
  return Rect{origin.x + d.left, origin.y + d.top, d.width, d.height};
}

// Where the controls of container `c` are placed and clipped.
Rect ContainerInside(const FormState& f, int c) {
  if (c == 0) return InsideRect(f);
  const ControlDef* d = DefOf(f, c);
  Rect r = ControlRect(f, c);
  return d != nullptr && d->kind == Kind::Frame ? Shrink(r) : r;
}

bool OpenTitle(const FormState& f, int title) {
  return f.menu.mode == MenuMode::Open && f.menu.title == title && OnMenuBar(f, title);
}

// Scroll bar arithmetic. The bar maps the `span` steps from Min to Max onto
// the `cells - 1` steps of its track; both counts are taken positive, and
// `dir` says whether values grow (1) or fall (-1) from Min towards Max.
struct ScrollScale {
  long long span;   // |Max - Min|
  long long steps;  // track cells - 1, i.e. width - 3
  int dir;
};

ScrollScale ScaleOf(const ControlState& bar, int width) {
  long long span = static_cast<long long>(bar.max) - bar.min;
  return ScrollScale{span < 0 ? -span : span, static_cast<long long>(width) - 3, span < 0 ? -1 : 1};
}

// Rounds num / den (both >= 0, den > 0) to nearest, halves up.
long long RoundDiv(long long num, long long den) { return (2 * num + den) / (2 * den); }

// Track position (0-based) of the thumb for `steps_from_min` steps from Min.
long long TrackCellOf(const ScrollScale& s, long long steps_from_min) {
  if (s.span == 0 || s.steps <= 0) return 0;
  steps_from_min = std::clamp(steps_from_min, 0LL, s.span);
  return RoundDiv(steps_from_min * s.steps, s.span);
}

// --- Text. -------------------------------------------------------------------

struct Span {
  int start;
  int length;
};

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// Greedy word wrap at `width`: a line breaks at the last blank that lets it
// fit, a word longer than the width is cut at the width, and CR LF (or a
// lone CR or LF) ends a line. The blanks at a wrap are dropped.
std::vector<Span> Wrap(std::string_view text, int width, int max_lines) {
  std::vector<Span> lines;
  if (width <= 0) return lines;
  const int n = static_cast<int>(text.size());
  auto at = [&](int i) { return text[static_cast<std::size_t>(i)]; };
  int p = 0;
  while (p < n && static_cast<int>(lines.size()) < max_lines) {
    int end = p;
    while (end < n && end - p < width && !IsBreak(at(end))) ++end;
    int next = end;
    if (end < n && !IsBreak(at(end)) && at(end) != ' ') {
      // The line is full inside a word: go back to the last blank, if any.
      int b = end;
      while (b > p && at(b - 1) != ' ') --b;
      if (b > p) end = next = b;
    }
    lines.push_back(Span{p, end - p});
    if (next < n && IsBreak(at(next))) {
      next += (at(next) == '\r' && next + 1 < n && at(next + 1) == '\n') ? 2 : 1;
    } else {
      while (next < n && at(next) == ' ') ++next;
    }
    p = next;
  }
  return lines;
}

// Writes `text` from (x, y) clipped to `clip`, the access key in its
// highlight colour.
void DrawCaption(Screen& s, int x, int y, const Caption& cap, Colours c, const Rect& clip, bool show_access = true) {
  s.text(x, y, cap.text, c.fg, c.bg, clip);
  if (show_access && cap.access >= 0)
    s.put(x + cap.access, y,
          Cell{static_cast<std::uint8_t>(cap.text[static_cast<std::size_t>(cap.access)]), AccessFg(c.bg), c.bg}, clip);
}

struct BoxGlyphs {
  std::uint8_t h, v, tl, tr, bl, br;
};
constexpr BoxGlyphs kSingle{glyph::kHLine, glyph::kVLine, glyph::kTopLeft, glyph::kTopRight, glyph::kBottomLeft,
                            glyph::kBottomRight};
constexpr BoxGlyphs kDouble{glyph::kDoubleHLine, glyph::kDoubleVLine, glyph::kDoubleTopLeft, glyph::kDoubleTopRight,
                            glyph::kDoubleBottomLeft, glyph::kDoubleBottomRight};

void DrawBox(Screen& s, const Rect& r, Colours c, const Rect& clip, const BoxGlyphs& g = kSingle) {
  if (r.w < 2 || r.h < 2) return;
  const int x1 = r.x + r.w - 1, y1 = r.y + r.h - 1;
  s.fill(Rect{r.x + 1, r.y, r.w - 2, 1}, MakeCell(g.h, c), clip);
  s.fill(Rect{r.x + 1, y1, r.w - 2, 1}, MakeCell(g.h, c), clip);
  s.fill(Rect{r.x, r.y + 1, 1, r.h - 2}, MakeCell(g.v, c), clip);
  s.fill(Rect{x1, r.y + 1, 1, r.h - 2}, MakeCell(g.v, c), clip);
  s.put(r.x, r.y, MakeCell(g.tl, c), clip);
  s.put(x1, r.y, MakeCell(g.tr, c), clip);
  s.put(r.x, y1, MakeCell(g.bl, c), clip);
  s.put(x1, y1, MakeCell(g.br, c), clip);
}

// --- Controls. ---------------------------------------------------------------

void PaintFrame(Screen& s, const FormState& f, int i, const Rect& clip) {
  const ControlDef& d = *DefOf(f, i);
  const Rect r = ControlRect(f, i);
  const Colours c = ControlColours(d);
  s.fill(r, MakeCell(' ', c), clip);
  DrawBox(s, r, c, clip);
  const Rect caption_clip = Rect{r.x + 1, r.y, std::max(r.w - 2, 0), 1}.intersect(clip);
  DrawCaption(s, r.x + 1, r.y, ParseCaption(StateOf(f, i).caption), c, caption_clip);
}

void PaintOption(Screen& s, const FormState& f, int i, const Rect& clip, bool enabled) {
  const ControlDef& d = *DefOf(f, i);
  const ControlState& st = StateOf(f, i);
  const Rect r = ControlRect(f, i);
  Colours c = ControlColours(d);
  if (!enabled) c.fg = kDisabledFg;
  s.fill(r, MakeCell(' ', c), clip);
  const bool selected = st.value != 0;
  const char marker[] = {'(', selected ? static_cast<char>(glyph::kBullet) : ' ', ')', '\0'};
  const Caption cap = ParseCaption(st.caption);
  const bool focused = f.focus == i;
  // Focus reverses the caption, or the marker when there is no caption.
  const Colours mc = focused && cap.text.empty() ? kFocus : c;
  s.text(r.x, r.y, marker, mc.fg, mc.bg, clip);
  DrawCaption(s, r.x + 4, r.y, cap, focused ? kFocus : c, clip, enabled);
}

void PaintScrollBar(Screen& s, const FormState& f, int i, const Rect& clip) {
  const ControlDef& d = *DefOf(f, i);
  const ControlState& st = StateOf(f, i);
  const Rect r = ControlRect(f, i);
  const Colours c = ControlColours(d);
  const bool focused = f.focus == i;
  const Colours arrows = focused ? kFocus : c;
  // Only the top row of a taller bar carries the gadgets; the rest is track.
  s.fill(r, MakeCell(glyph::kMediumShade, c), clip);
  if (r.w <= 0) return;
  s.put(r.x, r.y, MakeCell(glyph::kTriangleLeft, arrows), clip);
  if (r.w >= 2) s.put(r.x + r.w - 1, r.y, MakeCell(glyph::kTriangleRight, arrows), clip);
  const int thumb = ScrollThumbOffset(st, r.w);
  if (thumb > 0) s.put(r.x + thumb, r.y, Cell{glyph::kFullBlock, focused ? std::uint8_t{kWhite} : c.fg, c.bg}, clip);
}

void PaintLabel(Screen& s, const FormState& f, int i, const Rect& clip, bool enabled) {
  const ControlDef& d = *DefOf(f, i);
  const Rect r = ControlRect(f, i);
  Colours c = ControlColours(d);
  if (!enabled) c.fg = kDisabledFg;
  s.fill(r, MakeCell(' ', c), clip);
  const Caption cap = ParseCaption(StateOf(f, i).caption);
  const std::vector<Span> lines = Wrap(cap.text, r.w, std::max(r.h, 0));
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const Span& l = lines[k];
    Caption part{cap.text.substr(static_cast<std::size_t>(l.start), static_cast<std::size_t>(l.length)), -1};
    if (cap.access >= l.start && cap.access < l.start + l.length) part.access = cap.access - l.start;
    DrawCaption(s, r.x, r.y + static_cast<int>(k), part, c, clip, enabled);
  }
}

void PaintCommandButton(Screen& s, const FormState& f, int i, const Rect& clip, bool enabled) {
  const ControlDef& d = *DefOf(f, i);
  const Rect r = ControlRect(f, i);
  Colours c = ControlColours(d);
  if (!enabled) c.fg = kDisabledFg;
  const bool pushed = f.pressed == i;
  const bool focused = f.focus == i;
  s.fill(r, MakeCell(' ', c), clip);
  DrawBox(s, r, c, clip, d.is_default ? kDouble : kSingle);
  // The face: the row in the middle, inside the border.
  const int face_y = r.y + (r.h - 1) / 2;
  const Rect face = (r.h >= 3 ? Rect{r.x + 1, face_y, r.w - 2, 1} : Rect{r.x, face_y, r.w, 1}).intersect(clip);
  if (pushed) s.fill(face, MakeCell(' ', kPushed));
  const Caption cap = ParseCaption(StateOf(f, i).caption);
  const int len = static_cast<int>(cap.text.size());
  // A pushed face shows its caption one cell to the right, as if pressed in.
  const int x = r.x + (r.w - len) / 2 + (pushed ? 1 : 0);
  DrawCaption(s, x, face_y, cap, pushed ? kPushed : focused ? kFocus : c, face, enabled);
}

void PaintControl(Screen& s, const FormState& f, int i) {
  const ControlDef& d = *DefOf(f, i);
  const Rect clip = ControlClip(f, i);
  if (!Meets(s, clip)) return;
  const bool enabled = Usable(f, i);
  switch (d.kind) {
    case Kind::Frame: PaintFrame(s, f, i, clip); break;
    case Kind::OptionButton: PaintOption(s, f, i, clip, enabled); break;
    case Kind::HScrollBar: PaintScrollBar(s, f, i, clip); break;
    case Kind::Label: PaintLabel(s, f, i, clip, enabled); break;
    case Kind::CommandButton: PaintCommandButton(s, f, i, clip, enabled); break;
    case Kind::Form: case Kind::MenuTitle: case Kind::MenuItem: break;
  }
}

// --- Forms and menus. --------------------------------------------------------

// The title row's gadgets: control-menu box at the left, minimize and
// maximize buttons at the right.
struct TitleLayout {
  Rect box, minimize, maximize, caption;
};

TitleLayout TitleOf(const FormState& f) {
  const Rect& r = f.rect;
  TitleLayout t{};
  int left = r.x + 1, right = r.x + r.w - 1;  // the caption's room: [left, right)
  if (f.def != nullptr && f.def->control_box && r.w >= 5) {
    t.box = Rect{left, r.y, 3, 1};
    left += 3;
  }
  if (f.def != nullptr && f.def->max_button && right - left >= 1) t.maximize = Rect{--right, r.y, 1, 1};
  if (f.def != nullptr && f.def->min_button && right - left >= 1) t.minimize = Rect{--right, r.y, 1, 1};
  t.caption = Rect{left, r.y, std::max(right - left, 0), 1};
  return t;
}

void PaintMenuBar(Screen& s, const FormState& f) {
  const Rect bar = MenuBarRect(f).intersect(f.rect);
  s.fill(bar, MakeCell(' ', kMenu));
  for (int i = 1; i < Count(f); ++i) {
    if (!OnMenuBar(f, i)) continue;
    const Rect t = MenuTitleRect(f, i);
    const bool lit = f.menu.mode != MenuMode::Closed && f.menu.title == i;
    Colours c = lit ? kMenuHighlight : kMenu;
    const bool enabled = Usable(f, i);
    if (!enabled) c.fg = kDisabledFg;
    s.fill(t, MakeCell(' ', c), bar);
    DrawCaption(s, t.x + 1, t.y, ParseCaption(StateOf(f, i).caption), c, bar, enabled);
  }
}

void PaintDropdown(Screen& s, const FormState& f, int title) {
  const Rect r = MenuDropdownRect(f, title);
  s.fill(r, MakeCell(' ', kMenu));
  DrawBox(s, r, kMenu, s.area());
  for (int item : MenuItems(f, title)) {
    const Rect ir = MenuItemRect(f, item);
    Colours c = f.menu.item == item ? kMenuHighlight : kMenu;
    const bool enabled = Usable(f, item);
    if (!enabled) c.fg = kDisabledFg;
    s.fill(ir, MakeCell(' ', c));
    DrawCaption(s, ir.x + 1, ir.y, ParseCaption(StateOf(f, item).caption), c, ir, enabled);
  }
}

// A minimized form: a box with its caption, the caption lit while it has
// the input.
void PaintIcon(Screen& s, const FormState& f, bool active) {
  const Rect& r = f.rect;
  if (r.empty()) return;
  const Colours c = FormColours(f);
  s.fill(r, MakeCell(' ', c));
  DrawBox(s, r, c, r, f.tracking != Tracking::None ? kDouble : kSingle);
  const Rect inside = Shrink(r);
  // The title plainly: no access key highlighted.
  const std::string title = ParseCaption(StateOf(f, 0).caption).text;
  s.text(inside.x + 1, inside.y, title, active ? kActiveTitle.fg : c.fg, active ? kActiveTitle.bg : c.bg,
         Rect{inside.x + 1, inside.y, std::max(inside.w - 2, 0), 1});
}

void PaintForm(Screen& s, const FormState& f, bool active) {
  if (f.window == WindowState::Minimized) {
    PaintIcon(s, f, active);
    return;
  }
  const Rect& r = f.rect;
  if (r.empty()) return;
  const Colours c = FormColours(f);
  s.fill(r, MakeCell(' ', c));
  // A move or size in progress shows as a double border.
  DrawBox(s, r, c, r, f.tracking != Tracking::None ? kDouble : kSingle);
  // Title row, unless it lies outside the drawing area.
  if (Meets(s, Rect{r.x, r.y, r.w, 1})) {
    const TitleLayout t = TitleOf(f);
    if (!t.box.empty()) {
      s.put(t.box.x, r.y, MakeCell('[', c), r);
      s.put(t.box.x + 1, r.y, MakeCell(glyph::kSquare, c), r);
      s.put(t.box.x + 2, r.y, MakeCell(']', c), r);
    }
    if (!t.minimize.empty()) s.put(t.minimize.x, t.minimize.y, MakeCell(glyph::kTriangleDown, c), r);
    // The maximize button shows what it will do: maximize, or restore.
    if (!t.maximize.empty())
      s.put(t.maximize.x, t.maximize.y,
            MakeCell(f.window == WindowState::Maximized ? glyph::kUpDown : glyph::kTriangleUp, c), r);
    Caption title = ParseCaption(StateOf(f, 0).caption);
    if (!title.text.empty()) {
      title.text = " " + title.text + " ";
      if (title.access >= 0) ++title.access;
      const int len = static_cast<int>(title.text.size());
      const int x = t.caption.x + std::max((t.caption.w - len) / 2, 0);
      DrawCaption(s, x, r.y, title, active ? kActiveTitle : c, t.caption.intersect(r));
    }
  }
  if (HasMenuBar(f) && Meets(s, MenuBarRect(f))) PaintMenuBar(s, f);
  for (int i = 1; i < Count(f); ++i) {
    const ControlDef* d = DefOf(f, i);
    if (d != nullptr && !IsMenu(d->kind) && Shown(f, i)) PaintControl(s, f, i);
  }
}

// --- The control menu. -------------------------------------------------------

constexpr std::string_view kCommandCaptions[kWindowCommands] = {"&Restore", "&Move",     "&Size",
                                                                "Mi&nimize", "Ma&ximize", "&Close"};
constexpr std::string_view kCloseShortcut = "Alt+F4";
// Widest caption, two blanks and the shortcut, a blank either side, the border.
constexpr int kControlMenuWidth = 8 + 2 + static_cast<int>(kCloseShortcut.size()) + 2 + 2;

WindowCommand CommandAt(int i) { return static_cast<WindowCommand>(i); }

void PaintControlMenu(Screen& s, const FormState& f) {
  const Rect r = ControlMenuRect(f, s.size());
  s.fill(r, MakeCell(' ', kMenu));
  DrawBox(s, r, kMenu, s.area());
  for (int i = 0; i < kWindowCommands; ++i) {
    const WindowCommand cmd = CommandAt(i);
    const Rect ir = ControlMenuItemRect(f, s.size(), cmd);
    const bool enabled = WindowCommandEnabled(f, cmd);
    Colours c = f.menu.item == i ? kMenuHighlight : kMenu;
    if (!enabled) c.fg = kDisabledFg;
    s.fill(ir, MakeCell(' ', c));
    DrawCaption(s, ir.x + 1, ir.y, ParseCaption(WindowCommandCaption(cmd)), c, ir, enabled);
    if (cmd == WindowCommand::Close)
      s.text(ir.x + ir.w - 1 - static_cast<int>(kCloseShortcut.size()), ir.y, kCloseShortcut, c.fg, c.bg, ir);
  }
}

// --- The message box. --------------------------------------------------------

constexpr int kBoxMargin = 2;                   // blank cells between the border and the text
constexpr std::string_view kBoxButton = "[ OK ]";

// The box's whole rectangle before clipping to the screen: centred, but never
// starting left of or above the screen, so its top-left stays in sight.
Rect BoxLayout(const MessageBoxState& box, Size screen) {
  int text_w = static_cast<int>(box.title.size()) + 2;
  for (const auto& l : box.lines) text_w = std::max(text_w, static_cast<int>(l.size()));
  text_w = std::max(text_w, static_cast<int>(kBoxButton.size()));
  const int w = text_w + 2 * kBoxMargin + 2;
  // Border, title bar, the lines, a blank row, the button row, border.
  const int h = static_cast<int>(box.lines.size()) + 5;
  return Rect{std::max((screen.cols - w) / 2, 0), std::max((screen.rows - h) / 2, 0), w, h};
}

Rect BoxButtonLayout(const MessageBoxState& box, Size screen) {
  const Rect r = BoxLayout(box, screen);
  const int w = static_cast<int>(kBoxButton.size());
  return Rect{r.x + (r.w - w) / 2, r.y + r.h - 2, w, 1};
}

void PaintBox(Screen& s, const MessageBoxState& box) {
  const Size size = s.size();
  const Rect r = BoxLayout(box, size);
  // The shadow dims what lies one cell right of and below the box.
  s.recolour(Rect{r.x + r.w, r.y + 1, 1, r.h}, kShadow.fg, kShadow.bg);
  s.recolour(Rect{r.x + 1, r.y + r.h, r.w, 1}, kShadow.fg, kShadow.bg);
  s.fill(r, MakeCell(' ', kBox));
  DrawBox(s, r, kBox, s.area());
  const Rect inside = Shrink(r);
  if (!box.title.empty()) {
    const int len = static_cast<int>(box.title.size());
    s.text(inside.x + (inside.w - len) / 2, r.y + 1, box.title, kBox.fg, kBox.bg, inside);
  }
  for (std::size_t k = 0; k < box.lines.size(); ++k)
    s.text(inside.x + kBoxMargin, r.y + 2 + static_cast<int>(k), box.lines[k], kBox.fg, kBox.bg, inside);
  // OK always has the focus while the box is open; pushed, its caption moves
  // one cell right on a darker face.
  const Rect b = BoxButtonLayout(box, size);
  s.text(b.x, b.y, kBoxButton, kBox.fg, kBox.bg, inside);
  const Rect face{b.x + 1, b.y, b.w - 2, 1};
  const Colours fc = box.ok_pressed ? kPushed : kFocus;
  s.fill(face, MakeCell(' ', fc), inside);
  s.text(face.x + 1 + (box.ok_pressed ? 1 : 0), b.y, "OK", fc.fg, fc.bg, face.intersect(inside));
}

// --- Hit testing of one form. ------------------------------------------------

Hit HitScrollBar(const FormState& f, int i, int x) {
  const Rect r = ControlRect(f, i);
  const int off = x - r.x;
  if (off == 0) return Hit{HitPart::ScrollLeftArrow, i};
  if (off == r.w - 1) return Hit{HitPart::ScrollRightArrow, i};
  const int thumb = ScrollThumbOffset(StateOf(f, i), r.w);
  if (off == thumb) return Hit{HitPart::ScrollThumb, i};
  return Hit{off < thumb ? HitPart::ScrollPageLeft : HitPart::ScrollPageRight, i};
}

Hit HitForm(const FormState& f, int x, int y) {
  const Rect& r = f.rect;
  if (f.window == WindowState::Minimized) return Hit{HitPart::Icon, 0};
  std::uint8_t edges = kEdgeNone;
  if (x == r.x) edges |= kEdgeLeft;
  if (x == r.x + r.w - 1) edges |= kEdgeRight;
  if (y == r.y) edges |= kEdgeTop;
  if (y == r.y + r.h - 1) edges |= kEdgeBottom;
  if (y == r.y) {
    const TitleLayout t = TitleOf(f);
    if (t.box.contains(x, y)) return Hit{HitPart::ControlMenuBox, 0};
    if (t.minimize.contains(x, y)) return Hit{HitPart::MinimizeButton, 0};
    if (t.maximize.contains(x, y)) return Hit{HitPart::MaximizeButton, 0};
    // The top edge is the title bar, for moving; only its corners size.
    if (x == r.x || x == r.x + r.w - 1) return Hit{HitPart::Border, 0, edges};
    return Hit{HitPart::TitleBar, 0};
  }
  if (edges != kEdgeNone) return Hit{HitPart::Border, 0, edges};
  if (HasMenuBar(f) && MenuBarRect(f).contains(x, y)) {
    for (int i = 1; i < Count(f); ++i)
      if (IsKind(f, i, Kind::MenuTitle) && Usable(f, i) && MenuTitleRect(f, i).contains(x, y))
        return Hit{HitPart::MenuTitle, i};
    return Hit{HitPart::MenuBar, 0};
  }
  // Front to back: later controls lie over earlier ones, and a container
  // always comes before what it contains.
  for (int i = Count(f) - 1; i >= 1; --i) {
    const ControlDef* d = DefOf(f, i);
    if (d == nullptr || IsMenu(d->kind) || !Usable(f, i) || !ControlClip(f, i).contains(x, y)) continue;
    if (d->kind == Kind::HScrollBar) return HitScrollBar(f, i, x);
    return Hit{HitPart::Control, i};
  }
  return Hit{HitPart::Inside, 0};
}

}  // namespace

// --- Captions. ---------------------------------------------------------------

char Caption::key() const {
  if (access < 0 || access >= static_cast<int>(text.size())) return 0;
  const unsigned char c = static_cast<unsigned char>(text[static_cast<std::size_t>(access)]);
  if (c >= 0x80 || std::isalnum(c) == 0) return 0;
  return static_cast<char>(std::tolower(c));
}

Caption ParseCaption(std::string_view caption) {
  Caption out;
  out.text.reserve(caption.size());
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      out.text.push_back(caption[i]);
      continue;
    }
    if (i + 1 >= caption.size()) break;  // a final "&" marks nothing and is not shown
    if (caption[i + 1] == '&') {
      out.text.push_back('&');
    } else {
      // The first marked character is the access key; later markers are
      // dropped, their characters shown plainly.
      if (out.access < 0) out.access = static_cast<int>(out.text.size());
      out.text.push_back(caption[i + 1]);
    }
    ++i;
  }
  return out;
}

// --- Geometry. ---------------------------------------------------------------

Rect InsideRect(const FormState& form) {
  const Rect& r = form.rect;
  const int top = HasMenuBar(form) ? 2 : 1;
  return Rect{r.x + 1, r.y + top, std::max(r.w - 2, 0), std::max(r.h - top - 1, 0)};
}

Rect ControlRect(const FormState& form, int index) {
  if (index == 0) return form.rect;
  const ControlDef* d = DefOf(form, index);
  if (d == nullptr) return Rect{};
  if (d->kind == Kind::MenuTitle) return MenuTitleRect(form, index);
  if (d->kind == Kind::MenuItem) return MenuItemRect(form, index);
  return PlacedIn(*d, ContainerInside(form, ContainerOf(*d)));
}

Rect ControlClip(const FormState& form, int index) {
  const ControlDef* d = DefOf(form, index);
  if (d == nullptr) return index == 0 ? form.rect : Rect{};
  if (d->kind == Kind::MenuTitle) return MenuTitleRect(form, index).intersect(MenuBarRect(form));
  if (d->kind == Kind::MenuItem) return MenuItemRect(form, index);
  // Placed in its container's inside and clipped by it, then by the inside
  // of every container further out.
  int c = ContainerOf(*d);
  const Rect inside = ContainerInside(form, c);
  Rect r = PlacedIn(*d, inside).intersect(inside);
  while (c != 0) {
    const ControlDef* container = DefOf(form, c);
    if (container == nullptr) break;
    c = ContainerOf(*container);
    r = r.intersect(ContainerInside(form, c));
  }
  return r;
}

Rect MenuTitleRect(const FormState& form, int title) {
  if (!OnMenuBar(form, title)) return Rect{};
  int x = form.rect.x + 2;
  for (int i = 1; i < Count(form); ++i) {
    if (!OnMenuBar(form, i)) continue;
    const int w = static_cast<int>(ParseCaption(StateOf(form, i).caption).text.size()) + 2;
    if (i == title) return Rect{x, form.rect.y + 1, w, 1};
    x += w;
  }
  return Rect{};
}

Rect MenuDropdownRect(const FormState& form, int title) {
  const Rect t = MenuTitleRect(form, title);
  if (t.empty()) return Rect{};
  const std::vector<int> items = MenuItems(form, title);
  int widest = 0;
  for (int i : items) widest = std::max(widest, static_cast<int>(ParseCaption(StateOf(form, i).caption).text.size()));
  // One cell left of the title, so the items' text lines up under the title's.
  return Rect{t.x - 1, t.y + 1, widest + 4, static_cast<int>(items.size()) + 2};
}

Rect MenuItemRect(const FormState& form, int item) {
  const ControlDef* d = DefOf(form, item);
  if (d == nullptr || d->kind != Kind::MenuItem || !d->visible) return Rect{};
  const Rect box = MenuDropdownRect(form, d->container);
  if (box.empty()) return Rect{};
  const std::vector<int> items = MenuItems(form, d->container);
  const auto row = std::find(items.begin(), items.end(), item) - items.begin();
  return Rect{box.x + 1, box.y + 1 + static_cast<int>(row), box.w - 2, 1};
}

Rect MessageBoxRect(const MessageBoxState& box, Size screen) {
  return BoxLayout(box, screen).intersect(Rect{0, 0, screen.cols, screen.rows});
}

Rect MessageBoxButtonRect(const MessageBoxState& box, Size screen) {
  return BoxButtonLayout(box, screen).intersect(MessageBoxRect(box, screen));
}

// --- The window. -------------------------------------------------------------

Rect IconRect(const FormState& form, Size screen) {
  constexpr int kIconHeight = 3, kIconMinWidth = 8, kIconMaxWidth = 24;
  const int len = static_cast<int>(ParseCaption(StateOf(form, 0).caption).text.size());
  // The caption with a blank either side, inside the border.
  const int w = std::clamp(len + 4, kIconMinWidth, kIconMaxWidth);
  return Rect{0, std::max(screen.rows - kIconHeight, 0), w, kIconHeight};
}

Rect ControlMenuRect(const FormState& form, Size screen) {
  const Rect& r = form.rect;
  const int h = kWindowCommands + 2;
  Rect m{form.window == WindowState::Minimized ? r.x : r.x + 1, r.y + 1, kControlMenuWidth, h};
  if (m.y + m.h > screen.rows && r.y - h >= 0) m.y = r.y - h;
  m.x = std::clamp(m.x, 0, std::max(screen.cols - m.w, 0));
  m.y = std::clamp(m.y, 0, std::max(screen.rows - m.h, 0));
  return m;
}

Rect ControlMenuItemRect(const FormState& form, Size screen, WindowCommand item) {
  const Rect m = ControlMenuRect(form, screen);
  return Rect{m.x + 1, m.y + 1 + static_cast<int>(item), m.w - 2, 1};
}

std::string_view WindowCommandCaption(WindowCommand item) {
  const auto i = static_cast<std::size_t>(item);
  return i < std::size(kCommandCaptions) ? kCommandCaptions[i] : std::string_view{};
}

bool WindowCommandEnabled(const FormState& form, WindowCommand item) {
  const FormDef* d = form.def;
  const WindowState w = form.window;
  switch (item) {
    case WindowCommand::Restore: return w != WindowState::Normal;
    case WindowCommand::Move: return w == WindowState::Normal;
    case WindowCommand::Size: return w == WindowState::Normal && d != nullptr && d->sizable;
    case WindowCommand::Minimize: return w != WindowState::Minimized && d != nullptr && d->min_button;
    case WindowCommand::Maximize: return w != WindowState::Maximized && d != nullptr && d->max_button;
    case WindowCommand::Close: return true;
  }
  return false;
}

Rect KeepTitleOnScreen(Rect rect, Size screen) {
  const int keep = std::min(kTitleKeep, rect.w);
  // At least `keep` cells of [x, x + w) within [0, cols).
  rect.x = std::max(std::min(rect.x, screen.cols - keep), keep - rect.w);
  rect.y = std::max(std::min(rect.y, screen.rows - 1), 0);
  return rect;
}

bool TitleOnScreen(const Rect& rect, Size screen) { return KeepTitleOnScreen(rect, screen) == rect; }

// --- Scroll bars. ------------------------------------------------------------

int ScrollThumbOffset(const ControlState& bar, int width) {
  if (width < 3) return -1;  // no track, no thumb
  const ScrollScale s = ScaleOf(bar, width);
  const long long from_min = (static_cast<long long>(bar.value) - bar.min) * s.dir;
  return 1 + static_cast<int>(TrackCellOf(s, from_min));
}

std::int16_t ScrollValueAt(const ControlState& bar, int width, int offset) {
  const ScrollScale s = ScaleOf(bar, width);
  const std::int16_t lo = std::min(bar.min, bar.max), hi = std::max(bar.min, bar.max);
  // A bar without room to move the thumb keeps its value.
  if (s.span == 0 || s.steps <= 0) return std::clamp(bar.value, lo, hi);
  const long long cell = static_cast<long long>(offset) - 1;
  if (cell <= 0) return bar.min;
  if (cell >= s.steps) return bar.max;
  // The value in proportion to the cell, rounded: its thumb lands on the
  // cell, or on the nearest cell any value's thumb can occupy when the
  // values are fewer than the cells.
  const long long from_min = RoundDiv(cell * s.span, s.steps);
  return static_cast<std::int16_t>(bar.min + from_min * s.dir);
}

// --- Hit testing. ------------------------------------------------------------

Hit HitTest(const Scene& scene, Size screen, int x, int y) {
  if (x < 0 || y < 0 || x >= screen.cols || y >= screen.rows) return Hit{};
  if (scene.box != nullptr && MessageBoxRect(*scene.box, screen).contains(x, y))
    return Hit{MessageBoxButtonRect(*scene.box, screen).contains(x, y) ? HitPart::BoxButton : HitPart::BoxBody, 0};
  // Open drop-downs and control menus lie above every form.
  for (auto it = scene.forms.rbegin(); it != scene.forms.rend(); ++it) {
    if (*it == nullptr) continue;
    const FormState& f = **it;
    if (f.visible && f.menu.mode == MenuMode::ControlMenu && ControlMenuRect(f, screen).contains(x, y)) {
      for (int i = 0; i < kWindowCommands; ++i)
        if (ControlMenuItemRect(f, screen, CommandAt(i)).contains(x, y))
          return WindowCommandEnabled(f, CommandAt(i)) ? Hit{HitPart::ControlMenuItem, i}
                                                       : Hit{HitPart::MenuDropdown, 0};
      return Hit{HitPart::MenuDropdown, 0};
    }
    if (!f.visible || !OpenTitle(f, f.menu.title)) continue;
    if (!MenuDropdownRect(f, f.menu.title).contains(x, y)) continue;
    for (int item : MenuItems(f, f.menu.title))
      if (MenuItemRect(f, item).contains(x, y))
        return Usable(f, item) ? Hit{HitPart::MenuItem, item} : Hit{HitPart::MenuDropdown, 0};
    return Hit{HitPart::MenuDropdown, 0};
  }
  for (auto it = scene.forms.rbegin(); it != scene.forms.rend(); ++it) {
    if (*it == nullptr) continue;
    const FormState& f = **it;
    if (f.visible && f.rect.contains(x, y)) return HitForm(f, x, y);
  }
  return Hit{HitPart::Desktop, 0};
}

// --- Painting. ---------------------------------------------------------------

void Paint(const Scene& scene, Screen& screen) {
  screen.fill(Rect{0, 0, screen.cols(), screen.rows()}, MakeCell(glyph::kLightShade, kDesktop));
  // The top-most form is the active one, unless a message box holds the input.
  const FormState* active = nullptr;
  for (const FormState* f : scene.forms)
    if (f != nullptr && f->visible) active = f;
  if (scene.box != nullptr) active = nullptr;
  for (const FormState* f : scene.forms)
    if (f != nullptr && f->visible) PaintForm(screen, *f, f == active);
  for (const FormState* f : scene.forms)
    if (f != nullptr && f->visible && OpenTitle(*f, f->menu.title)) PaintDropdown(screen, *f, f->menu.title);
  for (const FormState* f : scene.forms)
    if (f != nullptr && f->visible && f->menu.mode == MenuMode::ControlMenu) PaintControlMenu(screen, *f);
  if (scene.box != nullptr) PaintBox(screen, *scene.box);
}

// --- Painting again. ---------------------------------------------------------

namespace {

bool Drawn(const FormState* f) { return f != nullptr && f->visible; }

// The smallest rectangle holding both; an empty one adds nothing.
Rect Union(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

bool Painter::paint(const Scene& scene, Screen& screen) {
  const Rect whole{0, 0, screen.cols(), screen.rows()};
  const bool same_box = scene.box == nullptr ? !box_.has_value() : box_.has_value() && *scene.box == *box_;
  bool all = !painted_ || size_ != screen.size() || !same_box;
  // The smallest rectangle that holds every control that changed: one walk
  // through the scene costs more than the few cells it paints again.
  Rect damage{};
  std::size_t k = 0;
  for (const FormState* f : scene.forms) {
    if (all) break;
    if (!Drawn(f)) continue;
    // The form's window, focus and menu as a whole; its controls come from
    // the same definition, and their values, ranges and captions follow.
    if (k == forms_.size() || !(static_cast<const FormWindow&>(*f) == forms_[k]) ||
        f->controls.size() != forms_[k].controls.size()) {
      all = true;
      break;
    }
    FormState& was = forms_[k++];
    for (int i = 0; i < Count(*f) && !all; ++i) {
      const ControlState& now = StateOf(*f, i);
      ControlState& then = was.controls[static_cast<std::size_t>(i)];
      if (now == then) continue;
      const ControlDef* d = DefOf(*f, i);
      // The form's caption is its title and sizes its icon; the captions of
      // a menu place its titles and size its drop-downs.
      if (d == nullptr || IsMenu(d->kind)) {
        all = true;
      } else {
        // A control draws within its clip alone, whatever its state.
        damage = Union(damage, ControlClip(*f, i).intersect(whole));
        then = now;
      }
    }
  }
  if (k != forms_.size()) all = true;
  if (all) {
    damage = whole;
    record(scene, screen.size());
  }
  if (damage.empty()) return false;
  // Everything is painted again within the area, so whatever lies over a
  // changed control (a later control, a menu, another form, the message box)
  // comes out on top as before.
  screen.setArea(damage);
  Paint(scene, screen);
  screen.setArea(whole);
  return true;
}

void Painter::record(const Scene& scene, Size size) {
  painted_ = true;
  size_ = size;
  forms_.clear();
  for (const FormState* f : scene.forms)
    if (Drawn(f)) forms_.push_back(*f);
  if (scene.box != nullptr) {
    box_ = *scene.box;
  } else {
    box_.reset();
  }
}

}  // namespace forms
