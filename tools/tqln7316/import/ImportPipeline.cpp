#include "tools/tqln7316/import/ImportPipeline.h"

#include <utility>

#include "tables/TableNumber.h"
#include "tools/tqln7316/import/FitTrust.h"
#include "tools/tqln7316/import/ImportTableBuild.h"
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

// What the fits can't tell alone: how far each incidence can be trusted.
void JudgeIncidences(ImportResult& r) {
  for (const IncidenceFunction& f : r.surface->Incidences()) {
    ImportedIncidence& incidence = r.incidences.emplace_back();
    incidence.function = &f;
    incidence.lobeWidthDeg = LobeWidthDeg(f.fit.model);
    incidence.degenerate = DegenerateFitReasons(f);
    incidence.bridgingSpread = BridgingSpread(f);
    incidence.warnings = IncidenceWarnings(f, *r.surface);
  }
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
  ImportResult r;
  r.measured = std::move(measured);
  r.records = std::move(records);
  r.signature = std::move(signature);
  // What can't be trusted is refused before the work.
  r.left = PrepareIncidences(r.measured, settings.surface.side, settings.choices);
  SurfaceSettings surface = settings.surface;
  surface.signature = r.signature ? &*r.signature : nullptr;
  {
    Stage fitting(progress, "fitting", static_cast<long long>(r.measured.size()));
    r.surface.emplace(FitTrustedIncidences(r.measured, surface, settings.threads, r.records, &fitting.done));
  }
  r.notes = r.surface->Notes();
  r.isotropic = r.surface->Isotropic();
  JudgeIncidences(r);
  if (progress.fitted) progress.fitted(r);

  {
    Stage building(progress, "building tables", kTableCount);
    r.nodes = BuildNodeTables(MeasuredModel(*r.surface), settings.threads, &building.done);
  }
  RefuseNodesWithoutScatter(r.nodes);
  for (ImportedIncidence& incidence : r.incidences) incidence.tablesTis = TablesTis(*incidence.function, r.nodes);
  return r;
}

}  // namespace tqln::tool
