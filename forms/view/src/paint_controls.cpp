// SPDX-License-Identifier: MIT
// Painting the controls: frames, option buttons, scroll bars, labels and
// command buttons.
#include "view_impl.h"

#include <algorithm>
#include <string_view>

namespace forms {

using namespace impl;

namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// Greedy word wrap at `width`: a line breaks at the last blank that lets it
// fit, a word longer than the width is cut at the width, and CR LF (or a
// lone CR or LF) ends a line. The blanks at a wrap are dropped. Calls
// `line(k, start, length)` for each of the first `max_lines` lines.
template <typename Line>
void WrapLines(std::string_view text, int width, int max_lines, Line&& line) {
  if (width <= 0) return;
  const int n = static_cast<int>(text.size());
  auto at = [&](int i) { return text[static_cast<std::size_t>(i)]; };
  int p = 0;
  for (int k = 0; p < n && k < max_lines; ++k) {
    // The line runs to the first CR or LF, and for at most `width` cells.
    const std::string_view room = text.substr(static_cast<std::size_t>(p),
                                              static_cast<std::size_t>(std::min(width, n - p)));
    int end = p + static_cast<int>(std::min({room.find('\r'), room.find('\n'), room.size()}));
    int next = end;
    if (end < n && !IsBreak(at(end)) && at(end) != ' ') {
      // The line is full inside a word: go back to the last blank, if any.
      int b = end;
      while (b > p && at(b - 1) != ' ') --b;
      if (b > p) end = next = b;
    }
    line(k, p, end - p);
    if (next < n && IsBreak(at(next))) {
      next += (at(next) == '\r' && next + 1 < n && at(next + 1) == '\n') ? 2 : 1;
    } else {
      while (next < n && at(next) == ' ') ++next;
    }
    p = next;
  }
}

// The whole text as one line of at most `width` cells, for a width above
// 0: no CR or LF in it.
bool FitsOneLine(std::string_view text, int width) {
  return text.size() <= static_cast<std::size_t>(width) && text.find('\r') == std::string_view::npos &&
         text.find('\n') == std::string_view::npos;
}

void PaintFrame(Screen& s, const ControlDef& d, const FormLayout& l, int i, const Rect& r, const Rect& clip) {
  const Colours c = ControlColours(d);
  s.fill(r, MakeCell(' ', c), clip);
  DrawBox(s, r, c, clip);
  const Rect caption_clip = Rect{r.x + 1, r.y, std::max(r.w - 2, 0), 1}.intersect(clip);
  DrawCaption(s, r.x + 1, r.y, l.at(i).caption, c, caption_clip);
}

// The cells [x0, x1) of option button `i`'s top row, which lie on the
// screen: "(", the marker, ")", a blank and the caption, as far as they lie
// within reach, so that a change of value paints only the marker.
void OptionRow(Screen& s, const FormState& f, const ControlDef& d, const FormLayout& l, int i, const Rect& r, int x0,
               int x1, bool enabled) {
  Colours c = ControlColours(d);
  if (!enabled) c.fg = kDisabledFg;
  const Cell blank = MakeCell(' ', c);
  const ControlState& st = StateOf(f, i);
  const Caption& cap = l.at(i).caption;
  const std::string_view text = cap.text;
  const bool focused = f.focus == i;
  // Focus reverses the caption, or the marker when there is no caption.
  const Colours mc = focused && text.empty() ? kFocus : c;
  const Colours tc = focused ? kFocus : c;
  const std::uint8_t marker[] = {'(', st.value != 0 ? glyph::kBullet : std::uint8_t{' '}, ')'};
  const int len = static_cast<int>(text.size());
  const auto at = [&](int k) { return std::clamp(r.x + k, x0, x1); };
  Cell* const row = &s.at(0, r.y);
  const int marked = at(3), caption = at(4), after = at(4 + len);
  for (int x = x0; x < marked; ++x) row[x] = MakeCell(marker[x - r.x], mc);
  CellRun(row, marked, caption, blank);
  TextRun(row, caption, after, r.x + 4, text, tc);
  CellRun(row, after, x1, blank);
  if (enabled && cap.access >= 0 && cap.access < len && r.x + 4 + cap.access >= x0 && r.x + 4 + cap.access < x1)
    row[r.x + 4 + cap.access].fg = AccessFg(tc.bg);
}

void PaintOption(Screen& s, const FormState& f, const ControlDef& d, const FormLayout& l, int i, const Rect& r,
                 const Rect& clip, bool enabled) {
  const Rect on = clip.intersect(s.area());
  if (on.empty()) return;
  if (on.y + on.h > r.y + 1) {
    Colours c = ControlColours(d);
    if (!enabled) c.fg = kDisabledFg;
    const int below = std::max(on.y, r.y + 1);
    s.fill(Rect{on.x, below, on.w, on.y + on.h - below}, MakeCell(' ', c));
  }
  if (on.y != r.y) return;
  OptionRow(s, f, d, l, i, r, on.x, on.x + on.w, enabled);
}

// The cells [x0, x1) of scroll bar `i`'s top row, which lie on the screen:
// a change of value paints only the thumb's old and new cells.
void ScrollBarRow(Screen& s, const FormState& f, const ControlDef& d, const FormLayout& l, int i, const Rect& r, int x0,
                  int x1) {
  const Colours c = ControlColours(d);
  const bool focused = f.focus == i;
  const Colours arrows = focused ? kFocus : c;
  Cell* const row = &s.at(0, r.y);
  CellRun(row, x0, x1, MakeCell(glyph::kMediumShade, c));
  const auto put = [&](int x, Cell cell) {
    if (x >= x0 && x < x1) row[x] = cell;
  };
  put(r.x, MakeCell(glyph::kTriangleLeft, arrows));
  if (r.w >= 2) put(r.x + r.w - 1, MakeCell(glyph::kTriangleRight, arrows));
  const int thumb = l.at(i).thumb;
  if (thumb > 0) put(r.x + thumb, Cell{glyph::kFullBlock, focused ? std::uint8_t{kWhite} : c.fg, c.bg});
}

void PaintScrollBar(Screen& s, const FormState& f, const ControlDef& d, const FormLayout& l, int i, const Rect& r,
                    const Rect& clip) {
  const Rect on = clip.intersect(s.area());
  if (on.empty()) return;
  // Only the top row of a taller bar carries the gadgets; the rest is track.
  if (on.y + on.h > r.y + 1) {
    const int below = std::max(on.y, r.y + 1);
    s.fill(Rect{on.x, below, on.w, on.y + on.h - below}, MakeCell(glyph::kMediumShade, ControlColours(d)));
  }
  if (on.y != r.y) return;
  ScrollBarRow(s, f, d, l, i, r, on.x, on.x + on.w);
}

// The cells [x0, x1) of the row of label `i`, which is one line
// (FormLayout::Control::one_line) and lies on the screen there.
void LabelLine(Screen& s, const ControlDef& d, const FormLayout::Control& c, int x0, int x1) {
  Colours colours = ControlColours(d);
  if (!c.usable) colours.fg = kDisabledFg;
  const Caption& cap = c.caption;
  const int len = static_cast<int>(cap.text.size());
  DrawLine(s, c.rect.y, x0, x1, c.rect.x, cap.text, c.usable && cap.access >= 0 && cap.access < len ? cap.access : -1,
           colours);
}

void PaintLabel(Screen& s, const ControlDef& d, const FormLayout& l, int i, const Rect& r, const Rect& clip,
                bool enabled) {
  Colours c = ControlColours(d);
  if (!enabled) c.fg = kDisabledFg;
  const Cell blank = MakeCell(' ', c);
  const Caption& cap = l.at(i).caption;
  const std::string_view text = cap.text;
  // One line that fits, as the readouts are: written as it stands from the
  // left, blanks after it and below, one cell at a time within reach, so
  // that a readout's change paints only the characters that differ.
  if (l.at(i).one_line) {
    const Rect on = clip.intersect(s.area());
    if (on.empty()) return;
    if (on.y + on.h > r.y + 1) {
      const int below = std::max(on.y, r.y + 1);
      s.fill(Rect{on.x, below, on.w, on.y + on.h - below}, blank);
    }
    if (on.y != r.y) return;
    LabelLine(s, d, l.at(i), on.x, on.x + on.w);
    return;
  }
  s.fill(r, blank, clip);
  WrapLines(text, r.w, std::max(r.h, 0), [&](int k, int start, int length) {
    const int access = cap.access >= start && cap.access < start + length ? cap.access - start : -1;
    DrawCaption(s, r.x, r.y + k, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length)), access,
                c, clip, enabled);
  });
}

}  // namespace

bool impl::LabelOneLine(const Caption& caption, const Rect& r) {
  return !caption.text.empty() && r.w > 0 && r.h > 0 && FitsOneLine(caption.text, r.w);
}

Rect impl::LabelInk(const Caption& caption, const Rect& r) {
  const std::string_view text = caption.text;
  if (text.empty() || r.h <= 0) return Rect{};
  // One line that fits: the readouts.
  if (FitsOneLine(text, r.w)) return Rect{r.x, r.y, static_cast<int>(text.size()), 1};
  int lines = 0, widest = 0;
  WrapLines(caption.text, r.w, std::max(r.h, 0), [&](int k, int, int length) {
    lines = k + 1;
    widest = std::max(widest, length);
  });
  return widest == 0 ? Rect{} : Rect{r.x, r.y, widest, lines};
}

namespace {

// The colours of command button `i`: its border's, its face's (pushed in
// or not) and its caption's (pushed in, with the focus, or neither).
struct ButtonColours {
  Colours border, face, caption;
};
ButtonColours ColoursOfButton(const FormState& f, const ControlDef& d, int i, bool enabled) {
  Colours c = ControlColours(d);
  if (!enabled) c.fg = kDisabledFg;
  const bool pushed = f.pressed == i;
  return ButtonColours{c, pushed ? kPushed : c, pushed ? kPushed : f.focus == i ? kFocus : c};
}

void PaintCommandButton(Screen& s, const FormState& f, const ControlDef& d, const FormLayout& l, int i, const Rect& r,
                        const Rect& clip, bool enabled) {
  const ButtonColours c = ColoursOfButton(f, d, i, enabled);
  s.fill(r, MakeCell(' ', c.border), clip);
  DrawBox(s, r, c.border, clip, d.is_default ? kDouble : kSingle);
  // The face: the row in the middle, inside the border.
  const Point at = ButtonCaptionAt(f, l, i);
  const Rect face = (r.h >= 3 ? Rect{r.x + 1, at.y, r.w - 2, 1} : Rect{r.x, at.y, r.w, 1}).intersect(clip);
  if (f.pressed == i) s.fill(face, MakeCell(' ', c.face));
  DrawCaption(s, at.x, at.y, l.at(i).caption, c.caption, face, enabled);
}

}  // namespace

namespace impl {

void PaintControl(Screen& s, const FormState& f, const FormLayout& l, int i) {
  // Only the controls FormLayout::painted lists are painted: each has a
  // definition.
  const ControlDef& d = *StateOf(f, i).def;
  const Rect& r = l.at(i).rect;
  const Rect& clip = l.at(i).clip;
  const bool enabled = l.at(i).usable;
  switch (d.kind) {
    case Kind::Frame: PaintFrame(s, d, l, i, r, clip); break;
    case Kind::OptionButton: PaintOption(s, f, d, l, i, r, clip, enabled); break;
    case Kind::HScrollBar: PaintScrollBar(s, f, d, l, i, r, clip); break;
    case Kind::Label: PaintLabel(s, d, l, i, r, clip, enabled); break;
    case Kind::CommandButton: PaintCommandButton(s, f, d, l, i, r, clip, enabled); break;
    case Kind::Form:
    case Kind::MenuTitle:
    case Kind::MenuItem: break;
  }
}

namespace {

// The cells of `run` on the face of command button `i`, when it is at
// least three rows high and the run lies on its caption's row within its
// border: blanks, and the caption over them, as PaintCommandButton draws
// them. False, painting nothing, when the run lies elsewhere.
bool ButtonFace(Screen& s, const FormState& f, const ControlDef& d, const FormLayout& l, int i, const Rect& run) {
  const FormLayout::Control& c = l.at(i);
  const Rect& r = c.rect;
  const Point at = ButtonCaptionAt(f, l, i);
  if (r.h < 3 || run.y != at.y || run.x <= r.x || run.x + run.w >= r.x + r.w) return false;
  const int x0 = run.x, x1 = run.x + run.w;
  const ButtonColours colours = ColoursOfButton(f, d, i, c.usable);
  const std::string_view text = c.caption.text;
  const int len = static_cast<int>(text.size());
  Cell* const row = &s.at(0, at.y);
  const int t0 = std::clamp(at.x, x0, x1), t1 = std::clamp(at.x + len, x0, x1);
  CellRun(row, x0, t0, MakeCell(' ', colours.face));
  TextRun(row, t0, t1, at.x, text, colours.caption);
  CellRun(row, t1, x1, MakeCell(' ', colours.face));
  const int access = c.caption.access;
  if (c.usable && access >= 0 && access < len && at.x + access >= t0 && at.x + access < t1)
    row[at.x + access].fg = AccessFg(colours.caption.bg);
  return true;
}

}  // namespace

bool PaintRun(Screen& s, const FormState& f, const FormLayout& l, int i, const Rect& run) {
  const FormLayout::Control& c = l.at(i);
  const ControlDef& d = *StateOf(f, i).def;
  if (run.h != 1) return false;
  if (run.y == c.rect.y) {
    if (d.kind == Kind::Label && c.one_line) {
      LabelLine(s, d, c, run.x, run.x + run.w);
      return true;
    }
    if (d.kind == Kind::HScrollBar) {
      ScrollBarRow(s, f, d, l, i, c.rect, run.x, run.x + run.w);
      return true;
    }
    if (d.kind == Kind::OptionButton) {
      OptionRow(s, f, d, l, i, c.rect, run.x, run.x + run.w, c.usable);
      return true;
    }
  }
  return d.kind == Kind::CommandButton && ButtonFace(s, f, d, l, i, run);
}

}  // namespace impl

}  // namespace forms
