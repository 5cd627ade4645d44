"""``Library``: one loaded deliverable, its binding with the transformations,
the set-up and the small services."""

from ._binding import Binding
from ._services import Services
from ._set_up import SetUp
from ._transforms import Transforms


class Library(Transforms, SetUp, Services, Binding):
    """One loaded deliverable.

    ``basis``: "old" (fylkold) or "renovated" (fylkren).  ``path``: the
    library file or its folder (default: the search order of the module).
    ``private=True`` loads a private copy with a state of its own (height
    model, extra points); otherwise every Library of the same file in a
    process shares the one loaded copy and its state.
    """


Library.__module__ = "fylk"  # as Result and FylkError (see _results)
