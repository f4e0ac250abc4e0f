// Keeps the static library non-empty until the core lands.
