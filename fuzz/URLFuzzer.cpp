// URLs from settings and links: every part is taken apart.
#include "FuzzSupport.h"
#include "PURL.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string raw = fuzz::Text(data, size);
    PURL url(raw.c_str());
    // The results are dropped: the calls only have to finish without a fault, whatever the text
    // holds.
    url.Protocol();
    url.Login();
    url.Password();
    url.HostName(false);
    url.HostName(true);
    url.HostPort();
    url.Port();
    url.IsHttp();
    url.IsFile();
    url.AbsolutePath();
    // The indices are fixed, so a URL with fewer parts is also asked for ones it lacks.
    for (int n = 0; n < 4; n++)
    {
        url.URLHead(n);
        url.URLTail(n);
        url.NameAt(n);
    }
    PURL copy(url);
    copy.Append("more/parts");
    return 0;
}
