#pragma once
// RTSongRendererHandler: the owner of every song player of one plug-in instance.
