#pragma once
// Putting a progression's chords onto a structure line.
