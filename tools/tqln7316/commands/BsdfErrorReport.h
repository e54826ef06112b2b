// What make-tables, import, trace and show say of the BSDF error by region
// (synthesis/BsdfError.h): a line for the worst region and the light-
// weighted mean error, a line for the verdict against --bsdf-tolerance or,
// without it, a warning above 10 %; the whole map as JSON and as CSV
// columns.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/tqln7316/synthesis/BsdfError.h"

namespace CLI {
class App;
}

namespace tqln::tool {

// No --bsdf-tolerance given: a region off by more than 10 % is a warning
// and the run does not fail for it.
constexpr double kNoBsdfTolerance = -1;

// Declares --bsdf-tolerance P (percent, 0 or more) on `sub`.
void AddBsdfToleranceOption(CLI::App& sub, double& percent);

// A map that names where it was worked out: a node's table, or an incidence.
struct PlacedBsdfError {
  int table = 0;  // the node's table; 0 at an incidence
  const BsdfError* error = nullptr;
};

// The worst region of the maps, its place, the worst mean error, and the
// verdict against the tolerance, two lines; `source` names the source
// ("model", "measurement"). A warning points to --bsdf-tolerance where the
// command `takesTolerance`. True when the tolerance fails.
bool PrintBsdfVerdict(const std::vector<PlacedBsdfError>& maps, const char* source, double tolerancePercent,
                      std::ostream& out, bool takesTolerance = true);

// The warning a region off by more than 10 % gives when no tolerance is
// asked for (PrintBsdfVerdict prints it), for a JSON document's warnings;
// empty when every judged region is within 10 %.
std::string BsdfWarning(const std::vector<PlacedBsdfError>& maps, bool takesTolerance = true);

// The same warning as a document's warnings (JsonDocument.h), with the
// worst region's table where there is one: an empty array, or one warning
// when no tolerance is given.
nlohmann::json BsdfWarnings(const std::vector<PlacedBsdfError>& maps, double tolerancePercent,
                            bool takesTolerance = true);

// Whether any map breaches the tolerance (none given: never).
bool BsdfBeyondTolerance(const std::vector<PlacedBsdfError>& maps, double tolerancePercent);

// The whole map: its rings' edges, and ring by ring the shares of the
// source and of the tables in each sector, their ratios and where the
// format is the limit; the worst region and the mean error.
nlohmann::json BsdfErrorJson(const BsdfError& error);

// The verdict over the maps: the tolerance, the worst region's error and
// place, whether it passed.
nlohmann::json BsdfVerdictJson(const std::vector<PlacedBsdfError>& maps, double tolerancePercent);

// CSV columns of a node's map beside its figures (which hold the worst
// region's error and ratio and the mean error), every one a number: where
// the worst region lies, the rings' outer edges and every region's source
// share and ratio.
std::string BsdfCsvHeader();
std::string BsdfCsvCells(const BsdfError& error);

}  // namespace tqln::tool
