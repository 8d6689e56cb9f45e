// SPDX-License-Identifier: MIT
// The modal message box.
#include "runtime_impl.h"

#include <string>
#include <vector>

namespace forms {

namespace {

// Splits at CR LF, and at a lone LF; a final line break leaves an empty last line.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      lines.emplace_back();
      ++i;
    } else if (text[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(text[i]);
    }
  }
  return lines;
}

}  // namespace

int Session::messageBox(std::string_view text, std::string_view title) {
  MessageBoxState box;
  box.title.assign(title);
  box.lines = SplitLines(text);
  struct SavedBox {
    Session& session;
    const MessageBoxState* saved;
    ~SavedBox() {
      session.box_ = saved;
      session.scene_stale_ = true;
    }
  } saved_box{*this, box_};
  box_ = &box;
  scene_stale_ = true;
  EndCapture(capture_);
  bool held = false;  // a press on OK, not yet released
  // Esc, Space or a click on OK closes the box; a press outside it beeps.
  runModal([&](const Event& e) {
    if (e.type == EventType::Key) return e.key.key == Key::Esc || IsSpace(e.key);
    const Hit hit = hitAt(e.mouse.x, e.mouse.y);
    const bool on_ok = hit.part == HitPart::BoxButton;
    switch (e.mouse.action) {
      case MouseAction::Press:
        if (on_ok && e.mouse.button == MouseButton::Left) {
          held = true;
        } else if (!on_ok && hit.part != HitPart::BoxBody) {
          backend_.beep();
        }
        break;
      case MouseAction::Drag: break;
      case MouseAction::Release:
        if (held && on_ok) return true;
        held = false;
        break;
      default: break;
    }
    box.ok_pressed = held && on_ok;
    return false;
  });
  return 1;
}

}  // namespace forms
