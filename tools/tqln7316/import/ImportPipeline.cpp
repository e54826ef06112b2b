/*
 * Turns measurement files, or incidences already read, into an ImportResult by running reading,
 * preparing, judging, fitting, judging again and table building in that order. ImportFiles only
 * reads and hands over to ImportMeasured, which does the rest. The result owns the measurements,
 * signature and surface, and its incidences point into them, so each part is put in place before
 * anything refers to it. A doubt ends the work early with `stopped` set rather than by an
 * exception; RefuseDoubtful turns that into one for callers who want it.
 */
#include "tools/tqln7316/import/ImportPipeline.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "tables/TableNumber.h"
#include "tools/tqln7316/import/FitTrust.h"
#include "tools/tqln7316/import/ImportTableBuild.h"
#include "tools/tqln7316/import/JudgedIncidences.h"
#include "tools/tqln7316/import/ReadMeasurement.h"

namespace tqln::tool {
namespace {

// A stage the caller is told of, begun here and ended when it goes out of
// scope, however it ends.
class Stage {
 public:
  // The callback gets a reference to this object's own counter, which is valid until `end` has
  // been called.
  Stage(const ImportProgress& progress, const char* name, long long total) : progress_(progress) {
    if (progress_.begin) progress_.begin(name, total, done);
  }
  ~Stage() {
    if (progress_.end) progress_.end();
  }
  // A copy would call `end` a second time for one `begin`.
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  std::atomic<long long> done{0};

 private:
  // Held by reference, so the caller's callbacks must outlive the stage.
  const ImportProgress& progress_;
};

// What the fits can't tell alone: how far each incidence can be trusted.
void DescribeFits(ImportResult& r) {
  // Incidences and fitted functions are paired by position, so both must keep the order of
  // `measured`.
  for (std::size_t i = 0; i < r.incidences.size(); ++i) {
    ImportedIncidence& incidence = r.incidences[i];
    const IncidenceFunction& f = r.surface->Incidences()[i];
    incidence.function = &f;
    incidence.lobeWidthDeg = LobeWidthDeg(f.fit.model);
    incidence.degenerate = DegenerateFitReasons(f);
    incidence.bridgingSpread = BridgingSpread(f);
    incidence.warnings = IncidenceWarnings(f, *r.surface);
  }
}

// Leaves the elements of `verdicts` moved from; they have to be filled again before another
// judging.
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
    // The signature goes through the same layout and read options as the measurements.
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
  const MeasuredSide side = settings.surface.side;
  PreparedIncidences prepared = PrepareIncidences(r.measured, settings.choices);
  r.left = prepared.left;
  // The samples as read are judged first: a wrong reading fails there
  // before a fit could make anything of it.
  std::vector<IncidenceVerdict> verdicts =
      JudgeReadIncidences(r.measured, prepared.lone, r.records, side, settings.choices.azimuthTowardDetector);
  // These pointers stay good when the result is moved, since a moved vector keeps its elements,
  // but adding to or removing from r.measured from here on would break them.
  for (const MeasuredIncidence& m : r.measured) r.incidences.emplace_back().measured = &m;
  TakeVerdicts(verdicts, r);
  if (r.Doubtful() && !settings.acceptDoubtful) {
    r.stopped = true;
    return r;
  }
  SurfaceSettings surface = settings.surface;
  // Set on a copy of the settings: whatever pointer the caller left there is replaced, with null
  // when there is no signature.
  surface.signature = r.signature ? &*r.signature : nullptr;
  {
    // The block ends the stage, and so calls `end`, before the fits are described and judged.
    Stage fitting(progress, "fitting", static_cast<long long>(r.measured.size()));
    r.surface.emplace(FitIncidences(r.measured, surface, settings.threads, &fitting.done));
  }
  r.notes = r.surface->Notes();
  r.isotropic = r.surface->Isotropic();
  DescribeFits(r);
  // The verdicts come back from the incidences so that the second judging starts from what the
  // first one found.
  for (std::size_t i = 0; i < r.incidences.size(); ++i) verdicts[i] = std::move(r.incidences[i].verdict);
  JudgeFittedIncidences(r.surface->Incidences(), r.records, verdicts);
  TakeVerdicts(verdicts, r);
  if (r.Doubtful() && !settings.acceptDoubtful) {
    r.stopped = true;
    return r;
  }
  // Reached only with a sound or accepted fit; the nodes are still empty at this point.
  if (progress.fitted) progress.fitted(r);

  {
    Stage building(progress, "building tables", kTableCount);
    r.nodes = BuildNodeTables(MeasuredModel(*r.surface), settings.threads, &building.done);
  }
  RefuseNodesWithoutScatter(r.nodes);
  // `function` is set by now, because DescribeFits ran for every incidence.
  for (ImportedIncidence& incidence : r.incidences) incidence.tablesTis = TablesTis(*incidence.function, r.nodes);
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
      // Only file, check and action are compared, so the line shows the first incidence's wording.
      // Three incidences of one file with the same single reason give one entry with `more` at 2,
      // printed as "and 2 more of the file alike".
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

// Tests `stopped`, not Doubtful(), so a doubtful measurement the caller accepted passes.
void RefuseDoubtful(const ImportResult& r) {
  if (r.stopped) throw DoubtfulMeasurement(DoubtLines(r));
}

}  // namespace tqln::tool
