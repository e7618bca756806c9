"""PAXLNK's benchmark and fault soak: bench/run drives it."""
