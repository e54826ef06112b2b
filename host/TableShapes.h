// Table contents of simple, known shapes, for checks whose expectations are
// worked out by hand (tests, benchmarks, the host stand-in's block lists),
// and a set in memory as a load would leave it.
#pragma once

#include <functional>
#include <memory>

#include "host/TableContents.h"

namespace tqln::host {

// Polar quantiles p[k] = k * degreesPerPercent, azimuth uniform.
TableContents LinearPolarTable(double degreesPerPercent);
// Every polar quantile equal to `theta`: every draw gives theta.
TableContents ConstantPolarTable(double theta);
// Azimuth grid rows with q[r][c] = c degrees: the azimuth is uniform on [0, 360].
void SetUniformAzimuth(TableContents& table);
void SetConstantAzimuth(TableContents& table, float phi);

// The contents straight into a set in memory, as a load would leave it.
std::unique_ptr<ScatterTableSet> InMemoryTableSet(const std::function<TableContents(int number)>& make);
std::unique_ptr<ScatterTableSet> InMemoryTableSet(const TableContents& every);

}  // namespace tqln::host
