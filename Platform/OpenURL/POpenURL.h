#pragma once
// Opening addresses with the user's programs: web pages and local files in
// the browser, mail links in the mail program.
//
// Every address goes through one replaceable opener. The default hands the
// address to xdg-open without a shell and does not wait for it; tests
// install an opener that records what would have been opened. Every
// function may be called from any thread.
#include <functional>
#include <string>

// Opens one address; returns 0 when it was handed on, -1 otherwise.
using POpenURLHandler = std::function<int(const char* address)>;

// The largest composed mail link, terminator excluded: the mail program is
// given at most 64 KiB.
inline constexpr size_t kMaxMailLinkLength = 65535;

// Whether the address starts with "http:", "https:" or "mailto:" (the
// scheme in any case).
bool PIsWebOrMailAddress(const char* address);

// Opens a web address, a mailto: link or a file:/// address; any other
// address is refused. -1 for a null, empty or refused address or when the
// opener fails.
int POpenURL(const char* address);

// "mailto:address?subject=...&body=..." with spaces, apostrophes, commas,
// colons and equals signs escaped, except the colon of "mailto:" and the
// equals signs right after "subject" and "body". In subject and body '&',
// '%', '#' and '?' are percent-encoded first, so that a mail program reads
// each value back whole. Null texts count as empty. Empty when the link
// would pass kMaxMailLinkLength.
std::string PComposeMailLink(const char* address, const char* subject, const char* body);

// Composes the mail link and opens it. -1 for an over-long link or when the
// opener fails.
int POpenEMail(const char* address, const char* subject, const char* body);

// Installs the opener of every later address and returns the previous one;
// an empty handler restores xdg-open. A handler must not open addresses or
// install handlers itself.
POpenURLHandler PSetOpenURLHandler(POpenURLHandler handler);
