// The plug-in called on arrays, as the host calls it: a data block per call,
// filled by the host side's own code, the plug-in loaded by path with its
// two functions found by name. Each Plugin is a private copy of the library
// (host/PluginCopy.h), so that it loads its own table set, the one named,
// on its first call, however many a process holds. The calls run without
// the GIL, on several threads for large arrays, each thread with a block of
// its own; every ray's result is the one a single C call gives.
#include <dlfcn.h>

#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <array>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "host/DataBlock.h"
#include "host/PluginCopy.h"
#include "plugin/DataBlock.h"
#include "tools/python/src/Arrays.h"
#include "tools/python/src/Bindings.h"
#include "tools/tqln7316/analysis/TableChecks.h"
#include "tools/tqln7316/parallel/Workers.h"

namespace tqln::python {
namespace {

// Fewer rays than this to a thread cost more in starting it than they save.
constexpr py::ssize_t kRaysPerThread = 1 << 16;
constexpr const char kPluginFile[] = "libTQLN7316.so";
// The plug-in's name buffer: its one parameter's name and NUL fit in 32 bytes.
constexpr std::size_t kNameBufferBytes = 32;

}  // namespace

// The plug-in built with the module lies beside it, in the package's folder.
std::string DefaultPluginPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DefaultPluginPath), &info) == 0 || info.dli_fname == nullptr) {
    throw std::runtime_error("The module can't tell where it lies, so it can't find the plug-in beside it; give its path.");
  }
  return (std::filesystem::path(info.dli_fname).parent_path() / kPluginFile).string();
}

namespace {

// The inputs of a run of calls, read from the arrays, which outlive it.
struct CallInputs {
  const double* directions = nullptr;  // (N, 3)
  const double* seeds = nullptr;       // (N,)
  const double* normals = nullptr;     // (3,) or (N, 3)
  bool normalPerRay = false;
  double transmission = 1;
};

struct CallOutputs {
  double* directions = nullptr;  // (N, 3)
  int* codes = nullptr;          // (N,)
};

// Rays first..last - 1 through the plug-in, on one block, as the host fills
// it: everything once, then per call the slots that change.
void CallRange(host::ScatterFn scatter, const std::string& root, const CallInputs& in, const CallOutputs& out,
               py::ssize_t first, py::ssize_t last) {
  std::array<double, kDataBlockSlots> block;
  const double alongZ[3] = {0, 0, 1};
  host::FillBlock(block.data(), alongZ, 1.0, 0, in.transmission, root);
  // The plug-in never writes the normal's slots: one normal is written once.
  auto setNormal = [&](const double* normal) {
    block[kSlotNormalX] = normal[0];
    block[kSlotNormalY] = normal[1];
    block[kSlotNormalZ] = normal[2];
  };
  setNormal(in.normals);
  for (py::ssize_t i = first; i < last; ++i) {
    const double* k = in.directions + 3 * i;
    if (in.normalPerRay) setNormal(in.normals + 3 * i);
    block[kSlotDirectionX] = k[0];
    block[kSlotDirectionY] = k[1];
    block[kSlotDirectionZ] = k[2];
    block[kSlotSeed] = in.seeds[i];
    out.codes[i] = scatter(block.data());
    out.directions[3 * i] = block[kSlotDirectionX];
    out.directions[3 * i + 1] = block[kSlotDirectionY];
    out.directions[3 * i + 2] = block[kSlotDirectionZ];
  }
}

// Seeds as the host passes them, doubles; whole numbers of any integer
// dtype are taken as the doubles of their value, which must hold it.
py::array_t<double, py::array::c_style> SeedsOf(const py::handle& seeds) {
  const py::array array = RealArray(seeds, "seeds");
  if (array.dtype().kind() == 'i' || array.dtype().kind() == 'u') {
    const py::module_ numpy = py::module_::import("numpy");
    const py::array converted = array.attr("astype")(py::dtype::of<double>());
    if (!numpy.attr("array_equal")(converted.attr("astype")(array.dtype()), array).cast<bool>()) {
      throw py::value_error("seeds hold integers that a double can't hold exactly; give them as float64.");
    }
    return py::array_t<double, py::array::c_style>::ensure(converted);
  }
  return py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
}

// How many rays a call of scatter makes, as numpy broadcasts the rays (3,)
// or (N, 3) against the seeds, a number or (N,): one ray with one seed is a
// single call, whose results are a direction (3,) and a code.
struct RayCount {
  py::ssize_t n = 1;
  bool single = false;
  bool oneDirection = false, oneSeed = false;
};

RayCount CountOf(const py::array& directions, const py::array& seeds) {
  if (!(directions.ndim() == 1 || directions.ndim() == 2) || directions.shape(directions.ndim() - 1) != 3) {
    throw py::value_error("directions must have the shape (3,) or (N, 3), not " + ShapeText(directions) + ".");
  }
  if (seeds.ndim() > 1) throw py::value_error("seeds must be a number or have the shape (N,), not " + ShapeText(seeds) + ".");
  RayCount count;
  count.oneDirection = directions.ndim() == 1;
  count.oneSeed = seeds.ndim() == 0;
  count.single = count.oneDirection && count.oneSeed;
  const py::ssize_t rays = count.oneDirection ? 1 : directions.shape(0), given = count.oneSeed ? 1 : seeds.shape(0);
  if (!count.oneDirection && !count.oneSeed && rays != given) {
    throw py::value_error(fmt::format("seeds must have the shape ({},), one for each of the directions, not {}.", rays,
                                      ShapeText(seeds)));
  }
  count.n = count.oneDirection ? given : rays;
  return count;
}

class Plugin {
 public:
  Plugin(std::string tables, const std::optional<std::string>& path)
      : tables_(std::move(tables)), path_(path ? *path : DefaultPluginPath()) {
    if (tables_.empty()) throw py::value_error("The table root directory must not be empty (it would mean /ZEV).");
    // A set that is not there would make every call return -1: said at once.
    const std::string problem = tool::TableSetProblem(tables_);
    if (!problem.empty()) throw std::runtime_error(problem);
    copy_ = std::make_unique<host::PluginCopy>(path_);
  }

  py::tuple Scatter(const py::handle& directions, const py::handle& seeds, const py::handle& normal, double transmission,
                    int threads) const {
    const py::array kArray = RealArray(directions, "directions");
    const auto s = SeedsOf(seeds);
    const RayCount count = CountOf(kArray, s);
    const py::ssize_t n = count.n;
    // One direction or seed serves every ray, as numpy broadcasts it.
    const py::module_ numpy = py::module_::import("numpy");
    const auto kv = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(
        count.oneDirection ? numpy.attr("broadcast_to")(kArray, py::make_tuple(n, 3)) : py::object(kArray));
    const auto sv = py::array_t<double, py::array::c_style>::ensure(
        count.oneSeed ? numpy.attr("broadcast_to")(s, py::make_tuple(n)) : py::object(s));
    const py::array normalArray = RealArray(normal, "normal");
    const bool perRay = normalArray.ndim() == 2;
    const auto nv = perRay ? NumberArray<double>(normalArray, "normal", {n, 3}) : NumberArray<double>(normalArray, "normal", {3});
    RefuseNonFinite(kv.data(), static_cast<std::size_t>(3 * n), "directions");
    RefuseNonFinite(sv.data(), static_cast<std::size_t>(n), "seeds");
    RefuseNonFinite(nv.data(), static_cast<std::size_t>(perRay ? 3 * n : 3), "normal");
    if (std::isnan(transmission)) throw py::value_error("transmission must be a number, not NaN.");

    auto outDirections = NewArray<double>({n, 3});
    auto codes = NewArray<int>({n});
    const CallInputs in{kv.data(), sv.data(), nv.data(), perRay, transmission};
    const CallOutputs out{outDirections.mutable_data(), codes.mutable_data()};
    const unsigned workers =
        static_cast<unsigned>(std::clamp<py::ssize_t>(n / kRaysPerThread, 1, static_cast<py::ssize_t>(ThreadsOf(threads))));
    const host::ScatterFn scatter = copy_->scatter();
    {
      py::gil_scoped_release release;
      if (workers == 1) {
        CallRange(scatter, tables_, in, out, 0, n);
      } else {
        tool::RunWorkers(workers, [&](unsigned w) {
          CallRange(scatter, tables_, in, out, n * w / workers, n * (w + 1) / workers);
        });
      }
    }
    if (count.single) return py::make_tuple(outDirections.attr("reshape")(3), py::int_(codes.data()[0]));
    return py::make_tuple(outDirections, codes);
  }

  std::string ParameterName(int number) const {
    // The host passes the number as the buffer's first byte, a signed 8-bit
    // integer: a number beyond that is none the plug-in can be asked for
    // (257 would reach it as 1).
    if (number < std::numeric_limits<signed char>::min() || number > std::numeric_limits<signed char>::max()) {
      throw py::value_error("The host passes a parameter number as one signed byte, -128 to 127; " +
                            std::to_string(number) + " is not one.");
    }
    char buffer[kNameBufferBytes] = {};
    buffer[0] = static_cast<char>(number);
    copy_->ParamNames(buffer);
    return std::string(buffer);
  }

  const std::string& tables() const { return tables_; }
  const std::string& path() const { return path_; }

 private:
  std::string tables_, path_;
  std::unique_ptr<host::PluginCopy> copy_;
};

}  // namespace

void BindPlugin(py::module_& m) {
  m.def("default_plugin_path", &DefaultPluginPath, "The plug-in built with the module, which lies beside it.");
  py::class_<Plugin>(m, "Plugin",
                     "The plug-in loaded as the host loads it, from a private copy of its library, so that it loads "
                     "its own table set (the one in `tables`) on its first call.")
      .def(py::init<std::string, std::optional<std::string>>(), py::arg("tables"), py::arg("path") = py::none())
      .def("scatter", &Plugin::Scatter, py::arg("directions"), py::arg("seeds"),
           py::arg("normal") = std::array<double, 3>{0, 0, 1}, py::arg("transmission") = 1.0, py::arg("threads") = 0,
           "Calls the plug-in once per ray: directions (N, 3) float64 (incoming, unit), seeds (N,) (slot 16), the "
           "surface normal (3,) or (N, 3). Gives (directions (N, 3), return codes (N,) int32): 0 and the scattered "
           "direction, or -1 and the incoming direction unchanged.")
      .def("parameter_name", &Plugin::ParameterName, py::arg("number"),
           "What UserParamNames gives for a parameter number (-128 to 127, a signed byte as the host passes it): "
           "\"Transmission\" for 1, nothing for the others.")
      .def_property_readonly("tables", &Plugin::tables)
      .def_property_readonly("path", &Plugin::path);
}

}  // namespace tqln::python
