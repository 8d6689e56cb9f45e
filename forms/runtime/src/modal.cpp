// SPDX-License-Identifier: MIT
// The modal loop that every modal state runs in, presenting frames, a move
// or size by the keyboard, and the event loop.
#include "runtime_impl.h"

namespace forms {

// The visible forms bottom to top and the message box. The scene points at
// the live states, so it follows every change to them by itself.
void Session::rebuildScene() {
  scene_.forms.clear();
  for (const auto& f : program_.forms())
    if (f->loaded && f->state.visible) scene_.forms.push_back(&f->state);
  scene_.box = box_;
  scene_stale_ = false;
}

// The rest of frameScene: the top form's place or window state or the
// screen's size changed, or a note was due.
const Scene& Session::noteChanged(const FormState* top, Size size) {
  const NoteKey key = top != nullptr ? NoteKey{top, top->rect, top->window, size} : NoteKey{nullptr, {}, {}, size};
  if (!note_due_ && key == note_key_) return scene_;
  note_key_ = key;
  note_due_ = NoteDue(scene_, size);
  if (note_due_) {
    scene_.note = FitNote(scene_, size);
  } else if (!scene_.note.text.empty()) {
    scene_.note = DesktopNote{};
  }
  return scene_;
}

Hit Session::hitAt(int x, int y) { return HitTest(scene(), backend_.size(), x, y); }

// Paints what changed since the last frame and shows the frame, with where
// it changed and where the cursor rests (the focus, Painter::cursor); a frame
// with nothing new is shown only when a full redraw was asked for or the
// cursor's cell moved. A full redraw
// paints everything afresh.
void Presenter::present(Backend& backend, const Scene& scene) {
  if (frame_.size() != backend.size()) frame_.resize(backend.size());
  if (full_) painter_.forget();
  const bool painted = painter_.paint(scene, frame_);
  const std::optional<Point> cursor = painter_.cursor();
  if (painted || full_ || cursor != cursor_) {
    FrameInfo info{full_, {}, cursor};
    if (painted) info.damage = painter_.damage();
    backend.present(frame_, info);
  }
  cursor_ = cursor;
  full_ = false;
}

void Session::runModal(const ModalHandler& handler) {
  for (;;) {
    if (!backend_.pending()) presenter_.present(backend_, frameScene());
    const Event e = backend_.wait();
    switch (e.type) {
      case EventType::Key:
        if (IsCtrlL(e.key)) {
          presenter_.redrawAll();
          break;
        }
        if (handler(e)) return;
        break;
      case EventType::Mouse:
        if (handler(e)) return;
        break;
      case EventType::Resize:
        for (const auto& f : program_.forms())
          if (f->loaded) Fit(f->state, backend_.size());
        presenter_.redrawAll();
        break;
      case EventType::Redraw: presenter_.redrawAll(); break;
      case EventType::Hangup: throw ProgramEnd{EndKind::Hangup, 0};
      case EventType::Terminate: throw ProgramEnd{EndKind::Terminate, e.signal};
      case EventType::None:
      case EventType::ModeReport:
      case EventType::Attributes:
      case EventType::CursorReport: break;
    }
  }
}

// The tracking shows on the border while the modal state lasts.
void Session::track(FormState& s, Tracking kind) {
  const Rect before = s.placed;
  EndCapture(capture_);
  s.tracking = kind;
  struct Reset {
    FormState& s;
    ~Reset() { s.tracking = Tracking::None; }
  } reset{s};
  runModal([&](const Event& e) { return OnTrackingEvent(s, kind, before, e, backend_.size()); });
}

// The form's input, one event at a time, until no form is loaded any more:
// then the program ends, before another frame is presented.
void Runtime::eventLoop() {
  if (program_.anyLoaded()) {
    session_.runModal([this](const Event& e) {
      if (LiveForm* f = program_.active()) {
        const Size size = session_.size();
        Capture& cap = session_.capture();
        if (e.type == EventType::Key) {
          // Only a drag held by the mouse takes keys before the form.
          if (!HoldsDrag(cap) || !OnHeldKey(f->state, e.key, cap, size)) OnKey(f->state, e.key, size, *this);
        } else {
          OnMouse(f->state, e.mouse, cap, size, *this);
        }
      }
      return !program_.anyLoaded();
    });
  }
  throw ProgramEnd{EndKind::Normal, 0};
}

}  // namespace forms
