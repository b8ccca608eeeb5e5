/*
 * Checks CPU feature decoding from two sides. One test compares the features of the running
 * processor with the kernel's list and is skipped when that list can't be read. The others pass
 * hand-built cpuid_registers through DecodeFeatures to get a 64-bit mask and query it with
 * FeatureIn, so their results don't depend on the machine. A separate test at the end covers
 * memxor32, which XORs a key into an array of ints.
 */
#include "CPUIDInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "memxor32.h"

namespace
{

// The first processor's block of /proc/cpuinfo.
struct ProcCpuInfo
{
    // Set by the flags line alone, so a block that has only a vendor or a model still counts as
    // not found.
    bool found = false;
    std::set<std::string> flags;
    std::string vendor;
    // Family and model stay -1 when their line is absent.
    int family = -1;
    int model = -1;
};

// Splits each line at its first colon into key and value and skips lines that have none. Reading
// goes on after the flags line up to the next blank one, so the order of the fields within the
// block doesn't matter.
ProcCpuInfo ReadProcCpuInfo()
{
    ProcCpuInfo info;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
    {
        // A blank line ends a processor's block. Stopping here keeps later processors from
        // overwriting the fields and adding their flags to the set.
        if (line.empty() && info.found)
            break;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // Keys are padded before the colon, so "cpu family" followed by a tab must be trimmed to
        // match. For a key of blanks alone the search gives npos, and npos + 1 wraps to 0, which
        // erases the whole key.
        key.erase(key.find_last_not_of(" \t") + 1);
        // The value starts after the colon and one space. When the colon is the last character,
        // colon + 2 lies past the end and substr would throw, hence the size check.
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        // Whole keys are compared, so the text of "model name" never reaches std::stoi, which
        // would throw on it.
        if (key == "flags")
        {
            std::istringstream words(value);
            std::string flag;
            while (words >> flag)
                info.flags.insert(flag);
            info.found = true;
        }
        else if (key == "vendor_id")
            info.vendor = value;
        else if (key == "cpu family")
            info.family = std::stoi(value);
        else if (key == "model")
            info.model = std::stoi(value);
    }
    return info;
}

} // namespace

TEST(CPUIDInfo, AgreesWithTheKernelsFlags)
{
    const ProcCpuInfo proc = ReadProcCpuInfo();
    if (!proc.found)
        GTEST_SKIP() << "no /proc/cpuinfo";

    // The kernel hides some features it can see (rdrand on processors where
    // it is unreliable, smap when it does not use it); for those only a flag
    // the kernel shows must be one we report.
    struct Row
    {
        CPUFeature feature;
        const char* flag;
        bool kernelMayHide;
    };
    // The strings are the kernel's own spellings, which can differ from the feature names: SSE3 is
    // listed as pni and CMPXCHG8B as cx8.
    const Row rows[] = {
        {kCPUFeatureMMX, "mmx", false},
        {kCPUFeatureSSE, "sse", false},
        {kCPUFeatureSSE2, "sse2", false},
        {kCPUFeatureSSE3, "pni", false},
        {kCPUFeatureSSSE3, "ssse3", false},
        {kCPUFeatureSSE41, "sse4_1", false},
        {kCPUFeatureSSE42, "sse4_2", false},
        {kCPUFeatureCMOV, "cmov", false},
        {kCPUFeatureCMPXCHG8B, "cx8", false},
        {kCPUFeatureCMPXCHG16B, "cx16", false},
        {kCPUFeaturePOPCNT, "popcnt", false},
        {kCPUFeatureAES, "aes", false},
        {kCPUFeatureAVX, "avx", false},
        {kCPUFeatureRDRAND, "rdrand", true},
        {kCPUFeatureAVX2, "avx2", false},
        {kCPUFeatureFMA, "fma", false},
        {kCPUFeatureF16C, "f16c", false},
        {kCPUFeaturePCLMULQDQ, "pclmulqdq", false},
        {kCPUFeatureRDSEED, "rdseed", true},
        {kCPUFeatureADX, "adx", false},
        {kCPUFeatureSMAP, "smap", true},
        {kCPUFeatureBMI1, "bmi1", false},
        {kCPUFeatureBMI2, "bmi2", false},
        {kCPUFeatureHypervisor, "hypervisor", false},
        {kCPUFeatureAVX512F, "avx512f", false},
        {kCPUFeatureAVX512CD, "avx512cd", false},
        {kCPUFeatureAVX512ER, "avx512er", false},
        {kCPUFeatureAVX512PF, "avx512pf", false},
        {kCPUFeatureAVX512VL, "avx512vl", false},
        {kCPUFeatureAVX512BW, "avx512bw", false},
        {kCPUFeatureAVX512DQ, "avx512dq", false},
        {kCPUFeatureAVX512VBMI, "avx512vbmi", false},
        {kCPUFeatureAVX512IFMA, "avx512ifma", false},
        {kCPUFeatureAVX512_4VNNIW, "avx512_4vnniw", false},
        {kCPUFeatureAVX512_4FMAPS, "avx512_4fmaps", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.flag);
        const bool kernel = proc.flags.count(row.flag) != 0;
        const bool ours = TestCPUFeature(row.feature);
        EXPECT_EQ(ours, CPUIDInfo::TestFeature(row.feature));
        // An implication: a flag missing from the kernel's list passes whatever we report, while a
        // flag it shows must be ours too.
        if (row.kernelMayHide)
            EXPECT_TRUE(!kernel || ours);
        else
            EXPECT_EQ(ours, kernel);
    }

    EXPECT_EQ(CPUVendorIDString(), PString(proc.vendor.c_str()));
    // CPUID returns the vendor in three registers of four bytes each, so the string has twelve
    // characters.
    EXPECT_EQ(CPUVendorIDString().Length(), 12);
    // The kernel adds the extended family and model; we keep the base fields.
    EXPECT_EQ(CPUFamily(), proc.family >= 15 ? 15 : proc.family);
    // The extended model sits above the low four bits: a kernel model of 158 (0x9E) leaves 14
    // here.
    EXPECT_EQ(CPUModelNum(), proc.model & 0xF);
    EXPECT_EQ(CPUIDInfo::Instance().Features(), CPUIDInfo::Instance().Features());
    InitCPUIDInfo();
    EXPECT_EQ(&CPUIDInfo::Instance(), &CPUIDInfo::Instance());
}

TEST(CPUIDInfo, QueriesOutsideTheTableAreFalse)
{
    for (int value : {24, 26, 38, 1000, -1})
    {
        SCOPED_TRACE(value);
        EXPECT_FALSE(TestCPUFeature(static_cast<CPUFeature>(value)));
        // Value 26 has a bit, but nothing ever sets it.
        if (value != 26)
        {
            // With every mask bit set, a false answer can come only from the value having no bit
            // of its own, not from a bit that happens to be clear.
            EXPECT_FALSE(CPUIDInfo::FeatureIn(~uint64_t{0}, static_cast<CPUFeature>(value)));
        }
    }
    // Every register bit set: every feature but 24 and 26, and bit 25 stays
    // clear because nothing feeds it.
    cpuid_registers all;
    // This also sets OSXSAVE and AVX in leaf 1 ECX, without which the features that depend on
    // saved state would stay off.
    all.leaf1ECX = all.leaf1EDX = all.leaf7EBX = all.leaf7ECX = all.leaf7EDX = ~0u;
    all.xcr0 = 0xFF;
    const uint64_t features = CPUIDInfo::DecodeFeatures(all);
    // 37 low bits less bit 25 give 0x1FFDFFFFFF. A feature's value is not its bit number: value 25
    // is expected to be present below although mask bit 25 is clear.
    EXPECT_EQ(features, ((uint64_t{1} << 37) - 1) & ~(uint64_t{1} << 25));
    for (int value = 0; value <= kCPUFeatureLast; ++value)
        EXPECT_EQ(CPUIDInfo::FeatureIn(features, static_cast<CPUFeature>(value)),
                  value != 24 && value != 26)
            << value;
}

// AVX and the features built on it need OSXSAVE, the AVX bit and both XCR0 bits of 0x06. The
// AVX-512 features need OSXSAVE and all XCR0 bits of 0xE6. So 0x66, which lacks 0x80, still allows
// AVX but no AVX-512.
TEST(CPUIDInfo, ExtendedStateFeaturesNeedTheSystemsConsent)
{
    constexpr uint32_t kOSXSAVE = 1u << 27;
    constexpr uint32_t kAVX = 1u << 28;
    constexpr uint32_t kFMA = 1u << 12;
    constexpr uint32_t kF16C = 1u << 29;
    constexpr uint32_t kAVX2 = 1u << 5;
    constexpr uint32_t kAVX512F = 1u << 16;
    constexpr uint32_t kAVX512VBMI = 1u << 1; // leaf 7 ECX
    constexpr uint32_t k4FMAPS = 1u << 3;     // leaf 7 EDX

    struct Row
    {
        const char* what;
        uint32_t leaf1ECX;
        // Bit 1 stands for SSE state and bit 2 for AVX state; bits 5 to 7 are the three parts of
        // AVX-512 state.
        uint32_t xcr0;
        bool avx;    // AVX, AVX2, FMA, F16C
        bool avx512; // every AVX-512 feature
    };
    const Row rows[] = {
        {"system saves nothing", kOSXSAVE | kAVX, 0x00, false, false},
        {"only SSE state", kOSXSAVE | kAVX, 0x02, false, false},
        {"AVX state", kOSXSAVE | kAVX, 0x06, true, false},
        {"AVX-512 state but one ZMM part missing", kOSXSAVE | kAVX, 0x66, true, false},
        {"AVX-512 state", kOSXSAVE | kAVX, 0xE6, true, true},
        {"no OSXSAVE: XCR0 is not trusted", kAVX, 0xFF, false, false},
        // AVX-512 needs only the saved state, not the AVX bit.
        {"AVX-512 state without the AVX bit", kOSXSAVE, 0xE7, false, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        cpuid_registers r;
        // The feature bits other than AVX are on in every row, so a feature that comes out false
        // was held back by the saved state or the missing AVX bit.
        r.leaf1ECX = row.leaf1ECX | kFMA | kF16C;
        r.leaf7EBX = kAVX2 | kAVX512F;
        r.leaf7ECX = kAVX512VBMI;
        r.leaf7EDX = k4FMAPS;
        r.xcr0 = row.xcr0;
        const uint64_t f = CPUIDInfo::DecodeFeatures(r);
        for (CPUFeature feature :
             {kCPUFeatureAVX, kCPUFeatureAVX2, kCPUFeatureFMA, kCPUFeatureF16C})
            EXPECT_EQ(CPUIDInfo::FeatureIn(f, feature), row.avx) << feature;
        // One feature from each leaf 7 register, EBX, ECX and EDX, so the state check is seen to
        // cover all three.
        for (CPUFeature feature :
             {kCPUFeatureAVX512F, kCPUFeatureAVX512VBMI, kCPUFeatureAVX512_4FMAPS})
            EXPECT_EQ(CPUIDInfo::FeatureIn(f, feature), row.avx512) << feature;
    }
}

// Decodes the same registers before and after switching on one bit. The row's feature must appear
// and the others must stay as they were, which catches both a wrong bit position and a bit that
// feeds two features.
TEST(CPUIDInfo, EachRegisterBitFeedsItsFeature)
{
    // These values index the regs array below, so both must keep the same order.
    enum Reg
    {
        ECX1,
        EDX1,
        EBX7,
        ECX7,
        EDX7
    };
    struct Row
    {
        CPUFeature feature;
        Reg reg;
        int bit;
    };
    const Row rows[] = {
        {kCPUFeatureMMX, EDX1, 23},          {kCPUFeatureSSE, EDX1, 25},
        {kCPUFeatureSSE2, EDX1, 26},         {kCPUFeatureSSE3, ECX1, 0},
        {kCPUFeatureSSSE3, ECX1, 9},         {kCPUFeatureSSE41, ECX1, 19},
        {kCPUFeatureSSE42, ECX1, 20},        {kCPUFeatureCMOV, EDX1, 15},
        {kCPUFeatureCMPXCHG8B, EDX1, 8},     {kCPUFeatureCMPXCHG16B, ECX1, 13},
        {kCPUFeaturePOPCNT, ECX1, 23},       {kCPUFeatureAES, ECX1, 25},
        {kCPUFeatureRDRAND, ECX1, 30},       {kCPUFeatureAVX2, EBX7, 5},
        {kCPUFeatureFMA, ECX1, 12},          {kCPUFeatureF16C, ECX1, 29},
        {kCPUFeaturePCLMULQDQ, ECX1, 1},     {kCPUFeatureRDSEED, EBX7, 18},
        {kCPUFeatureADX, EBX7, 19},          {kCPUFeatureSMAP, EBX7, 20},
        {kCPUFeaturePREFETCHWT1, ECX7, 0},   {kCPUFeatureBMI1, EBX7, 3},
        {kCPUFeatureBMI2, EBX7, 8},          {kCPUFeatureHypervisor, ECX1, 31},
        {kCPUFeatureAVX512F, EBX7, 16},      {kCPUFeatureAVX512CD, EBX7, 28},
        {kCPUFeatureAVX512ER, EBX7, 27},     {kCPUFeatureAVX512PF, EBX7, 26},
        {kCPUFeatureAVX512VL, EBX7, 31},     {kCPUFeatureAVX512BW, EBX7, 30},
        {kCPUFeatureAVX512DQ, EBX7, 17},     {kCPUFeatureAVX512VBMI, ECX7, 1},
        {kCPUFeatureAVX512IFMA, EBX7, 21},   {kCPUFeatureAVX512_4VNNIW, EDX7, 2},
        {kCPUFeatureAVX512_4FMAPS, EDX7, 3},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "feature " << row.feature);
        // The system saves every state, so only the one bit decides; the
        // AVX bit itself is left out so that it shows no feature of its own.
        cpuid_registers r;
        r.leaf1ECX = 1u << 27;
        r.xcr0 = 0xE6;
        // Pointers into r, so a write through this table changes the registers that the second
        // decode reads.
        uint32_t* regs[] = {&r.leaf1ECX, &r.leaf1EDX, &r.leaf7EBX, &r.leaf7ECX, &r.leaf7EDX};
        const bool needsAVX = row.feature == kCPUFeatureAVX2 || row.feature == kCPUFeatureFMA ||
                              row.feature == kCPUFeatureF16C;
        // Must be decoded before the bit is set, as it is the baseline for the comparisons below.
        const uint64_t without = CPUIDInfo::DecodeFeatures(r);
        *regs[row.reg] |= 1u << row.bit;
        // AVX2, FMA and F16C are not reported without the AVX bit, so their own bit alone would
        // show nothing.
        if (needsAVX)
            r.leaf1ECX |= 1u << 28;
        const uint64_t with = CPUIDInfo::DecodeFeatures(r);
        EXPECT_TRUE(CPUIDInfo::FeatureIn(with, row.feature));
        EXPECT_FALSE(CPUIDInfo::FeatureIn(without, row.feature));
        // No other feature appears, apart from AVX where it was switched on.
        for (int value = 0; value <= kCPUFeatureLast; ++value)
        {
            const CPUFeature other = static_cast<CPUFeature>(value);
            if (other == row.feature || (needsAVX && other == kCPUFeatureAVX))
                continue;
            EXPECT_EQ(CPUIDInfo::FeatureIn(with, other), CPUIDInfo::FeatureIn(without, other))
                << value;
        }
    }
}

// A count of zero or less must change nothing, and a count of 5 must leave the sixth word, 7, as
// it was.
TEST(memxor32, CombinesTheFirstCountWords)
{
    const std::vector<int> original = {0, 1, -1, 0x12345678, static_cast<int>(0x80000000u), 7};
    struct Row
    {
        int count;
        int changed; // words that change
    };
    for (const Row row : {Row{0, 0}, Row{-3, 0}, Row{1, 1}, Row{5, 5}})
    {
        SCOPED_TRACE(row.count);
        std::vector<int> words = original;
        memxor32(words.data(), 0x5A5A5A5A, row.count);
        for (size_t i = 0; i < words.size(); ++i)
            EXPECT_EQ(words[i],
                      static_cast<int>(i) < row.changed ? original[i] ^ 0x5A5A5A5A : original[i])
                << i;
        // XOR with the same key undoes itself, so a second pass over the same count must restore
        // the words.
        memxor32(words.data(), 0x5A5A5A5A, row.count);
        EXPECT_EQ(words, original);
    }
    // A null array must be tolerated even with a positive count; the check is that the call
    // returns.
    memxor32(nullptr, 1, 4);
}
