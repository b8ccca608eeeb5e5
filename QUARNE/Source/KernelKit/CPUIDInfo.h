#pragma once
// CPUIDInfo: the x86 processor's identification and instruction-set features,
// read once per process so that code can choose vector paths at run time.
// The instance is made on first use (thread-safely) and never freed; every
// function may be called from any thread.
//
// Features that need state the operating system must save (AVX and its
// relatives, AVX-512) read false unless XCR0 says the system saves it.
#include "PString.h"

#include <cstdint>

// The query values. Each names one bit of CPUIDInfo::Features().
enum CPUFeature : int32_t
{
    kCPUFeatureMMX = 0,
    kCPUFeatureSSE = 1,
    kCPUFeatureSSE2 = 2,
    kCPUFeatureSSE3 = 3,
    kCPUFeatureSSSE3 = 4,
    kCPUFeatureSSE41 = 5,
    kCPUFeatureSSE42 = 6,
    kCPUFeatureCMOV = 7,
    kCPUFeatureCMPXCHG8B = 8,
    kCPUFeatureCMPXCHG16B = 9,
    kCPUFeaturePOPCNT = 10,
    kCPUFeatureAES = 11,
    kCPUFeatureAVX = 12,
    kCPUFeatureRDRAND = 13,
    kCPUFeatureAVX2 = 14,
    kCPUFeatureFMA = 15,
    kCPUFeatureF16C = 16,
    kCPUFeaturePCLMULQDQ = 17,
    kCPUFeatureRDSEED = 18,
    kCPUFeatureADX = 19,
    kCPUFeatureSMAP = 20, // leaf 7 EBX bit 20
    kCPUFeaturePREFETCHWT1 = 21,
    kCPUFeatureBMI1 = 22,
    kCPUFeatureBMI2 = 23,
    kCPUFeatureNone24 = 24, // always false
    kCPUFeatureHypervisor = 25,
    kCPUFeatureNone26 = 26, // its bit is never set: always false
    kCPUFeatureAVX512F = 27,
    kCPUFeatureAVX512CD = 28,
    kCPUFeatureAVX512ER = 29,
    kCPUFeatureAVX512PF = 30,
    kCPUFeatureAVX512VL = 31,
    kCPUFeatureAVX512BW = 32,
    kCPUFeatureAVX512DQ = 33,
    kCPUFeatureAVX512VBMI = 34,
    kCPUFeatureAVX512IFMA = 35,
    kCPUFeatureAVX512_4VNNIW = 36,
    kCPUFeatureAVX512_4FMAPS = 37,
    kCPUFeatureLast = kCPUFeatureAVX512_4FMAPS,
};

// The registers the features are decided from. xcr0 counts only when leaf 1
// ECX bit 27 (the system saves extended state) is set.
struct cpuid_registers
{
    uint32_t leaf1ECX = 0;
    uint32_t leaf1EDX = 0;
    uint32_t leaf7EBX = 0;
    uint32_t leaf7ECX = 0;
    uint32_t leaf7EDX = 0;
    uint32_t xcr0 = 0;
};

class CPUIDInfo
{
public:
    // Fills the process-wide instance unless that was done already.
    static void Initialize();
    static const CPUIDInfo& Instance();

    // False for values outside 0...37 and for 24 and 26.
    static bool TestFeature(CPUFeature feature);
    // The feature bits that the registers give (see the table in the source).
    static uint64_t DecodeFeatures(const cpuid_registers& registers);
    // Whether a query value's bit is set in a feature word.
    static bool FeatureIn(uint64_t features, CPUFeature feature);

    uint64_t Features() const { return features; }
    const PString& Vendor() const { return vendor; }
    int32_t Family() const { return family; }
    int32_t Model() const { return model; }

private:
    CPUIDInfo() = default;
    static CPUIDInfo* Create();

    uint64_t features = 0;
    PString vendor;     // the 12 characters of leaf 0
    int32_t family = 0; // leaf 1 EAX bits 8-11, without the extended family
    int32_t model = 0;  // leaf 1 EAX bits 4-7, without the extended model
};

void InitCPUIDInfo();
bool TestCPUFeature(CPUFeature feature);
PString CPUVendorIDString();
int32_t CPUFamily();
int32_t CPUModelNum();
// The low 32 bits of XCR0; only valid when leaf 1 ECX bit 27 is set.
uint32_t GetXCR0EAX();
