#pragma once
// RTSequencer: time-ordered scheduled MIDI events in a fixed pool.
