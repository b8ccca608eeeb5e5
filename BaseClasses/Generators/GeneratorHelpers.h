#pragma once
// Random-choice helpers shared by the phrase generators, the modificators and
// the note-list transforms. Pure functions on the caller's data; a null
// random context draws from the process-wide generator, which must not be
// drawn from on two threads at once.

struct rnd_context;

// Turns a draw x in [0, 1) into an index below n: 0 when x < 0, n - 1 when
// x > 0.99, else trunc(n * x). For n = 0 that is -1 above 0.99, else 0.
int index_by_percent(int n, float x);

// A share x of n things, rounded: (int)(n * x + 0.5) in single precision.
int count_by_percent(int n, float x);

// values[i] = base + x_i * range for i = 0 .. n - 1, one draw x_i per value
// in index order. Nothing is drawn for n <= 0.
void init_fltarray(int n, float* values, float base, float range, rnd_context* ctx);

// Index of the largest value greater than -1 (the first of equal largest);
// -1 when n < 1 or no value qualifies.
int find_biggest_random_value_from_fltarray(int n, float* values);

// Writes up to min(k, n) indexes into out, largest value first, overwriting
// each chosen value with -1000 (the array is not restored). Stops early when
// no value greater than -1 remains; returns the number written.
int find_n_biggest_random_value_from_fltarray(int n, float* values, int k, int* out);
