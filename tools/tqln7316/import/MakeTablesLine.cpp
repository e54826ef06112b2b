/*
 * Turns a fitted model into the make-tables command that rebuilds it. MakeTablesArguments picks
 * the options by the model's kind and appends those for floor and side; MakeTablesLine puts the
 * program's name in front and joins the same words with spaces, so the two forms can't drift
 * apart.
 */
#include "tools/tqln7316/import/MakeTablesLine.h"

#include <fmt/format.h>

namespace tqln::tool {
namespace {

// The shortest decimal that reads back as the same double.
std::string Exact(double v) { return fmt::format("{}", v); }

}  // namespace

std::vector<std::string> MakeTablesArguments(const ModelParameters& m, const std::string& dir) {
  std::vector<std::string> a = {"make-tables", dir, "--model", ModelName(m.kind)};
  auto add = [&](const char* option, double value) {
    a.push_back(option);
    a.push_back(Exact(value));
  };
  switch (m.kind) {
    case ModelKind::kHarveyShack:
      add("--b0", m.b0);
      add("--l", m.l);
      add("--s", m.s);
      break;
    case ModelKind::kAbg:
      add("--A", m.a);
      add("--B", m.b);
      add("--g", m.g);
      break;
    case ModelKind::kLambertian:
      add("--rho", m.rho);
      break;
    case ModelKind::kKCorrelation:
      add("--psd-A", m.psdA);
      add("--psd-B", m.psdB);
      add("--psd-C", m.psdC);
      add("--wavelength", m.wavelength);
      // Either the index or a plain reflectance is given, not both: with materialQ set,
      // m.reflectance is left out of the command.
      if (m.materialQ) {
        // The complex index is one word, real part first: 1.5 and 0.2 give "1.5,0.2".
        a.insert(a.end(), {"--index", Exact(m.index.real()) + "," + Exact(m.index.imag())});
        if (m.polarisation != Polarisation::kUnpolarised) a.insert(a.end(), {"--polarisation", PolarisationName(m.polarisation)});
      } else {
        add("--reflectance", m.reflectance);
      }
      break;
    default:
      break;  // no fit gives another model
  }
  // A floor of 0 adds no option, and neither does a side other than transmit.
  if (m.floor > 0) add("--floor", m.floor);
  if (m.side == ScatterSide::kTransmit) a.insert(a.end(), {"--side", "transmit"});
  return a;
}

std::string MakeTablesLine(const ModelParameters& model, const std::string& dir) {
  std::string line = "tqln7316";
  for (const std::string& word : MakeTablesArguments(model, dir)) line += " " + word;
  return line;
}

}  // namespace tqln::tool
