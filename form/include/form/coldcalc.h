// SPDX-License-Identifier: MIT
// The calculator's one form, Coldcalc: its definition as data, and the
// event procedures bound to it.
#pragma once

#include <cstdint>
#include <string>

#include "forms/formdef.h"

namespace coldcalc {

// Control indices in the form definition; the form itself is 0.
// clang-format off
enum Control : int {
  kForm = 0,
  menTop, menHelp, menExit,
  Frame1, Frame2,
  Option1, Option2, Option3, Option4,
  HScroll1, HScroll2,
  Label1, Label2, Label3,
  Command1,
};
// clang-format on

// The main form's definition.
extern const forms::FormDef Coldcalc;

// The program's entry: shows the form and leaves the rest to the run time.
void Main();

// Event procedures (bound in the definition) and their helper.
void Form_Load();
void HScroll1_Change();
void HScroll2_Change();
void UpdateChillIndex();
void Option1_Click();
void Option2_Click();
void Option3_Click();
void Option4_Click();
void menHelp_Click();
void menExit_Click();
void Command1_Click();

// A 16-bit integer as a minus sign or one blank, then its decimal digits.
std::string NumberText(std::int16_t n);

}  // namespace coldcalc
