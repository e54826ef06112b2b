// The incoming ray of a call and the quantities of its local frame, read and
// computed once by the frame of the call before any table is consulted.
#pragma once

namespace tqln {

struct RayFrame {
  double l, m, n;     // incoming direction (slots 4, 5, 6 as they came in)
  double nx, ny, nz;  // surface normal (slots 7, 8, 9)
  double g;           // sqrt(n*n + l*l)
  double inverseG;    // 1 / g
  double ml;          // m * l
};

}  // namespace tqln
