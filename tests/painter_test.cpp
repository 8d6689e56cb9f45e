// The incremental painter against a fresh paint: after random changes to
// the calculator's form (values, captions, ranges, focus, menus, window
// states, moves, a second form, a message box, screen sizes), the screen it
// keeps must be exactly what painting everything anew gives.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "form/coldcalc.h"
#include "forms/view.h"

namespace {

using namespace forms;

FormState Loaded(const FormDef& def) {
  FormState s(def);
  s.visible = true;
  return s;
}

// The first cell where two screens differ, for the failure message.
std::string FirstDifference(const Screen& want, const Screen& got) {
  for (int y = 0; y < want.rows(); ++y)
    for (int x = 0; x < want.cols(); ++x)
      if (!(want.at(x, y) == got.at(x, y)))
        return "cell " + std::to_string(x) + "," + std::to_string(y) + ": want byte " +
               std::to_string(want.at(x, y).ch) + " got " + std::to_string(got.at(x, y).ch);
  return "sizes differ";
}

TEST(Painter, KeepsTheScreenAFreshPaintWouldDraw) {
  std::mt19937 rng(7);
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int run = 0; run < 100; ++run) {
    FormState s = Loaded(coldcalc::Coldcalc);
    FormState other = s;
    other.rect = Rect{5, 3, 30, 12};
    MessageBoxState box;
    box.title = "About";
    box.lines = {"line one", "two"};
    bool with_other = false, with_box = false;
    Size size{80, 25};
    Screen screen(size);
    Painter painter;
    for (int step = 0; step < 200; ++step) {
      const int c = below(static_cast<int>(s.controls.size()));
      switch (below(16)) {
        case 0: case 1: case 2: case 3:
          s.controls[static_cast<std::size_t>(c)].value = static_cast<std::int16_t>(below(120) - 40);
          break;
        case 4: case 5: case 6: {
          std::string text;
          for (int k = below(40); k > 0; --k) text += "ab &\r\nxyz"[below(10)];
          s.controls[static_cast<std::size_t>(c)].caption = text;
          break;
        }
        case 7:
          s.controls[static_cast<std::size_t>(c)].min = static_cast<std::int16_t>(below(20));
          s.controls[static_cast<std::size_t>(c)].max = static_cast<std::int16_t>(below(100));
          break;
        case 8: s.focus = c; break;
        case 9: s.pressed = below(3) ? 0 : c; break;
        case 10: s.menu = MenuState{static_cast<MenuMode>(below(4)), below(4), below(6)}; break;
        case 11:
          s.window = static_cast<WindowState>(below(3));
          s.rect = s.window == WindowState::Maximized   ? Rect{0, 0, size.cols, size.rows}
                   : s.window == WindowState::Minimized ? IconRect(s, size)
                                                        : s.placed;
          break;
        case 12:
          s.rect.x += below(5) - 2;
          s.rect.y += below(3) - 1;
          break;
        case 13: with_other = !with_other; break;
        case 14:
          if (below(2)) with_box = !with_box;
          else box.ok_pressed = !box.ok_pressed;
          break;
        case 15:
          if (below(4) == 0) {
            size = Size{40 + below(60), 10 + below(20)};
            if (!(screen.size() == size)) screen.resize(size);
          } else {
            s.tracking = static_cast<Tracking>(below(3));
          }
          break;
      }
      Scene scene;
      if (with_other) scene.forms.push_back(&other);
      scene.forms.push_back(&s);
      if (with_other && below(2)) std::swap(scene.forms[0], scene.forms[1]);
      scene.box = with_box ? &box : nullptr;
      const Screen before = screen;
      const bool painted = painter.paint(scene, screen);
      Screen fresh(size);
      Paint(scene, fresh);
      ASSERT_TRUE(fresh == screen) << "run " << run << " step " << step << ": " << FirstDifference(fresh, screen);
      // The run time shows a frame only when paint says it painted: a
      // changed screen reported as unchanged would never reach the terminal.
      if (!(before == screen)) {
        ASSERT_TRUE(painted) << "run " << run << " step " << step;
      }
      ASSERT_FALSE(painter.paint(scene, screen)) << "the same scene again, run " << run << " step " << step;
    }
  }
}

}  // namespace
