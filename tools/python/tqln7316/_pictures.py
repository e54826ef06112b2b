"""The panels show and trace draw, with matplotlib where it is installed:
the same panels as the tool's pictures, laid out from the same figures.
The tool's own pictures, as SVG, come from its writer (``svg()`` and
``_repr_svg_`` of the records)."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

import numpy as np

if TYPE_CHECKING:
    from ._analyses import ImpliedBsdf, ImpliedCurve, TraceResult

# The principal cuts are drawn where they differ by more than this, as show
# draws them: a BSDF the same in every direction keeps them within the grain
# of the draws.
CUTS_DIFFER_BY = 0.05
RIM_POINTS = 361


def _figure(width: float, height: float) -> Any:
    """A matplotlib Figure, made without pyplot's global state."""
    try:
        from matplotlib.figure import Figure
    except ImportError as missing:
        raise ImportError("plot() draws with matplotlib, which this Python can't import ({}): install it with "
                          "`apt-get install python3-matplotlib` (or `pip install matplotlib`); svg() gives the tool's "
                          "own picture without it.".format(missing)) from missing
    return Figure(figsize=(width, height), layout="constrained")


def _label(curve: ImpliedCurve, blend: bool) -> str:
    if curve.table is None:
        return "blend"
    return "{}  weight {:.3g}".format(curve.table, curve.weight or 0) if blend else str(curve.table)


def show_figure(shown: ImpliedBsdf, title: str) -> Any:
    """show's panels: the BSDF of each table (and the blend) on log-log axes,
    their scatter-angle distributions, the azimuth per 1-degree band of the
    highlighted table or the blend, and what the tables hold."""
    figure = _figure(15, 10)
    figure.suptitle(title)
    grid = figure.add_gridspec(3, 2, width_ratios=[1.6, 1], height_ratios=[1, 1, 0.55])
    bsdf, angles, azimuth = figure.add_subplot(grid[0:2, 0]), figure.add_subplot(grid[0, 1]), figure.add_subplot(grid[1, 1])
    rows = figure.add_subplot(grid[2, :])
    blend = shown.blend is not None
    for i, curve in enumerate(shown.tables):
        style = "-" if not blend and curve.table == shown.highlighted else "--"
        line, = bsdf.loglog(curve.rho, curve.bsdf, style, label=_label(curve, blend))
        # Where each table's light ends: its last entry.
        if len(curve.rho):
            bsdf.plot(curve.rho[-1:], curve.bsdf[-1:], "s", color=line.get_color())
        if curve.polar_angles is not None and curve.polar_weights is not None:
            angles.step(curve.polar_angles, np.cumsum(curve.polar_weights), where="post", linestyle=style,
                        color=line.get_color(), label=str(curve.table))
    mapped = shown.blend if shown.blend is not None else next(
        (t for t in shown.tables if t.table == shown.highlighted), shown.tables[0])
    if shown.blend is not None:
        bsdf.loglog(shown.blend.rho, shown.blend.bsdf, "k-", label="blend")
    if mapped.cuts is not None and mapped.cut_difference is not None and mapped.cut_difference > CUTS_DIFFER_BY:
        for cut, phi in zip(mapped.cuts, (0, 90)):
            bsdf.loglog(cut["rho"], cut["bsdf"], "-", alpha=0.7, label="{} along φ = {}°".format(_label(mapped, blend), phi))
    bsdf.set_xlabel("|β − β0|")
    bsdf.set_ylabel("BSDF per unit TIS (1/sr)" if shown.per_unit_scatter else "BSDF (1/sr)")
    bsdf.set_title("BSDF averaged around rings of |β − β0|", fontsize=11)
    bsdf.legend(fontsize=8)
    angles.set_xlabel("scatter angle θ (degrees)")
    angles.set_ylabel("share of the draws below")
    angles.set_title("scatter-angle distribution", fontsize=11)
    if mapped.azimuth_map is not None:
        # Bands up to the last that gets light, as show maps them.
        density = np.nan_to_num(mapped.azimuth_map)
        lit = np.nonzero(np.any(density > 0, axis=1))[0]
        top = int(lit[-1]) + 1 if len(lit) else 1
        image = azimuth.imshow(mapped.azimuth_map[:top], origin="lower", aspect="auto", extent=(0, 360, 0, top),
                               vmin=0, vmax=max(2.0, float(density[:top].max())))
        figure.colorbar(image, ax=azimuth, label="azimuth density (1 = even)")
    azimuth.set_xlabel("scatter azimuth φ (degrees)")
    azimuth.set_ylabel("θ band (degrees)")
    azimuth.set_title("azimuth per 1° band of θ, " + ("the blend" if blend else "table {}".format(mapped.table)),
                      fontsize=11)
    rows.axis("off")
    cells = [[str(t.table), "{:.4g}".format(t.weight or 0) if blend else "-", "{:.6g}".format(t.scalar),
              "{:.2f} %".format(100 * t.row50_share), "{:.3f}°".format(t.mean_theta_deg or 0),
              "{:.3f}°".format(t.rms_theta_deg or 0), "{:.2f} %".format(100 * t.accepted_share)] for t in shown.tables]
    if shown.blend is not None:
        cells.append(["blend", "1", "{:.6g}".format(shown.blend.scalar), "{:.2f} %".format(100 * shown.blend.row50_share),
                      "", "", "{:.2f} %".format(100 * shown.blend.accepted_share)])
    rows.table(cellText=cells, colLabels=["table", "weight", "TIS (table scalar)", "row 50 serves", "mean θ", "rms θ",
                                          "on the normal's side"], loc="center")
    return figure


def trace_figure(traced: TraceResult) -> Any:
    """trace's panels: the scattered directions in direction cosines, the
    scatter angle observed against the tables' (and the model's), and their
    difference within the band of the scatter-angle test."""
    figure = _figure(13, 7)
    figure.suptitle("trace: {:,} rays, {:,} accepted; {}".format(traced.rays, traced.accepted, traced.headline),
                    fontsize=11)
    grid = figure.add_gridspec(2, 2, height_ratios=[2.4, 1])
    directions = figure.add_subplot(grid[:, 0])
    cdf, residual = figure.add_subplot(grid[0, 1]), figure.add_subplot(grid[1, 1])
    x0, y0, width = traced.window
    counts = np.where(traced.directions > 0, traced.directions, np.nan)
    image = directions.imshow(np.log10(counts), origin="lower", extent=(x0, x0 + width, y0, y0 + width))
    figure.colorbar(image, ax=directions, label="log10 rays per cell")
    turn = np.linspace(0, 2 * np.pi, RIM_POINTS)
    directions.plot(np.cos(turn), np.sin(turn), color="0.45")
    directions.plot([traced.incoming[0]], [traced.incoming[1]], "+", color="red", markersize=14)
    directions.set_xlim(x0, x0 + width)
    directions.set_ylim(y0, y0 + width)
    directions.set_xlabel("direction cosine x")
    directions.set_ylabel("direction cosine y")
    directions.set_title("scattered directions; red cross: specular β0; grey: the unit disc's rim", fontsize=10)
    curves = traced.angle_curves
    cdf.plot(curves["angle"], curves["observed"], label="observed")
    cdf.plot(curves["angle"], curves["expected"], "--", label="expected from the tables")
    if curves.get("source") is not None and traced.source is not None:
        cdf.plot(curves["angle"], curves["source"], "--", label="source model ({})".format(traced.source.model))
    cdf.set_ylabel("fraction of accepted rays below")
    cdf.set_title("scatter-angle distribution", fontsize=10)
    cdf.legend(fontsize=8)
    bound = traced.angle_bound
    if np.isfinite(bound) and bound > 0:
        residual.axhspan(-bound, bound, color=(0.99, 0.88, 0.78))
    residual.plot(curves["angle"], np.asarray(curves["observed"]) - np.asarray(curves["expected"]))
    residual.set_xlabel("scatter angle from the incoming ray (degrees)")
    residual.set_ylabel("difference")
    residual.set_title("observed minus expected; shaded: the angle test's bound", fontsize=10)
    return figure
