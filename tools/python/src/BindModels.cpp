// make-tables from Python: the model's parameters field by field, the build
// of a set from any of the command's models, and from a BSDF written in
// Python; each with the per-node figures the command reports.
#include <pybind11/complex.h>
#include <pybind11/stl.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "tools/python/src/Arrays.h"
#include "tools/python/src/Bindings.h"
#include "tools/python/src/PythonBsdf.h"
#include "tools/python/src/Records.h"
#include "tools/python/src/SetWrite.h"
#include "tools/tqln7316/import/VerdictEnergy.h"
#include "tools/tqln7316/synthesis/BuildManifest.h"
#include "tools/tqln7316/synthesis/Mie.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"
#include "tools/tqln7316/synthesis/ModelParameterTable.h"
#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::python {
namespace {

using tool::ModelKind;
using tool::ModelParameters;
using tool::ScatterSide;

using ParametersClass = py::class_<ModelParameters>;

// ModelParameters, a field a parameter of the models' table: a number is
// refused as the command refuses it, in the same words.
void BindParameterFields(ParametersClass& c) {
  c.def_readwrite("kind", &ModelParameters::kind, "Set by make_tables from its model name");
  c.def_readwrite("side", &ModelParameters::side, "Set by make_tables from its side");
  for (const tool::ModelParameter& p : tool::ModelParameterTable()) {
    const std::string doc = tool::HelpText(p);
    if (p.kind == tool::ParameterKind::kNumber) {
      c.def_property(
          p.keyword, [&p](const ModelParameters& m) { return m.*p.number; },
          [&p](ModelParameters& m, double value) {
            if (!tool::ValueProblem(p, value).empty()) throw std::invalid_argument(tool::ValueRefusal(p, value));
            m.*p.number = value;
          },
          doc.c_str());
    } else if (p.kind == tool::ParameterKind::kFlag) {
      c.def_property(
          p.keyword, [&p](const ModelParameters& m) { return m.*p.flag; },
          [&p](ModelParameters& m, bool value) { m.*p.flag = value; }, doc.c_str());
    }
  }
}

// A model's parameters as Python gives them: each keyword with its default
// (a number, a flag, a text or None where it is unset), unit, rule and what
// it means.
py::list ModelParametersOf(const std::string& model) {
  py::list parameters;
  const ModelParameters numbers;
  const tool::ModelOptions texts;
  for (const tool::ModelParameter* p : tool::ParametersOf(model)) {
    py::dict d;
    d["name"] = p->keyword;
    d["option"] = p->option;
    switch (p->kind) {
      case tool::ParameterKind::kNumber:
        d["default"] = numbers.*p->number;
        d["allowed"] = tool::RuleText(p->rule);
        break;
      case tool::ParameterKind::kFlag:
        d["default"] = numbers.*p->flag;
        d["allowed"] = "True or False";
        break;
      case tool::ParameterKind::kText: {
        const std::string& text = texts.*p->text;
        d["default"] = text.empty() ? py::object(py::none()) : py::object(py::str(text));
        std::string allowed;
        for (const std::string& choice : p->choices) allowed += (allowed.empty() ? "" : ", ") + ("\"" + choice + "\"");
        if (p->form == tool::TextForm::kIndex) allowed = "(n, k), a complex number or \"n,k\", n > 0 and k >= 0";
        if (p->form == tool::TextForm::kDiameters) allowed = "(min, max) or \"min,max\", 0 < min < max";
        d["allowed"] = allowed;
        break;
      }
    }
    d["unit"] = p->unit;
    d["description"] = std::string(p->meaning) + (*p->note != '\0' ? std::string("; ") + p->note : "");
    parameters.append(d);
  }
  return parameters;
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

// Either word returns at once, so the throw is reached only by other text. The comparison is
// exact, so "Reflect" is refused.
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

// A BSDF that scatters more than a passive surface receives is refused as
// import refuses a measurement of it: the likely mistakes (percent, a
// cosine or pi too many, an intensity given for the BSDF) miss by factors,
// and the host could not use the scatter fraction the set would give.
void RefuseMoreThanPassive(const std::vector<tool::NodeTable>& nodes) {
  for (const tool::NodeTable& node : nodes) {
    if (!(node.figures.tis > tool::kMaxPassiveTis)) continue;
    throw std::invalid_argument(fmt::format(
        "The BSDF scatters a total of {:.5g} at table {} (incidence {:g}, {:g} degrees), more than a passive surface "
        "receives (at most 1; a set above {:g} is refused): it may be in percent, carry a cosine or pi too many, or be "
        "an intensity rather than the BSDF in 1/sr. No table set is written.",
        node.figures.tis, node.figures.table, node.figures.polarDeg, node.figures.azimuthDeg, tool::kMaxPassiveTis));
  }
}

py::dict BuildBsdf(const py::function& bsdf, const std::string& coordinates, const std::string& side, double maxAngle,
                   const std::string& dir, bool force, int threads) {
  // The rule and the sentence of make-tables' --max-angle.
  for (const tool::ModelParameter& p : tool::ModelParameterTable()) {
    if (p.number == &ModelParameters::maxAngle && !tool::ValueProblem(p, maxAngle).empty()) {
      throw std::invalid_argument(tool::ValueRefusal(p, maxAngle));
    }
  }
  const BsdfCoordinates how = CoordinatesOf(coordinates);
  const ScatterSide scatter = SideOf(side);
  const unsigned workers = ThreadsOf(threads);
  std::vector<tool::NodeTable> nodes;
  std::vector<int> limited;
  const auto tables = BuildAndWrite(dir, force, [&] {
    {
      py::gil_scoped_release release;
      // The function runs on this thread with the GIL, node after node,
      // while the nodes tabulated before are built without it; a Ctrl-C
      // stops it between nodes.
      nodes = tool::BuildNodeTablesAsMade(
          [&](int number) {
            py::gil_scoped_acquire acquire;
            TabulatedNode node = TabulatePythonBsdf(bsdf, how, scatter, maxAngle, number);
            if (node.limited) limited.push_back(number);
            StopIfInterrupted();
            return node.source;
          },
          workers);
    }
    StopIfInterrupted();
    tool::RefuseEmptyNodes(nodes);
    RefuseMoreThanPassive(nodes);
    BuiltSet built{tool::TablesOf(nodes), MadeBy("tables_from_bsdf")};
    ModelParameters given;
    given.kind = ModelKind::kTabulated;
    given.side = scatter;
    given.maxAngle = maxAngle;
    built.made.model = tool::ManifestModelOf("python-bsdf", given);
    built.made.nodes = tool::ManifestNodesOf(tool::FiguresOf(nodes));
    built.made.fidelity = tool::ManifestFidelityOf(tool::FiguresOf(nodes), "model");
    return built;
  });
  std::ostringstream notes;
  for (const int number : limited) {
    notes << "Warning: the BSDF at table " << number << " varies faster than its grid follows (noise or a step in "
          << "it?): the grid stopped at its largest size, and the figures say how far the table lies from the "
          << "function.\n";
  }
  return BuildResult(tables, tool::FiguresOf(nodes), notes.str());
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
  m.def("_model_parameters", &ModelParametersOf, py::arg("model"));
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
