"""Types of the extension module: the library's three functions over
buffers, and Table, a data set's code columns scored in place."""

from typing import Any, Callable, Dict, Hashable, List, Optional, Sequence, Tuple

def find_log_marg_lik(
    data: Any, num_obs: int, num_vars: int, levels: Any, alpha: float
) -> float: ...
def tabulate(data: Any, num_obs: int, num_vars: int, levels: Any, counts: Any) -> None: ...
def collapse(table: Any, table_size: int, marginal: Any, block_size: int) -> None: ...

class Table:
    num_obs: int
    def __init__(
        self,
        columns: Sequence[Any],
        levels: Sequence[int],
        usable: Sequence[bool],
        index: Optional[Dict[Hashable, int]],
    ) -> None: ...
    def score(self, child: Any, parents: Any, alpha: Any) -> Optional[float]: ...
    def resolve_many(self, families: List[Any]) -> Optional[Tuple[bytes, bytes]]: ...
    def score_positions(self, positions: Any, alpha: float) -> Tuple[float, int, int, int]: ...
    def check_many(self, rows: Any, offsets: Any, alpha: float) -> List[Tuple[int, int]]: ...
    def score_many(
        self, rows: Any, offsets: Any, alpha: float, threads: int, scores: Any
    ) -> None: ...
    def score_families(self, families: List[Any], alpha: float, threads: int, scores: Any) -> int: ...
    def repeat_score(self, positions: Any, alpha: float, count: int) -> float: ...

def parent_sets(
    columns: Sequence[Any],
    levels: Sequence[int],
    max_parents: int,
    alpha: float,
    threads: int,
    first: int,
    last: int,
    memory_limit: int,
    progress: Optional[Callable[[int, int], Any]] = ...,
    score_kind: int = ...,
    penalty: float = ...,
) -> Tuple[List[List[Tuple[float, Tuple[int, ...]]]], int, int]: ...
def local_scores(
    columns: Sequence[Any],
    levels: Sequence[int],
    num_obs: int,
    rows: Any,
    offsets: Any,
    type: int,
    iss: float,
    k: float,
    scores: Any,
    faults: Any,
) -> None: ...
def hill_climb(
    columns: Sequence[Any],
    levels: Sequence[int],
    score: int,
    alpha: float,
    k: float,
    start: Sequence[Tuple[int, int]],
    white: Sequence[Tuple[int, int]],
    black: Sequence[Tuple[int, int]],
    max_parents: int,
    max_iter: int,
    tabu: int,
    max_tabu: int,
    threads: int,
    memory_limit: int,
    progress: Any,
) -> Tuple[List[Tuple[int, int]], float, int]: ...

def optimal_network(
    sets: Sequence[Sequence[Tuple[float, Tuple[int, ...]]]],
    method: int,
    threads: int,
    memory_limit: int,
) -> Tuple[List[int], float, str, int]: ...
