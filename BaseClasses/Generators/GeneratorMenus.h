#pragma once
// The generator and rhythm generator menus.
