// The pseudo-terminal harness now lives in the tests' support library
// (tests/support); this name stays for the programs that still include it
// from here.
#pragma once

#include "support/include/support/pty_session.h"

using support::CookedModes;
using support::PtySession;
using support::SameModes;
