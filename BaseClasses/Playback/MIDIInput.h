#pragma once
// Live MIDI input and recording.
