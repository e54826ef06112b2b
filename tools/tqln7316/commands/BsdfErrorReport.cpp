/*
 * Turns finished BSDF error maps into a printed verdict, JSON and CSV text. The verdicts and the
 * warning first pick the map with the largest worst-region error through WorstOf, then describe
 * its region with small shared formatters. Errors and shares are fractions here, while a tolerance
 * arrives in percent and is divided by kPercent just before it is compared; a negative tolerance
 * means that none was given. Nothing is kept between calls, and the maps are read through plain
 * pointers, so the BsdfError objects must outlive each call.
 */
#include "tools/tqln7316/commands/BsdfErrorReport.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <ostream>

#include <fmt/format.h>

#include "tables/TableNumber.h"
#include "tools/tqln7316/commands/JsonDocument.h"
#include "tools/tqln7316/commands/NumberChecks.h"

namespace tqln::tool {
namespace {

constexpr double kPercent = 100.0;

// These short names are written into the JSON, both per region and per ring, so changing one
// changes the output that readers of the document see.
const char* LimitName(FormatLimit limit) {
  switch (limit) {
    case FormatLimit::kNone:
      return "none";
    case FormatLimit::kOneAzimuthRow:
      return "one azimuth row";
    case FormatLimit::kLastPercent:
      return "last percent";
  }
  return "";
}

// Why the format, and no table of it, limits a region there.
std::string LimitWords(FormatLimit limit) {
  // The words open with a comma because the verdict puts them straight after a closing
  // parenthesis; the empty string for kNone lets the sentence run on unbroken.
  switch (limit) {
    case FormatLimit::kNone:
      return "";
    case FormatLimit::kOneAzimuthRow:
      return ", where one azimuth row serves every angle from 50 degrees on: the format's";
    case FormatLimit::kLastPercent:
      return ", in the last percent, which the plug-in spreads evenly from entry 99 to entry 100: the format's";
  }
  return "";
}

std::string Place(const BsdfRegion& r) {
  return fmt::format("scatter angles {:.1f} to {:.1f} degrees, azimuth {:g} to {:g} degrees", r.innerDeg, r.outerDeg,
                     r.FromDeg(), r.ToDeg());
}

// Text output has a word for a ratio that is not finite, where the JSON has null.
std::string RatioText(double ratio) { return std::isfinite(ratio) ? fmt::format("{:.3f}", ratio) : "infinite"; }

// A ratio or an error that is infinite (light where the source has none)
// has no JSON number: null.
nlohmann::json Number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

// Returns a pointer into `maps`, so it holds only while that vector is alive and unchanged. On a
// tie the earlier map stays, since a later one must be strictly worse.
const PlacedBsdfError* WorstOf(const std::vector<PlacedBsdfError>& maps) {
  const PlacedBsdfError* worst = nullptr;
  for (const PlacedBsdfError& m : maps) {
    // A negative `worst` marks a map without a worst region. Passing over it is what lets callers
    // dereference Worst() on the result; when no map is left the result is null.
    if (m.error->worst < 0) continue;
    if (worst == nullptr || m.error->WorstError() > worst->error->WorstError()) worst = &m;
  }
  return worst;
}

// Unlike WorstOf this passes over no map, so it is null only for an empty list, and it may name
// another table than the one with the worst region.
const PlacedBsdfError* WorstMeanOf(const std::vector<PlacedBsdfError>& maps) {
  const PlacedBsdfError* worst = nullptr;
  for (const PlacedBsdfError& m : maps) {
    if (worst == nullptr || m.error->meanError > worst->error->meanError) worst = &m;
  }
  return worst;
}

// `share` is a fraction: a tolerance of 5 % must come in as 0.05.
int CountBeyond(const std::vector<PlacedBsdfError>& maps, double share) {
  return static_cast<int>(std::count_if(maps.begin(), maps.end(), [&](const PlacedBsdfError& m) { return m.error->Beyond(share); }));
}

// "at table 501" for a node, nothing at an incidence; with several maps,
// how many of them.
std::string Where(const PlacedBsdfError& m) { return m.table != 0 ? fmt::format(" at table {}", m.table) : std::string(); }

// A single map gets no count, since Where already names its table.
std::string HowMany(const std::vector<PlacedBsdfError>& maps, double share) {
  if (maps.size() < 2) return "";
  return fmt::format(" at {} of the {} nodes", CountBeyond(maps, share), maps.size());
}

nlohmann::json RegionJson(const BsdfRegion& r) {
  return {{"ring", r.ring},
          {"sector", r.sector},
          {"inner_deg", r.innerDeg},
          {"outer_deg", r.outerDeg},
          {"azimuth_from_deg", r.FromDeg()},
          {"azimuth_to_deg", r.ToDeg()},
          {"source_share", r.sourceShare},
          {"tables_share", r.tablesShare},
          {"ratio", Number(r.ratio)},
          {"error", Number(r.Error())},
          {"limit", LimitName(r.limit)}};
}

}  // namespace

void AddBsdfToleranceOption(CLI::App& sub, double& percent) {
  // When the option is absent `percent` keeps the value it had, so the caller must set it
  // beforehand to a negative number such as kNoBsdfTolerance. Zero is a real tolerance, not a way
  // to switch the check off.
  sub.add_option("--bsdf-tolerance", percent,
                 "Fail (exit 1) when a region holding 1 % of the light or more has a BSDF off from the source's by more "
                 "than this many percent; without it, above 10 % is a warning")
      ->check(FiniteNumber(0))
      ->type_name("P");
}

bool BsdfBeyondTolerance(const std::vector<PlacedBsdfError>& maps, double tolerancePercent) {
  // The sign is tested first, so that -1 is never turned into a share of -0.01 and compared with
  // the errors.
  return tolerancePercent >= 0 && CountBeyond(maps, tolerancePercent / kPercent) > 0;
}

bool PrintBsdfVerdict(const std::vector<PlacedBsdfError>& maps, const char* source, double tolerancePercent,
                      std::ostream& out, bool takesTolerance) {
  const PlacedBsdfError* worst = WorstOf(maps);
  const PlacedBsdfError* mean = WorstMeanOf(maps);
  // With no maps, or none that has a worst region, nothing is written and the result is false,
  // whatever the tolerance.
  if (worst == nullptr || mean == nullptr) return false;
  const BsdfRegion& r = *worst->error->Worst();
  // The mean error carries its own table number when there are several maps, because it need not
  // come from the map whose worst region is described.
  const std::string meanPlace = maps.size() > 1 ? fmt::format("up to {:.2f} % (table {})", mean->error->meanError * kPercent, mean->table)
                                                : fmt::format("{:.2f} %", mean->error->meanError * kPercent);
  // The arguments are numbered because the source's name, {0}, appears several times in the
  // sentence.
  out << fmt::format(
      "The plug-in's BSDF against the {0}'s by region (rings about the passed ray at the {0}'s 10, 25, 50, 75, 90 "
      "and 99 % scatter angles and beyond, each in 45-degree sectors of azimuth; regions of 1 % of the light or more "
      "judged): worst off by {1:.1f} %{2}, ratio {3} at {4} ({5:.2f} % of the {0}'s light){6}; light-weighted mean "
      "error {7}.\n",
      source, r.Error() * kPercent, Where(*worst), RatioText(r.ratio), Place(r), r.sourceShare * kPercent,
      LimitWords(r.limit), meanPlace);
  // A given tolerance replaces the warning: with 20 %, a worst error of 15 % prints that the
  // tolerance holds and says nothing of the 10 % limit.
  if (tolerancePercent >= 0) {
    const double share = tolerancePercent / kPercent;
    if (BsdfBeyondTolerance(maps, tolerancePercent)) {
      out << fmt::format("error: the BSDF is off by more than --bsdf-tolerance {:g} % in a region of 1 % of the light "
                         "or more{} (up to {:.1f} %{}).\n",
                         tolerancePercent, HowMany(maps, share), r.Error() * kPercent, Where(*worst));
      return true;
    }
    out << fmt::format("The BSDF holds --bsdf-tolerance {:g} % in every region of 1 % of the light or more{}.\n",
                       tolerancePercent, maps.size() > 1 ? " at every node" : "");
    return false;
  }
  const std::string warning = BsdfWarning(maps, takesTolerance);
  if (!warning.empty()) out << warning << "\n";
  return false;
}

std::string BsdfWarning(const std::vector<PlacedBsdfError>& maps, bool takesTolerance) {
  const PlacedBsdfError* worst = WorstOf(maps);
  // Testing the worst map alone decides whether to warn; HowMany then counts the others that are
  // beyond the same limit.
  if (worst == nullptr || !worst->error->Beyond(kBsdfWarning)) return {};
  const BsdfRegion& r = *worst->error->Worst();
  return fmt::format("Warning: the BSDF is off by more than {:g} % in a region of 1 % of the light or more{} (up to "
                     "{:.1f} %{}).{}",
                     kBsdfWarning * kPercent, HowMany(maps, kBsdfWarning), r.Error() * kPercent, Where(*worst),
                     takesTolerance ? " --bsdf-tolerance P fails a run beyond P %." : "");
}

nlohmann::json BsdfWarnings(const std::vector<PlacedBsdfError>& maps, double tolerancePercent, bool takesTolerance) {
  nlohmann::json warnings = nlohmann::json::array();
  // A tolerance given is the verdict: passed or failed, never a warning.
  if (tolerancePercent >= 0) return warnings;
  const std::string sentence = BsdfWarning(maps, takesTolerance);
  if (sentence.empty()) return warnings;
  const PlacedBsdfError* worst = WorstOf(maps);
  // At an incidence the table is 0 and the warning carries an empty object instead of a table
  // number.
  warnings.push_back(JsonWarning(sentence, worst->table != 0 ? nlohmann::json{{"table", worst->table}}
                                                             : nlohmann::json::object()));
  return warnings;
}

nlohmann::json BsdfErrorJson(const BsdfError& error) {
  nlohmann::json j;
  j["ring_edges_deg"] = error.rings.edges;
  j["sector_deg"] = kRegionSectorDeg;
  j["least_share_judged"] = kRegionLeast;
  nlohmann::json source = nlohmann::json::array(), tables = nlohmann::json::array(), ratio = nlohmann::json::array(),
                 limit = nlohmann::json::array();
  // The rings run to the map's own count, so these arrays can be shorter than the fixed kBsdfRings
  // of the CSV.
  for (int ring = 0; ring < error.rings.Count(); ++ring) {
    nlohmann::json s = nlohmann::json::array(), t = nlohmann::json::array(), q = nlohmann::json::array();
    for (int sector = 0; sector < kRegionSectors; ++sector) {
      // Regions are stored ring by ring: ring 2, sector 3 is at 2 * kRegionSectors + 3.
      // BsdfCsvCells relies on the same order.
      const BsdfRegion& r = error.regions[static_cast<std::size_t>(ring * kRegionSectors + sector)];
      s.push_back(r.sourceShare);
      t.push_back(r.tablesShare);
      q.push_back(Number(r.ratio));
    }
    source.push_back(s);
    tables.push_back(t);
    ratio.push_back(q);
    // One limit is written for each ring, read from its first sector.
    limit.push_back(LimitName(error.regions[static_cast<std::size_t>(ring * kRegionSectors)].limit));
  }
  j["source_share"] = source;
  j["tables_share"] = tables;
  j["ratio"] = ratio;
  j["format_limit"] = limit;
  j["worst"] = error.Worst() ? RegionJson(*error.Worst()) : nlohmann::json(nullptr);
  j["mean_error"] = error.meanError;
  return j;
}

nlohmann::json BsdfVerdictJson(const std::vector<PlacedBsdfError>& maps, double tolerancePercent) {
  const PlacedBsdfError* worst = WorstOf(maps);
  nlohmann::json j;
  j["tolerance_percent"] = tolerancePercent >= 0 ? nlohmann::json(tolerancePercent) : nlohmann::json(nullptr);
  j["warning_percent"] = kBsdfWarning * kPercent;
  // Null has two meanings here: no map has a worst region, or the error is not finite. In the
  // second case "worst" below still holds the region.
  j["worst_error"] = worst ? Number(worst->error->WorstError()) : nlohmann::json(nullptr);
  j["worst_table"] = worst && worst->table != 0 ? nlohmann::json(worst->table) : nlohmann::json(nullptr);
  j["worst"] = worst ? RegionJson(*worst->error->Worst()) : nlohmann::json(nullptr);
  j["beyond_warning"] = CountBeyond(maps, kBsdfWarning);
  j["beyond_tolerance"] = tolerancePercent >= 0 ? nlohmann::json(CountBeyond(maps, tolerancePercent / kPercent))
                                                : nlohmann::json(nullptr);
  // Without a tolerance this is true, even when "beyond_warning" is above zero.
  j["passed"] = !BsdfBeyondTolerance(maps, tolerancePercent);
  return j;
}

// The order and number of columns must match BsdfCsvCells exactly. Both run to kBsdfRings, so the
// header is the same for every map. It has no comma at either end, which leaves the caller to join
// it to the columns before.
std::string BsdfCsvHeader() {
  std::string text = "bsdf_worst_inner_deg,bsdf_worst_outer_deg,bsdf_worst_azimuth_from_deg,bsdf_worst_source_share";
  for (int ring = 0; ring < kBsdfRings; ++ring) text += fmt::format(",bsdf_ring{}_outer_deg", ring);
  for (int ring = 0; ring < kBsdfRings; ++ring) {
    for (int sector = 0; sector < kRegionSectors; ++sector) {
      text += fmt::format(",bsdf_r{0}s{1}_source_share,bsdf_r{0}s{1}_ratio", ring, sector);
    }
  }
  return text;
}

std::string BsdfCsvCells(const BsdfError& error) {
  const BsdfRegion* w = error.Worst();
  // Three commas make four empty cells, one for each of the leading columns.
  std::string text = w ? fmt::format("{:.9g},{:.9g},{:g},{:.6g}", w->innerDeg, w->outerDeg, w->FromDeg(), w->sourceShare)
                       : std::string(",,,");
  for (int ring = 0; ring < kBsdfRings; ++ring) {
    // Ring k ends at edge k + 1, so a ring exists only when that edge does. With 3 edges, rings 0
    // and 1 get their outer edges and ring 2 onward gets empty cells, which keeps later columns in
    // place.
    const bool held = ring + 1 < static_cast<int>(error.rings.edges.size());
    text += held ? fmt::format(",{:.9g}", error.rings.edges[static_cast<std::size_t>(ring) + 1]) : std::string(",");
  }
  // The flat index walks ring by ring and sector by sector, as the header's nested loops do. A
  // region the map lacks still takes two commas, one for its share and one for its ratio.
  for (int i = 0; i < kBsdfRings * kRegionSectors; ++i) {
    if (static_cast<std::size_t>(i) < error.regions.size()) {
      const BsdfRegion& r = error.regions[static_cast<std::size_t>(i)];
      text += fmt::format(",{:.6g},{:.9g}", r.sourceShare, r.ratio);
    } else {
      text += ",,";
    }
  }
  return text;
}

}  // namespace tqln::tool
