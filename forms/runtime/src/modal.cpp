// The modal loop that every modal state runs in, presenting frames, and the
// event loop.
#include "runtime_impl.h"

namespace forms {

// The visible forms bottom to top and the message box. A thumb being
// dragged is drawn where the pointer holds it: `dragged` gets a copy of
// that form with the dragged value.
void Runtime::makeScene(Scene& scene, std::optional<FormState>& dragged) const {
  scene.forms.clear();
  for (const auto& f : forms_) {
    if (!f->loaded || !f->state.visible) continue;
    if (capture_.kind == CaptureKind::Thumb && capture_.form == f.get() && capture_.offset != capture_.start) {
      dragged = f->state;
      ControlState& bar = dragged->controls[static_cast<std::size_t>(capture_.control)];
      bar.value = ScrollValueAt(bar, ControlRect(f->state, capture_.control).w, capture_.offset);
      scene.forms.push_back(&*dragged);
    } else {
      scene.forms.push_back(&f->state);
    }
  }
  scene.box = box_;
}

// What lies under screen cell (x, y) in the scene as it stands.
Hit Runtime::hitAt(int x, int y) const {
  Scene scene;
  std::optional<FormState> dragged;
  makeScene(scene, dragged);
  return HitTest(scene, backend_.size(), x, y);
}

// Paints what changed since the last frame and shows the frame; a frame
// with nothing new is shown only when a full redraw was asked for.
void Runtime::present() {
  if (frame_.size() != backend_.size()) frame_.resize(backend_.size());
  std::optional<FormState> dragged;
  makeScene(scene_, dragged);
  const bool painted = painter_.paint(scene_, frame_);
  // The scene may point into `dragged`, which goes now.
  scene_.forms.clear();
  scene_.box = nullptr;
  if (painted || full_) backend_.present(frame_, full_);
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
      case EventType::None: break;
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
