// SPDX-License-Identifier: MIT
// What the run time shows its tests beyond the operations programs call.
#pragma once

#include "forms/formdef.h"

namespace forms {

struct FormState;

// The live state of `form` (focus, menu, control values) while it is
// loaded, for inspection; nullptr otherwise or outside Run. Valid until the
// next operation that loads or unloads a form.
const FormState* FormStateOf(const FormDef& form);

}  // namespace forms
