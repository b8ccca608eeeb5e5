/*
 * Reads the processor's cpuid leaves 0, 1 and 7, and XCR0 where it may be read, and condenses them
 * into one 64-bit feature word plus vendor, family and model. Create gathers the registers and
 * DecodeFeatures walks kSources, placing each feature at the position kFeatureBit gives it.
 * FeatureIn looks bits up through the same kFeatureBit table, so query values and bit positions
 * may differ as long as both sides share it. The query functions at the end go through Instance,
 * which runs Create on first use, so they need no earlier initialisation.
 */
#include "CPUIDInfo.h"

#include <cpuid.h>
#include <cstring>

namespace
{

// Bit of the feature word for each query value; -1 for value 24, which has
// none. Value 26 owns bit 25, which nothing sets.
constexpr int8_t kFeatureBit[kCPUFeatureLast + 1] = {
    22, 30, 31, 32, 35, 33, 34, 17, 19, 18,     // MMX ... CMPXCHG16B
    24, 1,  2,  27, 3,  21, 20, 23, 28, 0,      // POPCNT ... ADX
    29, 26, 15, 16, -1, 36, 25,                 // SMAP ... none
    4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, // AVX512F ... AVX512_4FMAPS
};

enum Register
{
    kLeaf1ECX,
    kLeaf1EDX,
    kLeaf7EBX,
    kLeaf7ECX,
    kLeaf7EDX,
};

enum Condition
{
    kAlways,
    kAVXUsable,
    kAVX512Usable,
};

// One row of the decoding table. For example, AVX2 is bit 5 of leaf 7 EBX and counts only with
// usable AVX; it then lands in bit 3 of the feature word, as kFeatureBit[14] says.
struct Source
{
    CPUFeature feature;
    Register reg;
    // Position in the source register, 0 to 31, not in the feature word.
    int bit;
    Condition condition;
};

// Where each feature comes from; AVX itself is decided separately.
constexpr Source kSources[] = {
    {kCPUFeatureMMX, kLeaf1EDX, 23, kAlways},
    {kCPUFeatureSSE, kLeaf1EDX, 25, kAlways},
    {kCPUFeatureSSE2, kLeaf1EDX, 26, kAlways},
    {kCPUFeatureSSE3, kLeaf1ECX, 0, kAlways},
    {kCPUFeatureSSSE3, kLeaf1ECX, 9, kAlways},
    {kCPUFeatureSSE41, kLeaf1ECX, 19, kAlways},
    {kCPUFeatureSSE42, kLeaf1ECX, 20, kAlways},
    {kCPUFeatureCMOV, kLeaf1EDX, 15, kAlways},
    {kCPUFeatureCMPXCHG8B, kLeaf1EDX, 8, kAlways},
    {kCPUFeatureCMPXCHG16B, kLeaf1ECX, 13, kAlways},
    {kCPUFeaturePOPCNT, kLeaf1ECX, 23, kAlways},
    {kCPUFeatureAES, kLeaf1ECX, 25, kAlways},
    {kCPUFeatureRDRAND, kLeaf1ECX, 30, kAlways},
    {kCPUFeatureFMA, kLeaf1ECX, 12, kAVXUsable},
    {kCPUFeatureF16C, kLeaf1ECX, 29, kAVXUsable},
    {kCPUFeaturePCLMULQDQ, kLeaf1ECX, 1, kAlways},
    {kCPUFeatureHypervisor, kLeaf1ECX, 31, kAlways},
    {kCPUFeatureAVX2, kLeaf7EBX, 5, kAVXUsable},
    {kCPUFeatureRDSEED, kLeaf7EBX, 18, kAlways},
    {kCPUFeatureADX, kLeaf7EBX, 19, kAlways},
    {kCPUFeatureSMAP, kLeaf7EBX, 20, kAlways},
    {kCPUFeaturePREFETCHWT1, kLeaf7ECX, 0, kAlways},
    {kCPUFeatureBMI1, kLeaf7EBX, 3, kAlways},
    {kCPUFeatureBMI2, kLeaf7EBX, 8, kAlways},
    {kCPUFeatureAVX512F, kLeaf7EBX, 16, kAVX512Usable},
    {kCPUFeatureAVX512CD, kLeaf7EBX, 28, kAVX512Usable},
    {kCPUFeatureAVX512ER, kLeaf7EBX, 27, kAVX512Usable},
    {kCPUFeatureAVX512PF, kLeaf7EBX, 26, kAVX512Usable},
    {kCPUFeatureAVX512VL, kLeaf7EBX, 31, kAVX512Usable},
    {kCPUFeatureAVX512BW, kLeaf7EBX, 30, kAVX512Usable},
    {kCPUFeatureAVX512DQ, kLeaf7EBX, 17, kAVX512Usable},
    {kCPUFeatureAVX512VBMI, kLeaf7ECX, 1, kAVX512Usable},
    {kCPUFeatureAVX512IFMA, kLeaf7EBX, 21, kAVX512Usable},
    {kCPUFeatureAVX512_4VNNIW, kLeaf7EDX, 2, kAVX512Usable},
    {kCPUFeatureAVX512_4FMAPS, kLeaf7EDX, 3, kAVX512Usable},
};

constexpr uint32_t kOSXSAVE = 1u << 27; // leaf 1 ECX: the system saves extended state
constexpr uint32_t kAVX = 1u << 28;     // leaf 1 ECX
constexpr uint32_t kXCR0AVX = 0x06;     // SSE and AVX state
// Bits 1, 2, 5, 6 and 7; it contains kXCR0AVX.
constexpr uint32_t kXCR0AVX512 = 0xE6;  // and the opmask and upper ZMM state

uint32_t RegisterValue(const cpuid_registers& r, Register reg)
{
    switch (reg)
    {
    case kLeaf1ECX:
        return r.leaf1ECX;
    case kLeaf1EDX:
        return r.leaf1EDX;
    case kLeaf7EBX:
        return r.leaf7EBX;
    case kLeaf7ECX:
        return r.leaf7ECX;
    case kLeaf7EDX:
        return r.leaf7EDX;
    }
    return 0;
}

// The feature must have a position: shifting by the -1 of value 24 is undefined, so FeatureIn
// checks first. The one is 64 bits wide because positions go up to 36.
uint64_t BitOf(CPUFeature feature)
{
    return uint64_t{1} << kFeatureBit[feature];
}

} // namespace

uint32_t GetXCR0EAX()
{
    uint32_t eax;
    uint32_t edx;
    // ECX 0 selects XCR0. EDX is listed as an output because the instruction overwrites it too.
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return eax;
}

uint64_t CPUIDInfo::DecodeFeatures(const cpuid_registers& r)
{
    const bool osSavesState = (r.leaf1ECX & kOSXSAVE) != 0;
    // Compared with the whole mask, since every state bit is needed: an xcr0 of 0x07 passes here
    // but gives 0x06, not 0xE6, in the AVX-512 test below.
    const bool avxUsable =
        osSavesState && (r.leaf1ECX & kAVX) != 0 && (r.xcr0 & kXCR0AVX) == kXCR0AVX;
    const bool avx512Usable = osSavesState && (r.xcr0 & kXCR0AVX512) == kXCR0AVX512;

    uint64_t features = 0;
    // AVX depends on three conditions at once, which a table row can't express.
    if (avxUsable)
        features |= BitOf(kCPUFeatureAVX);
    for (const Source& source : kSources)
    {
        if ((RegisterValue(r, source.reg) & (1u << source.bit)) == 0)
            continue;
        if ((source.condition == kAVXUsable && !avxUsable) ||
            (source.condition == kAVX512Usable && !avx512Usable))
            continue;
        features |= BitOf(source.feature);
    }
    return features;
}

bool CPUIDInfo::FeatureIn(uint64_t features, CPUFeature feature)
{
    // The range test must come before the table lookup. Value 26 passes, and reads false because
    // no row sets its bit.
    if (feature < 0 || feature > kCPUFeatureLast || kFeatureBit[feature] < 0)
        return false;
    return (features & BitOf(feature)) != 0;
}

CPUIDInfo* CPUIDInfo::Create()
{
    CPUIDInfo* info = new CPUIDInfo();
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;

    __cpuid(0, eax, ebx, ecx, edx);
    // The highest leaf supported; it decides which of the reads below are made.
    const unsigned int maxLeaf = eax;
    char vendor[13];
    // The vendor text is spread over EBX, EDX, ECX, in that order, without a terminator.
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    vendor[12] = '\0';
    info->vendor = vendor;

    // Starts zeroed, so a leaf that is skipped yields no features.
    cpuid_registers registers;
    if (maxLeaf >= 1)
    {
        __cpuid(1, eax, ebx, ecx, edx);
        // An EAX of 0x000906EA gives model 14 and family 6.
        info->model = static_cast<int32_t>((eax >> 4) & 0xF);
        info->family = static_cast<int32_t>((eax >> 8) & 0xF);
        registers.leaf1ECX = ecx;
        registers.leaf1EDX = edx;
        // xgetbv faults unless the system enabled it, which this bit reports.
        if ((ecx & kOSXSAVE) != 0)
            registers.xcr0 = GetXCR0EAX();
    }
    // Processors without leaf 7 answer it with another leaf's registers.
    if (maxLeaf >= 7)
    {
        // Leaf 7 has subleaves, so ECX must be set to 0 explicitly.
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        registers.leaf7EBX = ebx;
        registers.leaf7ECX = ecx;
        registers.leaf7EDX = edx;
    }
    info->features = DecodeFeatures(registers);
    return info;
}

const CPUIDInfo& CPUIDInfo::Instance()
{
    // A function-local static is initialised once even when several threads
    // make the first query together.
    static const CPUIDInfo* const instance = Create();
    return *instance;
}

// The reference is dropped: the call only makes the cpuid work happen now instead of at the first
// query.
void CPUIDInfo::Initialize()
{
    Instance();
}

bool CPUIDInfo::TestFeature(CPUFeature feature)
{
    return FeatureIn(Instance().features, feature);
}

void InitCPUIDInfo()
{
    CPUIDInfo::Initialize();
}

bool TestCPUFeature(CPUFeature feature)
{
    return CPUIDInfo::TestFeature(feature);
}

PString CPUVendorIDString()
{
    return CPUIDInfo::Instance().Vendor();
}

// Ranges from 0 to 15, and is also 0 when leaf 1 is not available.
int32_t CPUFamily()
{
    return CPUIDInfo::Instance().Family();
}

int32_t CPUModelNum()
{
    return CPUIDInfo::Instance().Model();
}
