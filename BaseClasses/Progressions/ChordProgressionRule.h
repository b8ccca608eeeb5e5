#pragma once
// Progression rule sets and weighted choice.
