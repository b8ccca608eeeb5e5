// Token templates and filter expressions of the list panel. The input's first
// line is the template, the rest the record's tag text; a database token
// expands into a text that holds a token itself, as tag values may. Every
// output must end inside the caller's buffer, for a full-size buffer and a
// small one.
#include "Database2.h"
#include "FuzzSupport.h"
#include "Record2.h"
#include "TagList.h"
#include "TokenTemplate.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

class TokenDB : public Database2
{
public:
    TokenDB() : Database2(0) {}

    bool SynthesizeToken(Record2* record, const char* token, char* out, int outSize) override
    {
        if (std::strcmp(token, "count") == 0)
            return std::snprintf(out, static_cast<size_t>(outSize), "%d", 7) >= 0;
        if (std::strcmp(token, "label") == 0)
            return std::snprintf(out, static_cast<size_t>(outSize), "{name}/{group}:%s",
                                 record->name.String()) >= 0;
        return false;
    }
};

TokenDB& DB()
{
    static TokenDB db;
    return db;
}

void RequireTerminated(const std::vector<char>& out, const char* what)
{
    fuzz::Require(std::memchr(out.data(), 0, out.size()) != nullptr, what);
}

void Evaluate(Record2& record, const char* tmpl, int outSize)
{
    for (bool evaluate : {false, true})
    {
        // Exactly outSize bytes, so that a write past them is caught.
        std::vector<char> out(static_cast<size_t>(outSize), 'x');
        EvaluateToken(&DB(), &record, tmpl, out.data(), evaluate, 0, outSize);
        RequireTerminated(out, "an expanded template runs past its buffer");
        std::vector<char> expression(static_cast<size_t>(outSize), 'x');
        EvaluateExpression(tmpl, expression.data(), evaluate, outSize);
        RequireTerminated(expression, "an evaluated expression runs past its buffer");
        std::vector<char> result(static_cast<size_t>(outSize), 'x');
        CalculateExpression(tmpl, result.data(), evaluate, outSize);
        RequireTerminated(result, "a calculated expression runs past its buffer");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::Text(data, size);
    const size_t newline = text.find('\n');
    const std::string tmpl = text.substr(0, newline).c_str();
    const std::string tags = newline == std::string::npos ? std::string() : text.substr(newline + 1);
    // Templates come from a 1024-byte field.
    if (tmpl.size() >= kTemplateBufferSize)
        return 0;

    static const phgrp_id group = DB().AddPhysicalOrVirtualGroup("Pads\\Warm");
    static const fil_id file = DB().AddFileOrFolder("/library/Pads/Warm.taTEST");
    Record2 record;
    record.name = "Lead";
    record.db = &DB();
    record.phgrp = group;
    record.fil = file;
    record.position = 3;
    record.tags = new TagList();
    record.tags->SetTo(tags.c_str());

    IsValidTokenName(tmpl.data(), tmpl.data() + tmpl.size());
    IsValidNumberFromUntil(tmpl.data(), tmpl.data() + tmpl.size());
    Evaluate(record, tmpl.c_str(), kTemplateBufferSize);
    Evaluate(record, tmpl.c_str(), 9);
    return 0;
}
