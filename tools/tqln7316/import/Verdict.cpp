#include "tools/tqln7316/import/Verdict.h"

#include "host/PrintableText.h"

namespace tqln::tool {
namespace {

std::string DoubtfulText(const std::vector<std::string>& reasons) {
  std::string text = kDoubtfulOpening;
  // Each reason quotes what the files say: it prints as text, never as a
  // line of its own or a command to the terminal.
  for (const std::string& r : reasons) text += "\n  " + host::PrintableText(r);
  return text + "\n" + kDoubtfulClosing;
}

}  // namespace

const char* CheckName(VerdictCheck check) {
  switch (check) {
    case VerdictCheck::kEnergy: return "energy";
    case VerdictCheck::kUnits: return "units";
    case VerdictCheck::kFit: return "fit";
    case VerdictCheck::kGeometry: break;
  }
  return "geometry";
}

std::string VerdictReason::Line() const {
  return std::string(CheckName(check)) + ": " + finding + (action.empty() ? "" : "; " + action);
}

const ReadRecord* RecordOf(const std::vector<ReadRecord>& records, const std::string& file) {
  for (const ReadRecord& r : records) {
    if (r.file == file) return &r;
  }
  return nullptr;
}

const ColumnRecord* ColumnOf(const ReadRecord* record, const std::string& role) {
  if (record == nullptr) return nullptr;
  for (const ColumnRecord& c : record->columns) {
    if (c.role == role) return &c;
  }
  return nullptr;
}

DoubtfulMeasurement::DoubtfulMeasurement(const std::vector<std::string>& reasons) : InputError(DoubtfulText(reasons)) {}

}  // namespace tqln::tool
