#pragma once
// The rhythm database.
