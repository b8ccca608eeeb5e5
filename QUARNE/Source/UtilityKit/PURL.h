#pragma once
// PURL: one URL as text, read as
//   [scheme "://"] [login [":" password] "@"] host [":" port] ["/" path]
// Queries copy the part they answer into the object's work buffer and return
// it, so a returned part stays valid until the next query on the same object
// (URLTail alone points into the URL text itself). A value of one thread at a
// time; no lock.
#include <cstdint>

class PURL
{
public:
    PURL(const char* url = nullptr);
    PURL(const PURL& other);
    PURL& operator=(const PURL& other);
    ~PURL();

    // Replaces the text; null counts as empty. Returns 0, or P_ERROR when no
    // memory was left (the old text stays).
    int32_t Set(const char* url);
    // "scheme://host", then "/" part1 and "/" part2 for each part that is not
    // null. Returns P_BAD_VALUE for a null scheme or host (the old text stays).
    int32_t Set(const char* scheme, const char* host, const char* part1, const char* part2);
    // Adds "/" and the part without its leading slashes; nothing for a null
    // or empty part. A "/" is added even after a text that ends in one.
    int32_t Append(const char* part);

    // The whole URL text; never null.
    const char* String() const { return m_url; }

    // Text before the first ":" when the URL has a scheme part, else empty.
    const char* Protocol();
    const char* Login();
    const char* Password();
    // The argument has no effect; it is kept for callers.
    const char* HostName(bool withPort = false);
    const char* HostPort();
    // The port, or 80 for http..., 21 for ftp..., else 3888.
    int32_t Port();
    bool IsHttp() const;
    bool IsFtp() const;
    bool IsFile() const;
    // From the first "/" after the scheme on; "/" when there is none.
    const char* AbsolutePath();
    // Counting the slashes after the scheme from n = 0: the URL up to the
    // (n+1)-th, the text after it (a pointer into the URL), and the path
    // segment after it. Null for a negative n or too few slashes.
    const char* URLHead(int n);
    const char* URLTail(int n) const;
    const char* NameAt(int n);

    // Makes the work buffer hold at least length + 1 bytes; false when no
    // memory was left.
    bool allocate_work(int length);

private:
    // Start and length of a part of the URL text.
    struct Span
    {
        const char* start;
        int length;
    };

    bool ReplaceText(char* text);
    void ComputeRest();
    Span SchemeSpan() const;
    // Start of the host: after the first "@" of the rest, else the rest.
    const char* HostStart() const;
    // The (n+1)-th "/" of the rest, or null.
    const char* SlashAt(int n) const;
    bool SchemeBeginsWith(const char* prefix) const;
    // Copies a span into the work buffer; an empty text when no memory is left.
    const char* Copy(const char* start, int length);

    char* m_url;
    char* m_work = nullptr;
    int32_t m_workCapacity = 0;
    const char* m_rest = nullptr;
};
