// The C boundary: unpacks the host's arrays, runs the typed functions and
// writes the results back. Nothing below it throws (the library is built
// without exceptions), so nothing can be thrown across it.
#include "plugin/TQLN7316.h"

#include <cstring>

#include "plugin/ScatterCall.h"
#include "tables/SharedTables.h"

namespace {

constexpr int kTransmissionParameter = 1;
constexpr char kTransmissionName[] = "Transmission";  // 13 bytes with its NUL

}  // namespace

extern "C" int UserParamNames(char* name) {
  const auto parameter = static_cast<signed char>(name[0]);
  name[0] = '\0';
  if (parameter == kTransmissionParameter) {
    std::memcpy(name, kTransmissionName, sizeof kTransmissionName);
  }
  return 0;
}

// Flattened: the frame, the table choice and the sampler are compiled as one
// function, so that the values of the frame stay in registers and nothing is
// passed through memory between the stages.
extern "C" [[gnu::flatten]] int UserScatterDefinition(double* data) {
  tqln::CallState call;
  if (!tqln::BeginScatterCall(data, call)) return tqln::kCallFailed;
  const tqln::ScatterTableSet* tables = tqln::SharedScatterTables(data);
  if (tables == nullptr) return tqln::kCallFailed;
  tqln::NoObserver observer;
  return tqln::FinishScatterCall(data, call, *tables, observer);
}
