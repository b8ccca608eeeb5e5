// Articulations instruments understand.
