// import from Python: measurement files as the command reads them, or
// samples given as arrays, through the command's own import (the same
// verdict, refusals and advice, the same warnings), written with the set's
// manifest, with what was read, fitted, filled and judged in as a dict.
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "tools/python/src/Arrays.h"
#include "tools/python/src/Bindings.h"
#include "tools/python/src/Records.h"
#include "tools/python/src/SetWrite.h"
#include "host/SetManifest.h"
#include "tools/tqln7316/import/ColumnHeader.h"
#include "tools/tqln7316/import/ImportPipeline.h"
#include "tools/tqln7316/import/ReadRecord.h"
#include "tools/tqln7316/import/LobeFit.h"
#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/synthesis/BuildManifest.h"

namespace tqln::python {
namespace {

using tool::IncidenceFunction;
using tool::MeasuredIncidence;

// The fit and surface options of the command, by its option names.
struct SurfaceOptions {
  std::string side = "reflect";
  double core = 0;
  std::string fit = "harvey-shack";
  bool fitOnly = false;
  std::string azimuthConvention = "source";
  bool dropOutliers = false;
  bool acceptDoubtful = false;
};

// The import's settings from the package's keywords, checked as the
// command's options are.
tool::ImportSettings SettingsOf(const SurfaceOptions& o, int threads) {
  if (o.side != "reflect" && o.side != "transmit") throw py::value_error("side is reflect or transmit, not \"" + o.side + "\".");
  if (o.fit != "harvey-shack" && o.fit != "abg") throw py::value_error("fit is harvey-shack or abg, not \"" + o.fit + "\".");
  if (!(o.core >= 0 && o.core <= 45)) throw py::value_error("core is an angle from 0 to 45 degrees.");
  if (o.azimuthConvention != "source" && o.azimuthConvention != "detector") {
    throw py::value_error("azimuth_convention is source or detector, not \"" + o.azimuthConvention + "\".");
  }
  tool::ImportSettings settings;
  settings.surface.side = o.side == "transmit" ? tool::MeasuredSide::kTransmit : tool::MeasuredSide::kReflect;
  settings.surface.coreDeg = o.core;
  settings.surface.fitKind = o.fit == "abg" ? tool::ModelKind::kAbg : tool::ModelKind::kHarveyShack;
  settings.surface.fitOnly = o.fitOnly;
  settings.choices = {o.azimuthConvention == "detector", o.dropOutliers};
  settings.acceptDoubtful = o.acceptDoubtful;
  settings.threads = ThreadsOf(threads);
  return settings;
}

py::object Optional(double value) { return value < 0 ? py::object(py::none()) : py::object(py::float_(value)); }
py::object NumberOrNone(double value) { return std::isnan(value) ? py::object(py::none()) : py::object(py::float_(value)); }

py::dict FitDict(const tool::LobeFitResult& fit) {
  const tool::ModelParameters& m = fit.model;
  py::dict d;
  d["model"] = tool::ModelName(m.kind);
  d["lobe"] = tool::HasLobe(m);
  if (m.kind == tool::ModelKind::kHarveyShack) {
    d["b0"] = m.b0;
    d["l"] = m.l;
    d["s"] = m.s;
  } else {
    d["a"] = m.a;
    d["b"] = m.b;
    d["g"] = m.g;
  }
  d["floor_bsdf"] = tool::FloorBsdf(m);
  d["rms_log"] = fit.rmsLog;
  d["points"] = fit.points;
  d["iterations"] = fit.iterations;
  return d;
}

// The verdict on an incidence, as the command's JSON gives it: trusted, its
// reasons (the check, the finding, what to do and the figures) and what the
// checks found and kept.
py::dict VerdictDict(const tool::IncidenceVerdict& v) {
  py::list reasons;
  for (const tool::VerdictReason& r : v.reasons) {
    py::dict figures;
    for (const auto& [name, value] : r.figures) figures[py::str(name)] = NumberOrNone(value);
    py::dict reason;
    reason["check"] = tool::CheckName(r.check);
    reason["finding"] = r.finding;
    reason["action"] = r.action;
    reason["figures"] = figures;
    reasons.append(reason);
  }
  py::dict d;
  d["trusted"] = v.Trusted();
  d["reasons"] = reasons;
  d["notes"] = v.notes;
  return d;
}

// What the command prints of one incidence: what was read, its coverage, the
// fit and what it fills, the TIS and the specular peak, its warnings and its
// verdict.
py::dict IncidenceDict(const tool::ImportedIncidence& incidence) {
  const IncidenceFunction& f = *incidence.function;
  const MeasuredIncidence& m = *f.source;
  py::dict d;
  d["file"] = m.file;
  d["sample_name"] = m.sampleName;
  d["theta_i"] = f.thetaI;
  d["phi_i"] = f.phiI;
  d["samples_read"] = static_cast<long long>(m.samples.size()) + m.SkippedCount();
  d["used"] = f.used;
  d["skipped"] = m.skipped;
  d["reader_notes"] = m.notes;
  d["other_side"] = f.otherSide;
  d["in_core"] = f.inCore;
  d["core_deg"] = f.coreDeg;
  d["signature_core_deg"] = f.signatureCoreDeg;
  d["nearest_deg"] = f.nearestDeg;
  d["farthest_deg"] = f.farthestDeg;
  d["theta_s_min"] = f.thetaSMin;
  d["theta_s_max"] = f.thetaSMax;
  d["azimuth_count"] = f.azimuthCount;
  d["in_plane"] = f.inPlane;
  d["fit"] = FitDict(f.fit);
  d["noise_log"] = NumberOrNone(f.evidence.noiseLog);
  d["tis"] = f.tis;
  d["fit_tis"] = f.fitTis;
  d["tables_tis"] = NumberOrNone(incidence.tablesTis);
  d["fit_share"] = f.fitShare;
  d["data_coverage"] = f.dataCoverage;
  d["mirrored_coverage"] = f.mirroredCoverage;
  d["specular_reflectance"] = Optional(f.specularReflectance);
  d["mirror_asymmetry"] = Optional(f.mirrorAsymmetry);
  // How far to trust it: the TIS of both bridgings (None where not
  // compared), the sampling at the peak against the lobe, a degenerate fit,
  // the command's warnings and the verdict.
  d["tis_linear_bridging"] = NumberOrNone(f.tisLinear);
  d["tis_log_bridging"] = NumberOrNone(f.tisLog);
  d["peak_theta_step_deg"] = f.peakThetaStepDeg;
  d["peak_across_step_deg"] = f.peakAcrossStepDeg;
  d["lobe_width_deg"] = incidence.lobeWidthDeg;
  d["degenerate_fit"] = incidence.degenerate;
  d["warnings"] = incidence.warnings;
  d["verdict"] = VerdictDict(incidence.verdict);
  return d;
}

// The result of the command's import, the set written when `dir` is given,
// as the package gives it: the tables and figures, and the report.
py::dict ImportedDict(const tool::ImportResult& r, const std::vector<host::TableContents>& tables) {
  py::dict report;
  py::list incidences;
  for (const tool::ImportedIncidence& incidence : r.incidences) incidences.append(IncidenceDict(incidence));
  report["incidences"] = incidences;
  report["notes"] = r.notes;
  report["isotropic"] = r.isotropic;
  report["incidences_skipped"] = r.left.skipped.count;
  report["outliers_dropped"] = r.left.dropped.count;
  report["doubtful"] = tool::DoubtLines(r);
  py::dict result;
  result["arrays"] = ArraysOf(tables);
  result["figures"] = FiguresDict(tool::FiguresOf(r.nodes));
  result["notes"] = FidelityNotes(tool::FiguresOf(r.nodes), "measurement");
  result["report"] = report;
  return result;
}

// The import of `run` (the files read, or samples given) built and written
// as the command writes it, the set's manifest naming `function` and `inputs`.
py::dict Import(const std::string& dir, bool force, const std::string& function,
                const std::vector<std::pair<std::string, std::string>>& inputs,
                const std::function<tool::ImportResult()>& run) {
  std::optional<tool::ImportResult> r;
  const auto tables = BuildAndWrite(dir, force, [&] {
    {
      py::gil_scoped_release release;
      r.emplace(run());
    }
    // Doubtful and not accepted: the command's refusal, word for word.
    tool::RefuseDoubtful(*r);
    BuiltSet built{tool::TablesOf(r->nodes), MadeBy(function)};
    if (!dir.empty()) built.made.inputs = host::HashedInputs(inputs);
    built.made.nodes = tool::ManifestNodesOf(tool::FiguresOf(r->nodes));
    built.made.fidelity = tool::ManifestFidelityOf(tool::FiguresOf(r->nodes), "measurement");
    built.made.doubts = tool::DoubtLines(*r);
    return built;
  });
  return ImportedDict(*r, tables);
}

tool::ReadOptions ReadOptionsOf(bool strict, const std::vector<std::string>& columns, const std::vector<std::string>& select,
                                const std::string& angles, const std::string& value, const std::string& polarisation,
                                const std::string& valueColumn, bool averageDuplicates, double incidenceTolerance,
                                long long skipRows, const std::optional<std::pair<double, double>>& incidence) {
  if (!(std::isfinite(incidenceTolerance) && incidenceTolerance > 0)) {
    throw py::value_error("incidence_tolerance is an angle above 0 degrees.");
  }
  if (skipRows < -1) throw py::value_error("skip_rows is a count of lines, 0 or more (or None to find them).");
  if (incidence && !(std::isfinite(incidence->first) && std::isfinite(incidence->second) && incidence->first >= 0 &&
                     incidence->first < 90 && std::fabs(incidence->second) <= 360)) {
    throw py::value_error("incidence is (theta, phi) in degrees toward the source, theta from 0 to below 90 and phi "
                          "from -360 to 360.");
  }
  tool::ReadOptions read;
  read.valueColumn = valueColumn;
  read.averageDuplicates = averageDuplicates;
  read.incidenceTolerance = incidenceTolerance;
  read.strict = strict;
  read.columns = columns;
  read.select = select;
  read.angles = angles;
  read.value = value;
  read.polarisation = polarisation;
  read.skipRows = skipRows;
  read.incidence = incidence;
  return read;
}

py::dict ImportFiles(const std::vector<std::string>& files, const std::string& layout, const tool::ReadOptions& read,
                     const std::string& signatureFile, const SurfaceOptions& options, const std::string& dir, bool force,
                     int threads) {
  if (files.empty()) throw py::value_error("Give at least one measurement file.");
  tool::ImportSettings settings = SettingsOf(options, threads);
  settings.files = files;
  settings.layout = layout;
  settings.read = read;
  settings.signature = signatureFile;
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const std::string& file : files) inputs.emplace_back(file, "measurement");
  if (!signatureFile.empty()) inputs.emplace_back(signatureFile, "signature");
  return Import(dir, force, "import_files", inputs, [&] { return tool::ImportFiles(settings); });
}

// --value's names, read as the readers read a quantity's name.
tool::ValueConversion ConversionOf(const std::string& name) {
  static const char* const kNames[] = {"brdf", "btdf", "bsdf", "dsf", "reflectance-factor"};
  const bool known = std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
  // Both tests below are needed. The list holds the accepted spellings to these five, whatever
  // else QuantityNamed may know, and the test of kind guards the dereference in the return.
  const std::optional<tool::ValueKind> kind = tool::QuantityNamed(name);
  if (!known || !kind) {
    throw py::value_error("value is brdf, btdf, bsdf, dsf or reflectance-factor, not \"" + name + "\".");
  }
  return tool::ValueConversion{*kind, 1.0};
}

// Samples given as arrays, one incidence for each pair (theta_i, phi_i) in
// the order they first come, each sample checked and converted as a reader
// does it (NaN and negative values skipped and counted, or refused with
// `strict`); messages name the sample's index.
py::dict ImportSamples(const py::handle& thetaI, const py::handle& phiI, const py::handle& thetaS, const py::handle& phiS,
                       const py::handle& value, const std::string& valueKind, const std::string& sampleName, bool strict,
                       const SurfaceOptions& options, const std::string& dir, bool force, int threads) {
  const auto ti = NumberArray<double>(thetaI, "theta_i", {kAnyLength});
  const py::ssize_t n = ti.shape(0);
  const auto pi = NumberArray<double>(phiI, "phi_i", {n});
  const auto ts = NumberArray<double>(thetaS, "theta_s", {n});
  const auto ps = NumberArray<double>(phiS, "phi_s", {n});
  const auto v = NumberArray<double>(value, "value", {n});
  RefuseNonFinite(ti.data(), static_cast<std::size_t>(n), "theta_i");
  RefuseNonFinite(pi.data(), static_cast<std::size_t>(n), "phi_i");
  const tool::ValueConversion conversion = ConversionOf(valueKind);
  std::vector<MeasuredIncidence> measured;
  std::map<std::pair<double, double>, std::size_t> byIncidence;
  for (py::ssize_t i = 0; i < n; ++i) {
    const std::pair<double, double> incidence{ti.data()[i], pi.data()[i]};
    auto [it, added] = byIncidence.emplace(incidence, measured.size());
    if (added) {
      MeasuredIncidence& m = measured.emplace_back();
      m.file = "samples";
      m.sampleName = sampleName;
      m.thetaI = incidence.first;
      m.phiI = incidence.second;
    }
    // A sample's index stands for its line: messages name "samples:INDEX".
    tool::AddSample(measured[it->second], conversion, ts.data()[i], ps.data()[i], v.data()[i], static_cast<int>(i), strict);
  }
  if (measured.empty()) throw py::value_error("Give at least one sample.");
  const tool::ImportSettings settings = SettingsOf(options, threads);
  // What the verdict's advice knows of the samples: the quantity the caller
  // gave, never advised again.
  tool::ReadRecord record;
  record.file = "samples";
  record.layout = "samples";
  record.quantity = tool::QuantityName(conversion.kind);
  record.quantityFrom = "--value";
  return Import(dir, force, "import_samples", {}, [&] {
    return tool::ImportMeasured(std::move(measured), {record}, std::nullopt, settings);
  });
}

}  // namespace

void BindImport(py::module_& m) {
  py::class_<tool::ReadOptions>(m, "_ReadOptions");
  m.def("_read_options", &ReadOptionsOf, py::arg("strict"), py::arg("columns"), py::arg("select"), py::arg("angles"),
        py::arg("value"), py::arg("polarisation"), py::arg("value_column"), py::arg("average_duplicates"),
        py::arg("incidence_tolerance"), py::arg("skip_rows"), py::arg("incidence"));
  py::class_<SurfaceOptions>(m, "_SurfaceOptions")
      .def(py::init([](const std::string& side, double core, const std::string& fit, bool fitOnly,
                       const std::string& azimuthConvention, bool dropOutliers, bool acceptDoubtful) {
             return SurfaceOptions{side, core, fit, fitOnly, azimuthConvention, dropOutliers, acceptDoubtful};
           }),
           py::arg("side"), py::arg("core"), py::arg("fit"), py::arg("fit_only"), py::arg("azimuth_convention"),
           py::arg("drop_outliers"), py::arg("accept_doubtful"));
  m.def("_import_files", &ImportFiles, py::arg("files"), py::arg("layout"), py::arg("read"), py::arg("signature"),
        py::arg("surface"), py::arg("directory"), py::arg("force"), py::arg("threads"));
  m.def("_import_samples", &ImportSamples, py::arg("theta_i"), py::arg("phi_i"), py::arg("theta_s"), py::arg("phi_s"),
        py::arg("value"), py::arg("value_kind"), py::arg("sample_name"), py::arg("strict"), py::arg("surface"),
        py::arg("directory"), py::arg("force"), py::arg("threads"));
}

}  // namespace tqln::python
