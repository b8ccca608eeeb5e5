#include "PTextStyleCodes.h"

namespace
{

struct StyleCode
{
    int bit;
    const char* open;
    const char* close;
};

// The order in which the codes are written, which is also the order the
// renderer expects them to nest.
constexpr StyleCode kStyleCodes[] = {
    {0x001, "[b]", "[/b]"}, {0x002, "[i]", "[/i]"}, {0x100, "[m]", "[/m]"}, {0x080, "[k]", "[/k]"},
    {0x200, "[l]", "[/l]"}, {0x020, "[n]", "[/n]"}, {0x004, "[u]", "[/u]"}, {0x400, "[t]", "[/t]"},
};

} // namespace

void GetCodesForStyle(int style, PString& start, PString& end)
{
    start = "";
    end = "";
    for (const StyleCode& code : kStyleCodes)
    {
        if (style & code.bit)
        {
            start += code.open;
            end += code.close;
        }
    }
}
