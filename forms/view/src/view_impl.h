// SPDX-License-Identifier: MIT
// What the view's files share and nothing else sees: the glyphs and colours
// the forms are drawn with, small helpers on a form's state, the layouts that
// geometry, hit testing and painting all use, and the painting of each kind.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "forms/formstate.h"
#include "forms/screen.h"
#include "forms/view.h"
#include "forms/view_testing.h"

namespace forms::impl {

// Code page 437 bytes of the glyphs.
namespace glyph {
constexpr std::uint8_t kHLine = 0xC4, kVLine = 0xB3;
constexpr std::uint8_t kTopLeft = 0xDA, kTopRight = 0xBF, kBottomLeft = 0xC0, kBottomRight = 0xD9;
constexpr std::uint8_t kDoubleHLine = 0xCD, kDoubleVLine = 0xBA;
constexpr std::uint8_t kDoubleTopLeft = 0xC9, kDoubleTopRight = 0xBB;
constexpr std::uint8_t kDoubleBottomLeft = 0xC8, kDoubleBottomRight = 0xBC;
constexpr std::uint8_t kLightShade = 0xB0, kMediumShade = 0xB1, kFullBlock = 0xDB;
constexpr std::uint8_t kSquare = 0xFE;                               // the control-menu box's mark
constexpr std::uint8_t kBullet = 0x07;                               // the selected option button's mark
constexpr std::uint8_t kTriangleLeft = 0x11, kTriangleRight = 0x10;  // scroll arrows
constexpr std::uint8_t kTriangleDown = 0x1F, kTriangleUp = 0x1E;     // minimize, maximize
constexpr std::uint8_t kUpDown = 0x12;                               // the maximize button of a maximized form: restore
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

inline std::uint8_t ColourOr(int colour, std::uint8_t fallback) {
  return colour >= 0 && colour <= 15 ? static_cast<std::uint8_t>(colour) : fallback;
}

inline Cell MakeCell(std::uint8_t ch, Colours c) { return Cell{ch, c.fg, c.bg}; }

// Whether drawing within `r` can change anything: it meets the drawing area.
inline bool Meets(const Screen& s, const Rect& r) { return !r.intersect(s.area()).empty(); }

inline const ControlState& StateOf(const FormState& f, int i) { return f.controls[static_cast<std::size_t>(i)]; }

inline bool IsKind(const FormState& f, int i, Kind kind) {
  const ControlDef* d = DefOf(f, i);
  return d != nullptr && d->kind == kind;
}

inline bool IsMenu(Kind k) { return k == Kind::MenuTitle || k == Kind::MenuItem; }

inline Rect MenuBarRect(const FormShell& f) { return Rect{f.rect.x + 1, f.rect.y + 1, f.rect.w - 2, 1}; }

inline Rect Shrink(const Rect& r) { return Rect{r.x + 1, r.y + 1, std::max(r.w - 2, 0), std::max(r.h - 2, 0)}; }

inline WindowCommand CommandAt(int i) { return static_cast<WindowCommand>(i); }

struct BoxGlyphs {
  std::uint8_t h, v, tl, tr, bl, br;
};

constexpr BoxGlyphs kSingle{glyph::kHLine,    glyph::kVLine,      glyph::kTopLeft,
                            glyph::kTopRight, glyph::kBottomLeft, glyph::kBottomRight};

constexpr BoxGlyphs kDouble{glyph::kDoubleHLine,    glyph::kDoubleVLine,      glyph::kDoubleTopLeft,
                            glyph::kDoubleTopRight, glyph::kDoubleBottomLeft, glyph::kDoubleBottomRight};

// The colour of a highlighted access key on background `bg`.
inline std::uint8_t AccessFg(std::uint8_t bg) {
  if (bg == kBlack || bg == kDarkGrey) return kYellow;
  if (bg == kRed) return kWhite;
  return kRed;
}
Colours FormColours(const FormState& f);
inline Colours ControlColours(const ControlDef& d) {
  return Colours{ColourOr(d.fore, kBlack), ColourOr(d.back, kLightGrey)};
}
// Writes `text` from (x, y) clipped to `clip`, with its access key at
// `access` (-1 none) in its highlight colour.
inline void DrawCaption(Screen& s, int x, int y, std::string_view text, int access, Colours c, const Rect& clip,
                        bool show_access = true) {
  s.text(x, y, text, c.fg, c.bg, clip);
  if (show_access && access >= 0)
    s.put(x + access, y, Cell{static_cast<std::uint8_t>(text[static_cast<std::size_t>(access)]), AccessFg(c.bg), c.bg},
          clip);
}
// The same for a parsed caption.
inline void DrawCaption(Screen& s, int x, int y, const Caption& cap, Colours c, const Rect& clip,
                        bool show_access = true) {
  DrawCaption(s, x, y, cap.text, cap.access, c, clip, show_access);
}
void DrawBox(Screen& s, const Rect& r, Colours c, const Rect& clip, const BoxGlyphs& g = kSingle);
// Writes `cell` into the cells [x0, x1) of `row`.
inline void CellRun(Cell* row, int x0, int x1, Cell cell) {
  for (int x = x0; x < x1; ++x) row[x] = cell;
}
// Writes the characters of `text`, which starts at column `at`, into the
// cells [x0, x1) of `row`, which it covers, in colours `c`.
inline void TextRun(Cell* row, int x0, int x1, int at, std::string_view text, Colours c) {
  const char* t = text.data() - at;
  for (int x = x0; x < x1; ++x) row[x] = Cell{static_cast<std::uint8_t>(t[x]), c.fg, c.bg};
}
// Writes the cells [x0, x1) of row y, which lie on the screen, as a line
// that shows `text` from column `at` in colours `c`, its access key at
// `access` (-1 none) highlighted, and blanks in `c` elsewhere: one cell at
// a time, so that a change of a few characters is painted alone.
inline void DrawLine(Screen& s, int y, int x0, int x1, int at, std::string_view text, int access, Colours c) {
  const int len = static_cast<int>(text.size());
  const int t0 = std::clamp(at, x0, x1), t1 = std::clamp(at + len, x0, x1);
  Cell* const row = &s.at(0, y);
  const Cell blank = MakeCell(' ', c);
  CellRun(row, x0, t0, blank);
  TextRun(row, t0, t1, at, text, c);
  CellRun(row, t1, x1, blank);
  if (access >= 0 && access < len && at + access >= t0 && at + access < t1) row[at + access].fg = AccessFg(c.bg);
}

// The title row's gadgets: control-menu box at the left, minimize and
// maximize buttons at the right.
struct TitleLayout {
  Rect box, minimize, maximize, caption;
};
TitleLayout TitleOf(const FormState& f);

// The message box.
constexpr int kBoxMargin = 2;  // blank cells between the border and the text
constexpr std::string_view kBoxButton = "[ OK ]";
// The box's whole rectangle before clipping to the screen: centred, but never
// starting left of or above the screen, so its top-left stays in sight.
Rect BoxLayout(const MessageBoxState& box, Size screen);
// The cells a box laid out at `box` takes: the box and its shadow, one cell
// to the right and below, which only dims what lies under it.
inline Rect BoxFootprint(const Rect& box) { return Rect{box.x, box.y, box.w + 1, box.h + 1}; }
// The button of a box laid out at `box`: centred on its last row inside.
Rect BoxButtonIn(const Rect& box);
// Where "OK" starts on the box's button `button`: one cell right while
// pushed.
Point BoxOkOn(const Rect& button, bool pressed);

// Where the form's caption is drawn on its title row, with a blank either
// side: centred in the room for it (FormLayout::caption), not cut to it.
Rect TitleCaptionAt(const FormState& f, const FormLayout& l);

// Where command button `i`'s caption starts: centred on the middle row, one
// cell to the right while pushed in.
Point ButtonCaptionAt(const FormState& f, const FormLayout& l, int i);

// The cell within scroll bar `i`, `width` cells wide, where its thumb is
// drawn: where its Value puts it or, while it is dragged, where the value it
// is held at does.
int ThumbAt(const FormState& f, int i, int width);

// The cells the lines of a label with `caption` cover within its rectangle
// `r`, as the label wraps them: as wide as the widest line, from the top.
Rect LabelInk(const Caption& caption, const Rect& r);
// Whether the label's caption is one line that fits its rectangle `r`,
// drawn as it stands (FormLayout::one_line).
bool LabelOneLine(const Caption& caption, const Rect& r);

// ParseCaption into `out`, keeping the room its text already has.
void ParseCaptionInto(Caption& out, std::string_view caption);

// The layout of `f` for the screen size it was last asked for (any, when
// only what does not depend on the screen is read).
const FormLayout& CurrentLayout(const FormState& f);
// LayoutOf for the painter: the changes of the captions after this are told
// against the layout it gives (FormLayout::Control::changed).
const FormLayout& LayoutToPaint(const FormState& f, Size screen);

// Where a menu box `w` by `h` that opens under row `row` at column `x` lies
// on a screen of size `screen`, the one rule for the drop-downs and the
// control menu: below the row, or above it when it does not fit below but
// does above, then moved left, right, up or down as far as it takes to lie
// on the screen (its top-left in sight when the screen is smaller than it).
// So a menu is seen wherever its title is, even off the screen.
Rect PlaceMenu(int x, int row, int w, int h, Size screen);

// Title `title`'s drop-down as `l` places it on its screen, filled into `m`
// (which keeps the room it has), and the control menu.
void FillDropdown(Menu& m, const FormState& f, const FormLayout& l, int title);
Menu DropdownIn(const FormState& f, const FormLayout& l, int title);
Menu ControlMenuIn(const FormState& f, Size screen);

// Painting of each kind (paint_controls.cpp, paint_form.cpp, paint_box.cpp)
// from the form's layout `l`, and the layer walk (painter.cpp).
// PaintControl paints one of FormLayout::painted whose clip meets the
// drawing area.
void PaintControl(Screen& s, const FormState& f, const FormLayout& l, int i);
// Paints `run`, cells on the screen within the clip of control `i` of the
// layout's painted ones, as PaintControl does there, when it lies on the
// top row of a scroll bar, an option button or a label of one line, or on
// the face of a command button within its border: straight from the
// layout, whatever the drawing area. False, painting nothing, for anything
// else.
bool PaintRun(Screen& s, const FormState& f, const FormLayout& l, int i, const Rect& run);
void PaintWindow(Screen& s, const FormState& f, const FormLayout& l, bool active);
void PaintIcon(Screen& s, const FormState& f, const FormLayout& l, bool active);
void PaintMenu(Screen& s, const Menu& m);
// The message box laid out at `r` (BoxLayout).
void PaintBox(Screen& s, const MessageBoxState& box, const Rect& r);
// Paints `scene` within each of `areas` as Paint does within its one,
// walking the scene once and, within each area, only from the top-most
// thing that covers all of it; leaves the drawing area at one of them.
// `layouts` holds the layout of each form drawn (visible), in order, and
// `box` the message box's layout (BoxLayout; unread when there is none).
void PaintWithin(const Scene& scene, Screen& screen, std::span<const Rect> areas,
                 std::span<const FormLayout* const> layouts, const Rect& box, PaintMemory& memory);

}  // namespace forms::impl
