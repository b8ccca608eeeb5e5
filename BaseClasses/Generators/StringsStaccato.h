#pragma once
// Declared set-up and work functions.
