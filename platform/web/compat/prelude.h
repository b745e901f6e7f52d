// Included first in every web source (the web build's -include).
#pragma once
// libxmp's header includes this one inside extern "C", where its C++
// templates are refused; included here first, it is not included again.
#include <emscripten.h>

#include "platform/web/compat/atomic_ref.h"
