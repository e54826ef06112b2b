/*
 * Copies a build's parameters and figures into the plain host::Manifest records, without computing
 * any figure of its own. Three independent functions each return a finished record by value and
 * share no state. The model record is filled in two passes: a switch on the kind, then the
 * particle settings, which apply whatever the kind. The node and fidelity records both start from
 * the same NodeFigures list, one through the shared column table and the other through the promise
 * functions, so names and bounds are defined elsewhere and only carried over here.
 */
#include "tools/tqln7316/synthesis/BuildManifest.h"

#include "tools/tqln7316/synthesis/FidelityVerdict.h"
#include "tools/tqln7316/synthesis/FigureColumns.h"

namespace tqln::tool {

host::ManifestModel ManifestModelOf(const std::string& name, const ModelParameters& p) {
  host::ManifestModel model{name, p.side == ScatterSide::kReflect ? "reflect" : "transmit", p.floor, p.maxAngle, {}, {}};
  // A reference into the returned record, so the additions after the switch land behind those of
  // the kind. Growing model.groups does not disturb it.
  auto& parameters = model.parameters;
  switch (p.kind) {
    case ModelKind::kGaussian:
      parameters = {{"sigma_deg", p.sigma}, {"sigma_growth", p.sigmaGrowth}, {"peak", p.peak}};
      break;
    case ModelKind::kAbg:
      parameters = {{"a", p.a}, {"b", p.b}, {"g", p.g}};
      break;
    case ModelKind::kElliptical:
      parameters = {{"sigma_major_deg", p.sigmaMajor}, {"sigma_minor_deg", p.sigmaMinor},
                    {"orientation_deg", p.orientation}, {"symmetrise", p.symmetrise},
                    {"sigma_growth", p.sigmaGrowth},    {"peak", p.peak}};
      break;
    case ModelKind::kLambertian:
      parameters = {{"rho", p.rho}};
      break;
    case ModelKind::kHarveyShack:
      parameters = {{"b0", p.b0}, {"l", p.l}, {"s", p.s}};
      break;
    case ModelKind::kKCorrelation: {
      // Any form other than the two tested is written as the two-sided profile, so a new
      // SpectrumForm needs its own branch here.
      const char* form = p.spectrumForm == SpectrumForm::kSurface           ? "surface"
                         : p.spectrumForm == SpectrumForm::kOneSidedProfile ? "one-sided profile"
                                                                            : "two-sided profile";
      parameters = {{"psd_a", p.psdA},
                    {"psd_b", p.psdB},
                    {"psd_c", p.psdC},
                    {"spectrum", std::string(form)},
                    {"wavelength_um", p.wavelength}};
      // Either the complex index with its polarisation or the plain reflectance is recorded, not
      // both. The index is stored as a pair, real part first.
      if (p.materialQ) {
        parameters.emplace_back("index", std::pair<double, double>{p.index.real(), p.index.imag()});
        parameters.emplace_back("polarisation", std::string(p.polarisation == Polarisation::kS   ? "s"
                                                            : p.polarisation == Polarisation::kP ? "p"
                                                                                                 : "unpolarised"));
      } else {
        parameters.emplace_back("reflectance", p.reflectance);
      }
      break;
    }
    case ModelKind::kParticulate:
      // Only the wavelength is set here; the particles themselves and what they lie on come from
      // the block after the switch.
      parameters = {{"wavelength_um", p.wavelength}};
      break;
    case ModelKind::kTabulated:
      // Measured scatter, or a BSDF given in Python: what it came from is
      // recorded apart, as the import's inputs.
      break;
  }
  // Tested for every kind, so a surface model with particles on it gets its own parameters and
  // this group. For a K-correlation surface with a material, p.index then appears twice, as
  // "index" and as "substrate_index", while the group's "index" is that of the particles.
  if (ParticleLevel(p) > 0) {
    const ParticleSettings s = ParticleSettingsOf(p);
    model.groups.emplace_back("particles", host::ManifestFields{
                                               {"cleanliness", s.sizes.level},
                                               {"slope", s.sizes.slope},
                                               {"diameters_um", std::pair<double, double>{s.sizes.smallest, s.sizes.largest}},
                                               {"index", std::pair<double, double>{s.index.real(), s.index.imag()}},
                                               {"wavelength_um", s.wavelength},
                                           });
    if (p.materialQ) {
      parameters.emplace_back("substrate_index", std::pair<double, double>{p.index.real(), p.index.imag()});
    } else {
      parameters.emplace_back("substrate_reflectance", p.reflectance);
    }
  }
  return model;
}

std::vector<host::ManifestNode> ManifestNodesOf(const std::vector<NodeFigures>& figures) {
  std::vector<host::ManifestNode> nodes;
  for (const NodeFigures& f : figures) {
    // The reference is good only until the next emplace_back on nodes, so each node is filled
    // before the loop moves on.
    host::ManifestNode& node = nodes.emplace_back();
    node.table = f.table;
    for (const FigureColumn& column : FigureColumns()) node.figures.emplace_back(column.name, column.value(f));
  }
  return nodes;
}

host::ManifestFidelity ManifestFidelityOf(const std::vector<NodeFigures>& figures, const std::string& source) {
  host::ManifestFidelity fidelity;
  for (const PromisedFigure figure : kPromiseOrder) {
    fidelity.promise.emplace_back(FigureKey(figure), Bounds(figure));
    fidelity.order.push_back(FigureKey(figure));
  }
  // Worked out once, so that the figures given up and the misses listed come from the same
  // judgement.
  const std::vector<FidelityMiss> misses = FidelityMisses(figures);
  for (const PromisedFigure figure : GivenUp(misses)) fidelity.givenUp.push_back(FigureKey(figure));
  for (const FidelityMiss& miss : misses) fidelity.misses.push_back({miss.table, FigureKey(miss.figure), miss.value});
  fidelity.summary = FidelitySummary(figures, source);
  return fidelity;
}

}  // namespace tqln::tool
