#pragma once
// The one menu model the engine fills.
