#pragma once
// The registry of the built-in generators.
