/*
 * Turns measured scatter files into a table set, with optional ray traces, a report and a JSON
 * document. The options become the pipeline's settings, and its result, one record per measured
 * incidence plus the built nodes, feeds the text, the JSON, the manifest and the report alike. A
 * doubtful measurement stops the run before anything is committed; the incidences then may have no
 * fitted function and the nodes are empty, which the JSON code allows for and the text printers
 * past that point do not. The set is committed before the rays are traced, because the plug-in is
 * given the set's directory, and the report is committed last, because it takes in the traces and
 * the text said so far.
 */
#include "tools/tqln7316/commands/ImportCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <boost/iostreams/stream.hpp>
#include <boost/iostreams/tee.hpp>
#include <fmt/format.h>

#include "host/LoadedPlugin.h"
#include "host/PrintableText.h"
#include "host/SetManifest.h"
#include "tools/tqln7316/commands/BsdfErrorReport.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/ImportReport.h"
#include "tools/tqln7316/commands/JsonDocument.h"
#include "tools/tqln7316/commands/NodeFiguresReport.h"
#include "tools/tqln7316/commands/NumberChecks.h"
#include "tools/tqln7316/commands/Outputs.h"
#include "tools/tqln7316/commands/ScatterFractionLine.h"
#include "tools/tqln7316/import/FitTrust.h"
#include "tools/tqln7316/import/ImportPipeline.h"
#include "tools/tqln7316/platform/Platform.h"
#include "tools/tqln7316/synthesis/BuildManifest.h"
#include "tools/tqln7316/synthesis/FidelityVerdict.h"
#include "tools/tqln7316/text/Counts.h"
#include "tools/tqln7316/text/Progress.h"

namespace tqln::tool {
namespace {

using nlohmann::json;

// The most rays traced per measured incidence.
constexpr double kLargestImportRays = 1e8;
// The most lines skipped above a header: far more than any instrument's
// metadata.
constexpr double kLargestSkippedRows = 1e6;

// The incidence of a measurement: THETA,PHI with the source above the surface.
CLI::Validator MeasuredIncidenceCheck() {
  // By CLI11's convention an empty string accepts the argument and any other text is the error
  // shown to the user.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double theta = 0, phi = 0;
        // Written as !(theta < 90) so that a NaN, for which each comparison is false, is refused
        // too; theta >= 90 would let it through.
        if (!ParseIncidence(text, theta, phi) || !(theta < 90)) {
          return "the incidence must be two numbers THETA,PHI in degrees toward the source, THETA from 0 to below 90 "
                 "and PHI from -360 to 360, such as 20,0; got \"" + text + "\"";
        }
        return {};
      },
      "THETA,PHI");
}

// Takes a share, not a percentage: 0.1234 gives "12.34 %".
std::string Percent(double share) { return fmt::format("{:.2f} %", 100 * share); }

// "1 degree", "0.5 degrees".
std::string Degrees(double angle) { return fmt::format("{:.3g} {}", angle, angle == 1 ? "degree" : "degrees"); }

// Maps the option words to the pipeline's enums. A word other than "transmit" or "abg" falls to
// reflect or Harvey-Shack without complaint, so the lists of allowed words in SetupImportCommand
// are what keeps a mistyped word out; a new word needs a change in both places.
ImportSettings SettingsOf(const ImportOptions& o, unsigned threads) {
  ImportSettings settings;
  settings.files = o.files;
  settings.layout = o.layout;
  settings.read = o.read;
  settings.signature = o.signature;
  settings.surface.side = o.side == "transmit" ? MeasuredSide::kTransmit : MeasuredSide::kReflect;
  settings.surface.coreDeg = o.core;
  settings.surface.fitKind = o.fit == "abg" ? ModelKind::kAbg : ModelKind::kHarveyShack;
  settings.surface.fitOnly = o.fitOnly;
  // Filled by position: first whether phi_i points toward the detector, then whether outliers are
  // dropped. Both are flags, so swapping them would still compile.
  settings.choices = {o.azimuthConvention == "detector", o.dropOutliers};
  settings.acceptDoubtful = o.acceptDoubtful;
  // The result of ParseIncidence is not looked at, since the option's validator has already parsed
  // the same text. With no --incidence the reader's own setting stays as it was copied above.
  if (!o.incidence.empty()) {
    double theta = 0, phi = 0;
    ParseIncidence(o.incidence, theta, phi);
    settings.read.incidence = std::make_pair(theta, phi);
  }
  settings.threads = threads;
  return settings;
}

// What a file says, as text to print: its control characters escaped.
std::string Printable(const std::string& text) { return host::PrintableText(text); }

// What the set is made from, for its manifest: the files as read, and
// every node's figures.
host::ManifestSource ImportSource(const ImportOptions& o, const ImportResult& r) {
  // Each path goes with the part it played. The signature comes after the measurements, and is
  // left out when none was given.
  std::vector<std::pair<std::string, std::string>> paths;
  for (const std::string& file : o.files) paths.emplace_back(file, "measurement");
  if (!o.signature.empty()) paths.emplace_back(o.signature, "signature");
  // Initialised by position, so the order must follow the fields of ManifestSource. The node
  // figures go in twice, once as the nodes' own entries and once as the fidelity judged against
  // the measurement.
  return {"import",
          o.commandLine,
          std::nullopt,
          host::HashedInputs(paths),
          ManifestNodesOf(FiguresOf(r.nodes)),
          ManifestFidelityOf(FiguresOf(r.nodes), "measurement"),
          DoubtLines(r)};
}

// `import file.csv outdir`: a measurement file where DIR goes, and last a
// folder (or a name that is none yet) where the files go.
void RefuseSwappedArguments(const ImportOptions& o) {
  // In lower case, because the suffix is lowered before it is looked up: "RUN1.CSV" counts as a
  // measurement name.
  static const char* const kMeasurementSuffixes[] = {".txt", ".csv", ".tsv", ".dat", ".astm"};
  // Judges the name alone, without touching the disk. The lambda takes an unsigned char because
  // std::tolower is undefined for negative values, which a plain char can hold for letters outside
  // ASCII.
  auto measurementName = [](const std::filesystem::path& p) {
    std::string suffix = p.extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find(std::begin(kMeasurementSuffixes), std::end(kMeasurementSuffixes), suffix) !=
           std::end(kMeasurementSuffixes);
  };
  // Passed so that the filesystem queries below answer false on an error instead of throwing. The
  // guess about swapped arguments must not itself end the run; a real problem with a path shows
  // when the path is used.
  std::error_code ec;
  // files.back() needs at least one file, which the required FILE option ensures.
  const std::filesystem::path dir(o.dir), last(o.files.back());
  const bool dirIsMeasurement = std::filesystem::is_regular_file(dir, ec) || measurementName(dir);
  // A last name that does not exist counts as a folder unless it has a measurement's suffix. So
  // "import a.csv out" is refused as swapped, while "import a.csv b.csv" passes this test even
  // when b.csv does not exist.
  const bool lastIsFolder =
      std::filesystem::is_directory(last, ec) || (!std::filesystem::exists(last, ec) && !measurementName(last));
  // Both signs are needed. A folder as the last argument alone, or an odd name for DIR alone, is
  // no proof of a swap.
  if (dirIsMeasurement && lastIsFolder) {
    // The hint puts the last argument first: for "import a.csv tables" it reads "tqln7316 import
    // tables a.csv". With several files an ellipsis stands for the others.
    throw std::invalid_argument(fmt::format("error: {} looks like a measurement file and {} like a folder: DIR comes "
                                            "first, then the files (tqln7316 import {} {}{})",
                                            o.dir, o.files.back(), o.files.back(), o.dir,
                                            o.files.size() > 1 ? " ..." : ""));
  }
}

// `--json FILE` and `--json -`, which once named where the document went: now
// --json is a flag, and the word after it would be read as a measurement.
void RefuseJsonPlace(const ImportOptions& o) {
  // Without --json such names are left to the reader, which may be meant to open them.
  if (!o.json) return;
  for (const std::string& file : o.files) {
    const std::string suffix = std::filesystem::path(file).extension().string();
    // The lone dash is compared whole, since it has no extension to test.
    if (file == "-" || suffix == ".json" || suffix == ".JSON") {
      throw std::invalid_argument(fmt::format(
          "error: {} is no measurement file: --json takes no file, it prints the document on the standard output "
          "instead of the text (tqln7316 import DIR FILE... --json > import.json; the text goes to --report's "
          "report.txt)",
          file));
    }
  }
}

// What the reader understood of each file, for the user to check, and what
// was left out of the fit.
void PrintRead(const ImportResult& r, std::ostream& out) {
  // Called with the result the pipeline reports once it has fitted, and by RunImport when the
  // import stopped. It therefore uses only the read records and what was left out, not the fitted
  // functions.
  for (const ReadRecord& record : r.records) {
    out << "Read " << Printable(record.file) << ":\n";
    for (const std::string& line : DescribeRead(record)) out << "  " << Printable(line) << "\n";
  }
  // The two describing functions give one line each; an empty one means there is nothing to say
  // and leaves no blank line.
  for (const std::string& line : {DescribeSkipped(r.left.skipped), DescribeDropped(r.left.dropped)}) {
    if (!line.empty()) out << Printable(line) << "\n";
  }
}

// The samples held do not include the skipped ones, so the two are added: 950 held and 50 skipped
// make 1000 read.
long long SamplesRead(const MeasuredIncidence& m) { return static_cast<long long>(m.samples.size()) + m.SkippedCount(); }

// The reasons samples were skipped, with their counts, in a phrase.
std::string SkippedReasons(const MeasuredIncidence& m) {
  // Entries read "count reason" and are joined by semicolons, as in "1 reason; 2 other reason".
  // The dash stands in the table's last column when nothing was skipped.
  std::string reasons;
  for (const auto& [reason, count] : m.skipped) reasons += fmt::format("{}{} {}", reasons.empty() ? "" : "; ", Grouped(count), reason);
  return reasons.empty() ? "-" : Printable(reasons);
}

// The samples of every incidence, a line each: how many were read, used and
// left out, and why.
void PrintSampleTable(const ImportResult& r, std::ostream& out) {
  // The widths here must match those of the row format in the loop, or the columns drift apart.
  // The last column has no width, because its text can be of any length.
  out << fmt::format("Samples per incidence:\n  {:>7} {:>7} {:>9} {:>9} {:>9} {:>10} {:>9}  {}\n", "theta_i", "phi_i", "read",
                     "used", "skipped", "other side", "in core", "skipped for");
  for (const ImportedIncidence& incidence : r.incidences) {
    // Dereferenced without a test: each incidence must have its fitted function by now, which
    // holds when the pipeline reports the fit but not for an import stopped before it.
    const IncidenceFunction& f = *incidence.function;
    const MeasuredIncidence& m = *f.source;
    out << fmt::format("  {:>7g} {:>7g} {:>9} {:>9} {:>9} {:>10} {:>9}  {}\n", f.thetaI, f.phiI, Grouped(SamplesRead(m)),
                       Grouped(f.used), Grouped(m.SkippedCount()), Grouped(f.otherSide), Grouped(f.inCore),
                       SkippedReasons(m));
  }
}

// Says where the set went, so it belongs after the commit. The 35 is part of the text and is not
// counted from the nodes; a change of the grid has to change it by hand.
void PrintWritten(const ImportResult& r, const ImportOptions& o, const TableSetOutput& set, std::ostream& out) {
  out << fmt::format("Wrote 35 tables from {} to {}.\n", Count(static_cast<long long>(r.incidences.size()),
                                                              "measured incidence", "measured incidences"),
                     set.folder().string());
  for (const std::string& note : r.notes) out << "Note: " << note << "\n";
  if (o.side == "transmit") {
    out << "Note: transmission is taken about the straight-through ray. The host passes its transmitted specular "
           "direction, which is that ray only with the same medium on both sides (a plate measured in air).\n";
  }
}

std::string FitText(const LobeFitResult& fit) {
  const ModelParameters& m = fit.model;
  if (!HasLobe(m)) {
    return fmt::format("no lobe, the data are flat: a Lambertian floor of {:.4g} /sr alone; residual {:.2f} % rms in ln "
                       "BSDF over {} samples",
                       FloorBsdf(m), 100 * fit.rmsLog, Grouped(fit.points));
  }
  std::string lobe = m.kind == ModelKind::kHarveyShack
                         ? fmt::format("Harvey-Shack b0 = {:.4g} /sr, l = {:.4g}, s = {:.3f}", m.b0, m.l, m.s)
                         : fmt::format("ABg A = {:.4g}, B = {:.4g}, g = {:.3f}", m.a, m.b, m.g);
  return fmt::format("{} plus a Lambertian floor of {:.3g} /sr; residual {:.2f} % rms in ln BSDF over {} samples", lobe,
                     FloorBsdf(m), 100 * fit.rmsLog, Grouped(fit.points));
}

// What was read of an incidence, how much it covers and what the fit fills.
void PrintMeasured(const ImportedIncidence& incidence, std::ostream& out) {
  // Needs a fitted incidence. The samples' origin is taken through the function's own source, so
  // the counts of used and skipped samples belong to the same measurement.
  const IncidenceFunction& f = *incidence.function;
  const MeasuredIncidence& m = *f.source;
  out << fmt::format("\nIncidence theta {:g}, phi {:g} ({}{}):\n", f.thetaI, f.phiI, Printable(m.file),
                     m.sampleName.empty() ? "" : ", \"" + Printable(m.sampleName) + "\"");
  out << fmt::format("  samples: {} read, {} used, {} skipped, {} on the other side, {} in the core\n",
                     Grouped(SamplesRead(m)), Grouped(f.used), Grouped(m.SkippedCount()), Grouped(f.otherSide),
                     Grouped(f.inCore));
  for (const auto& [reason, count] : m.skipped) out << fmt::format("    skipped {}: {}\n", Grouped(count), Printable(reason));
  for (const auto& note : m.notes) out << "    note: " << Printable(note) << "\n";
  // The mirror image is mentioned only when it adds coverage; the same test changes the wording
  // about the gaps in the fit's line below, so the two must stay in step.
  out << fmt::format("  coverage: theta_s {:.3g} to {:.3g} degrees from the normal, {} azimuths; {:.3g} to {:.3g} "
                     "degrees from the specular direction; the data give {} of the hemisphere's projected solid angle{}{}\n",
                     f.thetaSMin, f.thetaSMax, f.azimuthCount, f.nearestDeg, f.farthestDeg, Percent(f.dataCoverage),
                     f.mirroredCoverage > 0 ? fmt::format(", their mirror image about the plane of incidence {} more",
                                                          Percent(f.mirroredCoverage))
                                            : "",
                     f.inPlane ? " (in-plane data: taken as a function of |beta - beta0|, both halves together)" : "");
  out << "  fit: " << FitText(f.fit) << "\n";
  // The share is of the light, not of the solid angle given under coverage: a narrow core can hold
  // little of the hemisphere and still much of the scatter.
  out << fmt::format("  the fit fills {} of the light (the core of {} around the specular beam{}, beyond the "
                     "measured range, gaps{})\n",
                     Percent(f.fitShare), Degrees(f.coreDeg),
                     f.signatureCoreDeg > 0 ? fmt::format(", {} from the signature", Degrees(f.signatureCoreDeg)) : "",
                     f.mirroredCoverage > 0 ? " that the mirror image does not cover" : "");
  // NaN marks that no bridging figures were made for this incidence; the line is then dropped
  // rather than printed with "nan". The spread is a share, so 0.05 reads "5.0 % apart".
  if (!std::isnan(f.tisLinear)) {
    out << fmt::format("  bridging: TIS {:.5g} with the samples joined linearly, {:.5g} logarithmically ({:.1f} % apart); "
                       "{}\n",
                       f.tisLinear, f.tisLog, 100 * incidence.bridgingSpread, SamplingPhrase(f));
  }
  for (const std::string& w : incidence.warnings) out << "  warning: " << Printable(w) << "\n";
}

// The incidence's verdict: trusted, or doubtful with its reasons, and what
// the checks found and kept.
void PrintVerdict(const ImportedIncidence& incidence, std::ostream& out) {
  // RunImport leaves before this for a stopped import, so a doubtful verdict printed here belongs
  // to a set that was written all the same, as the wording says.
  const IncidenceVerdict& v = incidence.verdict;
  out << (v.Trusted() ? "  verdict: trusted\n" : "  verdict: doubtful, written with --accept-doubtful\n");
  for (const VerdictReason& reason : v.reasons) out << "    " << Printable(reason.Line()) << "\n";
  for (const std::string& note : v.notes) out << "    found: " << Printable(note) << "\n";
}

// Puts the measured scatter fraction next to what the tables hold. The tables' figure is shown
// only up to the last node angle, since a steeper incidence has no place of its own on the grid.
void PrintTis(const ImportedIncidence& incidence, std::ostream& out) {
  const IncidenceFunction& f = *incidence.function;
  out << fmt::format("  TIS: {:.5g} measured (the fit alone {:.5g}); {}\n", f.tis, f.fitTis,
                     f.thetaI <= kLastNodeAngle ? fmt::format("{:.5g} in the tables at this incidence", incidence.tablesTis)
                                                : "beyond the grid, in no table of its own");
  // A negative value means there were no samples in the core; zero is a measured reflectance and
  // is printed. The JSON draws the same line in Measured().
  out << (f.specularReflectance >= 0
              ? fmt::format("  specular reflectance: {:.4g}, the peak in the core above the fit (not in the tables; "
                            "give it to the host apart)\n",
                            f.specularReflectance)
              : std::string("  specular reflectance: not measured, no samples in the core\n"));
}

// The rays traced at an incidence, when they were asked for.
void PrintTraced(const TracedFigures& t, std::ostream& out) {
  // The order of the tests matters: an incidence that was not traced has no accepted rays to speak
  // of either, and would be reported as refused if the count were looked at first.
  if (!t.asked) return;
  if (!t.traced) {
    out << "  traced: not traced, the plug-in serves incidences up to 20 degrees (to 25 on some calls)\n";
  } else if (t.accepted == 0) {
    out << "  traced: every call refused\n";
  } else {
    out << fmt::format("  traced: {} rays through the plug-in ({} refused); KS distance {:.4f} from the "
                       "measurement's scatter-angle distribution ({:.4f} is the median for {} independent draws)\n",
                       Grouped(t.calls), Grouped(t.refused), t.ksDistance, t.ksMedian, Grouped(t.accepted));
  }
}

// Whether the plug-in refused every call traced at an incidence.
bool EveryCallRefused(const TracedFigures& t) { return t.traced && t.accepted == 0; }

// The node scalars, a row a polar node.
void PrintNodeTis(const std::vector<NodeTable>& nodes, std::ostream& out) {
  // The nodes are stored row by row, azimuth running fastest, so the entry of polar node i and
  // azimuth node j is at i * kAzimuthNodeCount + j. The list must hold the whole grid, since it is
  // indexed without a check; RunImport prints it only for a set that was built.
  out << "\nTIS of the nodes (the table scalar; give the host this scatter fraction):\n  polar";
  for (int j = 0; j < kAzimuthNodeCount; ++j) out << fmt::format(" {:>8}", fmt::format("{:g}", j * kAzimuthNodeStep));
  out << "\n";
  for (int i = 0; i < kPolarNodeCount; ++i) {
    out << fmt::format("  {:>5g}", i * kPolarNodeStep);
    for (int j = 0; j < kAzimuthNodeCount; ++j) {
      // Eight characters after a blank, the same as the heading's columns.
      out << fmt::format(" {:8.5f}", nodes[static_cast<std::size_t>(i * kAzimuthNodeCount + j)].figures.tis);
    }
    out << "\n";
  }
}

// Needs the traces to be filled in already, since each incidence's block includes them. The node
// figures are taken out once and shared by the three closing judgements, so that all of them speak
// of the same numbers.
void PrintText(const ImportOptions& o, const ImportResult& r, std::ostream& out) {
  for (const ImportedIncidence& incidence : r.incidences) {
    PrintMeasured(incidence, out);
    PrintTis(incidence, out);
    PrintTraced(incidence.traced, out);
    PrintVerdict(incidence, out);
  }
  PrintNodeTis(r.nodes, out);
  out << ScatterFractionLine(r.nodes) << "\n";
  const std::vector<NodeFigures> figures = FiguresOf(r.nodes);
  PrintFigures(figures, kWholeHalfSpace, "measurement", out);
  PrintFidelity(figures, "measurement", out);
  PrintBsdfVerdict(PlacedBsdfErrors(figures), "measurement", o.bsdfTolerance, out);
  out << "The specular reflectance is not part of the tables, whose core is the fit of the scatter: give the host "
         "the specular part apart.\n";
}

// JSON numbers for figures that may be absent: null for NaN, and for the
// negative values that stand for "not measured".
json NumberOrNull(double v) { return std::isnan(v) ? json(nullptr) : json(v); }
// Zero stays a number, since only negative values stand for "not measured". A NaN is not below
// zero and passes through; nlohmann writes it as null as well.
json Measured(double v) { return v < 0 ? json(nullptr) : json(v); }

json ReadJson(const ReadRecord& r) {
  // Started as an array so that a record without columns gives [] and not null, which a default
  // json would be.
  json columns = json::array();
  for (const ColumnRecord& c : r.columns) {
    columns.push_back({{"name", c.name}, {"role", c.role}, {"unit", c.unit}, {"unit_from", c.unitFrom}});
  }
  // nlohmann makes an object of a braced list whose elements are all pairs led by a string;
  // "values" nests one such object in another.
  return {{"file", r.file},
          {"layout", r.layout},
          {"layout_from", r.layoutFrom},
          {"format", r.format},
          {"rows", r.rows},
          {"columns", columns},
          {"values", {{"column", r.valueColumn}, {"quantity", r.quantity}, {"quantity_from", r.quantityFrom}}},
          {"selected", r.selected},
          {"rows_left_out", r.rowsLeftOut},
          {"scale", r.scale},
          {"notes", r.notes}};
}

// The parameter names depend on the model, so a reader of the document has to look at "model"
// first: b0, l and s for Harvey-Shack, a, b and g for ABg. The parameters are written even when
// "lobe" is false, and then describe no lobe.
json FitJson(const ImportedIncidence& incidence) {
  const IncidenceFunction& f = *incidence.function;
  const ModelParameters& m = f.fit.model;
  json fit = m.kind == ModelKind::kHarveyShack ? json{{"model", "harvey-shack"}, {"b0", m.b0}, {"l", m.l}, {"s", m.s}}
                                               : json{{"model", "abg"}, {"a", m.a}, {"b", m.b}, {"g", m.g}};
  fit["lobe"] = HasLobe(m);
  fit["floor_bsdf"] = FloorBsdf(m);
  fit["rms_log"] = f.fit.rmsLog;
  fit["points"] = f.fit.points;
  fit["lobe_width_deg"] = incidence.lobeWidthDeg;
  // The flag is derived from the list of reasons, so the two cannot contradict each other.
  fit["degenerate"] = !incidence.degenerate.empty();
  fit["degenerate_reasons"] = incidence.degenerate;
  fit["fit_share"] = f.fitShare;
  return fit;
}

// The verdict on an incidence: trusted, each reason's check, finding,
// action and figures, and what the checks found and kept.
json VerdictJson(const IncidenceVerdict& v) {
  // Both the list and each reason's figures start as empty containers, so a trusted incidence
  // gives [] and a reason without figures gives {} instead of null.
  json reasons = json::array();
  for (const VerdictReason& r : v.reasons) {
    json figures = json::object();
    for (const auto& [name, value] : r.figures) figures[name] = NumberOrNull(value);
    reasons.push_back({{"check", CheckName(r.check)}, {"finding", r.finding}, {"action", r.action}, {"figures", figures}});
  }
  return {{"trusted", v.Trusted()}, {"reasons", reasons}, {"notes", v.notes}};
}

// Null covers both cases without a trace, rays not asked for and an incidence the plug-in does not
// serve. When every call was refused the object is still there, with its counts, and a distance
// that is NaN becomes null.
json TracedJson(const TracedFigures& t) {
  if (!t.traced) return nullptr;
  return {{"calls", t.calls},
          {"refused", t.refused},
          {"ks_distance", NumberOrNull(t.ksDistance)},
          {"ks_median", NumberOrNull(t.ksMedian)}};
}

json IncidenceJson(const ImportedIncidence& incidence) {
  // Taken from the incidence itself and not through its function, as the printers do, because the
  // function may be null here.
  const MeasuredIncidence& m = *incidence.measured;
  // Reasons are sentences, not keys: a list of them with their counts.
  json skippedFor = json::array();
  for (const auto& [reason, count] : m.skipped) skippedFor.push_back({{"reason", reason}, {"count", count}});
  json j = {{"file", m.file}, {"sample_name", m.sampleName}, {"theta_i", m.thetaI}, {"phi_i", m.phiI}};
  j["verdict"] = VerdictJson(incidence.verdict);
  j["notes"] = m.notes;
  // Stopped before the fit: what was read, and the verdict on it.
  if (incidence.function == nullptr) {
    // Only what is known before a fit: the keys for used, other side and core are absent rather
    // than zero, and so are the coverage, fit and TIS entries.
    j["samples"] = {{"read", SamplesRead(m)}, {"skipped", m.SkippedCount()}, {"skipped_for", skippedFor}};
    return j;
  }
  const IncidenceFunction& f = *incidence.function;
  j["samples"] = {{"read", SamplesRead(m)},     {"used", f.used},       {"skipped", m.SkippedCount()},
                  {"other_side", f.otherSide}, {"in_core", f.inCore}, {"skipped_for", skippedFor}};
  j["coverage"] = {{"theta_s_min", f.thetaSMin},   {"theta_s_max", f.thetaSMax},   {"azimuths", f.azimuthCount},
                   {"nearest_deg", f.nearestDeg},  {"farthest_deg", f.farthestDeg}, {"data_share", f.dataCoverage},
                   {"mirrored_share", f.mirroredCoverage}, {"in_plane", f.inPlane}, {"core_deg", f.coreDeg},
                   {"signature_core_deg", f.signatureCoreDeg}};
  j["fit"] = FitJson(incidence);
  const SampleEvidence& e = f.evidence;
  j["evidence"] = {{"noise_log", NumberOrNull(e.noiseLog)},     {"grazing_deg", e.grazingDeg},
                   {"rms_as_read", NumberOrNull(e.rmsAsRead)},   {"rms_times_cos", NumberOrNull(e.rmsTimesCos)},
                   {"rms_over_cos", NumberOrNull(e.rmsOverCos)}};
  j["sampling_at_peak"] = {{"theta_step_deg", f.peakThetaStepDeg}, {"across_step_deg", f.peakAcrossStepDeg}};
  // The measured and the fitted TIS go in as they are; the others may not have been worked out and
  // turn from NaN into null.
  j["tis"] = {{"measured", f.tis},
              {"fit", f.fitTis},
              {"tables", NumberOrNull(incidence.tablesTis)},
              {"linear_bridging", NumberOrNull(f.tisLinear)},
              {"log_bridging", NumberOrNull(f.tisLog)},
              {"times_cos", NumberOrNull(f.tisTimesCos)},
              {"over_cos", NumberOrNull(f.tisOverCos)}};
  // These two mark absence by a negative value and not by NaN, hence the other helper.
  j["specular_reflectance"] = Measured(f.specularReflectance);
  j["mirror_asymmetry"] = Measured(f.mirrorAsymmetry);
  j["traced"] = TracedJson(incidence.traced);
  j["warnings"] = incidence.warnings;
  return j;
}

// How many incidences were trusted and doubted, whether the doubtful were
// accepted, and whether the set was written.
json VerdictSummaryJson(const ImportOptions& o, const ImportResult& r) {
  // Each verdict adds 0 or 1, and the doubtful are the rest: 5 incidences with 4 trusted leave 1
  // doubtful.
  long long trusted = 0;
  for (const ImportedIncidence& incidence : r.incidences) trusted += incidence.verdict.Trusted();
  const long long doubtful = static_cast<long long>(r.incidences.size()) - trusted;
  // "accepted" needs a doubtful incidence as well as the flag, so --accept-doubtful on a clear
  // measurement still reads false.
  return {{"trusted", trusted},
          {"doubtful", doubtful},
          {"accepted", doubtful > 0 && o.acceptDoubtful},
          {"written", !r.stopped}};
}

// Every incidence's warnings, each with its incidence.
json ImportWarnings(const ImportOptions& o, const ImportResult& r) {
  // Three sources in a fixed order: the incidences' warnings, the nodes that miss the fidelity,
  // and the BSDF errors. Only the first carry theta_i and phi_i, as the others concern nodes and
  // not a measured incidence.
  json warnings = json::array();
  for (const ImportedIncidence& incidence : r.incidences) {
    for (const std::string& w : incidence.warnings) {
      warnings.push_back(JsonWarning(w, {{"theta_i", incidence.measured->thetaI}, {"phi_i", incidence.measured->phiI}}));
    }
  }
  const std::vector<NodeFigures> figures = FiguresOf(r.nodes);
  for (const std::string& line : FidelityWarnings(figures, "measurement")) warnings.push_back(JsonWarning(line));
  // The loop keeps the returned container alive until it ends, so its elements can be moved out
  // instead of copied.
  for (json& w : BsdfWarnings(PlacedBsdfErrors(figures), o.bsdfTolerance)) warnings.push_back(std::move(w));
  return warnings;
}

// Serves both the refusal and the finished run, so whatever needs nodes or a fitted function is
// guarded. The built set's figures come first and the import's own entries are added to the same
// object; an equal key set later would replace the earlier one.
json ImportJson(const ImportOptions& o, const ImportResult& r) {
  // Stopped for a doubt, nothing was built: what was read and judged alone.
  json doc = r.nodes.empty() ? json::object() : BuiltSetJson(r.nodes);
  doc["files"] = json::array();
  for (const ReadRecord& record : r.records) doc["files"].push_back(ReadJson(record));
  doc["side"] = o.side;
  doc["fit"] = o.fit;
  doc["fit_only"] = o.fitOnly;
  doc["core_deg"] = o.core;
  doc["signature"] = o.signature;
  doc["verdict"] = VerdictSummaryJson(o, r);
  doc["incidences"] = json::array();
  for (const ImportedIncidence& incidence : r.incidences) doc["incidences"].push_back(IncidenceJson(incidence));
  doc["notes"] = r.notes;
  doc["isotropic"] = r.isotropic;
  // A refused import built no nodes: no verdict on them.
  const std::vector<NodeFigures> figures = FiguresOf(r.nodes);
  doc["fidelity"] = r.nodes.empty() ? json(nullptr) : FidelityJson(figures, "measurement");
  doc["bsdf"] = r.nodes.empty() ? json(nullptr) : BsdfVerdictJson(PlacedBsdfErrors(figures), o.bsdfTolerance);
  return doc;
}

// What import says as text, kept whole for the report's report.txt and,
// without --json, said on the output as it goes.
class ImportText {
 public:
  // When quiet, no tee is made and the text is only kept, which leaves the output to the JSON
  // document. The tee refers to the output and to kept_, so both must outlive it.
  ImportText(bool quiet, std::ostream& out) {
    if (!quiet) said_.emplace(Tee(out, kept_), 0);  // unbuffered: each line is out while the work goes on
  }
  std::ostream& stream() { return said_ ? static_cast<std::ostream&>(*said_) : kept_; }
  std::string Kept() const { return kept_.str(); }

 private:
  using Tee = boost::iostreams::tee_device<std::ostream, std::ostream>;
  // Declared before said_, and so destroyed after it: the tee still has a live stream to write to
  // when it closes.
  std::ostringstream kept_;
  std::optional<boost::iostreams::stream<Tee>> said_;
};

// The import with a bar for each stage; once the incidences are fitted,
// what was read is said (on `text`) while the tables are built. A file that
// can't be read or trusted is an error of the input (exit 2); anything else
// that stops the import, a failure.
ImportResult Import(const ImportSettings& settings, std::ostream& text) {
  // One bar at a time, made anew at each stage's begin and destroyed at its end. The callbacks
  // hold references to this function's locals, so they are good only while ImportFiles runs.
  std::optional<ProgressBar> bar;
  ImportProgress progress;
  progress.begin = [&](const char* stage, long long total, const std::atomic<long long>& done) {
    bar.emplace(total, done, stage, ProgressOnStandardError());
  };
  progress.end = [&] { bar.reset(); };
  progress.fitted = [&](const ImportResult& fitted) {
    PrintRead(fitted, text);
    PrintSampleTable(fitted, text);
  };
  // The handlers go from the special to the general: std::invalid_argument and std::bad_alloc both
  // derive from std::exception and would be caught by the last handler if it came first. Each adds
  // the "error: " prefix once.
  try {
    return ImportFiles(settings, progress);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(std::string("error: ") + e.what());
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("error: out of memory importing the measurements; import fewer incidences or use fewer "
                             "--threads");
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("error: ") + e.what());
  }
}

// Each measured incidence on the grid traced through the plug-in, with a
// bar, and its rays handed to the report while they are held; what is kept
// of them goes into the incidence's record.
void TraceIncidences(const ImportOptions& o, unsigned threads, ImportResult& r, ImportReportFiles& report) {
  // Runs after the set is committed, since the plug-in is given DIR and has to find the new tables
  // there. With --rays 0 the plug-in is not even loaded, so an import without traces works without
  // one.
  host::LoadedPlugin plugin;
  if (o.rays > 0) OpenPlugin(plugin, o.plugin);
  long long traced = 0;
  // Only incidences up to the last node angle count toward the bar's total. With 1000 rays each at
  // 0, 10 and 60 degrees the total is 2000, as the last lies beyond the 20 degrees the grid
  // reaches.
  for (const ImportedIncidence& incidence : r.incidences) traced += incidence.function->thetaI <= kLastNodeAngle;
  std::atomic<long long> done{0};
  ProgressBar bar(o.rays * traced, done, "tracing", ProgressOnStandardError());
  for (ImportedIncidence& incidence : r.incidences) {
    IncidenceTrace trace;
    // Without rays the trace stays empty, yet the incidence is still handed to the report below,
    // which thus gets each incidence in order whether traced or not.
    if (o.rays > 0) trace = TraceMeasuredIncidence(plugin.scatter(), o.dir, *incidence.function, o.rays, threads, o.seed, &done);
    incidence.traced = TracedFiguresOf(trace, o.rays > 0);
    report.Add(*incidence.function, trace, incidence.tablesTis);
  }
}

// Shown below the options by --help. Its figures, such as the limits on TIS and on the number of
// incidences, are plain text and not taken from constants, so a change to a limit has to be made
// here too.
const char kImportHelp[] =
    "Reads goniometer text files (one incidence each: #format, #intheta/#inphi or #incident_angle, lines of\n"
    "theta_s phi_s value), column files (CSV, tab or blank separated, a header row; --columns, --select,\n"
    "--angles, --value, --polarisation) and the ASTM E1392 keyword layout (NUM_POINTS, VARS, radians).\n"
    "Angles: theta from the surface normal, phi counter-clockwise seen from the front; the incidence points\n"
    "from the sample to the source, so the specular reflection lies at (theta_i, phi_i + 180).\n"
    "Each sample is placed about the ray the host passes: the specular reflection (--side reflect) or, for\n"
    "--side transmit, the straight-through ray, which is the host's transmitted specular direction only with\n"
    "the same medium on both sides (a plate measured in air). Per incidence a lobe (--fit) plus a Lambertian\n"
    "floor is fitted in log BSDF and fills what the data lack: the core around the specular beam (out to the\n"
    "nearest sample, or --core, or where --signature's instrument scatter reaches a tenth of the data), beyond\n"
    "the measured range, gaps. Elsewhere log BSDF is interpolated on a triangulation of the samples in the\n"
    "beta plane; in-plane data are taken as a function of |beta - beta0|. A node's BSDF is interpolated in\n"
    "incidence angle between the measured incidences around it at the same offset from the specular point;\n"
    "one incidence azimuth serves all azimuth nodes (isotropy assumed). The tables hold the distribution of\n"
    "BSDF * cos(theta_s) over the node's hemisphere; the table scalar holds the node's TIS, the scatter\n"
    "fraction to give the host, and the specular reflectance is reported apart. Give the surface the normal\n"
    "that points out of the side the scattered light leaves.\n"
    "Each incidence is judged before it becomes tables: the specular peak where the incidence puts it, a\n"
    "TIS of at most 1.1 that changes little from one incidence to the next, the values read as what they\n"
    "hold, the stated units against the data, the fit against the samples' noise and the light it\n"
    "supplies, the coverage with the data's mirror image. A doubtful measurement writes nothing (exit 2),\n"
    "each reason on a line with what to do; --accept-doubtful writes it with the reasons in its manifest.\n"
    "More than 1,000 incidences up to the first beyond 20 degrees are refused; those beyond it skipped.\n"
    "BSDF by region, as make-tables judges it against its model: the plug-in's BSDF at every node against the\n"
    "measured surface's, in rings at its 10, 25, 50, 75, 90 and 99 % scatter angles and beyond, 45-degree\n"
    "sectors of azimuth; the worst region of 1 % of the light or more, a warning above 10 %, and with\n"
    "--bsdf-tolerance P exit status 1 (the set written) when one is off by more than P %. nodes.csv and the\n"
    "JSON hold every node's whole map.\n"
    "--report DIR writes each incidence's picture and CSV files, summary.csv, nodes.csv and report.txt, the\n"
    "text printed; with --json the standard output holds the JSON document alone and the text goes there only.\n"
    "Example: tqln7316 import tables meas/*.txt --report report";

// How the files are read: their layout, the columns of a column file, what
// the values are.
void AddReadOptions(CLI::App& sub, ImportOptions& o) {
  // The list appears twice, in the help text and in the check, and the two must name the same
  // words.
  sub.add_option("--layout", o.layout, "auto, goniometer, columns or astm")
      ->check(CLI::IsMember({"auto", "goniometer", "columns", "astm"}))
      ->capture_default_str();
  // One argument split at the commas, with 3 to 5 names after the split: "ti,ts,v" is the in-plane
  // form, and five names give both azimuths as well.
  sub.add_option("--columns", o.read.columns,
                 "Column files: the header's names of theta_i,phi_i,theta_s,phi_s,value (in-plane: theta_i,theta_s,value)")
      ->delimiter(',')
      ->expected(3, 5);
  sub.add_option("--select", o.read.select, "Column files: keep the rows where COLUMN=VALUE (repeatable)");
  sub.add_option("--angles", o.read.angles, "Column files: deg or rad (default deg; rad for the ASTM layout)")
      ->check(CLI::IsMember({"deg", "rad"}));
  sub.add_option("--value", o.read.value, "What the values are: brdf, btdf, bsdf, dsf or reflectance-factor (pi BRDF)")
      ->check(CLI::IsMember({"brdf", "btdf", "bsdf", "dsf", "reflectance-factor"}));
  sub.add_option("--polarisation", o.read.polarisation, "s or p: use the channels of one incident polarisation")
      ->check(CLI::IsMember({"s", "p"}));
  sub.add_flag("--strict", o.read.strict, "Refuse NaN and negative values instead of skipping them");
  sub.add_option("--value-column", o.read.valueColumn, "Column files: the value column among several (one per wavelength)");
  sub.add_option("--incidence-tolerance", o.read.incidenceTolerance,
                 "Degrees within which rows' incidences are one incidence, put on a node within it (default 1e-6)")
      ->check(FiniteNumber(kMinIncidenceTolerance, kMaxIncidenceTolerance));
  sub.add_flag("--average-duplicates", o.read.averageDuplicates,
               "Average rows that measure one direction with conflicting values, instead of refusing them");
  // A transform and not a check: in CLI11 a check only judges the text, while a transform may also
  // hand back a rewritten one, which is then converted to the number.
  sub.add_option("--skip-rows", o.read.skipRows,
                 "Column files: skip this many lines above the header (default: metadata lines above it are found "
                 "and skipped)")
      ->transform(WholeNumber(0, kLargestSkippedRows));
  // Stays a string in the options and is parsed again in SettingsOf; the check here is what that
  // second parse relies on.
  sub.add_option("--incidence", o.incidence,
                 "THETA,PHI in degrees: the incidence of a file of one incidence that names none (no theta_i and "
                 "phi_i columns, no #intheta)")
      ->check(MeasuredIncidenceCheck());
}

}  // namespace

// Ties the options to one shared object that RunImport receives after parsing. capture_default_str
// reads the variable when it is called, so a default has to be in the options object before the
// option is added.
void SetupImportCommand(CLI::App& sub, CommandRunner& runner) {
  const auto o = runner.BindOptions<ImportOptions>(sub, RunImport);
  // Kept for the manifest, which records how the set was made.
  o->commandLine = runner.CommandLine();
  sub.description("Write a complete table set from measured BRDF or BTDF data.");
  sub.footer(kImportHelp);
  AddDirectoryArgument(&sub, o->dir, "Table root directory to write (the files go into its ZEV folder)");
  sub.add_option("FILE", o->files, "Measurement files")->required();
  AddReadOptions(sub, *o);
  // SettingsOf compares with these very words, and the document repeats them as "side".
  sub.add_option("--side", o->side, "reflect or transmit: which scatter the set holds")
      ->check(CLI::IsMember({"reflect", "transmit"}))
      ->capture_default_str();
  // Left unset, the core comes from the data or from --signature, as the help explains; the check
  // also keeps out infinities and NaN.
  sub.add_option("--core", o->core, "Drop the samples within this many degrees of the specular direction; the fit fills it")
      ->check(FiniteNumber(0, 45));
  sub.add_option("--signature", o->signature, "An instrument signature measured without a sample: sets the core");
  sub.add_option("--fit", o->fit, "The lobe fitted: harvey-shack or abg")
      ->check(CLI::IsMember({"harvey-shack", "abg"}))
      ->capture_default_str();
  sub.add_flag("--fit-only", o->fitOnly, "Build from the fit alone");
  sub.add_flag("--accept-doubtful", o->acceptDoubtful,
               "Write the set of a doubtful measurement all the same, with the verdict's reasons in its manifest");
  sub.add_flag("--drop-outliers", o->dropOutliers,
               "Leave out samples over 1000 times their nearest samples that no peak explains, instead of doubting "
               "the measurement");
  sub.add_option("--azimuth-convention", o->azimuthConvention,
                 "Which way the files' phi_i points: source (from the sample to the source) or detector (toward the "
                 "specular direction, turned by 180 degrees on reading)")
      ->check(CLI::IsMember({"source", "detector"}))
      ->capture_default_str();
  sub.add_flag("--force", o->force, "Replace a table set already in DIR");
  AddStrictFidelityFlag(&sub, o->strictFidelity);
  sub.add_option("--report", o->report,
                 "Folder for the report: its pictures, CSV files and report.txt, the text printed (outside DIR's ZEV "
                 "folder)");
  // No default is captured here, because it depends on the platform; RunImport settles it from
  // what the tool can draw.
  sub.add_option("--report-format", o->reportFormat,
                 "png or svg: the report's pictures (default png where the tool draws PNG, svg on Windows)")
      ->check(CLI::IsMember({"png", "svg"}));
  sub.add_option("--rays", o->rays, "Rays traced through the plug-in per measured incidence (0: none)")
      ->transform(WholeNumber(0, kLargestImportRays))
      ->capture_default_str();
  sub.add_option("--plugin", o->plugin, "The plug-in to trace through (default: the one built with the tool)");
  AddThreadsOption(&sub, o->threads, "Threads to build and trace with");
  // The upper bound is 2^32 - 1, the largest unsigned 32-bit number.
  sub.add_option("--seed", o->seed, "First seed of the traced rays, a whole number from 0 to 4294967295")
      ->transform(WholeNumber(0, kLargestSeed))
      ->capture_default_str();
  AddJsonOption(&sub, o->json);
  AddBsdfToleranceOption(sub, o->bsdfTolerance);
}

// The order of the steps is what keeps a failed run from harm: refuse wrong arguments, prepare the
// outputs, import, commit the set, trace through it, commit the report, then print the document.
// An exception before the set's commit leaves a set already in DIR as it was; one after it leaves
// the new set in place without a finished report.
int RunImport(ImportOptions o, std::ostream& out, std::ostream& err) {
  const unsigned threads = ThreadsToUse(o.threads);
  // Both refusals look at the arguments alone and come before the outputs are prepared, so a
  // swapped DIR does not lead to a folder made under a measurement's name.
  RefuseSwappedArguments(o);
  RefuseJsonPlace(o);
  // What can be refused before any work. The set is built beside DIR's ZEV
  // folder and swapped in whole at the end; until then nothing changes.
  // So is every file of the report: each is opened beside its place before
  // the set is replaced, and all land together at the end.
  ImportReportFiles report(o.report, ReportPictureFormat(o.reportFormat, PngPicturesAvailable()), o.dir);
  TableSetOutput set(o.dir, o.force);
  // With --json the text is kept but not said, so that the output holds nothing but the document.
  ImportText said(o.json, out);
  std::ostream& text = said.stream();

  ImportResult r = Import(SettingsOf(o, threads), text);
  if (r.stopped) {
    // Doubtful: what was read is said, the reasons go to the error, and the
    // document holds every incidence's verdict; no set, no report.
    PrintRead(r, text);
    // The exception is built for its wording only and is not thrown: a throw would skip the
    // document below. The same text goes to the error stream and into the document.
    const std::string error = std::string("error: ") + DoubtfulMeasurement(DoubtLines(r)).what();
    err << error << "\n";
    if (o.json) PrintJsonDocument(RefusalDocument("import", kExitUsage, error, ImportJson(o, r)), out);
    return kExitUsage;
  }
  // Only past the stopped branch, as it needs the fitted surface. Opened before the next line, so
  // that a report that can't be written is found while the old set still stands.
  report.Open(r.surface->Incidences());
  // Must come before the traces, which read the tables from DIR.
  set.Commit(TablesOf(r.nodes), ImportSource(o, r));
  PrintWritten(r, o, set, text);
  set.SayKept(text);
  // What is said of the incidences waits for the traces, so that it does
  // not run through the bar.
  TraceIncidences(o, threads, r, report);
  PrintText(o, r, text);
  // The kept text is taken as an argument, before Commit runs, so report.txt holds what was said
  // up to here and not the lines Commit itself adds. The tee being unbuffered, nothing said
  // earlier is still on its way.
  report.Commit(FiguresCsv(FiguresOf(r.nodes)), said.Kept(), text);

  // A node that misses the fidelity promise fails the run only when asked
  // to be strict, one whose BSDF breaches --bsdf-tolerance when one is
  // given; the set is written all the same, as make-tables writes it, its
  // manifest saying so.
  const std::vector<NodeFigures> figures = FiguresOf(r.nodes);
  // One incidence with every call refused is enough to fail the run; single refused rays are only
  // reported. Incidences that were not traced do not count, so --rays 0 can't fail here.
  const bool refused = std::any_of(r.incidences.begin(), r.incidences.end(),
                                   [](const ImportedIncidence& incidence) { return EveryCallRefused(incidence.traced); });
  const bool failed = refused || (o.strictFidelity && MissesFidelity(figures)) ||
                      BsdfBeyondTolerance(PlacedBsdfErrors(figures), o.bsdfTolerance);
  const int status = failed ? kExitFailed : kExitSuccess;
  // Printed last, when the status and every output's place are known. The text stream did not
  // reach the output in this mode, so the document stands there alone.
  if (o.json) {
    json doc = ImportJson(o, r);
    // Names the folder the tables went to, which lies inside DIR; the report is listed only when
    // one was asked for.
    doc["outputs"] = {{"tables", set.folder().string()}};
    if (!o.report.empty()) doc["outputs"]["report"] = o.report;
    PrintJsonDocument(JsonDocument("import", RunOutcome(status, !failed, ImportWarnings(o, r)), doc), out);
  }
  return status;
}

}  // namespace tqln::tool
