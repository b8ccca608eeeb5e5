#pragma once
// Articulations instruments understand.
