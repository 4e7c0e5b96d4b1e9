// placeholder
#include "core.h"
