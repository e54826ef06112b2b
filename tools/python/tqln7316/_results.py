"""What the analyses give: records with attributes, each with a short repr
and a to_dict() of plain numbers, lists and dicts, for JSON."""

from __future__ import annotations

import dataclasses
from typing import Any, ClassVar

import numpy as np


def plain(value: Any) -> Any:
    """``value`` with every record, array and numpy number made plain Python."""
    if isinstance(value, Result):
        return value.to_dict()
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, np.generic):
        return value.item()
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    return value


class Result:
    """A record of results: its fields are dataclass fields; ``to_dict()``
    gives them as plain numbers, lists and dicts (arrays as lists), the
    fields named in ``_not_in_dict`` left out."""

    _not_in_dict: ClassVar[tuple[str, ...]] = ()

    def to_dict(self) -> dict[str, Any]:
        """The fields as plain Python values, for ``json.dumps``."""
        return {field.name: plain(getattr(self, field.name)) for field in dataclasses.fields(self)  # type: ignore[arg-type]
                if field.name not in self._not_in_dict and not field.name.startswith("_")}
