// Drum sample synthesis (placeholder until the recipes land): leaves the
// buffers silent.
#include "engine_internal.h"

void normalize(float *, int32_t, float) {}
void synthesize(dk_engine *, int) {}
