// SPDX-License-Identifier: MIT
// The modal message box.
#include "runtime_impl.h"

#include <string>
#include <utility>
#include <vector>

namespace forms {

namespace {

constexpr std::size_t kFewLines = 8;
constexpr std::size_t kLineRoom = 64;

// Splits at CR LF, and at a lone LF; a final line break leaves an empty last
// line. The lines are copied into the strings `lines` has, whose room is
// used again, and then into those of `spare`, where the lines a box needs no
// more go back; a vector without room yet gets it for kFewLines at once.
void SplitLines(std::string_view text, std::vector<std::string>& lines, std::vector<std::string>& spare) {
  if (lines.capacity() == 0) lines.reserve(kFewLines);
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    // A CR just before the LF belongs to the break.
    if (lf != std::string_view::npos && end > start && text[end - 1] == '\r') --end;
    const std::string_view line = text.substr(start, end - start);
    if (count < lines.size()) {
      // The same box again finds its lines there already.
      if (lines[count] != line) lines[count] = line;
    } else if (!spare.empty()) {
      lines.push_back(std::move(spare.back()));
      spare.pop_back();
      lines.back() = line;
    } else {
      lines.emplace_back(line);
    }
    ++count;
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  while (lines.size() > count) {
    spare.push_back(std::move(lines.back()));
    lines.pop_back();
  }
}

}  // namespace

// The first box finds room for a few lines of a few words, as later ones
// find what it left: opening it costs no allocation.
void Session::giveBoxRoom() {
  spare_box_.title.reserve(kLineRoom);
  spare_text_.reserve(kFewLines * kLineRoom);
  spare_box_.lines.reserve(kFewLines);
  spare_lines_.reserve(kFewLines);
  for (std::size_t i = 0; i < kFewLines; ++i) {
    spare_lines_.emplace_back();
    spare_lines_.back().reserve(kLineRoom);
  }
}

int Session::messageBox(std::string_view text, std::string_view title) {
  // The box, and a press on OK not yet released.
  struct Open {
    MessageBoxState box;
    bool held = false;
  } open;
  // The box is made in the strings of the one closed last, and given them
  // back when it closes; a box opened within another makes its own.
  open.box = std::move(spare_box_);
  std::string split_from = std::move(spare_text_);
  open.box.title = title;
  // The same text as the box's strings were split from finds its lines there.
  if (open.box.lines.empty() || split_from != text) {
    SplitLines(text, open.box.lines, spare_lines_);
    split_from = text;
  }
  open.box.ok_pressed = false;
  struct SavedBox {
    Session& session;
    const MessageBoxState* saved;
    MessageBoxState& box;
    std::string& text;
    ~SavedBox() {
      session.box_ = saved;
      session.scene_stale_ = true;
      session.spare_box_ = std::move(box);
      session.spare_text_ = std::move(text);
    }
  } saved_box{*this, box_, open.box, split_from};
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
