// Chords a chord editor can suggest for a chord in a scale.
