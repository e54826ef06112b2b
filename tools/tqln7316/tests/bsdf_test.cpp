#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "host/TableShapes.h"
#include "tools/tqln7316/MakeTablesCommand.h"
#include "tools/tqln7316/TableBsdf.h"

namespace tqln::tool::test {
namespace {

TEST(Scratch, Abg) {
  ModelParameters p;
  p.kind = ModelKind::kAbg;
  p.a = 0.01; p.b = 1e-5; p.g = 2;
  for (int number : {101, 301, 504}) {
    const TableContents t = BuildTable(p, number);
    auto set = host::InMemoryTableSet(t);
    const auto start = std::chrono::steady_clock::now();
    const DrawGeometry geo = NodeGeometry(number, 1);
    const RingLight light = TableRingLight(TableAt(*set, 0), geo);
    const auto stop = std::chrono::steady_clock::now();
    const auto curve = BsdfCurve({BsdfPart{&light, t.scalar}}, std::hypot(geo.l, geo.m));
    std::printf("table %d: %.3f s, accepted %g, %zu points, TIS %g\n", number, std::chrono::duration<double>(stop - start).count(),
                light.accepted, curve.size(), t.scalar);
    for (std::size_t i = 0; i < curve.size(); i += 10) {
      const double model = p.a / (p.b + std::pow(curve[i].rho, p.g));
      std::printf("  rho %.5g bsdf %.5g model %.5g ratio %.4f\n", curve[i].rho, curve[i].bsdf, model, curve[i].bsdf / model);
    }
    std::printf("  slope %.5f\n", LogLogSlope(curve, 10 * std::sqrt(p.b), 0.5));
  }
}

}  // namespace
}  // namespace tqln::tool::test
