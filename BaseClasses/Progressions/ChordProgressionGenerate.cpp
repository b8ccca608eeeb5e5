// Generating progressions from rule sets and learning rules back.
