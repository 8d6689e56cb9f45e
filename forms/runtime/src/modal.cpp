// SPDX-License-Identifier: MIT
// The modal loop that every modal state runs in, presenting frames, and the
// event loop.
#include "runtime_impl.h"

namespace forms {

// The visible forms bottom to top and the message box. The scene points at
// the live states, so it follows every change to them by itself.
const Scene& Runtime::scene() {
  if (scene_stale_) {
    scene_.forms.clear();
    for (const auto& f : forms_)
      if (f->loaded && f->state.visible) scene_.forms.push_back(&f->state);
    scene_.box = box_;
    scene_stale_ = false;
  }
  return scene_;
}

// What lies under screen cell (x, y) in the scene as it stands.
Hit Runtime::hitAt(int x, int y) { return HitTest(scene(), backend_.size(), x, y); }

// Paints what changed since the last frame and shows the frame, with where
// it changed and where the focus is; a frame with nothing new is shown only
// when a full redraw was asked for or the focus cell moved. A full redraw
// paints everything afresh.
void Runtime::present() {
  if (frame_.size() != backend_.size()) frame_.resize(backend_.size());
  if (full_) painter_.forget();
  const Scene& shown = scene();
  const bool painted = painter_.paint(shown, frame_);
  const std::optional<Point> cursor = painter_.focus();
  if (painted || full_ || cursor != cursor_) {
    FrameInfo info{full_, {}, cursor};
    if (painted) info.damage = painter_.damage();
    backend_.present(frame_, info);
  }
  cursor_ = cursor;
  full_ = false;
}

void Runtime::runModal(const ModalHandler& handler) {
  for (;;) {
    if (!backend_.pending()) present();
    const Event e = backend_.wait();
    switch (e.type) {
      case EventType::Key:
        if (IsCtrlL(e.key)) {
          full_ = true;
          break;
        }
        if (handler(e)) return;
        break;
      case EventType::Mouse:
        if (handler(e)) return;
        break;
      case EventType::Resize:
        for (auto& f : forms_)
          if (f->loaded) fit(f->state);
        full_ = true;
        break;
      case EventType::Redraw: full_ = true; break;
      case EventType::Hangup: throw ProgramEnd{EndKind::Hangup, 0};
      case EventType::Terminate: throw ProgramEnd{EndKind::Terminate, e.signal};
      case EventType::None:
      case EventType::ModeReport: break;
    }
  }
}

// The form's input, one event at a time, until no form is loaded any more:
// then the program ends, before another frame is presented.
void Runtime::eventLoop() {
  if (anyLoaded()) {
    runModal([this](const Event& e) {
      if (e.type == EventType::Key) {
        onKey(e.key);
      } else {
        onMouse(e.mouse);
      }
      return !anyLoaded();
    });
  }
  throw ProgramEnd{EndKind::Normal, 0};
}

}  // namespace forms
