// Progression rule sets and weighted choice.
