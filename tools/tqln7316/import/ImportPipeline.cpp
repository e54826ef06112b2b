#include "tools/tqln7316/import/ImportPipeline.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "tables/TableNumber.h"
#include "tools/tqln7316/import/FitTrust.h"
#include "tools/tqln7316/import/ImportTableBuild.h"
#include "tools/tqln7316/import/JudgedIncidences.h"
#include "tools/tqln7316/import/MakeTablesLine.h"
#include "tools/tqln7316/import/ReadMeasurement.h"

namespace tqln::tool {
namespace {

// A stage the caller is told of, begun here and ended when it goes out of
// scope, however it ends.
class Stage {
 public:
  Stage(const ImportProgress& progress, const char* name, long long total) : progress_(progress) {
    if (progress_.begin) progress_.begin(name, total, done);
  }
  ~Stage() {
    if (progress_.end) progress_.end();
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  std::atomic<long long> done{0};

 private:
  const ImportProgress& progress_;
};

constexpr double kPercent = 100;
// The scaled set's spectrum reaches a little beyond the widest node's
// frequencies, so that the fit, not its extension, gives them.
constexpr double kReachMargin = 1.5;

ScatterSide SideOf(const ImportSettings& settings) {
  return settings.surface.side == MeasuredSide::kTransmit ? ScatterSide::kTransmit : ScatterSide::kReflect;
}

// What the fits can't tell alone: how far each incidence can be trusted;
// and the command that builds its fit's set.
void DescribeFits(ImportResult& r, const ImportSettings& settings) {
  for (std::size_t i = 0; i < r.incidences.size(); ++i) {
    ImportedIncidence& incidence = r.incidences[i];
    const IncidenceFunction& f = r.surface->Incidences()[i];
    incidence.function = &f;
    incidence.lobeWidthDeg = LobeWidthDeg(f.fit.model);
    incidence.degenerate = DegenerateFitReasons(f);
    incidence.bridgingSpread = BridgingSpread(f);
    incidence.warnings = IncidenceWarnings(f, *r.surface);
    ModelParameters fitted = f.fit.model;
    if (!HasLobe(fitted)) {
      // Flat data are fitted by the floor alone, which make-tables builds
      // as the Lambertian model (a lobe of no height it would refuse).
      fitted.kind = ModelKind::kLambertian;
      fitted.rho = fitted.floor;
      fitted.floor = 0;
    }
    fitted.side = SideOf(settings);
    incidence.makeTables = MakeTablesLine(fitted);
  }
}

// Settings that can't go together, refused before the work.
void RefuseSettings(const ImportSettings& settings) {
  const bool rayleighRice = settings.rayleighRice.has_value();
  if ((settings.fitKCorrelation || settings.scaledTo) && !rayleighRice) {
    throw std::invalid_argument(
        "A K-correlation fit and a set at another wavelength come from the surface's PSD: give the measurement's "
        "--wavelength.");
  }
  if (rayleighRice && settings.surface.side != MeasuredSide::kReflect) {
    throw std::invalid_argument(
        "The surface's PSD comes from Rayleigh-Rice scatter, which describes reflection only: --wavelength goes "
        "with --side reflect.");
  }
}

// The surface behind the measurement: each incidence's PSD, their
// agreement (a warning where an incidence's departs), and the K-correlation
// fit of them all when it is asked for.
void RecoverSurface(ImportResult& r, const ImportSettings& settings) {
  const std::vector<IncidencePsd> psd = RecoverPsd(r.surface->Incidences(), *settings.rayleighRice);
  r.psdAgreement = WorstAgreement(psd);
  r.combinedPsd = CombinedPsd(psd);
  for (std::size_t i = 0; i < psd.size(); ++i) {
    ImportedIncidence& incidence = r.incidences[i];
    incidence.psd = psd[i];
    const double agreement = psd[i].agreement;
    if (std::fabs(agreement) > kPsdDisagreement) {
      incidence.warnings.push_back(fmt::format(
          "its PSD differs from the other incidences' by {:+.0f} % (the median where their bands overlap), more "
          "than {:g} %: the scatter is not that of a smooth topographic surface, and the PSD should not be trusted "
          "(particles, subsurface scatter and a noise floor do this)",
          agreement * kPercent, kPsdDisagreement * kPercent));
    }
  }
  if (!settings.fitKCorrelation && !settings.scaledTo) return;
  std::vector<PsdSample> samples;
  for (const IncidencePsd& i : psd) samples.insert(samples.end(), i.samples.begin(), i.samples.end());
  r.kCorrelation = FitKCorrelation(samples);
  if (!r.kCorrelation->ok) {
    throw std::invalid_argument(
        fmt::format("The K-correlation fit of the surface's PSD failed: {}.", r.kCorrelation->failure));
  }
  ModelParameters& m = r.kCorrelationModel;
  m = *settings.rayleighRice;
  m.kind = ModelKind::kKCorrelation;
  m.side = ScatterSide::kReflect;
  m.psdA = r.kCorrelation->a;
  m.psdB = r.kCorrelation->b;
  m.psdC = r.kCorrelation->c;
  m.spectrumForm = SpectrumForm::kSurface;
  m.floor = 0;
  r.kCorrelationLine = MakeTablesLine(m);
}

// The set at another wavelength: the PSD of every incidence together,
// extended beyond the band by its fit, with the Q there.
ModelParameters ScaledModel(const ImportResult& r, const ImportSettings& settings) {
  if (r.combinedPsd.empty()) {
    throw std::invalid_argument(fmt::format(
        "The measurement gives the surface's PSD in fewer than {} bins of spatial frequency: too few to build a set "
        "at another wavelength from.",
        kFewestSpectrumPoints));
  }
  ModelParameters m = *settings.scaledTo;
  m.kind = ModelKind::kPsd;
  m.side = ScatterSide::kReflect;
  m.spectrumForm = SpectrumForm::kSurface;
  const double top = kReachMargin * ReachedFrequency(NodePolarAngle(kLastTableNumber), m.wavelength);
  m.psd = ExtendedByFit(r.combinedPsd, *r.kCorrelation, top);
  return m;
}

// The model the tables are built from: the measured surface; with
// --fit-only and a K-correlation fit, that fit; at another wavelength, the
// recovered PSD's there.
ModelParameters TablesModel(ImportResult& r, const ImportSettings& settings) {
  if (settings.scaledTo) {
    r.scaledModel = ScaledModel(r, settings);
    r.scaledReach = ReachOf(*r.scaledModel, settings.threads);
    return *r.scaledModel;
  }
  if (settings.fitKCorrelation && settings.surface.fitOnly) return r.kCorrelationModel;
  return MeasuredModel(*r.surface);
}

void TakeVerdicts(std::vector<IncidenceVerdict>& verdicts, ImportResult& r) {
  for (std::size_t i = 0; i < r.incidences.size(); ++i) r.incidences[i].verdict = std::move(verdicts[i]);
}

}  // namespace

ImportResult ImportFiles(const ImportSettings& settings, const ImportProgress& progress) {
  std::vector<MeasuredIncidence> measured;
  std::vector<ReadRecord> records;
  for (const std::string& file : settings.files) {
    MeasurementRead read = ReadMeasurement(file, settings.layout, settings.read);
    for (auto& m : read.incidences) measured.push_back(std::move(m));
    records.push_back(std::move(read.record));
  }
  std::optional<InstrumentSignature> signature;
  if (!settings.signature.empty()) {
    signature = MakeSignature(ReadMeasurementFile(settings.signature, settings.layout, settings.read),
                              settings.surface.side);
  }
  return ImportMeasured(std::move(measured), std::move(records), std::move(signature), settings, progress);
}

ImportResult ImportMeasured(std::vector<MeasuredIncidence> measured, std::vector<ReadRecord> records,
                            std::optional<InstrumentSignature> signature, const ImportSettings& settings,
                            const ImportProgress& progress) {
  RefuseSettings(settings);
  ImportResult r;
  r.measured = std::move(measured);
  r.records = std::move(records);
  r.signature = std::move(signature);
  const MeasuredSide side = settings.surface.side;
  PreparedIncidences prepared = PrepareIncidences(r.measured, settings.choices);
  r.left = prepared.left;
  // The samples as read are judged first: a wrong reading fails there
  // before a fit could make anything of it.
  std::vector<IncidenceVerdict> verdicts =
      JudgeReadIncidences(r.measured, prepared.lone, r.records, side, settings.choices.azimuthTowardDetector);
  for (const MeasuredIncidence& m : r.measured) r.incidences.emplace_back().measured = &m;
  TakeVerdicts(verdicts, r);
  if (r.Doubtful() && !settings.acceptDoubtful) {
    r.stopped = true;
    return r;
  }
  SurfaceSettings surface = settings.surface;
  surface.signature = r.signature ? &*r.signature : nullptr;
  {
    Stage fitting(progress, "fitting", static_cast<long long>(r.measured.size()));
    r.surface.emplace(FitIncidences(r.measured, surface, settings.threads, &fitting.done));
  }
  r.notes = r.surface->Notes();
  r.isotropic = r.surface->Isotropic();
  DescribeFits(r, settings);
  for (std::size_t i = 0; i < r.incidences.size(); ++i) verdicts[i] = std::move(r.incidences[i].verdict);
  JudgeFittedIncidences(r.surface->Incidences(), r.records, verdicts);
  TakeVerdicts(verdicts, r);
  if (r.Doubtful() && !settings.acceptDoubtful) {
    r.stopped = true;
    return r;
  }
  // The surface behind the scatter is recovered only once the verdict has
  // let the measurement through (trusted, or accepted as doubtful): a PSD
  // read from refused samples would carry their fault to every wavelength.
  if (settings.rayleighRice) RecoverSurface(r, settings);
  if (progress.fitted) progress.fitted(r);

  const ModelParameters model = TablesModel(r, settings);
  {
    Stage building(progress, "building tables", kTableCount);
    r.nodes = BuildNodeTables(model, settings.threads, &building.done);
  }
  RefuseNodesWithoutScatter(r.nodes);
  // A set at another wavelength gives no incidence's measured scatter.
  if (!settings.scaledTo) {
    for (ImportedIncidence& incidence : r.incidences) incidence.tablesTis = TablesTis(*incidence.function, r.nodes);
  }
  return r;
}

bool ImportResult::Doubtful() const {
  return std::any_of(incidences.begin(), incidences.end(),
                     [](const ImportedIncidence& incidence) { return !incidence.verdict.Trusted(); });
}

std::vector<std::string> DoubtLines(const ImportResult& r) {
  // A reason a file's incidences share (one check, one thing to do) is said
  // once, at its first incidence, with how many more share it: a file of a
  // hundred incidences read the wrong way needs one line, not a hundred.
  struct Said {
    const ImportedIncidence* first;
    const VerdictReason* reason;
    long long more;
  };
  std::vector<Said> said;
  for (const ImportedIncidence& incidence : r.incidences) {
    for (const VerdictReason& reason : incidence.verdict.reasons) {
      const auto alike = std::find_if(said.begin(), said.end(), [&](const Said& s) {
        return s.first->measured->file == incidence.measured->file && s.reason->check == reason.check &&
               s.reason->action == reason.action;
      });
      if (alike != said.end()) {
        ++alike->more;
      } else {
        said.push_back({&incidence, &reason, 0});
      }
    }
  }
  std::vector<std::string> lines;
  for (const Said& s : said) {
    const MeasuredIncidence& m = *s.first->measured;
    lines.push_back(fmt::format("{}: incidence ({:g}, {:g}){}: {}", m.file, m.thetaI, m.phiI,
                                s.more == 0 ? std::string()
                                            : fmt::format(" and {} more of the file alike", s.more),
                                s.reason->Line()));
  }
  return lines;
}

void RefuseDoubtful(const ImportResult& r) {
  if (r.stopped) throw DoubtfulMeasurement(DoubtLines(r));
}

}  // namespace tqln::tool
