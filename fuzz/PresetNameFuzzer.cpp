// Preset names and preset file names. A name becomes a file name that stays
// one entry of its folder (no '/', no control bytes) and reads back from the
// folder as a name whose file is the same file; a name without look-alike
// or control bytes reads back unchanged. The input is also taken as a file
// name found on disk: reading it gives a name that maps to that very file.
#include "FuzzSupport.h"
#include "GenericPresetDB.h"
#include "PString.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

const PString kType("taCNTV");

// The name reading gives for a file name of this type.
PString NameOfFile(const PString& fileName)
{
    PString name = fileName.ConvertUTF8ToInvalidFileSystemCharacters();
    const int cut = kType.Length() + 1;
    return name.Length() > cut ? PString(name.String(), name.Length() - cut) : PString();
}

bool Plain(const std::string& text)
{
    for (unsigned char c : text)
    {
        if (c < 32 || c >= 0x80)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::Text(data, size);
    const PString name(text.c_str());
    const PString fileName = GenericPresetDB::FileNameForPreset(name, kType);
    const char* bytes = fileName.String();
    fuzz::Require(std::strchr(bytes, '/') == nullptr, "a file name holds a slash");
    for (const char* p = bytes; *p != 0; p++)
        fuzz::Require(static_cast<unsigned char>(*p) >= 32, "a file name holds a control byte");
    const PString back = NameOfFile(fileName);
    fuzz::Require(GenericPresetDB::FileNameForPreset(back, kType) == fileName,
                  "the name read back names another file");
    if (Plain(text))
        fuzz::Require(back == name, "a plain name does not read back");

    // The input as a file found on disk, when it is a name our writer could
    // have made (no separator, control byte or one of the ten characters
    // that get look-alikes): its preset must save into that very file.
    if (text.find_first_of("/\\*:\"|?<>`") == std::string::npos &&
        std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }))
    {
        const PString found = name + "." + kType.String();
        const PString fromDisk = NameOfFile(found);
        fuzz::Require(GenericPresetDB::FileNameForPreset(fromDisk, kType) == found,
                      "a preset read from a file saves into another file");
    }
    return 0;
}
