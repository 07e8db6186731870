#pragma once
// The order of a cube's rows, which every fold over them follows and so every sum of money:
// usage rows by quarter hour, then by their first and last turn, then by their names' texts;
// tool rows by quarter hour, then by their names' texts (no value before any text). It follows
// from the turns alone, never from the order in which they were stored or read, so the same data
// gives the same figures to the last digit.

#include "Cube/FactCube.h"
#include "Cube/NameInterner.h"

namespace quendar::core::cubeload {

// Puts rows just loaded in that order; `names` and `keys` are the ones their ids refer to.
void orderRows(FactCube::Rows& rows, FactCube::ToolRows& toolRows, const NameInterner& names,
               const FactCube::Keys& keys);

}  // namespace quendar::core::cubeload
