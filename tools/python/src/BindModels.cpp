// make-tables from Python: the model's parameters field by field, the build
// of a set from any of the command's models, and from a BSDF written in
// Python; each with the per-node figures the command reports.
#include <pybind11/complex.h>
#include <pybind11/stl.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "scatter/Angles.h"
#include "tools/python/src/Arrays.h"
#include "tools/python/src/Bindings.h"
#include "tools/python/src/PythonBsdf.h"
#include "tools/python/src/Records.h"
#include "tools/python/src/SetWrite.h"
#include "tools/tqln7316/synthesis/BuildManifest.h"
#include "tools/tqln7316/synthesis/Mie.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"
#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::python {
namespace {

using tool::ModelKind;
using tool::ModelParameters;
using tool::ScatterSide;

using ParametersClass = py::class_<ModelParameters>;

// A number field, refusing NaN and infinities as the command's options do.
void Number(ParametersClass& c, const char* name, double ModelParameters::*member, const char* doc) {
  c.def_property(
      name, [member](const ModelParameters& p) { return p.*member; },
      [member, name](ModelParameters& p, double value) {
        if (!std::isfinite(value)) {
          throw py::value_error(std::string("ModelParameters.") + name + " must be a finite number, not " +
                                std::string(py::str(py::float_(value))) + ".");
        }
        p.*member = value;
      },
      doc);
}

void Flag(ParametersClass& c, const char* name, bool ModelParameters::*member, const char* doc) {
  c.def_readwrite(name, member, doc);
}

// ModelParameters, one line a field: a field added to the record is one
// line more here, and make_tables takes it as a keyword of the same name.
void BindParameterFields(ParametersClass& c) {
  c.def_readwrite("kind", &ModelParameters::kind, "Set by make_tables from its model name");
  c.def_readwrite("side", &ModelParameters::side, "Set by make_tables from its side");
  Number(c, "sigma", &ModelParameters::sigma, "gaussian: width, degrees");
  Number(c, "sigma_growth", &ModelParameters::sigmaGrowth, "gaussian, elliptical: degrees of width per degree of incidence");
  Number(c, "peak", &ModelParameters::peak, "gaussian: intensity at theta = 0; elliptical: BSDF at its centre; 1/sr");
  Number(c, "a", &ModelParameters::a, "abg: A");
  Number(c, "b", &ModelParameters::b, "abg: B");
  Number(c, "g", &ModelParameters::g, "abg: g");
  Number(c, "sigma_major", &ModelParameters::sigmaMajor, "elliptical: width along the orientation, degrees");
  Number(c, "sigma_minor", &ModelParameters::sigmaMinor, "elliptical: width across it, degrees");
  Number(c, "orientation", &ModelParameters::orientation, "elliptical: surface azimuth of the major axis, degrees");
  Flag(c, "symmetrise", &ModelParameters::symmetrise, "elliptical: the mean of the ellipse and its mirror image");
  Number(c, "rho", &ModelParameters::rho, "lambertian: total reflectance or transmittance");
  Number(c, "b0", &ModelParameters::b0, "harvey-shack: BSDF at the specular direction, 1/sr");
  Number(c, "l", &ModelParameters::l, "harvey-shack: shoulder, direction cosines");
  Number(c, "s", &ModelParameters::s, "harvey-shack: far log-log slope");
  Number(c, "psd_a", &ModelParameters::psdA, "k-correlation: spectrum amplitude A, um^4 (um^3 with a profile spectrum)");
  Number(c, "psd_b", &ModelParameters::psdB, "k-correlation: correlation length B, um");
  Number(c, "psd_c", &ModelParameters::psdC, "k-correlation: spectral exponent C");
  Number(c, "wavelength", &ModelParameters::wavelength, "k-correlation: wavelength, um");
  Number(c, "reflectance", &ModelParameters::reflectance, "k-correlation: Q, about the specular reflectance");
  Number(c, "floor", &ModelParameters::floor, "Lambertian floor added to the lobe: its total reflectance");
  Number(c, "cleanliness", &ModelParameters::cleanliness, "particulate: the IEST-STD-CC1246D cleanliness level L");
  Number(c, "particles", &ModelParameters::particles, "particles of this cleanliness level added to the model, 0 for none");
  Number(c, "particle_slope", &ModelParameters::particleSlope, "particles: the slope s of the size distribution");
  Number(c, "max_angle", &ModelParameters::maxAngle, "largest scatter angle the tables hold, degrees");
}

// The tables and the figures of a build, the model's notes beside them.
py::dict BuildResult(const std::vector<host::TableContents>& tables, const std::vector<tool::NodeFigures>& figures,
                     const std::string& notes) {
  py::dict result;
  result["arrays"] = ArraysOf(tables);
  result["figures"] = FiguresDict(figures);
  std::vector<std::string> lines;
  std::istringstream in(notes);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (const std::string& note : FidelityNotes(figures, "model")) lines.push_back(note);
  result["notes"] = lines;
  return result;
}

// Builds on the builder's threads with the GIL released: the parameters
// hold nothing of Python (a Python BSDF is tabulated before). A Ctrl-C
// meanwhile is raised once the build is done.
std::vector<tool::NodeTable> BuildWithoutGil(const ModelParameters& parameters, unsigned threads) {
  std::vector<tool::NodeTable> nodes;
  {
    py::gil_scoped_release release;
    nodes = tool::BuildNodeTables(parameters, threads);
  }
  StopIfInterrupted();
  tool::RefuseEmptyNodes(nodes);
  return nodes;
}

py::dict BuildModel(tool::ModelOptions options, const std::string& dir, bool force, int threads) {
  tool::ResolveModel(options);
  std::ostringstream notes;
  tool::PrintModelNotes(options.parameters, notes);
  std::vector<tool::NodeTable> nodes;
  const auto tables = BuildAndWrite(dir, force, [&] {
    nodes = BuildWithoutGil(options.parameters, ThreadsOf(threads));
    BuiltSet built{tool::TablesOf(nodes), MadeBy("make_tables")};
    built.made.model = tool::ManifestModelOf(options.model, options.parameters);
    built.made.nodes = tool::ManifestNodesOf(tool::FiguresOf(nodes));
    built.made.fidelity = tool::ManifestFidelityOf(tool::FiguresOf(nodes), "model");
    return built;
  });
  return BuildResult(tables, tool::FiguresOf(nodes), notes.str());
}

ScatterSide SideOf(const std::string& side) {
  if (side == "reflect") return ScatterSide::kReflect;
  if (side == "transmit") return ScatterSide::kTransmit;
  throw py::value_error("The side is reflect or transmit, not \"" + side + "\".");
}

BsdfCoordinates CoordinatesOf(const std::string& coordinates) {
  if (coordinates == "angles") return BsdfCoordinates::kAngles;
  if (coordinates == "beta") return BsdfCoordinates::kBeta;
  throw py::value_error("The coordinates are \"angles\" (theta_i, phi_i, theta_s, phi_s) or \"beta\" (beta, beta0), not \"" +
                        coordinates + "\".");
}

py::dict BuildBsdf(const py::function& bsdf, const std::string& coordinates, const std::string& side, double maxAngle,
                   const std::string& dir, bool force, int threads) {
  if (!(std::isfinite(maxAngle) && maxAngle > 0 && maxAngle <= 180)) {
    throw py::value_error("max_angle is a scatter angle above 0 and at most 180 degrees.");
  }
  std::vector<tool::NodeTable> nodes;
  const auto tables = BuildAndWrite(dir, force, [&] {
    // The function runs here, on this thread with the GIL; the build after.
    const ModelParameters parameters = TabulatePythonBsdf(bsdf, CoordinatesOf(coordinates), SideOf(side), maxAngle);
    StopIfInterrupted();
    nodes = BuildWithoutGil(parameters, ThreadsOf(threads));
    BuiltSet built{tool::TablesOf(nodes), MadeBy("tables_from_bsdf")};
    built.made.model = tool::ManifestModelOf("python-bsdf", parameters);
    built.made.nodes = tool::ManifestNodesOf(tool::FiguresOf(nodes));
    built.made.fidelity = tool::ManifestFidelityOf(tool::FiguresOf(nodes), "model");
    return built;
  });
  return BuildResult(tables, tool::FiguresOf(nodes), "");
}

// One sphere's amplitudes at the scattering angles (degrees) and its
// efficiencies, for users who check their own numbers.
py::dict Mie(std::complex<double> index, double x, const std::vector<double>& angles) {
  if (!(std::isfinite(x) && x >= tool::kSmallestSizeParameter && x <= tool::kLargestSizeParameter)) {
    throw py::value_error("The size parameter pi D / lambda is a number from 0.01 to 20000.");
  }
  if (!(std::isfinite(index.real()) && index.real() > 0 && std::isfinite(index.imag()) && index.imag() >= 0 &&
        index.imag() <= tool::kLargestAbsorptionIndex)) {
    throw py::value_error("The sphere's index is n + ik with n > 0 and k from 0 to 10.");
  }
  const tool::MieCoefficients c = tool::MieCoefficientsOf(index, x);
  const tool::MieEfficiencies e = tool::EfficienciesOf(c);
  std::vector<std::complex<double>> s1, s2;
  for (const double angle : angles) {
    if (!std::isfinite(angle)) throw py::value_error("The angles must be finite numbers of degrees.");
    const tool::MieAmplitudes a = tool::AmplitudesAt(c, std::cos(angle * kRadiansPerDegree));
    s1.push_back(a.s1);
    s2.push_back(a.s2);
  }
  py::dict result;
  result["s1"] = s1;
  result["s2"] = s2;
  result["q_ext"] = e.extinction;
  result["q_sca"] = e.scattering;
  result["q_abs"] = e.absorption;
  result["q_back"] = e.backscatter;
  result["g"] = e.asymmetry;
  return result;
}

}  // namespace

void BindModels(py::module_& m) {
  py::enum_<ModelKind>(m, "ModelKind", "The kinds of scatter model the builder inverts.")
      .value("gaussian", ModelKind::kGaussian)
      .value("abg", ModelKind::kAbg)
      .value("elliptical", ModelKind::kElliptical)
      .value("lambertian", ModelKind::kLambertian)
      .value("harvey_shack", ModelKind::kHarveyShack)
      .value("k_correlation", ModelKind::kKCorrelation)
      .value("particulate", ModelKind::kParticulate)
      .value("tabulated", ModelKind::kTabulated);
  py::enum_<ScatterSide>(m, "ScatterSide", "Which scatter a set holds.")
      .value("reflect", ScatterSide::kReflect)
      .value("transmit", ScatterSide::kTransmit);
  ParametersClass parameters(m, "ModelParameters",
                             "The parameters of make-tables' models, with the command's defaults; each option of the "
                             "command is the field of its name (--psd-A is psd_a, --max-angle max_angle).");
  parameters.def(py::init<>());
  BindParameterFields(parameters);
  m.def("model_names", &tool::ModelNames, "The models make_tables takes, as --model names them.");
  // The model as the command names it: the options that ResolveModel turns
  // into parameters (the profile spectrum's sides, the material, the
  // polarisation) beside the parameters themselves.
  py::class_<tool::ModelOptions>(m, "_ModelOptions")
      .def(py::init([](const std::string& model, const std::string& side, const std::string& profile,
                       const std::string& index, const std::string& polarisation, const std::string& particleIndex,
                       const std::string& particleDiameters, const ModelParameters& given) {
             tool::ModelOptions options;
             options.model = model;
             options.side = side;
             options.profile = profile;
             options.index = index;
             options.polarisation = polarisation;
             options.particleIndex = particleIndex;
             options.particleDiameters = particleDiameters;
             options.parameters = given;
             return options;
           }),
           py::arg("model"), py::arg("side"), py::arg("profile"), py::arg("index"), py::arg("polarisation"),
           py::arg("particle_index"), py::arg("particle_diameters"), py::arg("parameters"));
  m.def("_mie", &Mie, py::arg("index"), py::arg("size_parameter"), py::arg("angles"));
  m.def("_build_model", &BuildModel, py::arg("options"), py::arg("directory"), py::arg("force"), py::arg("threads"));
  m.def("_build_bsdf", &BuildBsdf, py::arg("bsdf"), py::arg("coordinates"), py::arg("side"), py::arg("max_angle"),
        py::arg("directory"), py::arg("force"), py::arg("threads"));
}

}  // namespace tqln::python
