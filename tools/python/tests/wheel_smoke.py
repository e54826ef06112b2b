"""What a user does first with the installed package, from a folder of
their own: a set made and checked, rays through the plug-in, the drawn
distribution. Run with python -I from outside the source tree, so that
only the installed package can be imported."""

import numpy as np

import tqln7316 as tq

assert "site-packages" in tq.__file__, tq.__file__
built = tq.make_tables("gaussian", "tables", sigma=2)
assert not any(c.errors for c in tq.check("tables"))
out, codes = tq.Plugin("tables").scatter([0, 0, 1], np.arange(100000))
assert out.shape == (100000, 3) and np.all(codes == 0)
drawn = tq.drawn_distribution("tables", (0, 0))
traced = np.degrees(np.arccos(out[:, 2])).mean()
assert abs(traced / drawn.mean - 1) < 0.01, (traced, drawn.mean)
print("The wheel works from", tq.__file__, "- version", tq.__version__, built)
