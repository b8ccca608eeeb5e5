#pragma once
// Motive note generators: pitches for a motive from its options or a formula.
