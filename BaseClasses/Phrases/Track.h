#pragma once
// Track: one track of a song.
