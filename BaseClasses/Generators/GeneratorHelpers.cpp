#include "GeneratorHelpers.h"

#include "rnd_context.h"

int index_by_percent(int n, float x)
{
    if (x < 0.0f)
        return 0;
    // Compared in double, as the literal is: a draw of exactly 0.99f counts
    // as above the bound.
    if (x > 0.99)
        return n - 1;
    // NaN falls through to here; treat it as the first index rather than
    // converting an undefined product.
    const float product = static_cast<float>(n) * x;
    if (product != product)
        return 0;
    return static_cast<int>(product);
}

int count_by_percent(int n, float x)
{
    return static_cast<int>(static_cast<float>(n) * x + 0.5f);
}

void init_fltarray(int n, float* values, float base, float range, rnd_context* ctx)
{
    if (values == nullptr)
        return;
    for (int i = 0; i < n; i++)
    {
        const float x = rndflt_local(ctx);
        values[i] = base + x * range;
    }
}

int find_biggest_random_value_from_fltarray(int n, float* values)
{
    if (n < 1 || values == nullptr)
        return -1;
    int best = -1;
    for (int i = 0; i < n; i++)
    {
        // Values of -1 and below are taken or excluded.
        if (values[i] > -1.0f && (best < 0 || values[i] > values[best]))
            best = i;
    }
    return best;
}

int find_n_biggest_random_value_from_fltarray(int n, float* values, int k, int* out)
{
    if (values == nullptr || out == nullptr)
        return 0;
    const int wanted = k < n ? k : n;
    int written = 0;
    while (written < wanted)
    {
        const int index = find_biggest_random_value_from_fltarray(n, values);
        if (index < 0)
            break;
        out[written++] = index;
        values[index] = -1000.0f;
    }
    return written;
}
