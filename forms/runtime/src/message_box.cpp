// SPDX-License-Identifier: MIT
// The modal message box.
#include "runtime_impl.h"

#include <string>
#include <vector>

namespace forms {

namespace {

// Splits at CR LF, and at a lone LF; a final line break leaves an empty last
// line. Each line is copied once, into a vector sized for all of them.
std::vector<std::string> SplitLines(std::string_view text) {
  std::size_t breaks = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', lf + 1)) ++breaks;
  std::vector<std::string> lines;
  lines.reserve(breaks + 1);
  for (std::size_t start = 0;;) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      return lines;
    }
    // A CR just before the LF belongs to the break.
    const std::size_t end = lf > start && text[lf - 1] == '\r' ? lf - 1 : lf;
    lines.emplace_back(text.substr(start, end - start));
    start = lf + 1;
  }
}

}  // namespace

int Session::messageBox(std::string_view text, std::string_view title) {
  // The box, and a press on OK not yet released: one object, so that the
  // handler below holds no more than two pointers, which its wrapper keeps
  // without a heap block.
  struct Open {
    MessageBoxState box;
    bool held = false;
  } open;
  open.box.title.assign(title);
  open.box.lines = SplitLines(text);
  struct SavedBox {
    Session& session;
    const MessageBoxState* saved;
    ~SavedBox() {
      session.box_ = saved;
      session.scene_stale_ = true;
    }
  } saved_box{*this, box_};
  box_ = &open.box;
  scene_stale_ = true;
  EndCapture(capture_);
  // Esc, Space or a click on OK closes the box; a press outside it beeps.
  runModal([this, &open](const Event& e) {
    if (e.type == EventType::Key) return e.key.key == Key::Esc || IsSpace(e.key);
    const Hit hit = hitAt(e.mouse.x, e.mouse.y);
    const bool on_ok = hit.part == HitPart::BoxButton;
    switch (e.mouse.action) {
      case MouseAction::Press:
        if (on_ok && e.mouse.button == MouseButton::Left) {
          open.held = true;
        } else if (!on_ok && hit.part != HitPart::BoxBody) {
          backend_.beep();
        }
        break;
      case MouseAction::Drag: break;
      case MouseAction::Release:
        if (open.held && on_ok) return true;
        open.held = false;
        break;
      default: break;
    }
    open.box.ok_pressed = open.held && on_ok;
    return false;
  });
  return 1;
}

}  // namespace forms
