/*
 * Hands the host a catalogue of registered classes and builds instances from it. RegisterClass
 * fills m_classes; the information calls look an entry up through ClassAt and copy it into the
 * host's fixed-size records, as bytes or as UTF-16. createInstance finds the entry by its 16-byte
 * id, runs its create function and lets the new object's queryInterface choose the pointer the
 * host gets. The factory counts its own references and deletes itself at zero, which also drops
 * the host context and runs the destroy callback.
 */
#include "PluginFactory.h"

#include <cstring>
#include <mutex>

namespace plug
{

namespace
{

// Fixed-size text fields of the information records: always terminated,
// the rest zeroed so no stale bytes reach the host.
void CopyText(char* out, size_t capacity, const char* text)
{
    // strncpy adds no terminator when the text fills its limit, so the copy stops at capacity - 1
    // and the last byte stays zero from this memset. A 64-byte field takes at most 63 characters;
    // null text leaves it empty.
    std::memset(out, 0, capacity);
    if (text != nullptr)
        std::strncpy(out, text, capacity - 1);
}

// N is deduced from the array itself, so the limit cannot drift from the field's real size. A
// plain pointer does not match this overload and must pass its capacity.
template <size_t N> void CopyText(char (&out)[N], const char* text)
{
    CopyText(out, N, text);
}

template <size_t N> void CopyWide(char16_t (&out)[N], const char* text)
{
    Utf8ToUtf16(text, out, static_cast<int>(N));
}

// Ids are raw bytes and may contain zeros, so they are compared over all 16 bytes and never as C
// strings.
bool SameUid(const char* a, const vst3::Uid& b)
{
    return std::memcmp(a, b.bytes, 16) == 0;
}

} // namespace

int Utf8ToUtf16(const char* text, char16_t* out, int capacity)
{
    if (out == nullptr || capacity <= 0)
        return 0;
    std::memset(out, 0, sizeof(char16_t) * static_cast<size_t>(capacity));
    if (text == nullptr)
        return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int written = 0;
    // The lead byte gives the top bits and the number of continuation bytes, each of which adds
    // six bits. For example C3 A9 starts with 3 and becomes 3 << 6 | 0x29 = 0xE9. A byte that
    // cannot lead a sequence becomes U+FFFD.
    while (*s != 0)
    {
        uint32_t cp = 0;
        int extra = 0;
        if (*s < 0x80)
            cp = *s;
        else if ((*s & 0xE0) == 0xC0)
        {
            cp = *s & 0x1F;
            extra = 1;
        }
        else if ((*s & 0xF0) == 0xE0)
        {
            cp = *s & 0x0F;
            extra = 2;
        }
        else if ((*s & 0xF8) == 0xF0)
        {
            cp = *s & 0x07;
            extra = 3;
        }
        else
            cp = 0xFFFD;
        s++;
        for (int i = 0; i < extra; i++)
        {
            // The offending byte is not consumed, so decoding resumes with it as a new lead byte.
            // The text's terminating zero fails this test too, so a cut-off sequence never reads
            // past the end.
            if ((*s & 0xC0) != 0x80)
            {
                cp = 0xFFFD;
                break;
            }
            cp = (cp << 6) | (*s & 0x3F);
            s++;
        }
        const int units = cp >= 0x10000 ? 2 : 1;
        // One unit stays for the terminating zero.
        if (written + units > capacity - 1)
            break;
        if (units == 2)
        {
            // Code points above the 16-bit range need a surrogate pair. U+1F3B5 leaves 0xF3B5
            // here; its top ten bits give D83C and its low ten DFB5.
            cp -= 0x10000;
            out[written++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[written++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        else
            out[written++] = static_cast<char16_t>(cp);
    }
    return written;
}

PluginFactory::PluginFactory(const FactoryDescription& info, void (*onDestroy)(PluginFactory*))
    : m_info(info), m_onDestroy(onDestroy)
{
}

PluginFactory::~PluginFactory()
{
    // The callback comes last but still inside the destructor body, so the members exist while it
    // runs.
    if (m_hostContext != nullptr)
        m_hostContext->release();
    if (m_onDestroy != nullptr)
        m_onDestroy(this);
}

void PluginFactory::RegisterClass(const ClassDescription& description)
{
    // Growing the vector can move its entries, so a pointer from ClassAt must not be kept across
    // this call. Register classes before other threads can call createInstance, which walks the
    // list without a lock.
    m_classes.push_back(description);
}

const ClassDescription* PluginFactory::ClassAt(vst3::int32 index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_classes.size())
        return nullptr;
    return &m_classes[static_cast<size_t>(index)];
}

vst3::tresult PluginFactory::queryInterface(const vst3::TUID iid, void** obj)
{
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr)
        return vst3::kInvalidArgument;
    // The factory interfaces form one inheritance chain, so a single pointer serves all four ids.
    if (SameUid(iid, vst3::kFUnknownIID) || SameUid(iid, vst3::kIPluginFactoryIID) ||
        SameUid(iid, vst3::kIPluginFactory2IID) || SameUid(iid, vst3::kIPluginFactory3IID))
    {
        addRef();
        *obj = static_cast<vst3::IPluginFactory3*>(this);
        return vst3::kResultOk;
    }
    return vst3::kNoInterface;
}

vst3::uint32 PluginFactory::addRef()
{
    return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

vst3::uint32 PluginFactory::release()
{
    // Acquire-release order makes every other thread's earlier writes visible to the one that
    // deletes. The count is kept in a local because no member may be touched after the delete.
    const vst3::uint32 left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

vst3::tresult PluginFactory::getFactoryInfo(vst3::PFactoryInfo* info)
{
    if (info == nullptr)
        return vst3::kInvalidArgument;
    CopyText(info->vendor, m_info.vendor);
    CopyText(info->url, m_info.url);
    CopyText(info->email, m_info.email);
    info->flags = m_info.flags;
    return vst3::kResultOk;
}

vst3::int32 PluginFactory::countClasses()
{
    return static_cast<vst3::int32>(m_classes.size());
}

// The fields every form of the class information starts with.
template <class Info>
void FillClassHead(Info* info, const ClassDescription& c)
{
    std::memcpy(info->cid, c.cid.bytes, 16);
    info->cardinality = c.cardinality;
    CopyText(info->category, c.category);
}

vst3::tresult PluginFactory::getClassInfo(vst3::int32 index, vst3::PClassInfo* info)
{
    const ClassDescription* c = ClassAt(index);
    if (c == nullptr || info == nullptr)
        return vst3::kInvalidArgument;
    FillClassHead(info, *c);
    CopyText(info->name, c->name);
    return vst3::kResultOk;
}

vst3::tresult PluginFactory::getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info)
{
    const ClassDescription* c = ClassAt(index);
    if (c == nullptr || info == nullptr)
        return vst3::kInvalidArgument;
    FillClassHead(info, *c);
    CopyText(info->name, c->name);
    info->classFlags = c->classFlags;
    CopyText(info->subCategories, c->subCategories);
    CopyText(info->vendor, c->vendor);
    CopyText(info->version, c->version);
    CopyText(info->sdkVersion, c->sdkVersion);
    return vst3::kResultOk;
}

vst3::tresult PluginFactory::getClassInfoUnicode(vst3::int32 index, vst3::PClassInfoW* info)
{
    const ClassDescription* c = ClassAt(index);
    if (c == nullptr || info == nullptr)
        return vst3::kInvalidArgument;
    FillClassHead(info, *c);
    CopyWide(info->name, c->name);
    info->classFlags = c->classFlags;
    CopyText(info->subCategories, c->subCategories);
    CopyWide(info->vendor, c->vendor);
    CopyWide(info->version, c->version);
    CopyWide(info->sdkVersion, c->sdkVersion);
    return vst3::kResultOk;
}

vst3::tresult PluginFactory::createInstance(vst3::FIDString cid, vst3::FIDString iid, void** obj)
{
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr)
        return vst3::kInvalidArgument;
    for (const ClassDescription& c : m_classes)
    {
        if (!SameUid(cid, c.cid))
            continue;
        // A class registered without a create function is listed but cannot be built; an id that
        // matches no entry ends in kNoInterface instead.
        if (c.create == nullptr)
            return vst3::kNotImplemented;
        vst3::FUnknown* instance = nullptr;
        {
            // Hosts may create instances from several threads; the plug-in's
            // start-up sets up process-wide state once, so creations queue.
            static std::mutex creationLock;
            std::lock_guard<std::mutex> lock(creationLock);
            instance = c.create(c.context);
        }
        if (instance == nullptr)
            return vst3::kOutOfMemory;
        // The caller's reference comes from queryInterface; ours goes, so an
        // interface the class lacks deletes the new object again.
        const vst3::tresult result = instance->queryInterface(iid, obj);
        instance->release();
        return result;
    }
    return vst3::kNoInterface;
}

vst3::tresult PluginFactory::setHostContext(vst3::FUnknown* context)
{
    // The new context is referenced before the old one is released, so passing the same object
    // again cannot drop its last reference in between. Null simply clears the context.
    if (context != nullptr)
        context->addRef();
    if (m_hostContext != nullptr)
        m_hostContext->release();
    m_hostContext = context;
    return vst3::kResultOk;
}

} // namespace plug
