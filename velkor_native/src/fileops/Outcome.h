#pragma once

// The result type moved to the core; file operations keep including it from here.
#include "core/Outcome.h"
