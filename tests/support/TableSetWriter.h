// Table files and whole table sets whose contents a test chooses, written in
// the binary layout the plug-in reads. The writing is the host side's own;
// here a failure to write throws, so that a test can't go on without its
// fixture.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

#include "host/TableContents.h"
#include "host/TableShapes.h"
#include "tables/ScatterTable.h"

namespace tqln::test {

using host::ConstantPolarTable;
using host::InMemoryTableSet;
using host::LinearPolarTable;
using host::SetConstantAzimuth;
using host::SetUniformAzimuth;
using host::TableContents;

// The file of table `number` below `root`, as the plug-in names it here.
std::filesystem::path TablePathFor(const std::filesystem::path& root, int number);

// Writes one table file; `bytes` cuts it short or pads it with extra bytes.
void WriteTableFile(const std::filesystem::path& path, const TableContents& table,
                    std::size_t bytes = kTableFileBytes);

// Writes all 35 files of a set, the contents of each chosen by its number.
void WriteTableSet(const std::filesystem::path& root, const std::function<TableContents(int number)>& make);
void WriteTableSet(const std::filesystem::path& root, const TableContents& every);

}  // namespace tqln::test
