// Named chord progressions.
