// SPDX-License-Identifier: MIT
// The calculator as a user drives it: keys and mouse through the headless
// run time, against the readouts, the ranges and the order of procedures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "form/coldcalc.h"
#include "forms/headless.h"
#include "forms/runtime.h"
#include "forms/runtime_testing.h"
#include "forms/view.h"
#include "support/headless_drive.h"
#include "support/text.h"

namespace {

using forms::HeadlessBackend;
using forms::Key;
using forms::Prop;
using namespace coldcalc;

// "-45 °C" and the like, with the degree sign as the byte 248.
std::string Deg(const std::string& number, char unit) { return number + " \xF8" + unit; }
std::string Index(const std::string& number, char unit) { return "WindChill Index is " + Deg(number, unit); }

// Screen cells of the controls at 80x25 (the form at row 2, column 3).
struct Cell {
  int x, y;
};
constexpr Cell kOption1{8, 7}, kOption2{8, 9}, kOption3{40, 7}, kOption4{40, 9};
constexpr Cell kSpeedLeftArrow{6, 11}, kTempLeftArrow{39, 11};
constexpr Cell kCancel{57, 19};

// Runs the calculator on a headless 80x25 screen with the queued input,
// recording every procedure the run time calls and every readout written.
struct Session {
  Session() {
    drive.options.module = "COLDCALC";
    drive.options.console = false;
    drive.options.trace.caption = [this](int control, std::string_view text) {
      readouts.push_back(std::string(Coldcalc.controls[static_cast<std::size_t>(control - 1)].name) + "=" +
                         std::string(text));
    };
  }

  HeadlessBackend backend{forms::Size{80, 25}};
  support::HeadlessDrive drive{backend};
  std::vector<std::string> readouts;  // "Label1= 5 MPH", in order
  int status = -1;

  int run() {
    status = drive.run(Main);
    return status;
  }
  // The procedures run for events after the first display (since the last
  // mark), in order.
  const std::vector<std::string>& calls() const { return drive.procedures(); }

  void key(Key k, int times = 1) {
    for (int i = 0; i < times; ++i) backend.key(k);
  }
  void click(Cell c) { backend.click(c.x, c.y); }
  // Sets a scroll bar from the keyboard: focus it with a click on its left
  // arrow, then Home and as many Right steps as needed.
  void setBar(Cell left_arrow, int steps_from_min) {
    click(left_arrow);
    key(Key::Home);
    key(Key::Right, steps_from_min);
  }
  // Forgets what was recorded so far, once the input queued so far is handled.
  void mark() {
    drive.mark();
    backend.then([this] { readouts.clear(); });
  }
  void then(std::function<void()> step) { backend.then(std::move(step)); }

  // The texts written to one label since the last mark.
  std::vector<std::string> writes(std::string_view label) const {
    std::vector<std::string> out;
    std::string prefix = std::string(label) + "=";
    for (const auto& r : readouts)
      if (r.rfind(prefix, 0) == 0) out.push_back(r.substr(prefix.size()));
    return out;
  }
  std::string last(std::string_view label) const {
    auto w = writes(label);
    return w.empty() ? std::string() : w.back();
  }
  std::string row(int y) const { return backend.screen().row(y); }
};

std::int16_t Get(int control, Prop prop = Prop::Value) { return forms::GetInt(Coldcalc, control, prop); }

using support::TrimRight;

TEST(Startup, LoadThenTheFirstDisplayClicksAndOnlyTheirOutcomeIsShown) {
  Session s;
  int frames_at_first_input = -1;
  s.then([&] { frames_at_first_input = s.backend.frames(); });
  s.run();
  EXPECT_EQ(s.drive.startup(), (std::vector<std::string>{"Form_Load", "Option1_Click", "HScroll1_Change",
                                                         "Option3_Click", "HScroll2_Change"}));
  EXPECT_EQ(s.calls(), std::vector<std::string>{});
  EXPECT_EQ(s.readouts, (std::vector<std::string>{
                            "Label1= 8 MPH", "Label3=" + Index("-4", 'F'),  // Form_Load, still hidden
                            "Label2=" + Deg(" 10", 'F'), "Label3=" + Index("-4", 'F'), "Label1= 5 MPH",
                            "Label3=" + Index(" 6", 'F'),                                // Option1_Click
                            "Label2=" + Deg(" 50", 'F'), "Label3=" + Index(" 48", 'F'),  // Option3_Click
                        }));
  // One frame reached the screen before any input, and it shows only the
  // final readouts: no placeholder, no intermediate text.
  EXPECT_EQ(frames_at_first_input, 1);
  EXPECT_EQ(TrimRight(s.row(13).substr(11, 14)), " 5 MPH");
  EXPECT_EQ(TrimRight(s.row(13).substr(44, 14)), Deg(" 50", 'F'));
  EXPECT_EQ(TrimRight(s.row(16).substr(4, 63)), Index(" 48", 'F'));
  EXPECT_EQ(s.backend.text().find("Label"), std::string::npos);
}

// Unit switches: the state before the switch, the option clicked, and every
// text the switched readout shows, in order.
struct Switch {
  const char* name;
  std::function<void(Session&)> before;
  Cell option;
  const char* label;
  std::vector<std::string> shown;
  int bar;
  std::int16_t value, min, max;
};

void PrintTo(const Switch& c, std::ostream* os) { *os << c.name; }

void Speed(Session& s, int mph_steps) { s.setBar(kSpeedLeftArrow, mph_steps); }
void Temp(Session& s, int steps) { s.setBar(kTempLeftArrow, steps); }

// clang-format off
const Switch kSwitches[] = {
    // Min 8 moves 5 to 8; the Value 8 that follows changes nothing.
    {"KphAt5Mph", [](Session& s) { Speed(s, 0); }, kOption2, "Label1", {" 8 KPH"}, HScroll1, 8, 8, 80},
    {"KphAt6Mph", [](Session& s) { Speed(s, 1); }, kOption2, "Label1", {" 8 KPH", " 10 KPH"}, HScroll1, 10, 8, 80},
    {"KphAt50Mph", [](Session& s) { Speed(s, 45); }, kOption2, "Label1", {" 80 KPH"}, HScroll1, 80, 8, 80},
    // Max 50 moves 80 to 50, and 80 km/h rounds to 50 mph as well.
    {"MphAt80Kph", [](Session& s) { s.click(kOption2); Speed(s, 72); }, kOption1, "Label1", {" 50 MPH"}, HScroll1, 50, 5, 50},
    {"MphAt79Kph", [](Session& s) { s.click(kOption2); Speed(s, 71); }, kOption1, "Label1", {" 50 MPH", " 49 MPH"}, HScroll1, 49, 5, 50},
    {"MphAt8Kph", [](Session& s) { s.click(kOption2); Speed(s, 0); }, kOption1, "Label1", {" 5 MPH"}, HScroll1, 5, 5, 50},
    {"CelsiusAt90F", [](Session& s) { Temp(s, 140); }, kOption4, "Label2", {Deg(" 32", 'C')}, HScroll2, 32, -45, 32},
    {"CelsiusAt50F", [](Session&) {}, kOption4, "Label2", {Deg(" 32", 'C'), Deg(" 10", 'C')}, HScroll2, 10, -45, 32},
    // -49 °F is exactly -45 °C: only Min's move shows.
    {"CelsiusAtMinus49F", [](Session& s) { Temp(s, 1); }, kOption4, "Label2", {Deg("-45", 'C')}, HScroll2, -45, -45, 32},
    {"FahrenheitAt32C", [](Session& s) { s.click(kOption4); Temp(s, 77); }, kOption3, "Label2", {Deg(" 90", 'F')}, HScroll2, 90, -50, 90},
    {"FahrenheitAtMinus45C", [](Session& s) { s.click(kOption4); Temp(s, 0); }, kOption3, "Label2", {Deg("-49", 'F')}, HScroll2, -49, -50, 90},
    // -50 °F converts to -46 °C, below the range: clamped to -45, and the
    // program goes on.
    {"CelsiusAtMinus50F", [](Session& s) { Temp(s, 0); }, kOption4, "Label2", {Deg("-45", 'C')}, HScroll2, -45, -45, 32},
    // -40 is the same in both units: no set moves Value, and the readouts
    // are rewritten once in the new unit all the same.
    {"CelsiusAtMinus40F", [](Session& s) { Temp(s, 10); }, kOption4, "Label2", {Deg("-40", 'C')}, HScroll2, -40, -45, 32},
    {"FahrenheitAtMinus40C", [](Session& s) { s.click(kOption4); Temp(s, 5); }, kOption3, "Label2", {Deg("-40", 'F')}, HScroll2, -40, -50, 90},
};
// clang-format on

class UnitSwitch : public ::testing::TestWithParam<Switch> {};

TEST_P(UnitSwitch, ConvertsTheSettingAndShowsTheNewUnit) {
  const Switch& c = GetParam();
  Session s;
  c.before(s);
  s.mark();
  s.click(c.option);
  std::int16_t value = 0, min = 0, max = 0;
  bool fahrenheit = false;
  s.then([&] {
    fahrenheit = Get(Option3) != 0;
    value = Get(c.bar);
    min = Get(c.bar, Prop::Min);
    max = Get(c.bar, Prop::Max);
  });
  EXPECT_EQ(s.run(), 129) << "the run did not go on to the end of its input";
  EXPECT_EQ(s.writes(c.label), c.shown);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(min, c.min);
  EXPECT_EQ(max, c.max);
  // The index readout follows in the temperature unit now selected.
  ASSERT_FALSE(s.writes("Label3").empty());
  EXPECT_EQ(s.last("Label3").back(), fahrenheit ? 'F' : 'C');
}

INSTANTIATE_TEST_SUITE_P(Readouts, UnitSwitch, ::testing::ValuesIn(kSwitches),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(UnitSwitch, TheIndexFollowsInTheNewUnit) {
  Session s;  // 5 mph, 50 °F
  s.mark();
  s.click(kOption4);
  s.run();
  EXPECT_EQ(s.last("Label3"), Index(" 9", 'C'));
  EXPECT_EQ(TrimRight(s.row(16).substr(4, 63)), Index(" 9", 'C'));
  EXPECT_EQ(TrimRight(s.row(13).substr(44, 14)), Deg(" 10", 'C'));
}

TEST(UnitSwitch, TheSelectedOptionDoesNothing) {
  for (Cell option : {kOption1, kOption3}) {
    Session s;
    s.mark();
    s.click(option);
    s.run();
    EXPECT_TRUE(s.calls().empty()) << "clicked at column " << option.x;
    EXPECT_TRUE(s.readouts.empty());
  }
}

// The index as shown, reached through the options and the scroll bars.
struct IndexCase {
  bool kph;
  int speed;
  bool celsius;
  int temp;
  std::string shown;
};

const IndexCase kIndexCases[] = {
    {false, 5, false, -50, Index("-57", 'F')},   {false, 5, false, 90, Index(" 90", 'F')},
    {false, 50, false, -50, Index("-136", 'F')}, {false, 50, false, 90, Index(" 89", 'F')},
    {true, 8, false, -50, Index("-57", 'F')},    {true, 8, false, 90, Index(" 90", 'F')},
    {true, 80, false, -50, Index("-136", 'F')},  {true, 80, false, 90, Index(" 89", 'F')},
    {false, 5, true, -45, Index("-49", 'C')},    {false, 5, true, 32, Index(" 32", 'C')},
    {false, 50, true, -45, Index("-92", 'C')},   {false, 50, true, 32, Index(" 32", 'C')},
    {true, 8, true, -45, Index("-49", 'C')},     {true, 80, true, 32, Index(" 32", 'C')},
    {false, 8, false, 10, Index("-4", 'F')},     {false, 5, false, 10, Index(" 6", 'F')},
    {false, 5, false, 50, Index(" 48", 'F')},    {false, 20, false, 0, Index("-39", 'F')},
    {false, 10, false, 30, Index(" 16", 'F')},   {true, 25, true, -10, Index("-25", 'C')},
    {true, 40, true, 0, Index("-16", 'C')},      {false, 20, false, 27, Index(" 0", 'F')},
};

TEST(ChillIndex, ShownForTheSettingsReachedByTheUser) {
  for (const IndexCase& c : kIndexCases) {
    Session s;
    if (c.kph) s.click(kOption2);
    if (c.celsius) s.click(kOption4);
    s.setBar(kSpeedLeftArrow, c.speed - (c.kph ? 8 : 5));
    s.setBar(kTempLeftArrow, c.temp - (c.celsius ? -45 : -50));
    s.run();
    SCOPED_TRACE(std::to_string(c.speed) + (c.kph ? " km/h, " : " mph, ") + std::to_string(c.temp) +
                 (c.celsius ? " C" : " F"));
    EXPECT_EQ(TrimRight(s.row(16).substr(4, 63)), c.shown);
    EXPECT_EQ(TrimRight(s.row(13).substr(11, 14)),
              std::to_string(c.speed).insert(0, c.speed < 0 ? "" : " ") + (c.kph ? " KPH" : " MPH"));
  }
}

TEST(Readouts, AtTheEndsOfTheRanges) {
  Session s;
  s.click(kOption2);
  s.click(kOption4);
  s.setBar(kSpeedLeftArrow, 72);  // 80 km/h
  s.setBar(kTempLeftArrow, 45);   // 0 °C
  s.run();
  EXPECT_EQ(s.last("Label1"), " 80 KPH");
  EXPECT_EQ(s.last("Label2"), Deg(" 0", 'C'));
  Session f;
  f.setBar(kTempLeftArrow, 0);
  f.run();
  EXPECT_EQ(f.last("Label2"), Deg("-50", 'F'));
}

TEST(ScrollBars, StepsStopAtTheEndsAndOnlyRealChangesRaiseChange) {
  Session s;
  s.setBar(kSpeedLeftArrow, 45);  // 50 mph
  s.mark();
  s.key(Key::Right);
  s.key(Key::Down);
  s.key(Key::PgDn);
  s.key(Key::End);
  s.then([&] { EXPECT_TRUE(s.calls().empty()); });
  s.key(Key::Home);
  s.key(Key::Right, 3);  // 8
  s.mark();
  s.key(Key::PgUp);  // to 5, not -2
  s.then([&] {
    EXPECT_EQ(Get(HScroll1), 5);
    EXPECT_EQ(s.calls(), std::vector<std::string>{"HScroll1_Change"});
  });
  EXPECT_EQ(s.run(), 129) << "the run did not go on to the end of its input";
}

// A click on a bar's thumb that does not move it leaves the value as it was,
// also where the thumb's cell stands for a neighbouring value as well.
TEST(ScrollBars, AClickOnTheThumbChangesNothing) {
  struct Case {
    const char* name;
    Cell left_arrow;
    int steps_from_min;
    int bar;
    std::int16_t value;
  };
  const Case cases[] = {
      {"8 MPH", kSpeedLeftArrow, 3, HScroll1, 8},
      {"5 MPH", kSpeedLeftArrow, 0, HScroll1, 5},
      {"-48 F", kTempLeftArrow, 2, HScroll2, -48},
  };
  for (const Case& c : cases) {
    Session s;
    s.setBar(c.left_arrow, c.steps_from_min);
    s.mark();
    std::int16_t before = 0, after = 0;
    s.then([&] {
      before = Get(c.bar);
      const std::size_t thumb = s.row(c.left_arrow.y).find('\xDB', static_cast<std::size_t>(c.left_arrow.x));
      ASSERT_NE(thumb, std::string::npos) << c.name;
      s.click(Cell{static_cast<int>(thumb), c.left_arrow.y});
      s.then([&] { after = Get(c.bar); });
    });
    EXPECT_EQ(s.run(), 129) << c.name;
    EXPECT_EQ(before, c.value) << c.name;
    EXPECT_EQ(after, c.value) << c.name;
    EXPECT_TRUE(s.calls().empty()) << c.name;
  }
}

TEST(Focus, TabCyclesThroughTheSelectedOptionsTheBarsAndCancel) {
  Session s;
  std::vector<int> seen;
  auto note = [&] { seen.push_back(forms::FormStateOf(Coldcalc)->focus); };
  s.then(note);
  s.key(Key::Down);  // Kilometers/Hour selected, and focused
  s.then(note);
  for (int i = 0; i < 5; ++i) {
    s.key(Key::Tab);
    s.then(note);
  }
  s.key(Key::BackTab);
  s.then(note);
  s.run();
  EXPECT_EQ(seen, (std::vector<int>{Option1, Option2, Option3, HScroll1, HScroll2, Command1, Option2, Command1}));
}

TEST(Help, TheBoxShowsTheTextAndHoldsTheFormUntilClosed) {
  Session s;
  std::string screen;
  s.backend.chr('h', forms::kModAlt);  // the Help menu
  s.key(Key::Enter);                   // its first item, Help
  s.key(Key::Enter);                   // does not close the box
  s.key(Key::Tab);
  s.click(kCancel);  // outside the box: a beep
  s.then([&] { screen = s.backend.text(); });
  s.key(Key::Esc);  // closes the box, not the program
  s.run();
  EXPECT_EQ(s.status, 129);
  for (const char* line :
       {"Use the scroll bars to select wind", "speed and air tempurature. The ", "calulated WindChill Index is",
        "displayed below. You may select", "metric units if desired."})
    EXPECT_NE(screen.find(line), std::string::npos) << line;
  EXPECT_LT(screen.find("select wind"), screen.find("metric units"));
  EXPECT_NE(screen.find("OK"), std::string::npos);
  EXPECT_EQ(s.backend.beeps(), 1);
  EXPECT_EQ(std::count(s.calls().begin(), s.calls().end(), "menHelp_Click"), 1);
  EXPECT_EQ(std::count(s.calls().begin(), s.calls().end(), "Command1_Click"), 0);
  EXPECT_EQ(s.backend.text().find("tempurature"), std::string::npos) << "the box stayed on the screen";
}

// The help box's OK is drawn pushed (its caption a cell to the right, on a
// darker face) exactly while the press that took it is held over it.
TEST(Help, OkIsDrawnPushedOnlyWhileHeldOverIt) {
  // At 80x25 the box's button row is row 16, "[ OK ]" in columns 37..42;
  // its first line of text starts at column 23 of row 9.
  constexpr Cell kOk{39, 16}, kText{25, 9}, kDesktop{5, 22};
  struct Step {
    forms::MouseAction action;
    Cell at;
  };
  using forms::MouseAction;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool pushed;
  } cases[] = {
      {"pressed on OK", {{MouseAction::Press, kOk}}, true},
      {"dragged off onto the text", {{MouseAction::Press, kOk}, {MouseAction::Drag, kText}}, false},
      {"dragged off the box", {{MouseAction::Press, kOk}, {MouseAction::Drag, kDesktop}}, false},
      {"dragged off and back",
       {{MouseAction::Press, kOk}, {MouseAction::Drag, kText}, {MouseAction::Drag, Cell{kOk.x + 2, kOk.y}}},
       true},
      {"pressed on the text, dragged onto OK", {{MouseAction::Press, kText}, {MouseAction::Drag, kOk}}, false},
  };
  for (const Case& c : cases) {
    Session s;
    s.backend.chr('h', forms::kModAlt);
    s.key(Key::Enter);  // the Help item
    for (const Step& step : c.steps)
      s.backend.push(forms::Event::OfMouse(step.action, forms::MouseButton::Left, step.at.x, step.at.y));
    forms::Cell plain{}, pushed{};
    std::string text;
    s.then([&] {
      plain = s.backend.screen().at(kOk.x, kOk.y);
      pushed = s.backend.screen().at(kOk.x + 1, kOk.y);
      text = s.row(kText.y);
    });
    s.key(Key::Esc);
    EXPECT_EQ(s.run(), 129) << c.name;
    ASSERT_NE(text.find("Use the scroll bars"), std::string::npos) << c.name << ": the box is not open";
    const forms::Cell want_plain = c.pushed ? forms::Cell{' ', forms::kWhite, forms::kDarkGrey}
                                            : forms::Cell{'O', forms::kWhite, forms::kBlack};
    const forms::Cell want_pushed = c.pushed ? forms::Cell{'O', forms::kWhite, forms::kDarkGrey}
                                             : forms::Cell{'K', forms::kWhite, forms::kBlack};
    EXPECT_EQ(plain, want_plain) << c.name;
    EXPECT_EQ(pushed, want_pushed) << c.name;
  }
}

// Every way out ends with status 0 and a cleared screen, through Command1_Click.
struct WayOut {
  const char* name;
  std::function<void(Session&)> act;
  std::vector<std::string> calls;
};

// clang-format off
const WayOut kWaysOut[] = {
    {"Esc", [](Session& s) { s.key(Key::Esc); }, {"Command1_Click"}},
    {"Enter", [](Session& s) { s.key(Key::Enter); }, {"Command1_Click"}},
    {"EnterOnTheSpeedBar", [](Session& s) { s.key(Key::Tab, 2); s.key(Key::Enter); }, {"Command1_Click"}},
    {"CancelClicked", [](Session& s) { s.click(kCancel); }, {"Command1_Click"}},
    {"SpaceOnCancel", [](Session& s) { s.key(Key::BackTab); s.backend.chr(' '); }, {"Command1_Click"}},
    {"HelpExitByAccessKey", [](Session& s) { s.backend.chr('h', forms::kModAlt); s.backend.chr('x'); }, {"menExit_Click"}},
    {"HelpExitByArrows", [](Session& s) { s.key(Key::F10); s.key(Key::Enter); s.key(Key::Down); s.key(Key::Enter); }, {"menExit_Click"}},
};
// clang-format on

void PrintTo(const WayOut& w, std::ostream* os) { *os << w.name; }

class Ending : public ::testing::TestWithParam<WayOut> {};

TEST_P(Ending, EndsNormally) {
  Session s;
  s.mark();
  GetParam().act(s);
  s.key(Key::Right);  // never reached
  EXPECT_EQ(s.run(), 0);
  EXPECT_TRUE(s.backend.cleared());
  EXPECT_EQ(s.calls(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, Ending, ::testing::ValuesIn(kWaysOut),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(NumberText, SignOrBlankThenDigits) {
  const std::map<std::int16_t, std::string> cases = {
      {5, " 5"},       {0, " 0"},       {-57, "-57"},      {32767, " 32767"}, {-32768, "-32768"},
      {9, " 9"},       {10, " 10"},     {-99, "-99"},      {100, " 100"},     {-999, "-999"},
      {1000, " 1000"}, {9999, " 9999"}, {-10000, "-10000"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(NumberText(n), text) << n;
}

}  // namespace
