// placeholder
#include "engine_internal.h"
