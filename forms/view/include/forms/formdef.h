// SPDX-License-Identifier: MIT
// Form definitions: a form and its controls as plain data, with the binding
// of events to procedures. The run time builds the live form from this and
// never changes the definition itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

namespace forms {

enum class Kind : std::uint8_t {
  Form,
  MenuTitle,  // a title on the form's menu bar; container is 0 (the form)
  MenuItem,   // an item of a title's drop-down menu; container is the title
  Frame,
  OptionButton,  // grouped with the other option buttons of its container
  HScrollBar,
  Label,
  CommandButton,
};

// What a kind of control has, stated once for every kind: its properties
// and whether it can hold the focus.
struct KindTraits {
  bool caption = false;   // a Caption
  bool value = false;     // an integer Value
  bool range = false;     // Min and Max
  bool tab_stop = false;  // can hold the focus (an option button only while it is selected)
};
// Indexed by Kind, in its order.
// clang-format off
inline constexpr KindTraits kKindTraits[] = {
    /* Form */          {.caption = true},
    /* MenuTitle */     {.caption = true},
    /* MenuItem */      {.caption = true},
    /* Frame */         {.caption = true},
    /* OptionButton */  {.caption = true, .value = true, .tab_stop = true},
    /* HScrollBar */    {.value = true, .range = true, .tab_stop = true},
    /* Label */         {.caption = true},
    /* CommandButton */ {.caption = true, .tab_stop = true},
};
// clang-format on
static_assert(std::size(kKindTraits) == static_cast<std::size_t>(Kind::CommandButton) + 1, "every kind has traits");
constexpr const KindTraits& TraitsOf(Kind kind) { return kKindTraits[static_cast<std::size_t>(kind)]; }

enum class EventName : std::uint8_t { Load, Change, Click };

// Colour value meaning "the run time's own choice".
inline constexpr int kDefaultColour = -1;
// TabIndex of a control that takes no part in the focus order.
inline constexpr int kNoTabIndex = -1;

struct ControlDef {
  int index = 0;  // position in FormDef::controls plus one; the form is 0
  std::string_view name;
  Kind kind = Kind::Label;
  int container = 0;         // index of the containing control; 0 is the form
  std::string_view caption;  // code page 437 bytes; "&" marks an access key
  int top = 0, left = 0;     // cells from the top-left of the container's inside
  int width = 0, height = 0;
  int tab_index = kNoTabIndex;
  int back = kDefaultColour, fore = kDefaultColour;
  // Option button: -1 selected, 0 not. Scroll bar: the position.
  std::int16_t value = 0;
  std::int16_t min = 0, max = 0;                    // scroll bar range
  std::int16_t small_change = 1, large_change = 1;  // scroll bar steps
  bool is_default = false;                          // command button clicked by Enter
  bool is_cancel = false;                           // command button clicked by Esc
  bool enabled = true, visible = true;
};

using Procedure = void (*)();

struct Binding {
  int control = 0;  // 0 is the form
  EventName event = EventName::Click;
  Procedure procedure = nullptr;
  std::string_view name;  // the procedure's name, e.g. "Form_Load"
};

struct FormDef {
  std::string_view name;      // e.g. "Coldcalc"
  std::string_view caption;   // the title
  int top = 0, left = 0;      // screen cell of the top-left corner
  int width = 0, height = 0;  // outer size, border included
  int back = kDefaultColour, fore = kDefaultColour;
  bool sizable = true;  // single-line sizable border
  bool control_box = true, min_button = true, max_button = true;
  std::span<const ControlDef> controls;  // controls[i].index == i + 1
  std::span<const Binding> bindings;
};

}  // namespace forms
