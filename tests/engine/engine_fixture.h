// An engine owned by the test: created at a rate, destroyed at scope end.
#pragma once

#include "engine_internal.h"

#include <gtest/gtest.h>

#include <memory>

struct EngineDeleter {
    void operator()(dk_engine *e) const { dk_destroy(e); }
};
using Engine = std::unique_ptr<dk_engine, EngineDeleter>;

inline Engine make_engine(double rate = 44100.0)
{
    Engine e(dk_create(rate));
    EXPECT_NE(e, nullptr);
    return e;
}
