// SPDX-License-Identifier: MIT
// The main form as data: layout, texts, settings, menu and event bindings.
// Nothing here creates, moves or styles a control; the run time builds the
// window from this table.
#include "form/coldcalc.h"

namespace coldcalc {
namespace {

using forms::Binding;
using forms::ControlDef;
using forms::EventName;
using forms::Kind;
using forms::kNoTabIndex;

// Shared by the frames, option buttons, labels and the button as their back colour, so one edit
// here recolours them together. The menu entries and scroll bars name no colour in the table and
// keep the defaults of ControlDef.
constexpr std::uint8_t kGrey = 7;
// Written out as the fore colour wherever black is meant. The button's entry leaves fore unset
// instead, which is how it comes by the run time's text colour.
constexpr std::uint8_t kBlack = 0;

// Frames, option buttons and labels are black on light grey; the button's
// face is light grey with the run time's text colour.
// clang-format off
constexpr ControlDef kControls[] = {
    {.index = menTop, .name = "menTop", .kind = Kind::MenuTitle, .container = kForm, .caption = "&Help",
     .tab_index = kNoTabIndex},
    {.index = menHelp, .name = "menHelp", .kind = Kind::MenuItem, .container = menTop, .caption = "&Help",
     .tab_index = kNoTabIndex},
    {.index = menExit, .name = "menExit", .kind = Kind::MenuItem, .container = menTop, .caption = "E&xit",
     .tab_index = kNoTabIndex},
    {.index = Frame1, .name = "Frame1", .kind = Kind::Frame, .container = kForm, .caption = "Wind Speed",
     .top = 1, .left = 0, .width = 31, .height = 10, .tab_index = 0, .back = kGrey, .fore = kBlack},
    {.index = Frame2, .name = "Frame2", .kind = Kind::Frame, .container = kForm, .caption = "Temperature",
     .top = 1, .left = 32, .width = 31, .height = 10, .tab_index = 1, .back = kGrey, .fore = kBlack},
    {.index = Option1, .name = "Option1", .kind = Kind::OptionButton, .container = Frame1, .caption = "Miles/Hour",
     .top = 1, .left = 1, .width = 21, .height = 1, .tab_index = 2, .back = kGrey, .fore = kBlack, .value = -1},
    {.index = Option2, .name = "Option2", .kind = Kind::OptionButton, .container = Frame1,
     .caption = "Kilometers/Hour", .top = 3, .left = 1, .width = 27, .height = 1, .tab_index = 3, .back = kGrey,
     .fore = kBlack, .value = 0},
    {.index = Option3, .name = "Option3", .kind = Kind::OptionButton, .container = Frame2, .caption = "Fahrenheit",
     .top = 1, .left = 1, .width = 24, .height = 1, .tab_index = 4, .back = kGrey, .fore = kBlack, .value = -1},
    {.index = Option4, .name = "Option4", .kind = Kind::OptionButton, .container = Frame2, .caption = "Celsius",
     .top = 3, .left = 1, .width = 24, .height = 1, .tab_index = 5, .back = kGrey, .fore = kBlack, .value = 0},
    {.index = HScroll1, .name = "HScroll1", .kind = Kind::HScrollBar, .container = Frame1, .top = 5, .left = 1,
     .width = 25, .height = 1, .tab_index = 6, .value = 8, .min = 5, .max = 50, .small_change = 1,
     .large_change = 10},
    {.index = HScroll2, .name = "HScroll2", .kind = Kind::HScrollBar, .container = Frame2, .top = 5, .left = 2,
     .width = 24, .height = 1, .tab_index = 7, .value = 10, .min = -50, .max = 90, .small_change = 1,
     .large_change = 10},
    {.index = Label1, .name = "Label1", .kind = Kind::Label, .container = Frame1, .caption = "Label1", .top = 7,
     .left = 6, .width = 14, .height = 1, .tab_index = 8, .back = kGrey, .fore = kBlack},
    {.index = Label2, .name = "Label2", .kind = Kind::Label, .container = Frame2, .caption = "Label2", .top = 7,
     .left = 7, .width = 14, .height = 1, .tab_index = 9, .back = kGrey, .fore = kBlack},
    {.index = Label3, .name = "Label3", .kind = Kind::Label, .container = kForm, .caption = "Label3", .top = 12,
     .left = 0, .width = 63, .height = 2, .tab_index = 10, .back = kGrey, .fore = kBlack},
    {.index = Command1, .name = "Command1", .kind = Kind::CommandButton, .container = kForm, .caption = "Cancel",
     .top = 14, .left = 48, .width = 12, .height = 3, .tab_index = 11, .back = kGrey, .is_default = true,
     .is_cancel = true},
};
// clang-format on

constexpr Binding kBindings[] = {
    {kForm, EventName::Load, Form_Load, "Form_Load"},
    {HScroll1, EventName::Change, HScroll1_Change, "HScroll1_Change"},
    {HScroll2, EventName::Change, HScroll2_Change, "HScroll2_Change"},
    {Option1, EventName::Click, Option1_Click, "Option1_Click"},
    {Option2, EventName::Click, Option2_Click, "Option2_Click"},
    {Option3, EventName::Click, Option3_Click, "Option3_Click"},
    {Option4, EventName::Click, Option4_Click, "Option4_Click"},
    {menHelp, EventName::Click, menHelp_Click, "menHelp_Click"},
    {menExit, EventName::Click, menExit_Click, "menExit_Click"},
    {Command1, EventName::Click, Command1_Click, "Command1_Click"},
};

// Every control's index is its position in the table plus one.
constexpr bool IndicesInOrder() {
  // The form holds index 0 and has no entry here, hence the shift by one: menTop (1) is expected
  // at i = 0 and Command1 (15) at i = 14. The cast keeps the comparison between signed integers,
  // as index is compared with an int.
  for (std::size_t i = 0; i < std::size(kControls); ++i)
    if (kControls[i].index != static_cast<int>(i) + 1) return false;
  // True speaks only for the entries present: the loop compares positions and does not measure the
  // table against the length of the Control enum.
  return true;
}
// Stops the build when the table and the Control enum drift apart, so a control added in the
// middle must go into the same place in both. Swapping the rows of Frame1 and Frame2, for example,
// puts index 5 at i = 3, where 4 is expected. While this holds, the entry of control c is
// kControls[c - 1].
static_assert(IndicesInOrder());

}  // namespace

// The header's extern declaration gives this const object external linkage, so the event
// procedures can pass it to the run time; the two arrays have internal linkage and are reached
// through it. The starting settings must agree with each other: Option1 and Option3 are selected,
// so the bars carry the ranges that Option1_Click and Option3_Click set, 5 to 50 and -50 to 90.
// The label captions are placeholders until Form_Load runs both Change procedures. With the
// starting values 8 and 10 the index is floor(91.9 - 81.4 * 1.1702) = floor(-3.36), so Label3 then
// shows -4.
const forms::FormDef Coldcalc = {
    .name = "Coldcalc",
    .caption = "Wind Chill Index",
    .top = 2,
    .left = 3,
    .width = 75,
    .height = 20,
    .back = 1,
    .fore = 4,
    .sizable = true,
    .control_box = true,
    .min_button = true,
    .max_button = true,
    .controls = kControls,
    .bindings = kBindings,
};

}  // namespace coldcalc
