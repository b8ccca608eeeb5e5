#pragma once
// The variation catalogue and the modificator menu.
