// Two table sets that differ in every table's bytes, so that a reader shows
// which one it read, table by table, while a writer swaps them: every polar
// entry of set s is MarkedAngle(s) degrees (every draw scatters by it), its
// scalar MarkedScalar(s), its azimuths uniform but for a mark in row 0; and
// the files of set 1 carry one byte after the table, which check warns of.
#pragma once

#include <cstddef>
#include <filesystem>

#include "host/TableContents.h"
#include "tables/ScatterTable.h"

namespace tqln::test {

constexpr int kMarkedSetCount = 2;

constexpr double MarkedAngle(int set) { return 1.0 + set; }
constexpr double MarkedScalar(int set) { return 0.25 + 0.5 * set; }
constexpr std::size_t MarkedFileBytes(int set) { return kTableFileBytes + static_cast<std::size_t>(set); }

host::TableContents MarkedTable(int set);

// Writes marked set `set` below the table root `root`.
void WriteMarkedSet(const std::filesystem::path& root, int set);

// The marked set whose table the set's table at `position` is, byte for
// byte; -1 when it is neither's.
int MarkOf(const ScatterTableSet& tables, int position);

}  // namespace tqln::test
