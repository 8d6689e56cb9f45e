// SPDX-License-Identifier: MIT
// The desktop's note: a line of the run time's own on the desktop.
#include "look.h"

namespace forms {

Rect NoteRect(const DesktopNote& note, Size screen) {
  if (note.text.empty()) return Rect{};
  return Rect{0, note.row, static_cast<int>(note.text.size()), 1}.intersect(Rect{0, 0, screen.cols, screen.rows});
}

}  // namespace forms
