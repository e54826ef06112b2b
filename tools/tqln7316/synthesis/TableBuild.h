// One node's table built from a scatter model, and how far the distribution
// that the plug-in draws from it lies from the model's own; the whole set's.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "tools/tqln7316/synthesis/BsdfError.h"
#include "tools/tqln7316/synthesis/ScatterModel.h"
#include "host/TableContents.h"
#include "tables/TableNumber.h"

namespace tqln::tool {

using host::TableContents;

// The plug-in's accepted rays at one node against the model the table was
// built from. Scatter angles are measured from the passed ray; the model's
// distribution is over the half-space the set serves, cut off at
// --max-angle.
struct NodeFigures {
  int table = 0;
  double polarDeg = 0, azimuthDeg = 0;  // incidence of the node
  double tis = 0;                       // total integrated scatter over the half-space: the table scalar
  double heldShare = 1;                 // share of it within --max-angle, which the table holds
  double ks = 0;                        // sup |plug-in's scatter-angle CDF - model's|
  double meanRatio = 1;                 // plug-in's mean scatter angle / model's
  double rmsRatio = 1;                  // plug-in's rms scatter angle / model's
  double tailMass = 0;                  // plug-in's share above the model's 99.9 % angle (the model has 0.001)
  double row50Share = 0;                // share of the rays at 50 degrees or more, whose azimuth row 50 gives
  double redrawn = 0;                   // share of the candidates that the side test draws again
  // The largest KS distance, over 10-degree bands of scatter angle from 50
  // degrees on that hold at least 0.1 % of the rays, between the azimuths of
  // the plug-in's rays in the band and the model's: what one row can't hold.
  double azimuthKsBeyond50 = 0;
  // The far wing, which 101 entries can't hold whole: the plug-in spreads
  // the last percent evenly from entry 99 to entry 100 and puts nothing
  // beyond. The model's 99 % angle and the plug-in's share of the rays beyond
  // it (the model has 1 %); the last entry, and the share of the model's
  // power (of the TIS) beyond it.
  double model99Deg = 0;
  double beyond99 = 0;
  double lastEntryDeg = 0;
  double modelBeyondLast = 0;
  // The share of the model's mean square angle beyond its 99 % angle: what
  // the last percent, spread evenly from entry 99 to entry 100, must carry
  // for the rms angle to hold. The heaviest tails put most of it there.
  double squareBeyond99 = 0;
  // The plug-in's BSDF against the model's, region by region.
  BsdfError bsdf;
};

// The share of the model's scatter beyond its 99 % angle, the far wing.
constexpr double kFarWingShare = 0.01;

struct NodeTable {
  TableContents table;
  NodeFigures figures;
};

// The table of the incidence node of table `number` and its figures.
NodeTable BuildNodeTable(const ModelParameters& parameters, int number);
// Those of all 35 nodes, by position, built on up to `threads` threads;
// `built`, when given, counts the nodes done, for a progress bar. A model
// too strong to integrate throws std::invalid_argument (AmplitudeRefusal's
// sentence), a tabulated one before any node is built.
std::vector<NodeTable> BuildNodeTables(const ModelParameters& parameters, unsigned threads,
                                       std::atomic<long long>* built = nullptr);
// What a node's table is built from, and what its figures are measured
// against: the same model, or for a function known only where it is
// evaluated, the grid the table is built from and a finer tabulation of the
// function, so that the figures are the function's.
struct NodeSource {
  ModelParameters build;
  ModelParameters measure;
};
// Those of all 35 nodes, by position, each built as soon as make(number)
// gives its source: make runs on the calling thread, node after node, while
// the nodes given before build on up to `threads` threads, and waits while
// `threads` + 1 of them are held (a tabulated node's grid is large).
std::vector<NodeTable> BuildNodeTablesAsMade(const std::function<NodeSource(int number)>& make, unsigned threads);
// Their tables and their figures, by position.
std::vector<TableContents> TablesOf(const std::vector<NodeTable>& nodes);
std::vector<NodeFigures> FiguresOf(const std::vector<NodeTable>& nodes);
TableContents BuildTable(const ModelParameters& parameters, int number);

// A model that puts nothing within --max-angle at some node (a reflectance
// of 0, say) has no distribution to tabulate: throws std::runtime_error
// naming the first such node.
void RefuseEmptyNodes(const std::vector<NodeTable>& nodes);

// The figures of a table against the model, as BuildNodeTable reports them.
NodeFigures MeasureTable(const ModelParameters& parameters, int number, const TableContents& table);

}  // namespace tqln::tool
