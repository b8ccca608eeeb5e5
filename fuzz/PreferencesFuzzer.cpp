// Settings files: the flattened settings message is read into variables of
// every bound kind, as contexts read their preferences. The variables are
// then written into a new message, flattened, read back and read into a
// second object, whose variables must equal the first's.
#include "FuzzSupport.h"
#include "Object.h"
#include "PMessage.h"
#include "PRect.h"
#include "PString.h"

#include <cstring>
#include <string>

namespace
{

struct Settings : Object
{
    signed char i8 = 0;
    unsigned char u8 = 0;
    short i16 = 0;
    int i32 = 0;
    unsigned int u32 = 0;
    long long i64 = 0;
    float f = 0.0f;
    double d = 0.0;
    char* cstr = nullptr;
    char carr[12] = {};
    PString pstr;
    PRect rect;
    PPoint point;
    PBuffer buffer;
    PBuffer defaultBuffer;
    Object child;

    Settings()
    {
        Preference(this, &i8, sizeof(i8), "i8", -3);
        Preference(this, &u8, sizeof(u8), "u8", 200);
        Preference(this, &i16, sizeof(i16), "i16", -300);
        Preference(this, &i32, sizeof(i32), "i32", 70000);
        Preference(this, &u32, sizeof(u32), "u32", 4000000000u);
        Preference(this, &i64, sizeof(i64), "i64", -5000000000LL);
        Preference(this, &f, sizeof(f), "f", 0.5f);
        Preference(this, &d, sizeof(d), "d", 0.25);
        Preference(this, &cstr, sizeof(cstr), "cstr", "heap text");
        Preference(this, carr, sizeof(carr), "carr", "array");
        Preference(this, &pstr, sizeof(pstr), "pstr", "string");
        Preference(this, &rect, sizeof(rect), "rect", PRect(1, 2, 3, 4));
        Preference(this, &point, sizeof(point), "point", PPoint(5, 6));
        Preference(this, &buffer, sizeof(buffer), "buf", &defaultBuffer);
        Preference(this, &child, "obj");
    }

    // Every variable, bytes for numbers so that not-a-number compares too.
    std::string State() const
    {
        std::string state;
        auto add = [&](const void* p, size_t n) { state.append(static_cast<const char*>(p), n); };
        add(&i8, sizeof(i8));
        add(&u8, sizeof(u8));
        add(&i16, sizeof(i16));
        add(&i32, sizeof(i32));
        add(&u32, sizeof(u32));
        add(&i64, sizeof(i64));
        add(&f, sizeof(f));
        add(&d, sizeof(d));
        state += std::string("|") + (cstr != nullptr ? cstr : "(null)") + "|";
        state.append(carr, strnlen(carr, sizeof(carr)));
        state += std::string("|") + pstr.String() + "|";
        add(&rect, sizeof(rect));
        add(&point, sizeof(point));
        const fuzz::Bytes bytes = fuzz::WrittenBytes(buffer);
        state.append(bytes.begin(), bytes.end());
        return state;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PMessage message;
    if (message.Unflatten(data, static_cast<unsigned>(size)) != 0)
        return 0;
    Settings first;
    first.ReadPreferences(&message);
    first.WritePreferences(&message);
    const unsigned flatSize = message.FlattenedSize();
    fuzz::Bytes flat(flatSize);
    fuzz::Require(message.Flatten(flat.data(), flatSize) == 0, "written settings do not flatten");
    PMessage reread;
    fuzz::Require(reread.Unflatten(flat.data(), flatSize) == 0, "written settings do not read");
    Settings second;
    second.ReadPreferences(&reread);
    fuzz::Require(second.State() == first.State(), "settings read back changed");
    return 0;
}
