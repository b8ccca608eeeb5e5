#pragma once
// Keyboard modifier state.
