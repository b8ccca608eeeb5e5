#pragma once
// RTSongRenderer: the player of one song.
