/*
 * Construction alone must fill the engine's tag table, without any input.
 */
#include <gtest/gtest.h>

#include "XEL_Import.h"

TEST(ImportEngine, Builds) {
  XELImport engine;
  EXPECT_EQ(engine.tagTable.count, 116);
}
