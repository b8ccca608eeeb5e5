#pragma once
// Named chord progressions.
