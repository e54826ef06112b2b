/*
 * Turns per-node build figures into Python-ready data: a table of names and member pointers drives
 * one loop that copies each double field into its own array, while fidelity warnings are folded
 * into at most one note.
 */
#include "tools/python/src/Records.h"

#include "tools/tqln7316/synthesis/FidelityVerdict.h"

#include "tools/python/src/Arrays.h"

namespace tqln::python {
namespace {

using tool::NodeFigures;

// The member pointer fits only double fields of NodeFigures, so an int such as the table number
// can't be listed here.
struct FigureField {
  const char* name;
  double NodeFigures::*member;
};

// The figures of NodeFigures, one line a field, as make-tables' report
// names them.
constexpr FigureField kFigureFields[] = {
    {"polar_deg", &NodeFigures::polarDeg},
    {"azimuth_deg", &NodeFigures::azimuthDeg},
    {"tis", &NodeFigures::tis},
    {"held_share", &NodeFigures::heldShare},
    {"ks", &NodeFigures::ks},
    {"mean_ratio", &NodeFigures::meanRatio},
    {"rms_ratio", &NodeFigures::rmsRatio},
    {"tail_mass", &NodeFigures::tailMass},
    {"row50_share", &NodeFigures::row50Share},
    {"redrawn", &NodeFigures::redrawn},
    {"azimuth_ks_beyond_50", &NodeFigures::azimuthKsBeyond50},
    {"model_99_deg", &NodeFigures::model99Deg},
    {"beyond_model_99", &NodeFigures::beyond99},
    {"last_entry_deg", &NodeFigures::lastEntryDeg},
    {"model_beyond_last_entry", &NodeFigures::modelBeyondLast},
    {"model_square_beyond_99", &NodeFigures::squareBeyond99},
};

}  // namespace

// Creates Python objects, so the GIL must be held. With no figures every key is still present,
// each with an array of length 0.
py::dict FiguresDict(const std::vector<NodeFigures>& figures) {
  const auto n = static_cast<py::ssize_t>(figures.size());
  py::dict dict;
  auto table = NewArray<int>({n});
  for (py::ssize_t i = 0; i < n; ++i) table.mutable_data()[i] = figures[static_cast<std::size_t>(i)].table;
  dict["table"] = table;
  for (const FigureField& field : kFigureFields) {
    auto values = NewArray<double>({n});
    // Index i is the same node in every array, so callers can match columns by position.
    for (py::ssize_t i = 0; i < n; ++i) values.mutable_data()[i] = figures[static_cast<std::size_t>(i)].*field.member;
    dict[field.name] = values;
  }
  return dict;
}

std::vector<std::string> FidelityNotes(const std::vector<NodeFigures>& figures, const char* source) {
  std::string note;
  // The line break goes before each line but the first: warnings "a" and "b" become the single
  // note "a\nb".
  for (const std::string& line : tool::FidelityWarnings(figures, source)) note += (note.empty() ? "" : "\n") + line;
  return note.empty() ? std::vector<std::string>{} : std::vector<std::string>{note};
}

}  // namespace tqln::python
