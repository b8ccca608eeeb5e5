#pragma once
// The thirteen rule sets the product ships.
