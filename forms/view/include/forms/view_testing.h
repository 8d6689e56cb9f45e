// SPDX-License-Identifier: MIT
// What the view shows its tests beyond what its callers need: the fields of
// a form's layout one at a time, the parts of the menus and the message box,
// and painting a whole scene at once, each as the painter and the hit test
// see it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "forms/formstate.h"
#include "forms/screen.h"
#include "forms/view.h"

namespace forms {

Caption ParseCaption(std::string_view caption);

// The fields of the form's layout (FormLayout), one at a time.
Rect InsideRect(const FormState& form);                // below the title bar and menu bar, inside the border
Rect ControlClip(const FormState& form, int index);    // where the control may draw: clipped by its containers
Rect MenuTitleRect(const FormState& form, int title);  // a title's cells on the menu bar
Rect MenuItemRect(const FormState& form, int item, Size screen);  // an item's row in its title's drop-down (DropdownOf)

// The message box and its button, within the screen.
Rect MessageBoxRect(const MessageBoxState& box, Size screen);
Rect MessageBoxButtonRect(const MessageBoxState& box, Size screen);

// Title `title`'s drop-down, one cell left of the title, placed as every
// menu is (view.h); none when the title is not on the menu bar.
Menu DropdownOf(const FormState& form, int title, Size screen);

// The cell of the thumb within a scroll bar `width` cells wide at its Value.
int ScrollThumbOffset(const ControlState& bar, int width);

// The titles on the menu bar, left to right.
std::vector<int> MenuTitles(const FormState& form);
// The visible items of menu title `title`, top to bottom.
std::vector<int> MenuItems(const FormState& form, int title);

// Draws the whole scene into `screen`, every cell (of its drawing area, when
// one is set: the cells outside it are left as they are). Painting within a
// small area costs about as much as the area: what does not meet it is
// skipped.
void Paint(const Scene& scene, Screen& screen);

}  // namespace forms
